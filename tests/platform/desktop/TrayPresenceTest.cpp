// Whether a tray runs, told by the bus without the window's thread waiting for it:
// against a StatusNotifier watcher of the test's own on a private session bus.
#include "platform/desktop/TrayPresence.h"

#include "tests/platform/desktop/FakePortal.h"

#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>

using namespace qn;
using qn::test::PrivateSessionBus;

namespace {
const QString kWatcher = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kPath = QStringLiteral("/StatusNotifierWatcher");

// The watcher a tray host registers with: it answers whether a host is registered and
// tells when one comes or goes.
class FakeWatcher : public QDBusVirtualObject {
public:
    FakeWatcher(const QDBusConnection &bus, bool host) : m_bus(bus), m_host(host) {
        m_bus.registerVirtualObject(kPath, this);
        m_bus.registerService(kWatcher);
    }
    ~FakeWatcher() override { leave(); }

    // The watcher ends (its tray quit, the desktop's shell restarted).
    void leave() {
        m_bus.unregisterService(kWatcher);
        m_bus.unregisterObject(kPath);
    }
    void setHost(bool host) {
        m_host = host;
        m_bus.send(QDBusMessage::createSignal(kPath, kWatcher,
                                              host ? QStringLiteral("StatusNotifierHostRegistered")
                                                   : QStringLiteral("StatusNotifierHostUnregistered")));
    }

    QString introspect(const QString &) const override { return {}; }
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override {
        if (message.member() != QLatin1String("Get") ||
            message.arguments().value(1).toString() != QLatin1String("IsStatusNotifierHostRegistered"))
            return false;
        connection.send(message.createReply(QVariant::fromValue(QDBusVariant(m_host))));
        return true;
    }

private:
    QDBusConnection m_bus;
    bool m_host;
};

// Waits until the first answer came; whether a tray runs then.
bool firstAnswer(TrayPresence &presence) {
    if (!presence.known()) {
        QSignalSpy known(&presence, &TrayPresence::knownChanged);
        EXPECT_TRUE(known.wait(5000));
    }
    return presence.available();
}
} // namespace

// The first answer, from a watcher with or without a host, or from no watcher at all; an
// embedding tray (X11) counts where no host does.
TEST(TrayPresence, TheFirstAnswerSaysWhetherATrayRuns) {
    const struct {
        const char *name;
        bool watcher;
        bool host;
        std::optional<bool> embedder;
        bool available;
    } cases[] = {
        {"host registered", true, true, std::nullopt, true},
        {"watcher without a host", true, false, std::nullopt, false},
        {"no watcher", false, false, std::nullopt, false},
        {"no watcher, an embedding tray", false, false, true, true},
        {"no host, no embedding tray", true, false, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PrivateSessionBus bus;
        ASSERT_FALSE(bus.address().isEmpty());
        std::unique_ptr<FakeWatcher> watcher;
        if (c.watcher)
            watcher = std::make_unique<FakeWatcher>(bus.connect(QStringLiteral("watcher")), c.host);
        std::function<bool()> embedder;
        if (c.embedder)
            embedder = [runs = *c.embedder] { return runs; };
        TrayPresence presence(bus.connect(QStringLiteral("program")), embedder);
        // Asked, not waited for: nothing is known until the answer comes.
        EXPECT_FALSE(presence.known());
        EXPECT_FALSE(presence.available());
        EXPECT_EQ(firstAnswer(presence), c.available);
    }
}

// The answer follows the desktop: a host that registers after the start, one that goes,
// a watcher that goes with its tray and one that comes back with a host.
TEST(TrayPresence, FollowsHostsAndTheWatcher) {
    PrivateSessionBus bus;
    ASSERT_FALSE(bus.address().isEmpty());
    auto watcher = std::make_unique<FakeWatcher>(bus.connect(QStringLiteral("watcher")), false);
    TrayPresence presence(bus.connect(QStringLiteral("program")));
    ASSERT_FALSE(firstAnswer(presence));
    QSignalSpy changed(&presence, &TrayPresence::availableChanged);

    watcher->setHost(true);
    ASSERT_TRUE(changed.wait(5000));
    EXPECT_TRUE(presence.available());

    watcher->setHost(false);
    ASSERT_TRUE(changed.wait(5000));
    EXPECT_FALSE(presence.available());

    watcher->setHost(true);
    ASSERT_TRUE(changed.wait(5000));
    watcher.reset();
    ASSERT_TRUE(changed.wait(5000));
    EXPECT_FALSE(presence.available());

    watcher = std::make_unique<FakeWatcher>(bus.connect(QStringLiteral("watcher")), true);
    ASSERT_TRUE(changed.wait(5000));
    EXPECT_TRUE(presence.available());
    EXPECT_EQ(changed.size(), 5);
}

// Without a host on the bus the embedding tray is asked again when the watcher goes, and
// the answer waits for it: a start on X11 never tells "no tray" before it is asked.
TEST(TrayPresence, WhereNoHostRunsTheEmbeddingTrayIsAskedBeforeTheAnswer) {
    PrivateSessionBus bus;
    ASSERT_FALSE(bus.address().isEmpty());
    auto watcher = std::make_unique<FakeWatcher>(bus.connect(QStringLiteral("watcher")), true);
    std::atomic<int> asked = 0;
    std::atomic<bool> runs = false;
    TrayPresence presence(bus.connect(QStringLiteral("program")), [&] {
        ++asked;
        return runs.load();
    });
    ASSERT_TRUE(firstAnswer(presence));
    EXPECT_EQ(asked, 0);

    QSignalSpy changed(&presence, &TrayPresence::availableChanged);
    runs = true;
    watcher.reset();
    // The host went, but an embedding tray runs: the answer stays, told once asked.
    QTRY_COMPARE_WITH_TIMEOUT(asked.load(), 1, 5000);
    QTest::qWait(50);
    EXPECT_TRUE(presence.available());
    EXPECT_EQ(changed.size(), 0);
}

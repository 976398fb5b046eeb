// The GlobalShortcuts exchanges against a stand-in portal on a session bus of the
// test's own: what the program asks (sessions, binds, lists, closes) and how it takes
// each answer a desktop can give.
#include "platform/keys/wayland/GlobalShortcutsPortal.h"
#include "platform/keys/ShortcutRegistry.h"
#include "platform/keys/SystemHotKey.h"
#include "platform/keys/wayland/WaylandShortcutHotKey.h"
#include "tests/service/PrivateBus.h"
#include "tests/support/TempPreferences.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace qn;
using HotKeyStatus = SystemHotKey::Status;
using qn::test::PrivateBus;

namespace {

// One shortcut as the portal's lists carry it: an id and its property map. The stream operators
// below marshal it as a D-Bus structure, so a list of these travels as a(sa{sv}).
struct FakeShortcut {
    QString id;
    QVariantMap properties;
};

} // namespace
// The macro specializes a Qt template in the global namespace, so it has to sit outside the
// anonymous namespace that holds the struct.
Q_DECLARE_METATYPE(FakeShortcut)

namespace {

// Writes the id and then the properties inside one structure. operator>> must read them in the
// same order, or demarshalling the client's lists fails.
QDBusArgument &operator<<(QDBusArgument &argument, const FakeShortcut &s) {
    argument.beginStructure();
    argument << s.id << s.properties;
    argument.endStructure();
    return argument;
}
// Reads the fields back in the order operator<< wrote them. qdbus_cast of a QList<FakeShortcut>
// relies on this.
const QDBusArgument &operator>>(const QDBusArgument &argument, FakeShortcut &s) {
    argument.beginStructure();
    argument >> s.id >> s.properties;
    argument.endStructure();
    return argument;
}

// Polls the condition and hands the event loop 20 ms slices between checks, so D-Bus replies and
// signals get delivered. If the condition already holds, it returns true without processing
// events; otherwise it returns false once the deadline passes (5000 ms by default).
bool waitFor(const std::function<bool()> &done, int ms = 5000) {
    const QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// Settles what is in flight: every call the client made has been answered.
void drain(int ms = 200) {
    // Unlike waitFor, this always spends its whole time with no early exit. The checks after it
    // expect something not to happen, so stray signals need the full interval to arrive.
    const QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Request and session handles are sub-paths of this path. That is why the fixture registers the
// virtual object with SubPath.
const QString kDesktop = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kShortcuts = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");

} // namespace

// The portal as a desktop that has GlobalShortcuts answers it (or, with `offered`
// false, as Debian 12's portal, which has no such interface). It remembers what was
// bound across sessions, as desktops do for a program's shortcut ids.
class FakePortal : public QDBusVirtualObject {
public:
    // One record per shortcut in each BindShortcuts call. Refused shortcuts are recorded too, so
    // tests can count what was asked.
    struct Bind {
        QString session;
        QString id;
        QString description;
        QString preferredTrigger;
    };

    // The shortcut struct and its list are registered before any message arrives, so qdbus_cast
    // and QVariant::fromValue can marshal a(sa{sv}).
    explicit FakePortal(QDBusConnection bus) : m_bus(std::move(bus)) {
        qDBusRegisterMetaType<FakeShortcut>();
        qDBusRegisterMetaType<QList<FakeShortcut>>();
    }

    // When false, the Properties lookup and every GlobalShortcuts call are answered with errors.
    bool offered = true;
    // The response code of CreateSession's Request. In the portal convention 0 is success, 1 is
    // cancelled by the user, and 2 is ended another way. Only 0 records a session.
    uint createResponse = 0;
    // The response code for BindShortcuts, with the same convention. A nonzero value leaves held
    // untouched and the answer empty.
    uint bindResponse = 0;
    // Bound, but the answer leaves the shortcut out (the user unset it in the dialog).
    bool bindLeavesOut = false;
    // The answer's shortcuts are not of the portal's form.
    bool malformedAnswer = false;
    // The desktop's own words for a trigger it binds.
    std::function<QString(const QString &)> describe = [](const QString &t) -> QString {
        return QStringLiteral("Press ") + t;
    };

    // These record what the client asked, for the tests to read.
    QList<Bind> binds;
    // Counts ListShortcuts calls, to show whether the client asked before binding.
    int lists = 0;
    // Sessions currently open. A successful CreateSession adds one; a client Close or endSession
    // removes it.
    QStringList sessions;
    // Paths the client closed, in order. endSession does not add here, so this shows only the
    // client's own Close calls.
    QStringList closed;
    QHash<QString, QString> held; // id → trigger description, kept across sessions

    // An empty answer: nothing here relies on introspection.
    QString introspect(const QString &) const override { return {}; }

    // Returns true for each message it answers and false for anything outside Session.Close,
    // Properties on the desktop path, and GlobalShortcuts on the desktop path.
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override {
        // Close arrives on the session's own sub-path, so only the interface and member are
        // matched, not kDesktop.
        if (message.interface() == QLatin1String("org.freedesktop.portal.Session") &&
            message.member() == QLatin1String("Close")) {
            closed << message.path();
            sessions.removeAll(message.path());
            connection.send(message.createReply());
            return true;
        }
        // A property read: argument 0 names the interface. Only kShortcuts, while offered, gets a
        // value, version 1, wrapped in QDBusVariant so it travels as a variant.
        if (message.interface() == QLatin1String("org.freedesktop.DBus.Properties") && message.path() == kDesktop) {
            // As GLib's portal answers for an interface it does not have.
            if (!offered || message.arguments().value(0).toString() != kShortcuts)
                connection.send(message.createErrorReply(QDBusError::InvalidArgs, QStringLiteral("No such interface")));
            else
                connection.send(message.createReply(QVariant::fromValue(QDBusVariant(uint(1)))));
            return true;
        }
        // Messages not handled above must be GlobalShortcuts on the desktop path; anything else is
        // not handled.
        if (message.interface() != kShortcuts || message.path() != kDesktop)
            return false;
        if (!offered) {
            connection.send(
                message.createErrorReply(QDBusError::UnknownMethod, QStringLiteral("No such interface on object")));
            return true;
        }
        const QList<QVariant> args = message.arguments();
        // Turns the caller's unique name into the form used in handle paths: ":1.42" drops the
        // colon and becomes "1_42".
        const QString sender = QString(message.service()).remove(0, 1).replace(QLatin1Char('.'), QLatin1Char('_'));
        // The options dict is the last argument of every GlobalShortcuts method. It arrives as a
        // QDBusArgument and must be cast.
        const QVariantMap options = qdbus_cast<QVariantMap>(args.last().value<QDBusArgument>());
        // The Request path is derived from the sender and the client's handle_token. A client that
        // builds the same path from its token can listen there before the Response is sent.
        const QString request = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2")
                                    .arg(sender, options.value(QStringLiteral("handle_token")).toString());
        // The method's reply carries the request handle and goes out before the Response signal,
        // the order a portal answers in.
        connection.send(message.createReply(QVariant::fromValue(QDBusObjectPath(request))));

        if (message.member() == QLatin1String("CreateSession")) {
            // The session path is derived the same way, from session_handle_token.
            const QString session = QStringLiteral("/org/freedesktop/portal/desktop/session/%1/%2")
                                        .arg(sender, options.value(QStringLiteral("session_handle_token")).toString());
            // Only a successful create opens a session; a refused one is returned in the Response
            // but never recorded.
            if (createResponse == 0)
                sessions << session;
            respond(request, createResponse, {{QStringLiteral("session_handle"), session}});
        } else if (message.member() == QLatin1String("BindShortcuts")) {
            // BindShortcuts arguments: argument 0 is the session handle and argument 1 is the list
            // of shortcuts asked for.
            const QString session = args[0].value<QDBusObjectPath>().path();
            const auto asked = qdbus_cast<QList<FakeShortcut>>(args[1].value<QDBusArgument>());
            QList<FakeShortcut> answer;
            // Every asked shortcut is recorded before the refusal check. A refused bind therefore
            // still shows in binds.
            for (const FakeShortcut &s : asked) {
                const QString trigger = s.properties.value(QStringLiteral("preferred_trigger")).toString();
                binds.append({session, s.id, s.properties.value(QStringLiteral("description")).toString(), trigger});
                // When refused or left out, the shortcut is neither held nor put in the answer.
                // The Response then carries an empty list.
                if (bindResponse != 0 || bindLeavesOut)
                    continue;
                // held is updated so a ListShortcuts in a later session reports the binding. The
                // kept-binding test relies on this.
                held[s.id] = describe(trigger);
                answer.append({s.id,
                               {{QStringLiteral("description"), s.properties.value(QStringLiteral("description"))},
                                {QStringLiteral("trigger_description"), held[s.id]}}});
            }
            // The shortcut list goes through shortcutsValue, so malformedAnswer can replace it.
            respond(request, bindResponse, {{QStringLiteral("shortcuts"), shortcutsValue(answer)}});
        } else if (message.member() == QLatin1String("ListShortcuts")) {
            // Always answers with success. It gives every held id with only its
            // trigger_description and no description.
            ++lists;
            QList<FakeShortcut> answer;
            for (auto it = held.cbegin(); it != held.cend(); ++it)
                answer.append({it.key(), {{QStringLiteral("trigger_description"), it.value()}}});
            respond(request, 0, {{QStringLiteral("shortcuts"), shortcutsValue(answer)}});
        }
        return true;
    }

    // Sends Activated from the desktop path with the session handle and shortcut id. The hot key
    // must match both to count a press.
    void activate(const QString &session, const QString &id) {
        QDBusMessage signal = QDBusMessage::createSignal(kDesktop, kShortcuts, QStringLiteral("Activated"));
        signal << QVariant::fromValue(QDBusObjectPath(session)) << id << qulonglong(1) << QVariantMap();
        m_bus.send(signal);
    }
    // held is changed first, so a later ListShortcuts agrees with what this signal announced.
    void changeTrigger(const QString &session, const QString &id, const QString &trigger) {
        held[id] = trigger;
        QDBusMessage signal = QDBusMessage::createSignal(kDesktop, kShortcuts, QStringLiteral("ShortcutsChanged"));
        signal << QVariant::fromValue(QDBusObjectPath(session))
               << shortcutsValue({{id, {{QStringLiteral("trigger_description"), trigger}}}});
        m_bus.send(signal);
    }
    // Sends Closed on the session's own path, as when the desktop ends a session. It does not add
    // to closed, which is kept for the client's Close calls.
    void endSession(const QString &session) {
        sessions.removeAll(session);
        QDBusMessage signal = QDBusMessage::createSignal(session, QStringLiteral("org.freedesktop.portal.Session"),
                                                         QStringLiteral("Closed"));
        signal << QVariantMap();
        m_bus.send(signal);
    }

private:
    // With malformedAnswer set, a string goes where the a(sa{sv}) list belongs, so the client
    // receives a value of the wrong type.
    QVariant shortcutsValue(const QList<FakeShortcut> &list) const {
        if (malformedAnswer)
            return QStringLiteral("not a list");
        return QVariant::fromValue(list);
    }
    // Sends Response on the request path, carrying the response code and the results dict.
    void respond(const QString &request, uint response, const QVariantMap &results) {
        QDBusMessage signal = QDBusMessage::createSignal(request, QStringLiteral("org.freedesktop.portal.Request"),
                                                         QStringLiteral("Response"));
        signal << response << results;
        m_bus.send(signal);
    }

    // This is the connection that owns the portal name, so its signals come from the service the
    // client talks to.
    QDBusConnection m_bus;
};

namespace {

const QKeyCombination kAltShiftS(Qt::ALT | Qt::SHIFT | Qt::Key_S);
const QKeyCombination kCtrlAltP(Qt::CTRL | Qt::ALT | Qt::Key_P);

} // namespace

// A private bus with the stand-in portal on it and the program's own connection.
class GlobalShortcutsBus : public ::testing::Test {
protected:
    // The metatypes are registered first so QSignalSpy can keep the arguments of pressed and
    // declined. The service and client are separate connections, so every call crosses the private
    // bus.
    void SetUp() override {
        qRegisterMetaType<QKeyCombination>();
        qRegisterMetaType<SystemHotKey::Status>("qn::SystemHotKey::Status");
        ASSERT_TRUE(m_bus.start()) << m_bus.error().toStdString();
        m_service = std::make_unique<QDBusConnection>(m_bus.connect());
        m_fake = std::make_unique<FakePortal>(*m_service);
        // SubPath lets Close on session paths under kDesktop reach handleMessage.
        ASSERT_TRUE(m_service->registerVirtualObject(kDesktop, m_fake.get(), QDBusConnection::SubPath));
        m_client = std::make_unique<QDBusConnection>(m_bus.connect());
        ASSERT_TRUE(m_client->isConnected());
    }
    // Keys are destroyed before the portal object is unregistered, so anything they send while
    // going down still reaches it.
    void TearDown() override {
        m_keys.clear();
        m_service->unregisterObject(kDesktop, QDBusConnection::UnregisterTree);
    }
    // The client finds the portal by this well-known name. The "no portal on the bus" case leaves
    // it unowned.
    void ownPortalName() { ASSERT_TRUE(m_service->registerService(QStringLiteral("org.freedesktop.portal.Desktop"))); }
    // Each call makes a new hot key on the client connection and keeps it until TearDown. Keys
    // made in a loop therefore stay alive, with their sessions, for the whole test.
    WaylandShortcutHotKey &key() {
        m_keys.push_back(std::make_unique<WaylandShortcutHotKey>(QStringLiteral("openScreenshot"),
                                                                 QStringLiteral("Take Screenshot"), *m_client));
        return *m_keys.back();
    }
    // Waits up to 5 s for the key to leave Waiting. It returns false on timeout.
    bool settled(const WaylandShortcutHotKey &k) {
        return waitFor([&] { return k.status() != HotKeyStatus::Waiting; });
    }

    // Declared first, so it is destroyed after the connections made on it.
    PrivateBus m_bus;
    std::unique_ptr<QDBusConnection> m_service;
    std::unique_ptr<FakePortal> m_fake;
    std::unique_ptr<QDBusConnection> m_client;
    std::vector<std::unique_ptr<WaylandShortcutHotKey>> m_keys;
};

// Modifiers come out in the order CTRL, ALT, SHIFT, LOGO, with Meta as LOGO. Letters are lowercase
// and other keys take names such as Page_Up or slash. For example, Ctrl+Alt+P gives "CTRL+ALT+p".
TEST(GlobalShortcutsTrigger, ACombinationInTheShortcutsFormat) {
    const struct {
        QKeyCombination combination;
        const char *trigger;
    } cases[] = {
        {kAltShiftS, "ALT+SHIFT+s"},
        {kCtrlAltP, "CTRL+ALT+p"},
        {QKeyCombination(Qt::META, Qt::Key_F1), "LOGO+F1"},
        {QKeyCombination(Qt::CTRL | Qt::ALT | Qt::SHIFT | Qt::META, Qt::Key_Z), "CTRL+ALT+SHIFT+LOGO+z"},
        {QKeyCombination(Qt::CTRL, Qt::Key_Print), "CTRL+Print"},
        {QKeyCombination(Qt::CTRL | Qt::SHIFT, Qt::Key_1), "CTRL+SHIFT+1"},
        {QKeyCombination(Qt::ALT, Qt::Key_Space), "ALT+space"},
        {QKeyCombination(Qt::CTRL, Qt::Key_PageUp), "CTRL+Page_Up"},
        {QKeyCombination(Qt::CTRL, Qt::Key_Slash), "CTRL+slash"},
        {QKeyCombination(Qt::CTRL, Qt::Key_Plus), "CTRL+plus"},
        {QKeyCombination(Qt::CTRL, Qt::Key_Backspace), "CTRL+BackSpace"},
        {QKeyCombination(Qt::Key_F12), "F12"},
        // Keys the format has no name for here: the desktop chooses.
        {QKeyCombination(Qt::CTRL, Qt::Key_Eacute), ""},
        {QKeyCombination(Qt::CTRL, Qt::Key(0)), ""},
    };
    // On failure, Qt's own text for the combination is printed, so the case can be identified.
    for (const auto &c : cases)
        EXPECT_EQ(globalshortcuts::triggerOf(c.combination), QString::fromLatin1(c.trigger))
            << QKeySequence(c.combination).toString().toStdString();
}

// captureCommandFor takes the program's path and a PATH value and returns the shell command the
// desktop should bind.
TEST(GlobalShortcutsCommand, TheCommandNamesTheProgramAsTheDesktopWillFindIt) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Makes an empty file with the owner's execute bit, so it counts as an executable on the PATH.
    auto program = [&](const QString &path) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        return path;
    };
    const QString ours = program(dir.filePath(QStringLiteral("bin/quillnest")));
    const QString other = program(dir.filePath(QStringLiteral("other/quillnest")));
    // The directory name holds a space and an apostrophe, both of which a shell would split or end
    // on.
    const QString spaced = program(dir.filePath(QStringLiteral("it's here/quillnest")));
    const QString bin = dir.filePath(QStringLiteral("bin"));
    const QString otherBin = dir.filePath(QStringLiteral("other"));
    (void)other;
    const struct {
        QString program, path, command;
    } cases[] = {
        // On the PATH: its name is enough.
        {ours, QStringLiteral("/nowhere:") + bin, QStringLiteral("quillnest --capture")},
        // Another program of that name comes first on the PATH: the full path.
        {ours, otherBin + QLatin1Char(':') + bin, ours + QStringLiteral(" --capture")},
        {ours, QString(), ours + QStringLiteral(" --capture")},
        // A path a shell would split is quoted.
        {spaced, QString(), QStringLiteral("'") + dir.path() + QStringLiteral("/it'\\''s here/quillnest' --capture")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SystemHotKey::captureCommandFor(c.program, c.path), c.command) << c.path.toStdString();
}

TEST_F(GlobalShortcutsBus, TheFirstStartBindsTheUsersKeyAsThePreferredTriggerAndItsPressesOpenTheCapture) {
    ownPortalName();
    WaylandShortcutHotKey &k = key();
    QSignalSpy pressed(&k, &SystemHotKey::pressed);
    // The portal exchange runs asynchronously, so the call can only answer Waiting.
    EXPECT_EQ(k.setShortcut(kAltShiftS), HotKeyStatus::Waiting);
    ASSERT_TRUE(settled(k));
    EXPECT_EQ(k.status(), HotKeyStatus::Registered) << k.lastError().toStdString();
    // Asked what the desktop holds first, then bound: once, with the user's key.
    EXPECT_EQ(m_fake->lists, 1);
    ASSERT_EQ(m_fake->binds.size(), 1);
    EXPECT_EQ(m_fake->binds[0].id, QStringLiteral("openScreenshot"));
    EXPECT_EQ(m_fake->binds[0].description, QStringLiteral("Take Screenshot"));
    EXPECT_EQ(m_fake->binds[0].preferredTrigger, QStringLiteral("ALT+SHIFT+s"));
    EXPECT_EQ(k.triggerDescription(), QStringLiteral("Press ALT+SHIFT+s"));
    ASSERT_EQ(m_fake->sessions.size(), 1);
    const QString session = m_fake->sessions[0];

    // The session and id match the binding, so this one activation gives the first press.
    m_fake->activate(session, QStringLiteral("openScreenshot"));
    ASSERT_TRUE(waitFor([&] { return pressed.size() == 1; }));
    // Another id, another session, and presses while the user records a key: nothing.
    m_fake->activate(session, QStringLiteral("somethingElse"));
    // A path differing by one character is another session.
    m_fake->activate(session + QStringLiteral("x"), QStringLiteral("openScreenshot"));
    // Presses are ignored while suspended.
    k.suspend();
    m_fake->activate(session, QStringLiteral("openScreenshot"));
    drain();
    EXPECT_EQ(pressed.size(), 1);
    // Recording ended with the same key: the binding stays as it was, nothing asked.
    EXPECT_EQ(k.setShortcut(kAltShiftS), HotKeyStatus::Registered);
    m_fake->activate(session, QStringLiteral("openScreenshot"));
    ASSERT_TRUE(waitFor([&] { return pressed.size() == 2; }));
    EXPECT_EQ(m_fake->binds.size(), 1);

    // The user changes the trigger in the desktop's settings: the words follow.
    QSignalSpy changed(&k, &SystemHotKey::regrabbed);
    // The desktop's text is taken word for word, and regrabbed tells the change.
    m_fake->changeTrigger(session, QStringLiteral("openScreenshot"), QStringLiteral("Super+P"));
    ASSERT_TRUE(waitFor([&] { return changed.size() == 1; }));
    EXPECT_EQ(k.triggerDescription(), QStringLiteral("Super+P"));
    EXPECT_EQ(k.status(), HotKeyStatus::Registered);

    // The desktop ends the session: the hot key no longer works, and says so.
    m_fake->endSession(session);
    // Closed on the session path turns the key Declined.
    ASSERT_TRUE(waitFor([&] { return k.status() == HotKeyStatus::Declined; }));
}

TEST_F(GlobalShortcutsBus, ABindingTheDesktopKeptFromAnEarlierStartIsUsedWithoutAskingAgain) {
    ownPortalName();
    // A binding from an earlier start is held before the client asks. ListShortcuts then finds it,
    // so no BindShortcuts is sent.
    m_fake->held.insert(QStringLiteral("openScreenshot"), QStringLiteral("Alt+Shift+S"));
    WaylandShortcutHotKey &k = key();
    QSignalSpy pressed(&k, &SystemHotKey::pressed);
    k.setShortcut(kAltShiftS);
    ASSERT_TRUE(settled(k));
    EXPECT_EQ(k.status(), HotKeyStatus::Registered);
    EXPECT_TRUE(m_fake->binds.isEmpty());
    EXPECT_EQ(k.triggerDescription(), QStringLiteral("Alt+Shift+S"));
    ASSERT_EQ(m_fake->sessions.size(), 1);
    m_fake->activate(m_fake->sessions[0], QStringLiteral("openScreenshot"));
    ASSERT_TRUE(waitFor([&] { return pressed.size() == 1; }));
}

TEST_F(GlobalShortcutsBus, ANewKeyIsBoundInANewSessionAndTheOldOneClosesOnlyOnceItHolds) {
    ownPortalName();
    WaylandShortcutHotKey &k = key();
    QSignalSpy pressed(&k, &SystemHotKey::pressed);
    k.setShortcut(kAltShiftS);
    ASSERT_TRUE(settled(k));
    const QString first = m_fake->sessions.value(0);

    // A different key starts a new exchange, so the call answers Waiting again.
    EXPECT_EQ(k.setShortcut(kCtrlAltP), HotKeyStatus::Waiting);
    ASSERT_TRUE(settled(k));
    EXPECT_EQ(k.status(), HotKeyStatus::Registered);
    ASSERT_EQ(m_fake->binds.size(), 2);
    EXPECT_EQ(m_fake->binds[1].preferredTrigger, QStringLiteral("CTRL+ALT+p"));
    EXPECT_NE(m_fake->binds[1].session, first);
    // The second bind did not list again: the desktop's kept binding is the old key.
    EXPECT_EQ(m_fake->lists, 1);
    // Exactly the first session is closed, and only after the new bind succeeded.
    ASSERT_TRUE(waitFor([&] { return m_fake->closed == QStringList{first}; }));
    EXPECT_EQ(k.triggerDescription(), QStringLiteral("Press CTRL+ALT+p"));

    // The closed first session's activation is ignored; only the new session's counts, giving one
    // press.
    m_fake->activate(first, QStringLiteral("openScreenshot"));
    m_fake->activate(m_fake->binds[1].session, QStringLiteral("openScreenshot"));
    ASSERT_TRUE(waitFor([&] { return pressed.size() >= 1; }));
    drain();
    EXPECT_EQ(pressed.size(), 1);

    // No key: the session goes.
    EXPECT_EQ(k.setShortcut(QKeyCombination()), HotKeyStatus::None);
    ASSERT_TRUE(waitFor([&] { return m_fake->closed.size() == 2; }));
}

// Four ways a desktop refuses: cancelled (1), another non-success code (2), success without the
// shortcut, and a list of the wrong type.
TEST_F(GlobalShortcutsBus, ARefusedBindLeavesTheKeyThatHeldOrSaysNoneWorks) {
    const struct {
        const char *name;
        std::function<void(FakePortal &)> refuse;
    } refusals[] = {
        {"cancelled", [](FakePortal &f) { f.bindResponse = 1; }},
        {"refused", [](FakePortal &f) { f.bindResponse = 2; }},
        {"left unbound", [](FakePortal &f) { f.bindLeavesOut = true; }},
        {"unreadable answer", [](FakePortal &f) { f.malformedAnswer = true; }},
    };
    ownPortalName();
    // The fake's state is reset at each turn. Keys from earlier turns stay alive, so closed keeps
    // growing.
    for (const auto &r : refusals) {
        SCOPED_TRACE(r.name);
        m_fake->held.clear();
        m_fake->bindResponse = 0;
        m_fake->bindLeavesOut = m_fake->malformedAnswer = false;
        // At the first start nothing held before: nothing works.
        {
            // The refusal is set before the key is made, so its very first bind is refused.
            r.refuse(*m_fake);
            WaylandShortcutHotKey &k = key();
            QSignalSpy declined(&k, &SystemHotKey::declined);
            k.setShortcut(kAltShiftS);
            ASSERT_TRUE(settled(k));
            EXPECT_EQ(k.status(), HotKeyStatus::Declined);
            ASSERT_EQ(declined.size(), 1);
            // declined carries the combination that was refused.
            EXPECT_EQ(declined[0][0].value<QKeyCombination>(), kAltShiftS);
            EXPECT_TRUE(k.triggerDescription().isEmpty());
        }
        // A new key refused while another held: the old one goes on working.
        {
            // This time the first bind succeeds, and the refusal is applied only before the second
            // key.
            m_fake->held.clear();
            m_fake->bindResponse = 0;
            m_fake->bindLeavesOut = m_fake->malformedAnswer = false;
            WaylandShortcutHotKey &k = key();
            QSignalSpy pressed(&k, &SystemHotKey::pressed);
            QSignalSpy declined(&k, &SystemHotKey::declined);
            k.setShortcut(kAltShiftS);
            ASSERT_TRUE(settled(k));
            ASSERT_EQ(k.status(), HotKeyStatus::Registered);
            // The session of the bind that held.
            const QString held = m_fake->binds.last().session;
            // Counted here because earlier keys in the loop have already closed sessions.
            const int closedBefore = int(m_fake->closed.size());
            r.refuse(*m_fake);
            k.setShortcut(kCtrlAltP);
            ASSERT_TRUE(settled(k));
            EXPECT_EQ(k.status(), HotKeyStatus::Registered);
            EXPECT_EQ(k.shortcut(), kAltShiftS);
            EXPECT_EQ(k.triggerDescription(), QStringLiteral("Press ALT+SHIFT+s"));
            ASSERT_EQ(declined.size(), 1);
            EXPECT_EQ(declined[0][0].value<QKeyCombination>(), kCtrlAltP);
            // The refused session is given back; the one that holds stays.
            ASSERT_TRUE(waitFor([&] { return m_fake->closed.size() == closedBefore + 1; }));
            EXPECT_FALSE(m_fake->closed.contains(held));
            m_fake->activate(held, QStringLiteral("openScreenshot"));
            ASSERT_TRUE(waitFor([&] { return pressed.size() == 1; }));
        }
    }
}

// In both cases nothing answers GlobalShortcuts. With the name owned the calls get errors; without
// it the bus has no one to deliver them to.
TEST_F(GlobalShortcutsBus, WithoutTheInterfaceTheDesktopMustBindTheCommand) {
    const struct {
        const char *name;
        bool ownName;
    } desktops[] = {
        {"a portal without GlobalShortcuts", true},
        {"no portal on the bus", false},
    };
    for (const auto &d : desktops) {
        SCOPED_TRACE(d.name);
        if (d.ownName)
            ownPortalName();
        // Set on the fake in both cases, though without the name no message reaches it.
        m_fake->offered = false;
        WaylandShortcutHotKey &k = key();
        // regrabbed is spied as the count of status changes. Exactly one is expected across all
        // three setShortcut calls.
        QSignalSpy statuses(&k, &SystemHotKey::regrabbed);
        k.setShortcut(kAltShiftS);
        ASSERT_TRUE(settled(k));
        EXPECT_EQ(k.status(), HotKeyStatus::NotOffered);
        EXPECT_FALSE(k.lastError().isEmpty());
        // Known from then on: another key is not asked for again.
        EXPECT_EQ(k.setShortcut(kCtrlAltP), HotKeyStatus::NotOffered);
        EXPECT_EQ(k.setShortcut(QKeyCombination()), HotKeyStatus::None);
        drain();
        EXPECT_EQ(statuses.size(), 1);
        EXPECT_TRUE(m_fake->binds.isEmpty());
        // The name is released, so the next case starts with no portal on the bus.
        m_service->unregisterService(QStringLiteral("org.freedesktop.portal.Desktop"));
    }
}

TEST_F(GlobalShortcutsBus, TheRegistryPutsBackTheKeyTheDesktopRefusedAndTellsWhatToBindWhereItCannot) {
    ownPortalName();
    // The connection is copied into the maker, so each registry's hot keys are made on the test's
    // client connection.
    QDBusConnection client = *m_client;
    ShortcutRegistry::setHotKeyMaker([client](const QString &name) -> SystemHotKey * {
        return new WaylandShortcutHotKey(name, ShortcutRegistry::description(name), client);
    });
    test::TempPreferences prefs;
    {
        ShortcutRegistry registry(prefs.store());
        QSignalSpy declined(&registry, &ShortcutRegistry::hotKeyDeclined);
        QObject context;
        // Asking for key-down on the name makes the registry create the hot key through the maker
        // and start binding its default key.
        registry.onKeyDown(ShortcutRegistry::Name::openScreenshot, &context, [] {});
        ASSERT_TRUE(waitFor(
            [&] { return registry.hotKeyStatus(ShortcutRegistry::Name::openScreenshot) == HotKeyStatus::Registered; }));
        EXPECT_TRUE(registry.boundByDesktop(ShortcutRegistry::Name::openScreenshot));
        EXPECT_FALSE(registry.needsDesktopBinding(ShortcutRegistry::Name::openScreenshot));
        EXPECT_TRUE(
            registry.desktopNote(ShortcutRegistry::Name::openScreenshot).contains(QStringLiteral("Press ALT+SHIFT+s")));

        // The next bind is answered as cancelled.
        m_fake->bindResponse = 1;
        EXPECT_EQ(registry.trySetShortcut(ShortcutRegistry::Name::openScreenshot, QKeySequence(kCtrlAltP)),
                  HotKeyStatus::Waiting);
        ASSERT_TRUE(waitFor([&] { return declined.size() == 1; }));
        // declined carries the name, then the refused sequence, then the sequence put back.
        EXPECT_EQ(declined[0][1].value<QKeySequence>(), QKeySequence(kCtrlAltP));
        EXPECT_EQ(declined[0][2].value<QKeySequence>(), QKeySequence(kAltShiftS));
        EXPECT_EQ(registry.shortcut(ShortcutRegistry::Name::openScreenshot), QKeySequence(kAltShiftS));
        // The refused key is never written to the preferences.
        EXPECT_FALSE(prefs.store().contains(ShortcutRegistry::storageKey(ShortcutRegistry::Name::openScreenshot)));
        EXPECT_EQ(registry.hotKeyStatus(ShortcutRegistry::Name::openScreenshot), HotKeyStatus::Registered);
    }
    {
        // The second registry reads the same preferences, which hold nothing, so it uses the
        // default key, Alt+Shift+S.
        m_fake->offered = false;
        ShortcutRegistry registry(prefs.store());
        QSignalSpy notOffered(&registry, &ShortcutRegistry::hotKeyNotOffered);
        QObject context;
        registry.onKeyDown(ShortcutRegistry::Name::openScreenshot, &context, [] {});
        ASSERT_TRUE(waitFor([&] { return notOffered.size() == 1; }));
        // Without the interface the user must bind the command in the desktop. hotKeyProblem stays
        // empty because nothing failed.
        EXPECT_TRUE(registry.needsDesktopBinding(ShortcutRegistry::Name::openScreenshot));
        EXPECT_TRUE(registry.hotKeyProblem(ShortcutRegistry::Name::openScreenshot).isEmpty());
        EXPECT_TRUE(
            registry.desktopNote(ShortcutRegistry::Name::openScreenshot).contains(QStringLiteral("Alt+Shift+S")));
        // The message for binding by hand names the capture command and does not mention X11.
        const QString message = ShortcutRegistry::notOfferedMessage(QKeySequence(kAltShiftS));
        EXPECT_TRUE(message.contains(SystemHotKey::captureCommand())) << message.toStdString();
        EXPECT_FALSE(message.contains(QStringLiteral("X11")));
    }
    // The maker is global state, so it is reset to keep later tests from getting hot keys on this
    // connection.
    ShortcutRegistry::setHotKeyMaker({});
}

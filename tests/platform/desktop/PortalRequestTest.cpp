/*
 * Checks that a portal request delivers exactly one answer, never from inside its start call,
 * whether the desktop portal replies, stays silent, fails or leaves the bus. Each case builds a
 * private session bus with a client connection and, where the row asks, a fake portal that serves
 * the given interfaces with a scripted behaviour. It then starts a Screenshot call and waits for
 * the request to finish and destroy itself. The answer's outcome, error words, results and its
 * unanswered and gone fields are compared with the row. Separate tests pin the request object
 * path, a failure on an unreachable bus, and how a portal or backend that leaves the bus is
 * reported.
 */
#include "platform/desktop/PortalRequest.h"

#include "tests/platform/desktop/FakePortal.h"

#include <QDBusObjectPath>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

using namespace qn;
using namespace qn::test;

namespace {
const QString kScreenshot = QStringLiteral("org.freedesktop.portal.Screenshot");

// One row of the table: whether a fake portal runs, which interfaces it offers, how it answers,
// the outcome expected and a piece of text the error must contain; an empty errorPart matches any
// error, since every string contains the empty one.
struct Case {
    const char *name;
    bool portalRuns;
    QSet<QString> interfaces;
    PortalBehaviour behaviour;
    PortalAnswer::Outcome expected;
    const char *errorPart; // what the failure's words must hold
};

std::vector<Case> cases() {
    // The only result the granted rows carry, checked back once the answer is Granted.
    const QVariantMap picture{{QStringLiteral("uri"), QStringLiteral("file:///tmp/shot.png")}};
    using K = PortalBehaviour::Kind;
    using O = PortalAnswer::Outcome;
    // Response numbers 0, 1 and 2 give Granted, Cancelled and Ended; any other number, such as 7,
    // is taken as Ended too.
    return {
        {"no portal on the bus", false, {}, {}, O::Failed, "no desktop portal is running"},
        {"granted", true, {kScreenshot}, {K::Respond, 0, picture, {}}, O::Granted, ""},
        {"cancelled by the user", true, {kScreenshot}, {K::Respond, 1, {}, {}}, O::Cancelled, ""},
        {"ended by the desktop", true, {kScreenshot}, {K::Respond, 2, {}, {}}, O::Ended, ""},
        {"an unknown response number", true, {kScreenshot}, {K::Respond, 7, {}, {}}, O::Ended, ""},
        {"answered before the call's reply", true, {kScreenshot}, {K::RespondFirst, 0, picture, {}}, O::Granted, ""},
        {"an old portal's own handle", true, {kScreenshot}, {K::RespondElsewhere, 0, picture, {}}, O::Granted, ""},
        {"no such interface",
         true,
         {QStringLiteral("org.freedesktop.portal.Other")},
         {},
         O::Failed,
         "cannot take pictures of the screen"},
        {"the call fails",
         true,
         {kScreenshot},
         {K::ErrorReply, 0, {}, QStringLiteral("org.freedesktop.DBus.Error.AccessDenied")},
         O::Failed,
         "the desktop does not let Quillnest take pictures of the screen"},
        {"a malformed response", true, {kScreenshot}, {K::Malformed, 0, {}, {}}, O::Failed, "not understood"},
        {"no answer at all", true, {kScreenshot}, {K::Silent, 0, {}, {}}, O::Failed, "did not answer"},
    };
}
} // namespace

TEST(PortalRequest, EachAnswerOfThePortalIsDeliveredOnceAndAfterTheStart) {
    for (const Case &c : cases()) {
        SCOPED_TRACE(c.name);
        PrivateSessionBus bus;
        ASSERT_FALSE(bus.address().isEmpty()) << "no dbus-daemon";
        QDBusConnection client = bus.connect(QStringLiteral("client"));
        ASSERT_TRUE(client.isConnected());
        std::unique_ptr<FakePortal> portal;
        if (c.portalRuns)
            portal = std::make_unique<FakePortal>(bus.connect(QStringLiteral("portal")), c.interfaces, c.behaviour);

        // Made with new and never deleted here: the test waits for its destroyed signal, so the
        // request must delete itself once it has finished.
        auto *request = new PortalRequest(client);
        QSignalSpy finished(request, &PortalRequest::finished);
        QSignalSpy gone(request, &QObject::destroyed);
        // The last argument is the request's own time limit in milliseconds; the silent row runs
        // into these 400 ms long before the 5 s wait below gives up.
        request->start(kScreenshot, QStringLiteral("Screenshot"), {QString()}, {{QStringLiteral("interactive"), false}},
                       400);
        // Checked straight after start, before any event loop runs: even the failure with no
        // portal on the bus must arrive later, from the loop.
        EXPECT_EQ(finished.count(), 0) << "answered from inside start";
        ASSERT_TRUE(gone.wait(5000)) << "never finished";
        ASSERT_EQ(finished.count(), 1);
        const auto answer = finished.at(0).at(0).value<PortalAnswer>();
        EXPECT_EQ(answer.outcome, c.expected) << answer.error.toStdString();
        EXPECT_TRUE(answer.error.contains(QString::fromUtf8(c.errorPart))) << answer.error.toStdString();
        // The words may reach a notice: none of the bus's own names.
        EXPECT_FALSE(answer.error.contains(QLatin1String("org.freedesktop"))) << answer.error.toStdString();
        if (c.expected == PortalAnswer::Outcome::Granted) {
            EXPECT_EQ(answer.results.value(QStringLiteral("uri")).toString(), QStringLiteral("file:///tmp/shot.png"));
        }
        // The options are only read where the fake portal received the call: it runs, offers
        // Screenshot and does not refuse with an error reply.
        if (portal && c.interfaces.contains(kScreenshot) && c.behaviour.kind != PortalBehaviour::Kind::ErrorReply) {
            // Our options reach the portal beside the token the path is made of.
            const QVariantMap options = portal->lastOptions();
            if (c.behaviour.kind != PortalBehaviour::Kind::Silent) {
                EXPECT_EQ(options.value(QStringLiteral("interactive")), QVariant(false));
                EXPECT_TRUE(
                    options.value(QStringLiteral("handle_token")).toString().startsWith(QLatin1String("quillnest_")));
            }
        }
        // Only a request nothing answered says so.
        EXPECT_EQ(answer.unanswered, c.behaviour.kind == PortalBehaviour::Kind::Silent);
        // Once its time is up, a request nobody answered must call Close on its request object;
        // exactly one such call is expected within 3 s.
        if (c.behaviour.kind == PortalBehaviour::Kind::Silent) {
            // The question left open is closed on the desktop's side.
            EXPECT_TRUE(QTest::qWaitFor(
                [&] {
                    return portal->calls().filter(QStringLiteral("org.freedesktop.portal.Request.Close")).size() == 1;
                },
                3000))
                << portal->calls().join(QLatin1Char('\n')).toStdString();
        }
        // Nothing comes later.
        QTest::qWait(50);
        // The 50 ms wait leaves time for a late second finished signal to show up before the count
        // is checked again.
        EXPECT_EQ(finished.count(), 1);
    }
}

TEST(PortalRequest, TheRequestPathIsMadeOfTheConnectionsNameAndTheToken) {
    PrivateSessionBus bus;
    QDBusConnection client = bus.connect(QStringLiteral("client"));
    ASSERT_TRUE(client.baseService().startsWith(QLatin1String(":1.")));
    // For a base service of ":1.5", mid(1) gives "1.5" and the replacement gives "1_5", so the
    // expected path ends in "/request/1_5/t1".
    QString name = client.baseService().mid(1);
    name.replace(QLatin1Char('.'), QLatin1Char('_'));
    EXPECT_EQ(PortalRequest::requestPath(client, QStringLiteral("t1")),
              QStringLiteral("/org/freedesktop/portal/desktop/request/%1/t1").arg(name));
}

// An address whose socket does not exist gives a connection that never connects; start must still
// report Failed through finished, not at once. The named connection is removed at the end so that
// the name is not left registered.
TEST(PortalRequest, NoSessionBusIsAFailureDeliveredLater) {
    QDBusConnection none =
        QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"), QStringLiteral("none"));
    auto *request = new PortalRequest(none);
    QSignalSpy finished(request, &PortalRequest::finished);
    request->start(kScreenshot, QStringLiteral("Screenshot"), {QString()}, {}, 400);
    EXPECT_EQ(finished.count(), 0);
    ASSERT_TRUE(finished.wait(3000));
    EXPECT_EQ(finished.at(0).at(0).value<PortalAnswer>().outcome, PortalAnswer::Outcome::Failed);
    QDBusConnection::disconnectFromBus(QStringLiteral("none"));
}

// A portal, or the desktop's backend behind it, that leaves the bus while the request is
// open has crashed or was stopped: that is said, never taken for the user's or the
// desktop's no, and said at once when nobody is left to answer.
TEST(PortalRequest, APortalOrBackendThatLeavesTheBusIsToldAsGone) {
    // Held by a separate connection, this name stands for the desktop's backend behind the portal.
    const QString backendName = QStringLiteral("org.freedesktop.impl.portal.desktop.quillnesttest");
    enum class Goes { Portal, Backend, UnrelatedName };
    const struct {
        const char *name;
        Goes goes;
        PortalAnswer::Outcome expected;
        const char *gone;
    } cases[] = {
        {"the portal itself goes", Goes::Portal, PortalAnswer::Outcome::BackendGone, "org.freedesktop.portal.Desktop"},
        {"its backend goes, then the portal says ended", Goes::Backend, PortalAnswer::Outcome::BackendGone,
         "org.freedesktop.impl.portal.desktop.quillnesttest"},
        {"another program goes, then the portal says ended", Goes::UnrelatedName, PortalAnswer::Outcome::Ended, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PrivateSessionBus bus;
        ASSERT_FALSE(bus.address().isEmpty()) << "no dbus-daemon";
        QDBusConnection client = bus.connect(QStringLiteral("client"));
        QDBusConnection portalBus = bus.connect(QStringLiteral("portal"));
        QDBusConnection other = bus.connect(QStringLiteral("other"));
        // Only in the Backend row does the other connection hold the backend's name; otherwise it
        // holds an unrelated name, whose loss must not count as the backend going.
        const QString otherName = c.goes == Goes::Backend ? backendName : QStringLiteral("org.example.SomeProgram");
        ASSERT_TRUE(other.registerService(otherName));
        auto portal = std::make_unique<FakePortal>(portalBus, QSet<QString>{kScreenshot},
                                                   PortalBehaviour{PortalBehaviour::Kind::Silent, 0, {}, {}});
        auto *request = new PortalRequest(client);
        QSignalSpy finished(request, &PortalRequest::finished);
        request->start(kScreenshot, QStringLiteral("Screenshot"), {QString()}, {}, 20'000);
        // Options seen by the fake portal show the call arrived, so the request is open before
        // anything leaves the bus.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !portal->lastOptions().isEmpty(); }, 5000));
        QElapsedTimer since;
        since.start();
        // Resetting the fake portal is how the portal leaves the bus here; the answer must then
        // name org.freedesktop.portal.Desktop as gone.
        if (c.goes == Goes::Portal) {
            portal.reset();
        } else {
            // Released before the answer goes out: the bus tells of it first.
            ASSERT_TRUE(other.unregisterService(otherName));
            // The token read back from the options is what the request path is made of, so the
            // hand-made Response reaches the object the request listens on.
            const QString token = portal->lastOptions().value(QStringLiteral("handle_token")).toString();
            QDBusMessage response = QDBusMessage::createSignal(PortalRequest::requestPath(client, token),
                                                               QStringLiteral("org.freedesktop.portal.Request"),
                                                               QStringLiteral("Response"));
            // Code 2 with no results is the desktop's end, as in the "ended by the desktop" row;
            // whether it is told as Ended or BackendGone depends on which name left before it.
            response << uint(2) << QVariantMap();
            portalBus.send(response);
        }
        // Started with a 20 s limit, so a finish within 5 s comes from the news of the bus and not
        // from the request's time running out.
        ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() > 0; }, 5000));
        // Long before the request's own time is up.
        EXPECT_LT(since.elapsed(), 5000);
        const auto answer = finished.at(0).at(0).value<PortalAnswer>();
        EXPECT_EQ(answer.outcome, c.expected) << answer.error.toStdString();
        // gone holds the bus name that left, and stays empty when only an unrelated program went.
        EXPECT_EQ(answer.gone, QString::fromUtf8(c.gone));
        if (c.expected == PortalAnswer::Outcome::BackendGone) {
            EXPECT_TRUE(answer.error.contains(QStringLiteral("stopped before it answered")))
                << answer.error.toStdString();
        }
    }
}

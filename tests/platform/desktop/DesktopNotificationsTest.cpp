#include "platform/desktop/DesktopNotifications.h"

#include "tests/platform/desktop/FakeNotifications.h"

#include <QDBusArgument>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using namespace qn;
using qn::test::FakeNotifications;
using qn::test::PrivateSessionBus;

namespace {
const QStringList kFullService = {QStringLiteral("actions"), QStringLiteral("body"), QStringLiteral("body-markup")};
}

TEST(DesktopNotifications, OnlyWhereTheProgramCannotPlaceItsNotices) {
    EXPECT_FALSE(DesktopNotifications::preferred(false, false)); // an X server
    EXPECT_FALSE(DesktopNotifications::preferred(false, true));
    EXPECT_FALSE(DesktopNotifications::preferred(true, true)); // sway
    EXPECT_TRUE(DesktopNotifications::preferred(true, false)); // GNOME, KDE, one not known
}

TEST(DesktopNotifications, NotifysArgumentsSayTheNoticeAsItIs) {
    struct Case {
        const char *what;
        DesktopNotifications::Notice notice;
        uint replaces;
        bool markup;
        QString body;
        QStringList actions;
        int expire;
        bool transient;
    };
    const QString path = QStringLiteral("/home/a/<b>x</b> & y.mov");
    const Case cases[] = {
        {"a passing word", {QStringLiteral("Copied!"), {}, {}, 5000, {}}, 0, true, {}, {}, 5000, true},
        {"a notice that stays, with buttons",
         {QStringLiteral("Failed."), QStringLiteral("More"), {QStringLiteral("Info"), QStringLiteral("Close")}, {}, {}},
         7,
         true,
         QStringLiteral("More"),
         {QStringLiteral("0"), QStringLiteral("Info"), QStringLiteral("1"), QStringLiteral("Close")},
         0,
         false},
        {"markup read by the service is escaped",
         {QStringLiteral("Kept:"), path, {}, {}, {}},
         0,
         true,
         path.toHtmlEscaped(),
         {},
         0,
         false},
        {"a service that reads no markup gets the text as it is",
         {QStringLiteral("Kept:"), path, {}, {}, {}},
         0,
         false,
         path,
         {},
         0,
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QList<QVariant> args = DesktopNotifications::notifyArguments(c.notice, c.replaces, c.markup);
        ASSERT_EQ(args.size(), 8);
        EXPECT_EQ(args.at(0).toString(), QStringLiteral("Quillnest"));
        EXPECT_EQ(args.at(1).toUInt(), c.replaces);
        EXPECT_FALSE(args.at(2).toString().isEmpty()); // the program's icon by its name
        EXPECT_EQ(args.at(3).toString(), c.notice.summary);
        EXPECT_EQ(args.at(4).toString(), c.body);
        EXPECT_EQ(args.at(5).toStringList(), c.actions);
        const QVariantMap hints = args.at(6).toMap();
        EXPECT_EQ(hints.value(QStringLiteral("transient")).toBool(), c.transient);
        EXPECT_EQ(hints.value(QStringLiteral("urgency")).value<uchar>(), 1);
        EXPECT_EQ(args.at(7).toInt(), c.expire);
    }
}

TEST(DesktopNotifications, TheIconGoesAsThePictureTheServiceReads) {
    QImage icon(4, 3, QImage::Format_ARGB32);
    icon.fill(QColor(10, 20, 30, 255));
    DesktopNotifications::Notice notice{QStringLiteral("x"), {}, {}, {}, icon};
    const QVariantMap hints = DesktopNotifications::notifyArguments(notice, 0, false).at(6).toMap();
    ASSERT_TRUE(hints.contains(QStringLiteral("image-data")));
    const QDBusArgument data = hints.value(QStringLiteral("image-data")).value<QDBusArgument>();
    EXPECT_EQ(data.currentSignature(), QStringLiteral("(iiibiiay)"));
}

// Against a service on a bus of the test's own: what is shown, the user's button, the
// notice gone, and one notice replacing the one before.
TEST(DesktopNotifications, ShowsClosesAndTellsTheButtonPressed) {
    PrivateSessionBus bus;
    ASSERT_FALSE(bus.address().isEmpty());
    FakeNotifications service(bus.connect(QStringLiteral("service")), kFullService);
    DesktopNotifications notices(bus.connect(QStringLiteral("client")));
    QSignalSpy shown(&notices, &DesktopNotifications::shown);
    QSignalSpy invoked(&notices, &DesktopNotifications::buttonInvoked);
    QSignalSpy closed(&notices, &DesktopNotifications::closed);
    QSignalSpy failed(&notices, &DesktopNotifications::failed);

    const quint64 first = notices.show(
        {QStringLiteral("Failed."), QStringLiteral("Why"), {QStringLiteral("Info"), QStringLiteral("Close")}, {}, {}});
    ASSERT_TRUE(shown.wait(5000));
    EXPECT_EQ(shown.at(0).at(0).toULongLong(), first);
    const uint id = shown.at(0).at(1).toUInt();
    ASSERT_EQ(service.notifies.size(), 1);
    EXPECT_EQ(service.notifies.at(0).at(3).toString(), QStringLiteral("Failed."));
    EXPECT_TRUE(notices.isShown(first));

    // The banner's body and an action of another notice are no button of ours.
    service.invoke(id, QStringLiteral("default"));
    service.invoke(id + 100, QStringLiteral("0"));
    service.invoke(id, QStringLiteral("1"));
    ASSERT_TRUE(invoked.wait(5000));
    ASSERT_EQ(invoked.size(), 1);
    EXPECT_EQ(invoked.at(0).at(0).toULongLong(), first);
    EXPECT_EQ(invoked.at(0).at(1).toInt(), 1);

    // The next takes its place on the desktop.
    const quint64 second = notices.show({QStringLiteral("Copied!"), {}, {}, 5000, {}});
    QTRY_COMPARE_WITH_TIMEOUT(shown.size(), 2, 5000);
    ASSERT_EQ(service.notifies.size(), 2);
    EXPECT_EQ(service.notifies.at(1).at(1).toUInt(), id);
    EXPECT_FALSE(notices.isShown(first));

    // Withdrawn: gone once the service says so.
    notices.close(second);
    QTRY_COMPARE_WITH_TIMEOUT(closed.size(), 1, 5000);
    EXPECT_EQ(closed.at(0).at(0).toULongLong(), second);
    EXPECT_EQ(service.closes, QList<uint>{id});
    EXPECT_FALSE(notices.isShown(second));

    // Dismissed by the user.
    const quint64 third = notices.show({QStringLiteral("Hello"), {}, {}, {}, {}});
    QTRY_COMPARE_WITH_TIMEOUT(shown.size(), 3, 5000);
    service.closed(shown.at(2).at(1).toUInt(), 2);
    QTRY_COMPARE_WITH_TIMEOUT(closed.size(), 2, 5000);
    EXPECT_EQ(closed.at(1).at(0).toULongLong(), third);
    EXPECT_EQ(closed.at(1).at(1).toUInt(), 2u);
    EXPECT_TRUE(failed.isEmpty());
}

// A notice withdrawn before the service gave its number is closed once it does.
TEST(DesktopNotifications, WithdrawnOnItsWayIsClosedOnArrival) {
    PrivateSessionBus bus;
    FakeNotifications service(bus.connect(QStringLiteral("service")), kFullService);
    DesktopNotifications notices(bus.connect(QStringLiteral("client")));
    QSignalSpy shown(&notices, &DesktopNotifications::shown);
    QSignalSpy closed(&notices, &DesktopNotifications::closed);
    // Capabilities first: the Notify is then on its way when closed.
    notices.show({QStringLiteral("warm-up"), {}, {}, {}, {}});
    ASSERT_TRUE(shown.wait(5000));
    const quint64 serial = notices.show({QStringLiteral("late"), {}, {}, {}, {}});
    notices.close(serial);
    EXPECT_FALSE(notices.isShown(serial));
    QTRY_COMPARE_WITH_TIMEOUT(closed.size(), 1, 5000);
    EXPECT_EQ(closed.at(0).at(0).toULongLong(), serial);
    EXPECT_EQ(service.closes.size(), 1);
    EXPECT_EQ(shown.size(), 1);
}

// Where the desktop's service is missing, refuses, or shows no buttons, the notice is told
// as not shown: the program says it another way.
TEST(DesktopNotifications, FailsWhereTheServiceCannotShowIt) {
    struct Case {
        const char *what;
        bool service;
        QStringList capabilities;
        bool refuse;
        QStringList buttons;
    };
    const Case cases[] = {
        {"no service", false, {}, false, {}},
        {"a service that refuses", true, kFullService, true, {}},
        {"buttons where the service has no actions", true, {QStringLiteral("body")}, false, {QStringLiteral("Info")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        PrivateSessionBus bus;
        std::optional<FakeNotifications> service;
        if (c.service)
            service.emplace(bus.connect(QStringLiteral("service")), c.capabilities, c.refuse);
        DesktopNotifications notices(bus.connect(QStringLiteral("client")));
        QSignalSpy failed(&notices, &DesktopNotifications::failed);
        const quint64 serial = notices.show({QStringLiteral("x"), {}, c.buttons, {}, {}});
        ASSERT_TRUE(failed.wait(5000));
        EXPECT_EQ(failed.at(0).at(0).toULongLong(), serial);
        EXPECT_FALSE(notices.isShown(serial));
    }
}

// Notices given faster than the service answers: each waits for the number of the one before
// and takes its place there; none is closed, and one never sent goes without a word.
TEST(DesktopNotifications, NoticesInARowTakeThePlaceOfTheOneBefore) {
    PrivateSessionBus bus;
    FakeNotifications service(bus.connect(QStringLiteral("service")), kFullService);
    DesktopNotifications notices(bus.connect(QStringLiteral("client")));
    QSignalSpy shown(&notices, &DesktopNotifications::shown);
    notices.show({QStringLiteral("first"), {}, {}, {}, {}});
    ASSERT_TRUE(shown.wait(5000));
    const uint id = shown.at(0).at(1).toUInt();
    notices.show({QStringLiteral("second"), {}, {}, {}, {}});
    notices.show({QStringLiteral("third"), {}, {}, {}, {}});
    const quint64 last = notices.show({QStringLiteral("fourth"), {}, {}, {}, {}});
    QTRY_VERIFY_WITH_TIMEOUT(!shown.isEmpty() && shown.last().at(0).toULongLong() == last, 5000);
    QStringList said;
    for (const QVariantList &call : service.notifies) {
        said << call.at(3).toString();
        if (call.at(3).toString() != QLatin1String("first")) {
            EXPECT_EQ(call.at(1).toUInt(), id) << qPrintable(call.at(3).toString());
        }
    }
    // The second went at once; the third never did, the fourth after the second's answer.
    EXPECT_EQ(said, (QStringList{QStringLiteral("first"), QStringLiteral("second"), QStringLiteral("fourth")}));
    EXPECT_TRUE(service.closes.isEmpty());
    EXPECT_EQ(shown.last().at(1).toUInt(), id);
}

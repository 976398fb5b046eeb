#include "platform/desktop/DesktopNotifications.h"

#include "tests/platform/desktop/FakeNotifications.h"
#include "tests/support/QtWait.h"

#include <QDBusArgument>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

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
        {"a notice of a fault stays, whatever time it was given",
         {QStringLiteral("Not saved."), {}, {}, 5000, {}, true},
         0,
         true,
         {},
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
    QN_TRY_COMPARE_WITH_TIMEOUT(shown.size(), 2, 5000);
    ASSERT_EQ(service.notifies.size(), 2);
    EXPECT_EQ(service.notifies.at(1).at(1).toUInt(), id);
    EXPECT_FALSE(notices.isShown(first));

    // Withdrawn: gone once the service says so.
    notices.close(second);
    QN_TRY_COMPARE_WITH_TIMEOUT(closed.size(), 1, 5000);
    EXPECT_EQ(closed.at(0).at(0).toULongLong(), second);
    EXPECT_EQ(service.closes, QList<uint>{id});
    EXPECT_FALSE(notices.isShown(second));

    // Dismissed by the user.
    const quint64 third = notices.show({QStringLiteral("Hello"), {}, {}, {}, {}});
    QN_TRY_COMPARE_WITH_TIMEOUT(shown.size(), 3, 5000);
    service.closed(shown.at(2).at(1).toUInt(), 2);
    QN_TRY_COMPARE_WITH_TIMEOUT(closed.size(), 2, 5000);
    EXPECT_EQ(closed.at(1).at(0).toULongLong(), third);
    EXPECT_EQ(closed.at(1).at(1).toUInt(), 2u);
    EXPECT_TRUE(failed.isEmpty());
}

// A notice said again of what the user read goes into the desktop's list without showing on
// the screen: on GNOME Shell with low urgency; on Plasma, which keeps no notice of low urgency
// in its history by default, with a popup that expires at once, and it is off the screen once
// Plasma says it expired, its buttons given back there. Elsewhere it is shown as before.
TEST(DesktopNotifications, AQuietNoticeGoesIntoTheDesktopsListWhereTheServiceKeepsOneThere) {
    const struct {
        const char *server;
        int urgency;
        int expire;
        bool onScreen;
        bool listedOnExpiry;
    } cases[] = {{"gnome-shell", 0, 0, false, false},
                 {"Plasma", 1, DesktopNotifications::kExpiresAtOnceMs, true, true},
                 {"", 1, 0, true, false}};
    const QStringList buttons = {QStringLiteral("Save"), QStringLiteral("Close")};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.server);
        PrivateSessionBus bus;
        FakeNotifications service(bus.connect(QStringLiteral("service")), kFullService);
        service.serverName = QString::fromLatin1(c.server);
        DesktopNotifications notices(bus.connect(QStringLiteral("client")));
        QSignalSpy shown(&notices, &DesktopNotifications::shown);
        QSignalSpy listed(&notices, &DesktopNotifications::listed);
        QSignalSpy closed(&notices, &DesktopNotifications::closed);
        DesktopNotifications::Notice quiet{QStringLiteral("The movie is at /m.mov"), {}, buttons, {}, {}};
        quiet.kept = true;
        quiet.quiet = true;
        const quint64 serial = notices.show(quiet);
        ASSERT_TRUE(shown.wait(5000));
        ASSERT_EQ(service.notifies.size(), 1);
        const auto hints = [&](int i) { return qdbus_cast<QVariantMap>(service.notifies.at(i).at(6)); };
        EXPECT_EQ(hints(0).value(QStringLiteral("urgency")).toInt(), c.urgency);
        // Kept in the list: never a passing word the desktop forgets.
        EXPECT_FALSE(hints(0).value(QStringLiteral("transient")).toBool());
        EXPECT_EQ(service.notifies.at(0).at(7).toInt(), c.expire);
        EXPECT_TRUE(notices.isShown(serial));
        EXPECT_EQ(notices.isOnScreen(serial), c.onScreen);
        EXPECT_EQ(notices.isGoingIntoList(serial), c.listedOnExpiry);
        if (c.listedOnExpiry) {
            // Not said expired in time: held on the screen, as any other.
            QTest::qWait(DesktopNotifications::kIntoListWithinMs + 100);
            EXPECT_FALSE(notices.isGoingIntoList(serial));
            EXPECT_TRUE(notices.isOnScreen(serial));
        }

        // The popup expired.
        const uint id = shown.at(0).at(1).toUInt();
        service.closed(id, 1);
        if (c.listedOnExpiry) {
            ASSERT_TRUE(listed.wait(5000));
            EXPECT_EQ(listed.at(0).at(0).toULongLong(), serial);
            EXPECT_TRUE(notices.isShown(serial));
            EXPECT_FALSE(notices.isOnScreen(serial));
            EXPECT_FALSE(notices.isGoingIntoList(serial));
            EXPECT_EQ(service.notifies.at(0).at(5).toStringList(), QStringList());
            // Its buttons back in the list, in its place there.
            QN_TRY_COMPARE_WITH_TIMEOUT(service.notifies.size(), 2, 5000);
            EXPECT_EQ(service.notifies.at(1).at(1).toUInt(), id);
            EXPECT_EQ(service.notifies.at(1).at(5).toStringList(),
                      (QStringList{QStringLiteral("0"), buttons.at(0), QStringLiteral("1"), buttons.at(1)}));
            EXPECT_EQ(service.notifies.at(1).at(7).toInt(), 0);
            EXPECT_TRUE(closed.isEmpty());
            // The program can still take it out of the list.
            notices.close(serial);
            QN_TRY_COMPARE_WITH_TIMEOUT(closed.size(), 1, 5000);
            EXPECT_EQ(service.closes, QList<uint>{id});
        } else {
            QN_TRY_COMPARE_WITH_TIMEOUT(closed.size(), 1, 5000);
            EXPECT_FALSE(notices.isShown(serial));
            EXPECT_TRUE(listed.isEmpty());
        }
        // An ordinary notice is on the screen everywhere.
        const quint64 loud = notices.show({QStringLiteral("Copied!"), {}, {}, 5000, {}});
        QTRY_COMPARE_WITH_TIMEOUT(shown.size(), 2, 5000);
        EXPECT_TRUE(notices.isOnScreen(loud));
        EXPECT_EQ(hints(service.notifies.size() - 1).value(QStringLiteral("urgency")).toInt(), 1);
    }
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
    QN_TRY_COMPARE_WITH_TIMEOUT(closed.size(), 1, 5000);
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
    QN_TRY_VERIFY_WITH_TIMEOUT(!shown.isEmpty() && shown.last().at(0).toULongLong() == last, 5000);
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

namespace {
DesktopNotifications::Notice passing(const QString &text) { return {text, {}, {}, 5000, {}}; }
DesktopNotifications::Notice kept(const QString &text) { return {text, {}, {}, {}, {}, true}; }
DesktopNotifications::Notice atStart(const QString &text) {
    return {text, {}, {}, {}, {}, false, QStringLiteral("start")};
}

// Shows `notice` and waits until the service numbered it; the number.
uint shownAs(DesktopNotifications &notices, QSignalSpy &shown, const DesktopNotifications::Notice &notice) {
    const quint64 serial = notices.show(notice);
    if (!QTest::qWaitFor([&] { return !shown.isEmpty() && shown.last().at(0).toULongLong() == serial; }, 5000))
        return 0;
    return shown.last().at(1).toUInt();
}

// The number each Notify asked to replace, by the notice's summary.
QMap<QString, uint> replacedBy(const FakeNotifications &service) {
    QMap<QString, uint> out;
    for (const QVariantList &call : service.notifies)
        out.insert(call.at(3).toString(), call.at(1).toUInt());
    return out;
}
} // namespace

// A passing word takes the place of the passing word before it, a start's notice of its own
// copy; a notice of a fault or of something made takes no place and none takes its, and
// none is closed.
TEST(DesktopNotifications, EachNoticeReplacesItsOwnKindAndNoneReplacesOneThatStays) {
    PrivateSessionBus bus;
    FakeNotifications service(bus.connect(QStringLiteral("service")), kFullService);
    DesktopNotifications notices(bus.connect(QStringLiteral("client")));
    QSignalSpy shown(&notices, &DesktopNotifications::shown);
    const uint copied = shownAs(notices, shown, passing(QStringLiteral("Copied")));
    const uint movie = shownAs(notices, shown, kept(QStringLiteral("Movie at")));
    const uint saved = shownAs(notices, shown, passing(QStringLiteral("Saved")));
    const uint noTray = shownAs(notices, shown, atStart(QStringLiteral("No tray")));
    const uint fault = shownAs(notices, shown, kept(QStringLiteral("Not saved")));
    const uint hotKey = shownAs(notices, shown, atStart(QStringLiteral("Hot key")));
    shownAs(notices, shown, passing(QStringLiteral("Uploaded")));
    ASSERT_EQ(shown.size(), 7);
    const QMap<QString, uint> expected = {
        {QStringLiteral("Copied"), 0},       {QStringLiteral("Movie at"), 0},  {QStringLiteral("Saved"), copied},
        {QStringLiteral("No tray"), 0},      {QStringLiteral("Not saved"), 0}, {QStringLiteral("Hot key"), noTray},
        {QStringLiteral("Uploaded"), saved},
    };
    EXPECT_EQ(replacedBy(service), expected);
    EXPECT_NE(movie, fault);
    EXPECT_TRUE(service.closes.isEmpty());
    for (const QVariantList &call : service.notifies)
        if (call.at(3).toString() == QLatin1String("Movie at") || call.at(3).toString() == QLatin1String("Not saved")) {
            EXPECT_EQ(call.at(7).toInt(), 0);
            EXPECT_FALSE(call.at(6).toMap().contains(QStringLiteral("transient")));
        }
    (void)hotKey;

    // Given faster than the service answers, notices that stay are all said.
    notices.show(kept(QStringLiteral("one")));
    notices.show(kept(QStringLiteral("two")));
    const quint64 last = notices.show(kept(QStringLiteral("three")));
    QN_TRY_VERIFY_WITH_TIMEOUT(shown.last().at(0).toULongLong() == last, 5000);
    EXPECT_EQ(service.notifies.size(), 10);

    // The run ends: every notice it shows leaves the desktop.
    notices.closeAll();
    QN_TRY_COMPARE_WITH_TIMEOUT(service.closes.size(), 7, 5000);
    EXPECT_TRUE(service.closes.contains(movie));
    EXPECT_TRUE(service.closes.contains(fault));
    EXPECT_TRUE(service.closes.contains(hotKey));
}

namespace {
// The numbers the memory file holds, in order.
QList<uint> rememberedIds(const QString &memory) {
    QFile file(memory);
    QList<uint> ids;
    // (A pipe planted there would hold this read until the program's own file replaces it.)
    if (QFileInfo(memory).isFile() && file.open(QIODevice::ReadOnly))
        for (const DesktopNotifications::Remembered &r : DesktopNotifications::parseMemory(file.readAll()))
            ids << r.id;
    std::sort(ids.begin(), ids.end());
    return ids;
}
} // namespace

// A run killed leaves its notices on the desktop: the next run closes them, by the numbers
// remembered, before it says anything (also with nothing to say), while the same service
// shows them. Another service's number may be another program's notice, and an unreadable
// memory is none.
TEST(DesktopNotifications, WhatAKilledRunLeftIsClosedFirstWhileTheSameServiceShowsIt) {
    QTemporaryDir folder;
    const QString memory = folder.filePath(QStringLiteral("runtime/notices"));
    PrivateSessionBus bus;
    auto service = std::make_unique<FakeNotifications>(bus.connect(QStringLiteral("service")), kFullService);
    QList<uint> left;
    {
        DesktopNotifications run(bus.connect(QStringLiteral("first run")), memory);
        QSignalSpy shown(&run, &DesktopNotifications::shown);
        // One the user closed is not left.
        service->closed(shownAs(run, shown, kept(QStringLiteral("Closed by the user"))), 2);
        left << shownAs(run, shown, atStart(QStringLiteral("Hot key")))
             << shownAs(run, shown, kept(QStringLiteral("Movie at")));
        QN_TRY_COMPARE_WITH_TIMEOUT(rememberedIds(memory), left, 5000);
        // Killed: nothing closed.
    }
    service->notifies.clear();
    service->calls.clear();
    {
        DesktopNotifications run(bus.connect(QStringLiteral("second run")), memory);
        QSignalSpy went(&run, &DesktopNotifications::earlierNoticesWent);
        EXPECT_FALSE(run.earlierNoticesGone());
        QSignalSpy shown(&run, &DesktopNotifications::shown);
        const uint now = shownAs(run, shown, atStart(QStringLiteral("Hot key again")));
        QN_TRY_VERIFY_WITH_TIMEOUT(run.earlierNoticesGone(), 5000);
        ASSERT_EQ(went.size(), 1);
        // Closed: the service may still draw them, and the first pictures wait for that.
        EXPECT_TRUE(went.at(0).at(0).toBool());
        QList<uint> closes = service->closes;
        std::sort(closes.begin(), closes.end());
        EXPECT_EQ(closes, left);
        // Closed before this run said anything; its own start notice is a new one.
        EXPECT_LT(service->calls.lastIndexOf(QStringLiteral("CloseNotification")),
                  service->calls.indexOf(QStringLiteral("Notify")));
        ASSERT_EQ(service->notifies.size(), 1);
        EXPECT_EQ(service->notifies.at(0).at(1).toUInt(), 0u);
        // What this run shows is remembered in turn.
        QN_TRY_COMPARE_WITH_TIMEOUT(rememberedIds(memory), QList<uint>{now}, 5000);
    }
    // The desktop's service started again: its numbers start again too, and name none of
    // what the last one showed.
    service.reset();
    service = std::make_unique<FakeNotifications>(bus.connect(QStringLiteral("service again")), kFullService);
    {
        DesktopNotifications run(bus.connect(QStringLiteral("third run")), memory);
        QSignalSpy went(&run, &DesktopNotifications::earlierNoticesWent);
        QN_TRY_VERIFY_WITH_TIMEOUT(run.earlierNoticesGone(), 5000);
        EXPECT_TRUE(service->closes.isEmpty());
        // Nothing closed: nothing for the first pictures to wait out.
        ASSERT_EQ(went.size(), 1);
        EXPECT_FALSE(went.at(0).at(0).toBool());
    }
    // What the memory holds as the program wrote it (an earlier version's lines too), and
    // nothing from lines it cannot read.
    const QList<DesktopNotifications::Remembered> read = DesktopNotifications::parseMemory(
        ":bus :1.7 12\nbroken\nx y notanumber\na b 0\nstart :bus :1.7 13\ntoo many words here now\n");
    ASSERT_EQ(read.size(), 2);
    EXPECT_EQ(read.at(0),
              (DesktopNotifications::Remembered{DesktopNotifications::serviceIdentity(":bus", ":1.7"), 12}));
    EXPECT_EQ(read.at(1).id, 13u);
    EXPECT_EQ(DesktopNotifications::parseMemory(DesktopNotifications::memoryText(read)), read);
}

// A run that ends closes what it shows and forgets it: the next run has nothing to close, and
// its first pictures nothing to wait out.
TEST(DesktopNotifications, ARunThatEndsLeavesTheNextNothingToClose) {
    QTemporaryDir folder;
    const QString memory = folder.filePath(QStringLiteral("runtime/notices"));
    PrivateSessionBus bus;
    FakeNotifications service(bus.connect(QStringLiteral("service")), kFullService);
    {
        DesktopNotifications run(bus.connect(QStringLiteral("first run")), memory);
        QSignalSpy shown(&run, &DesktopNotifications::shown);
        const uint hotKey = shownAs(run, shown, atStart(QStringLiteral("Hot key")));
        QN_TRY_COMPARE_WITH_TIMEOUT(rememberedIds(memory), QList<uint>{hotKey}, 5000);
        run.closeAll();
        QN_TRY_COMPARE_WITH_TIMEOUT(service.closes, QList<uint>{hotKey}, 5000);
        QN_TRY_COMPARE_WITH_TIMEOUT(rememberedIds(memory), QList<uint>{}, 5000);
    }
    service.closes.clear();
    DesktopNotifications run(bus.connect(QStringLiteral("second run")), memory);
    QSignalSpy went(&run, &DesktopNotifications::earlierNoticesWent);
    QN_TRY_VERIFY_WITH_TIMEOUT(run.earlierNoticesGone(), 5000);
    EXPECT_TRUE(service.closes.isEmpty());
    ASSERT_EQ(went.size(), 1);
    EXPECT_FALSE(went.at(0).at(0).toBool());
}

namespace {
// A run killed with `count` notices on the desktop: their numbers, as the memory holds them.
QList<uint> leaveNotices(PrivateSessionBus &bus, const QString &memory, int count) {
    DesktopNotifications run(bus.connect(QStringLiteral("killed run")), memory);
    QSignalSpy shown(&run, &DesktopNotifications::shown);
    QList<uint> left;
    for (int i = 0; i < count; ++i)
        left << shownAs(run, shown, kept(QStringLiteral("Left %1").arg(i)));
    std::sort(left.begin(), left.end());
    // None, when they were not written down.
    if (!QTest::qWaitFor([&] { return rememberedIds(memory) == left; }, 5000))
        return {};
    return left;
}
} // namespace

// The first capture waits for what a killed run left to go, but never on a service that does
// not answer its closing: a bounded while, and the run's own notices go out then.
TEST(DesktopNotifications, AServiceThatNeverAnswersTheClosingHoldsTheNextRunOnlyABoundedWhile) {
    QTemporaryDir folder;
    const QString memory = folder.filePath(QStringLiteral("notices"));
    PrivateSessionBus bus;
    FakeNotifications service(bus.connect(QStringLiteral("service")), kFullService);
    const QList<uint> left = leaveNotices(bus, memory, 2);
    ASSERT_EQ(left.size(), 2);
    service.answersClose = false;

    QElapsedTimer since;
    since.start();
    DesktopNotifications run(bus.connect(QStringLiteral("next run")), memory);
    QSignalSpy went(&run, &DesktopNotifications::earlierNoticesWent);
    QSignalSpy shown(&run, &DesktopNotifications::shown);
    run.show(kept(QStringLiteral("Said all the same")));
    ASSERT_TRUE(went.wait(DesktopNotifications::kEarlierWithinMs + 3000));
    // Before the closing's own call gives up.
    EXPECT_LT(since.elapsed(), DesktopNotifications::kCallTimeoutMs);
    EXPECT_TRUE(run.earlierNoticesGone());
    QList<uint> asked = service.closes;
    std::sort(asked.begin(), asked.end());
    EXPECT_EQ(asked, left);
    QN_TRY_VERIFY_WITH_TIMEOUT(!shown.isEmpty(), 5000);
}

// The memory as a user's disk may hold it: garbage between the lines, a file far too long (read
// as far as the bound, and a line cut there is no number), or no file at all where it lies (a
// pipe would hold the read forever). Only the whole lines of this service are closed.
TEST(DesktopNotifications, AMemoryOfGarbageOrTooLongOrNoFileClosesOnlyItsWholeLines) {
    QTemporaryDir folder;
    const QString memory = folder.filePath(QStringLiteral("notices"));
    PrivateSessionBus bus;
    FakeNotifications service(bus.connect(QStringLiteral("service")), kFullService);
    const QList<uint> left = leaveNotices(bus, memory, 2);
    ASSERT_EQ(left.size(), 2);
    QFile file(memory);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray written = file.readAll();
    file.close();
    const QByteArray identity = written.left(written.lastIndexOf(' ', written.indexOf('\n')));

    // Binary garbage and lines of any length up to the bound; there a line of this service
    // whose number is cut to its first digit.
    QByteArray garbage = QByteArray("\0\xff\xfe not a line\n", 16) + "  \n" + identity + " -4\n" + identity +
                         " 99999999999999\n" + QByteArray(3000, 'x') + "\n";
    QByteArray huge = written + garbage;
    const QByteArray cut = identity + " 7" + "12345\n";
    huge += QByteArray(DesktopNotifications::kMemoryReadLimit - huge.size() - identity.size() - 2 - 1, 'y') + '\n';
    huge += cut + QByteArray(200 * 1024, 'z');
    ASSERT_EQ(huge.indexOf(cut) + identity.size() + 2, DesktopNotifications::kMemoryReadLimit);

    struct Case {
        const char *what;
        std::function<void()> plant;
        QList<uint> closed;
        bool written = true;
    };
    const Case cases[] = {
        {"garbage and a file far too long",
         [&] {
             QFile out(memory);
             ASSERT_TRUE(out.open(QIODevice::WriteOnly));
             out.write(huge);
         },
         left},
        {"a pipe",
         [&] {
             QFile::remove(memory);
             ASSERT_EQ(::mkfifo(QFile::encodeName(memory).constData(), 0600), 0);
         },
         {}},
        {"a folder",
         [&] {
             QFile::remove(memory);
             ASSERT_TRUE(QDir().mkpath(memory));
         },
         {},
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        c.plant();
        service.closes.clear();
        DesktopNotifications run(bus.connect(QStringLiteral("run with ") + QString::fromLatin1(c.what)), memory);
        QSignalSpy shown(&run, &DesktopNotifications::shown);
        const uint said = shownAs(run, shown, kept(QStringLiteral("Said")));
        EXPECT_NE(said, 0u);
        QN_TRY_VERIFY_WITH_TIMEOUT(run.earlierNoticesGone(), 5000);
        QList<uint> closes = service.closes;
        std::sort(closes.begin(), closes.end());
        EXPECT_EQ(closes, c.closed);
        // What stood there gives way to a memory of the run's own (but a folder).
        if (c.written)
            QN_TRY_COMPARE_WITH_TIMEOUT(rememberedIds(memory), QList<uint>{said}, 5000);
    }
}

// A runtime folder the program cannot write in: its notices show all the same, it says once
// why a run that ends abruptly will leave them, and it writes them down once it can again.
TEST(DesktopNotifications, AMemoryThatCannotBeWrittenLosesNoNoticeAndIsSaidOnce) {
    QTemporaryDir folder;
    // A file where its folder would be: no one can make that folder, root included.
    const QString blocker = folder.filePath(QStringLiteral("Quillnest"));
    const QString memory = blocker + QStringLiteral("/desktop-notices");
    QFile block(blocker);
    ASSERT_TRUE(block.open(QIODevice::WriteOnly));
    block.close();
    PrivateSessionBus bus;
    FakeNotifications service(bus.connect(QStringLiteral("service")), kFullService);
    DesktopNotifications run(bus.connect(QStringLiteral("run")), memory);
    QSignalSpy shown(&run, &DesktopNotifications::shown);

    // What the program prints, as it prints it.
    QTemporaryFile printed;
    ASSERT_TRUE(printed.open());
    std::fflush(stdout);
    const int standardOutput = ::dup(1);
    ::dup2(printed.handle(), 1);
    const auto said = [&] {
        QFile read(printed.fileName());
        return read.open(QIODevice::ReadOnly) ? read.readAll() : QByteArray();
    };
    const QByteArray line = "Desktop notices: cannot write down their numbers in " + memory.toUtf8();
    const uint first = shownAs(run, shown, kept(QStringLiteral("First")));
    const uint second = shownAs(run, shown, kept(QStringLiteral("Second")));
    EXPECT_NE(first, 0u);
    EXPECT_NE(second, 0u);
    QN_TRY_VERIFY_WITH_TIMEOUT(said().contains(line), 5000);

    ASSERT_TRUE(QFile::remove(blocker));
    const uint third = shownAs(run, shown, kept(QStringLiteral("Third")));
    QList<uint> all{first, second, third};
    std::sort(all.begin(), all.end());
    // (One write at a time: the failed ones are over once this one is.)
    QN_TRY_COMPARE_WITH_TIMEOUT(rememberedIds(memory), all, 5000);
    std::fflush(stdout);
    ::dup2(standardOutput, 1);
    ::close(standardOutput);
    EXPECT_EQ(said().count(line), 1) << said().constData();
}

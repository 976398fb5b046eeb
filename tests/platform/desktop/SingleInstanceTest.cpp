#include "platform/desktop/SingleInstance.h"
#include "platform/files/PreferencesStore.h"
#include "support/ScopedEnv.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <optional>

using namespace qn;

TEST(SingleInstance, ALaterLaunchStepsAsideAndTellsTheRunningOne) {
    QTemporaryDir folder;
    SingleInstance running(folder.path());
    ASSERT_TRUE(running.claim());
    QSignalSpy told(&running, &SingleInstance::anotherLaunched);

    // The later launch's blocking hand-over needs the running one's event loop: run
    // it from a timer while this thread waits on the signal.
    bool claimed = true;
    bool toldIt = false;
    QTimer::singleShot(0, [&] {
        SingleInstance later(folder.path());
        claimed = later.claim();
        toldIt = later.toldRunningOne();
    });
    EXPECT_TRUE(told.wait(5000) || told.count() == 1);
    EXPECT_FALSE(claimed);
    EXPECT_TRUE(toldIt);
}

// The running one's socket removed under it (a cleaner of temporary files): a later
// launch still steps aside, and knows that nobody took its request.
TEST(SingleInstance, ARunningOneWithoutItsSocketIsNotCountedAsTold) {
    QTemporaryDir folder;
    SingleInstance running(folder.path());
    ASSERT_TRUE(running.claim());
    ASSERT_TRUE(QFile::remove(running.socketPath()));
    QSignalSpy anything(&running, &SingleInstance::settingsRequested);
    SingleInstance later(folder.path());
    EXPECT_FALSE(later.claim(SingleInstance::Request::Settings));
    EXPECT_FALSE(later.toldRunningOne());
    EXPECT_EQ(anything.count(), 0);
}

TEST(SingleInstance, TheLockGoesWithTheRunningOne) {
    QTemporaryDir folder;
    {
        SingleInstance first(folder.path());
        ASSERT_TRUE(first.claim());
    }
    SingleInstance next(folder.path());
    EXPECT_TRUE(next.claim());
}

TEST(PreferencesStore, AWriteThatDoesNotReachTheFileIsReportedOnce) {
    QTemporaryDir dir;
    // A folder that is a file: no one, root included, can create the file in it.
    const QString blocker = dir.filePath(QStringLiteral("not-a-folder"));
    QFile file(blocker);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    PreferencesStore store(blocker + QStringLiteral("/prefs.ini"));
    QSignalSpy reasons(&store, &PreferencesStore::writeFailed);
    store.setBool(QStringLiteral("isMuted"), true);
    ASSERT_TRUE(store.waitForWrites(10000));
    EXPECT_FALSE(store.writable());
    store.setText(QStringLiteral("name"), QStringLiteral("Ann"));
    ASSERT_TRUE(store.waitForWrites(10000));
    store.setBool(QStringLiteral("isMuted"), false);
    ASSERT_TRUE(store.waitForWrites(10000));
    ASSERT_EQ(reasons.size(), 1);
    // The reason is the system's, not an empty word.
    EXPECT_FALSE(reasons.at(0).at(0).toString().isEmpty());
    // The values hold for this run all the same.
    EXPECT_EQ(store.text(QStringLiteral("name")), QStringLiteral("Ann"));

    PreferencesStore fine(dir.filePath(QStringLiteral("ok.ini")));
    fine.setBool(QStringLiteral("isMuted"), true);
    ASSERT_TRUE(fine.waitForWrites(10000));
    EXPECT_TRUE(fine.writable());

    // A damaged file that can be written is not a failure to save.
    const QString damaged = dir.filePath(QStringLiteral("damaged.ini"));
    QFile garbage(damaged);
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    garbage.write("\x00\xff\xfe[[[General\n=\x01\x02\nisMuted\n\x89PNG\r\n");
    garbage.close();
    PreferencesStore repaired(damaged);
    QSignalSpy repairFailures(&repaired, &PreferencesStore::writeFailed);
    repaired.setBool(QStringLiteral("isMuted"), true);
    ASSERT_TRUE(repaired.waitForWrites(10000));
    EXPECT_TRUE(repaired.writable());
    EXPECT_TRUE(repairFailures.isEmpty());
}

// `quillnest --capture` asks the running one for the capture; a plain launch only says
// it was started. Each is told as what it is, once: handed over before the later launch
// has started its toolkit, or as it claims.
TEST(SingleInstance, ALaterLaunchsRequestReachesTheRunningOneAsItself) {
    for (const bool early : {false, true}) {
        for (const auto request : {SingleInstance::Request::Launched, SingleInstance::Request::Capture,
                                   SingleInstance::Request::Settings, SingleInstance::Request::Quit}) {
            SCOPED_TRACE(early ? "early" : "claiming");
            SCOPED_TRACE(int(request));
            QTemporaryDir folder;
            SingleInstance running(folder.path());
            ASSERT_TRUE(running.claim());
            QSignalSpy launched(&running, &SingleInstance::anotherLaunched);
            QSignalSpy capture(&running, &SingleInstance::captureRequested);
            QSignalSpy settings(&running, &SingleInstance::settingsRequested);
            QSignalSpy quit(&running, &SingleInstance::quitRequested);
            bool handedOver = false;
            QTimer::singleShot(0, [&] {
                SingleInstance later(folder.path());
                handedOver = early ? later.handOverEarly(request) : !later.claim(request);
            });
            QSignalSpy &expected = request == SingleInstance::Request::Capture    ? capture
                                   : request == SingleInstance::Request::Settings ? settings
                                   : request == SingleInstance::Request::Quit     ? quit
                                                                                  : launched;
            EXPECT_TRUE(expected.wait(5000) || expected.count() == 1);
            QTest::qWait(50);
            EXPECT_EQ(expected.count(), 1);
            EXPECT_EQ(launched.count() + capture.count() + settings.count() + quit.count(), 1);
            EXPECT_TRUE(handedOver);
        }
    }
}

// One program per desktop session, however each launch was started: a program started as
// an X11 client with the X display alone (an X11-only launcher, a session script) is found
// by a launch from the desktop, which knows the Wayland socket too, and the other way
// round; another session (another socket and display) gets a program of its own.
TEST(SingleInstance, LaunchesOfOneSessionMeetWhicheverNamesEachKnows) {
    struct Session {
        const char *wayland;
        const char *display;
    };
    const struct {
        Session running, later;
        bool meet;
    } cases[] = {
        {{nullptr, ":0"}, {"wayland-0", ":0"}, true},        {{"wayland-0", ":0"}, {nullptr, ":0"}, true},
        {{"wayland-0", ":0"}, {"wayland-0", nullptr}, true}, {{"wayland-0", nullptr}, {"wayland-0", ":0"}, true},
        {{"wayland-0", ":0"}, {"wayland-1", ":1"}, false},   {{nullptr, ":0"}, {"wayland-1", ":1"}, false},
        {{nullptr, ":0"}, {nullptr, ":1"}, false},
    };
    for (const auto &c : cases) {
        const auto name = [](const Session &s) {
            return std::string(s.wayland ? s.wayland : "-") + " " + (s.display ? s.display : "-");
        };
        SCOPED_TRACE(name(c.running) + " / " + name(c.later));
        QTemporaryDir folder;
        std::optional<SingleInstance> running;
        {
            const test::ScopedEnv wayland("WAYLAND_DISPLAY", c.running.wayland);
            const test::ScopedEnv display("DISPLAY", c.running.display);
            running.emplace(folder.path());
        }
        ASSERT_TRUE(running->claim());
        QSignalSpy settings(&*running, &SingleInstance::settingsRequested);
        QSignalSpy quit(&*running, &SingleInstance::quitRequested);
        const test::ScopedEnv wayland("WAYLAND_DISPLAY", c.later.wayland);
        const test::ScopedEnv display("DISPLAY", c.later.display);
        bool early = false, claimed = true;
        std::optional<bool> quitTold;
        QTimer::singleShot(0, [&] {
            early = SingleInstance(folder.path()).handOverEarly(SingleInstance::Request::Settings);
            SingleInstance later(folder.path());
            claimed = later.claim(SingleInstance::Request::Settings);
            // A second program of another session was just made: it is the one told.
            quitTold = SingleInstance(folder.path()).tellIfRunning(SingleInstance::Request::Quit);
        });
        if (c.meet) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return settings.count() == 2 && quit.count() == 1; }, 5000));
            EXPECT_TRUE(early);
            EXPECT_FALSE(claimed);
            EXPECT_EQ(quitTold, std::optional<bool>(true));
        } else {
            QTest::qWait(200);
            EXPECT_FALSE(early);
            EXPECT_TRUE(claimed);
            EXPECT_EQ(settings.count(), 0);
            EXPECT_EQ(quit.count(), 0);
        }
    }
}

// The desktop's activation token of a later launch reaches the running one with the
// request, byte for byte, whichever way it was handed over; a launch without one still
// gets its request through, with no token.
TEST(SingleInstance, ALaterLaunchsActivationTokenArrivesWithItsRequest) {
    const QByteArray token = "gnome-shell/quillnest/2671-3-debian_TIME51278 \xc3\xa9";
    const QByteArray before = qgetenv("XDG_ACTIVATION_TOKEN");
    for (const bool early : {false, true}) {
        for (const QByteArray &sent : {token, QByteArray()}) {
            SCOPED_TRACE(early ? "early" : "claiming");
            SCOPED_TRACE(sent.toStdString());
            if (sent.isEmpty())
                qunsetenv("XDG_ACTIVATION_TOKEN");
            else
                qputenv("XDG_ACTIVATION_TOKEN", sent);
            QTemporaryDir folder;
            SingleInstance running(folder.path());
            ASSERT_TRUE(running.claim());
            QSignalSpy capture(&running, &SingleInstance::captureRequested);
            QSignalSpy settings(&running, &SingleInstance::settingsRequested);
            QTimer::singleShot(0, [&] {
                SingleInstance later(folder.path());
                if (early) {
                    EXPECT_TRUE(later.handOverEarly(SingleInstance::Request::Capture));
                } else {
                    EXPECT_FALSE(later.claim(SingleInstance::Request::Settings));
                }
            });
            QSignalSpy &expected = early ? capture : settings;
            ASSERT_TRUE(expected.wait(5000) || expected.count() == 1);
            EXPECT_EQ(expected.at(0).at(0).toString(), QString::fromUtf8(sent));
        }
    }
    if (before.isNull())
        qunsetenv("XDG_ACTIVATION_TOKEN");
    else
        qputenv("XDG_ACTIVATION_TOKEN", before);
}

// With nobody running (or only a dead program's socket file left), the early hand-over
// finds nobody and the launch goes on to claim.
TEST(SingleInstance, TheEarlyHandOverFindsNobodyWhereNoneRuns) {
    QTemporaryDir folder;
    SingleInstance first(folder.path());
    EXPECT_FALSE(first.handOverEarly(SingleInstance::Request::Capture));
    QFile stale(first.socketPath());
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.close();
    EXPECT_FALSE(first.handOverEarly(SingleInstance::Request::Capture));
    EXPECT_TRUE(first.claim());
}

// `quillnest --quit` never becomes the running one: with nobody running (a dead
// program's socket file included) it says so and leaves the lock free; with one
// running it tells that one.
TEST(SingleInstance, AQuitIsToldToTheRunningOneAndStartsNothingWhereNoneRuns) {
    QTemporaryDir folder;
    {
        SingleInstance asker(folder.path());
        EXPECT_EQ(asker.tellIfRunning(SingleInstance::Request::Quit), std::nullopt);
    }
    QFile stale(SingleInstance(folder.path()).socketPath());
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.close();
    {
        SingleInstance asker(folder.path());
        EXPECT_EQ(asker.tellIfRunning(SingleInstance::Request::Quit), std::nullopt);
    }
    SingleInstance running(folder.path());
    ASSERT_TRUE(running.claim());
    QSignalSpy quit(&running, &SingleInstance::quitRequested);
    std::optional<bool> told;
    QTimer::singleShot(0, [&] {
        SingleInstance asker(folder.path());
        told = asker.tellIfRunning(SingleInstance::Request::Quit);
    });
    EXPECT_TRUE(quit.wait(5000) || quit.count() == 1);
    EXPECT_EQ(told, std::optional<bool>(true));
}

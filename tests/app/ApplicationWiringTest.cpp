/*
 * Checks that ApplicationWiring connects what the overlay, the settings pages, the cloud client,
 * the preferences store and the recorder announce to the shared tray notifications manager. The
 * tests share singletons, so each one hides the tray, undoes what it set and leaves nothing
 * showing for the next. The fault test runs a fake desktop notification service on a private
 * session bus and reads the arguments of each Notify call it receives. The last two tests check
 * that unwiring the status menu, or destroying the wiring object, ends the connections.
 */
#include "app/ApplicationWiring.h"

#include "app/TestSwitches.h"
#include "app/TrayNotification.h"
#include "app/TrayNotificationsManager.h"
#include "app/state/Models.h"
#include "app/state/SettingsModel.h"
#include "capture/OverlayNotices.h"
#include "cloud/APICore.h"
#include "platform/NotificationHub.h"
#include "platform/files/PreferencesStore.h"
#include "recording/VideoRecorderCore.h"
#include "settings/SettingsRequests.h"
#include "tests/platform/desktop/FakeNotifications.h"
#include "tests/support/QtWait.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>
#include <functional>
#include <gtest/gtest.h>

using namespace qn;

// What the lower folders announce lands under the tray icon once the application is
// wired.
TEST(ApplicationWiring, LowerFoldersNoticesShowUnderTheTray) {
    ApplicationWiring wiring;
    wiring.wireServices(TestSwitches());
    wiring.wireRecording(TestSwitches());
    Models::shared().settingsModel()->setShowNotifications(true);
    TrayNotificationsManager &tray = TrayNotificationsManager::shared();
    const struct {
        const char *what;
        std::function<void()> trigger;
        // Matched with startsWith, so a notice whose ending varies, such as the signed-out one, is
        // checked by its opening alone.
        QString text; // the notice as read, or its start
    } cases[] = {
        {"overlay text",
         [] { overlayNotices::show(std::nullopt, true, notice::row({notice::text(QStringLiteral("Copied"))})); },
         QStringLiteral("Copied")},
        {"overlay brief text", [] { overlayNotices::showText(QStringLiteral("No text found."), false); },
         QStringLiteral("No text found.")},
        {"overlay failure, until closed",
         [] { overlayNotices::showText(QStringLiteral("Nothing can be recorded: <b>x</b>"), true); },
         QStringLiteral("Nothing can be recorded: <b>x</b>  |  Close")},
        {"overlay error", [] { overlayNotices::showError(std::nullopt, QStringLiteral("Not saved: disk full")); },
         QStringLiteral("\U0001F97ANot saved: disk full")},
        {"overlay uploaded", [] { overlayNotices::showUploaded(std::nullopt); }, QStringLiteral("Uploaded!")},
        {"overlay signed out", [] { overlayNotices::showSignInRequired(QByteArray("png")); },
         QStringLiteral("\U0001F611You have to ")},
        {"overlay offline", [] { overlayNotices::showNoInternet(QByteArray("png")); },
         QStringLiteral("\U0001F914Check the Internet connection!")},
        {"settings notice",
         [] { SettingsRequests::shared().requestNotice(QStringLiteral("\u2328\uFE0F"), QStringLiteral("Taken")); },
         QStringLiteral("\u2328\uFE0FTaken")},
        {"upload link copied", [] { Q_EMIT APICore::shared().uploadNoticeRequested(); },
         QStringLiteral("Uploading... URL copied to Clipboard")},
        {"upload link refused by the desktop's clipboard",
         [] { Q_EMIT APICore::shared().uploadLinkRefused(QStringLiteral("https://example.test/t/c")); },
         QStringLiteral(
             "Uploaded, but the link could not be put on the clipboard: https://example.test/t/c  |  Close")},
        {"preferences not saved", [] { Q_EMIT PreferencesStore::shared().writeFailed(QStringLiteral("Read-only")); },
         QStringLiteral("Settings can't be saved: Read-only  |  Close")},
        {"microphone gone", [] { Q_EMIT VideoRecorderCore::shared().microphoneLost(QStringLiteral("Desk mic")); },
         QStringLiteral("The microphone \u201cDesk mic\u201d went away.  |  Close")},
        {"movie kept on a full disk, for the cleaning to take",
         [] { Q_EMIT VideoRecorderCore::shared().movieKeptAsRecorded(QStringLiteral("/tmp/kept.mp4"), true); },
         QStringLiteral("There was no room to finish the movie; it is kept, playable, at /tmp/kept.mp4 (for 14 days)")},
        {"movie kept on a full disk in a folder never cleaned",
         [] { Q_EMIT VideoRecorderCore::shared().movieKeptAsRecorded(QStringLiteral("/tmp/kept.mp4"), false); },
         QStringLiteral("There was no room to finish the movie; it is kept, playable, at /tmp/kept.mp4")},
    };
    for (const auto &c : cases) {
        // Hiding first means currentWindow can only be the notice this case triggered.
        tray.hide();
        c.trigger();
        ASSERT_NE(tray.currentWindow(), nullptr) << c.what;
        EXPECT_TRUE(notice::textOf(tray.currentWindow()).startsWith(c.text))
            << c.what << ": " << notice::textOf(tray.currentWindow()).toStdString();
    }
    tray.hide();
}

// A notice that tells of a fault stays on the desktop until its own Close: no expiry, no
// transient hint, and no later notice, a passing word included, takes its place.
TEST(ApplicationWiring, FaultNoticesStayOnTheDesktopUntilTheirClose) {
    ApplicationWiring wiring;
    wiring.wireServices(TestSwitches());
    wiring.wireRecording(TestSwitches());
    test::PrivateSessionBus bus;
    // The fake service advertises actions and body, so notices can carry a text and a Close
    // button.
    test::FakeNotifications service(bus.connect(QStringLiteral("service")),
                                    {QStringLiteral("actions"), QStringLiteral("body")});
    DesktopNotifications desktop(bus.connect(QStringLiteral("client")));
    TrayNotificationsManager &tray = TrayNotificationsManager::shared();
    tray.hide();
    // From here on, notices go to the desktop service on the bus rather than to the tray's own
    // window.
    tray.useDesktopNotifications(&desktop);
    // No capture's pictures are on their way.
    tray.picturesTaken();

    VideoRecorderCore &recorder = VideoRecorderCore::shared();
    const QString mic = QStringLiteral("Desk mic"), cam = QStringLiteral("Desk cam");
    const struct {
        const char *what;
        std::function<void()> trigger;
    } faults[] = {
        {"preferences not saved", [] { Q_EMIT PreferencesStore::shared().writeFailed(QStringLiteral("Read-only")); }},
        {"microphone gone", [&] { Q_EMIT recorder.microphoneLost(mic); }},
        {"no microphone", [&] { Q_EMIT recorder.microphoneNotStarted(QString(), QString()); }},
        {"microphone not started", [&] { Q_EMIT recorder.microphoneNotStarted(mic, QStringLiteral("busy")); }},
        {"camera not started", [&] { Q_EMIT recorder.cameraNotStarted(cam, QStringLiteral("it is not connected")); }},
        {"camera gone", [&] { Q_EMIT recorder.cameraLost(cam, QStringLiteral("it was disconnected")); }},
        {"upload link refused", [] { Q_EMIT APICore::shared().uploadLinkRefused(QStringLiteral("https://x.test/c")); }},
        {"settings' command not copied",
         [] {
             SettingsRequests::shared().requestFaultNotice(QStringLiteral("\u2328\uFE0F"),
                                                           QStringLiteral("Not copied."));
         }},
    };
    for (const auto &fault : faults) {
        // Counted before the trigger, so exactly one new Notify call is expected for each fault.
        const qsizetype before = service.notifies.size();
        fault.trigger();
        QN_TRY_COMPARE_WITH_TIMEOUT(service.notifies.size(), before + 1, 5000);
        const QVariantList notify = service.notifies.last();
        // In the desktop notification specification's Notify call, argument 1 is the id to
        // replace, 5 the actions, 6 the hints and 7 the timeout; an id of 0 means a new notice and
        // a timeout of 0 means it never expires.
        EXPECT_EQ(notify.at(1).toUInt(), 0u) << fault.what << " replaced a notice";
        EXPECT_TRUE(notify.at(5).toStringList().contains(QStringLiteral("Close"))) << fault.what;
        EXPECT_FALSE(notify.at(6).toMap().contains(QStringLiteral("transient"))) << fault.what;
        EXPECT_EQ(notify.at(7).toInt(), 0) << fault.what << " expires";
    }
    // A passing word after the faults must also come as a new notice, making 9 in all: the 8
    // faults and this one.
    Q_EMIT APICore::shared().uploadNoticeRequested();
    QN_TRY_COMPARE_WITH_TIMEOUT(service.notifies.size(), qsizetype(std::size(faults)) + 1, 5000);
    EXPECT_EQ(service.notifies.last().at(1).toUInt(), 0u);
    // The passing word closed none of the fault notices.
    EXPECT_TRUE(service.closes.isEmpty()) << service.closes.size();

    // The first one's Close closes it, and it alone.
    QSignalSpy gone(&desktop, &DesktopNotifications::closed);
    // Invokes the Close of notice 1, the first fault, which must close it alone.
    service.invoke(1, QStringLiteral("0"));
    QN_TRY_COMPARE_WITH_TIMEOUT(service.closes, QList<uint>{1}, 5000);
    // endOfRun closes the rest, bringing the closes to all 9 notices.
    tray.endOfRun();
    QN_TRY_COMPARE_WITH_TIMEOUT(service.closes.size(), qsizetype(std::size(faults)) + 1, 5000);
    // The manager keeps each notice's content for its buttons until the desktop says it is
    // gone: the shared manager outlives this desktop, which must not leave it holding them.
    QN_TRY_COMPARE_WITH_TIMEOUT(gone.size(), qsizetype(std::size(faults)) + 1, 5000);
    tray.hide();
    // The shared manager lets go of the local desktop before that goes out of scope.
    tray.useDesktopNotifications(nullptr);
    // Runs pending deferred deletions now, so objects scheduled for deletion during the test are
    // gone before it ends.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The cloud client's "tokenExpired" signs the user out while the program runs, and
// no longer once it is ending.
TEST(ApplicationWiring, AnExpiredTokenSignsOutUntilTheStatusMenuIsUnwired) {
    ApplicationWiring wiring;
    wiring.wireServices(TestSwitches());
    SettingsModel *settings = Models::shared().settingsModel();
    // A token is set first, so that signing out has something to clear.
    settings->setToken(QStringLiteral("tok"));
    NotificationHub::shared().post(QStringLiteral("tokenExpired"));
    EXPECT_TRUE(settings->token().isEmpty());

    // Once the status menu is unwired, the same post leaves the token alone.
    wiring.unwireStatusMenu();
    settings->setToken(QStringLiteral("tok"));
    NotificationHub::shared().post(QStringLiteral("tokenExpired"));
    EXPECT_EQ(settings->token(), QStringLiteral("tok"));
    // The token is emptied again because the settings model is shared with the other tests.
    settings->setToken(QString());
}

// The connections go with the wiring object; a notice nobody shows then does not
// leak the content it was given.
TEST(ApplicationWiring, GoneWiringLeavesNothingConnected) {
    {
        ApplicationWiring wiring;
        // The wiring lives only in this block, so its connections end with it.
        wiring.wireServices(TestSwitches());
    }
    TrayNotificationsManager::shared().hide();
    QPointer<QWidget> content = new QWidget();
    overlayNotices::show(std::nullopt, true, content);
    // The content widget was deleted rather than kept by a notice nobody shows.
    EXPECT_TRUE(content.isNull());
    overlayNotices::showError(std::nullopt, QStringLiteral("x"));
    overlayNotices::showUploaded(std::nullopt);
    // With nothing wired, neither call brings up a tray window.
    EXPECT_EQ(TrayNotificationsManager::shared().currentWindow(), nullptr);
}

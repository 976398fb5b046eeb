#include "app/ApplicationWiring.h"

#include "app/ApplicationDelegate.h"
#include "app/TerminationSignals.h"
#include "app/TestSwitches.h"
#include "app/TrayMenu.h"
#include "app/TrayNotification.h"
#include "app/TrayNotificationsManager.h"
#include "app/state/Defines.h"
#include "app/state/Helper.h"
#include "app/state/Models.h"
#include "app/state/RecordModel.h"
#include "app/state/SoundsCore.h"
#include "capture/DrawCore.h"
#include "capture/OverlayNotices.h"
#include "cloud/APICore.h"
#include "platform/DiagnosticLines.h"
#include "platform/Diagnostics.h"
#include "platform/NotificationHub.h"
#include "platform/desktop/DisplayLoss.h"
#include "platform/desktop/SingleInstance.h"
#include "platform/files/PreferencesStore.h"
#include "platform/keys/ShortcutRegistry.h"
#include "platform/sound/SoundSources.h"
#include "recording/TestCamera.h"
#include "recording/VideoRecorderCore.h"
#include "settings/SettingsRequests.h"

#include <QCoreApplication>
#include <QTimer>

namespace qn {

namespace {
TrayNotificationsManager &tray() { return TrayNotificationsManager::shared(); }

void showText(const std::optional<QString> &emoji, bool autoHide, const QString &text) {
    tray().show(emoji, autoHide, notice::row({notice::text(text)}));
}

// A notice given at every start: it takes the place of its copy from an earlier start. One
// that tells of a fault stays until the user closes it.
void showAtStart(const std::optional<QString> &emoji, bool autoHide, const QString &text, const QString &about = {}) {
    if (autoHide)
        tray().showAtStart(emoji, true, notice::row({notice::text(text)}), about);
    else
        tray().showAtStart(emoji, false, notice::row({notice::text(text), notice::separator(), tray().closeButton()}),
                           about);
}

// What the notice of a hot key that cannot work yet (no finger can press it, no layout has its
// key) is about: it goes once the keyboard lets the key work.
QString hotKeyNotWorking(const QString &name) { return QStringLiteral("hot key not working: ") + name; }

// A hot-key notice takes the place of the start notice that says how to reach the menu
// where no tray runs: it says that too.
QString withNoTraySentence(const QString &text) {
    const QString noTray = TrayMenu::noTraySentence();
    return noTray.isEmpty() ? text : text + QLatin1Char(' ') + noTray;
}

// A notice that stays until closed, and that no later one replaces: it tells of a fault, or of
// something the user made (where a movie went).
void showUntilClosed(const QString &text, const std::optional<QString> &emoji = std::nullopt,
                     const QString &about = {}) {
    tray().show(emoji, false, notice::row({notice::text(text), notice::separator(), tray().closeButton()}), about);
}

// What the notice that no picture of the screen came is about: it goes once one comes.
QString noScreenPictures() { return QStringLiteral("no screen pictures"); }

// What a notice of a movie is about: the movie, whether it is named while it is recorded
// (`….recording.mov`) or once it is finished.
QString aboutMovie(QString path) {
    const QString recording = QStringLiteral(".recording.mov");
    if (path.endsWith(recording))
        path = path.chopped(recording.size()) + QStringLiteral(".mov");
    return QStringLiteral("movie ") + path;
}
} // namespace

ApplicationWiring::ApplicationWiring(QObject *parent) : QObject(parent) {}

void ApplicationWiring::wireProcess(QCoreApplication &application, SingleInstance &instance,
                                    TerminationSignals &terminations, ApplicationDelegate &delegate) {
    QObject::connect(&terminations, &TerminationSignals::received, &delegate,
                     &ApplicationDelegate::terminationRequested);
    QObject::connect(&instance, &SingleInstance::anotherLaunched, &delegate,
                     &ApplicationDelegate::anotherLaunchHandedOver);
    // `quillnest --capture`, in this program or handed over by a later launch.
    // The launch's activation token goes with the overlay it opens, so that a desktop
    // guarding the keyboard gives it to the window the user asked for.
    QObject::connect(&instance, &SingleInstance::captureRequested, &delegate, [](const QString &activationToken) {
        diagnostics::report(diagnostics::captureCommand());
        DrawCore::shared().setLaunchActivation(activationToken);
        TrayMenu::shared().screenshotAction();
    });
    // `quillnest --settings` and `--quit`: the status menu's Settings and Quit, for a
    // desktop that shows no tray (its entry's actions run them).
    QObject::connect(&instance, &SingleInstance::settingsRequested, &delegate, [] {
        diagnostics::report(diagnostics::settingsCommand());
        TrayMenu::shared().settingsAction();
    });
    QObject::connect(&instance, &SingleInstance::quitRequested, &delegate, [] {
        diagnostics::report(diagnostics::quitCommand());
        TrayMenu::shared().quitAction();
    });
    QObject::connect(&application, &QCoreApplication::aboutToQuit, &delegate,
                     &ApplicationDelegate::applicationWillTerminate);
    // The display going away (a logout) ends the process from inside Xlib or Qt:
    // the movie is finished on the way out, on whichever thread noticed. A last
    // call, not a signal: no event loop runs again to deliver one.
    onDisplayLoss([] {
        if (VideoRecorderCore *recorder = VideoRecorderCore::sharedIfMade())
            recorder->finishBeforeExit();
    });
}

void ApplicationWiring::wireServices(const TestSwitches &switches) {
    // Before anything asks for the service's address: the cloud client takes it as
    // it is made.
    if (switches.serviceTls)
        Defines::setDevelopmentHost(Defines::DevelopmentHost::Tls);
    APICore &cloud = APICore::shared();
    // Before the status menu's first request.
    if (switches.cloudDeadlineMs)
        cloud.setDeadline(*switches.cloudDeadlineMs);
    // An upload's link is on the clipboard.
    connect(&cloud, &APICore::uploadNoticeRequested, this,
            [] { showText(std::nullopt, true, QStringLiteral("Uploading... URL copied to Clipboard")); });
    connect(&cloud, &APICore::uploadSoundRequested, this, [] { SoundsCore::playScreenshotSound(); });
    connect(&cloud, &APICore::uploadLinkRefused, this, [](const QString &link) {
        showUntilClosed(QStringLiteral("Uploaded, but the link could not be put on the clipboard: ") + link);
    });

    // The settings pages' account actions and notices.
    SettingsRequests &settings = SettingsRequests::shared();
    connect(&settings, &SettingsRequests::loginRequested, this, [] { TrayMenu::shared().loginAction(); });
    connect(&settings, &SettingsRequests::logoutRequested, this, [] { TrayMenu::shared().logoutAction(); });
    connect(&settings, &SettingsRequests::projectsReloadRequested, this, [] { TrayMenu::shared().reloadProjects(); });
    connect(&settings, &SettingsRequests::noticeRequested, this,
            [](const QString &emoji, const QString &text) { showText(emoji, true, text); });
    connect(&settings, &SettingsRequests::faultNoticeRequested, this,
            [](const QString &emoji, const QString &text) { showUntilClosed(text, emoji); });

    // A notice of ours is never part of a capture's picture.
    DrawCore &core = DrawCore::shared();
    connect(&core, &DrawCore::picturesWanted, this,
            [](int request) { tray().withdrawForCapture([request] { DrawCore::shared().takePicturesNow(request); }); });
    connect(&core, &DrawCore::picturesTaken, this, [](bool overlayComes) {
        tray().picturesTaken(overlayComes);
        // The screen's pictures came: what said they could not is no longer so (the desktop
        // entry KWin wanted was written meanwhile), and is not said again after this capture.
        if (overlayComes)
            tray().closeNoticesAbout(noScreenPictures());
    });
    connect(&core, &DrawCore::picturesUnavailable, this,
            [](const QString &why) { showUntilClosed(why, std::nullopt, noScreenPictures()); });
    // While the overlay shows, the notices given stand in it where the desktop would hide them.
    connect(&core, &DrawCore::overlayOpened, this, [] { tray().captureOpened(); });
    connect(&core, &DrawCore::overlayClosed, this, [] { tray().captureClosed(); });
    connect(&core, &DrawCore::recordedAreaChanged, this, [] { tray().keepOutOfRecording(); });

    // The overlay's outputs: copied, saved, uploaded, or why not.
    OverlayNotices &overlay = OverlayNotices::shared();
    connect(&overlay, &OverlayNotices::textNoticeRequested, this, [](const QString &text, bool untilClosed) {
        if (untilClosed)
            showUntilClosed(text);
        else
            showText(std::nullopt, true, text);
    });
    connect(&overlay, &OverlayNotices::noticeRequested, this,
            [](const std::optional<QString> &emoji, bool autoHide, QWidget *content) {
                tray().show(emoji, autoHide, content);
            });
    connect(&overlay, &OverlayNotices::errorNoticeRequested, this,
            [](const std::optional<QByteArray> &pngData, const QString &description) {
                tray().showError(pngData, description);
            });
    connect(&overlay, &OverlayNotices::uploadedNoticeRequested, this,
            [](const std::optional<QString> &linkPath) { tray().showUploaded(linkPath); });
    connect(&overlay, &OverlayNotices::signInNoticeRequested, this, [](const QByteArray &pngData) {
        tray().show(QString::fromUtf8("\xf0\x9f\x98\x91"), false, tray().showSignInRequired(pngData));
    });
    connect(&overlay, &OverlayNotices::offlineNoticeRequested, this, [](const QByteArray &pngData) {
        tray().show(QString::fromUtf8("\xf0\x9f\xa4\x94"), false, tray().showNoInternet(pngData));
    });

    // Preferences that cannot be saved would look saved until the next start: say so,
    // once.
    connect(&PreferencesStore::shared(), &PreferencesStore::writeFailed, this,
            [](const QString &reason) { showUntilClosed(QStringLiteral("Settings can't be saved: ") + reason); });

    // A hot key whose key no keyboard layout in use has (the desktop may set the
    // layout only after this program started): the user learns why it does nothing
    // yet. A moment later, like the other hot-key notice, so it hangs under an icon
    // the tray has placed.
    connect(&ShortcutRegistry::shared(), &ShortcutRegistry::hotKeyNotOnLayout, this,
            [this](const QString &name, const QKeySequence &sequence) {
                QTimer::singleShot(1000, this, [name, sequence] {
                    // The layout may have come in the meantime.
                    if (ShortcutRegistry::shared().hotKeyStatus(name) == SystemHotKey::Status::NotOnLayout)
                        showAtStart(QStringLiteral("\u2328\uFE0F"), false,
                                    withNoTraySentence(ShortcutRegistry::notOnLayoutMessage(sequence)),
                                    hotKeyNotWorking(name));
                });
            });

    // A hot key the keyboard's layout switch takes (Alt+Shift+S while Alt+Shift
    // switches layouts): grabbed, yet no finger can press it. Told when it starts and
    // whenever a keyboard change brings it about, once the tray has placed its icon.
    connect(&ShortcutRegistry::shared(), &ShortcutRegistry::hotKeyUnpressable, this,
            [this](const QString &name, const QKeySequence &sequence) {
                QTimer::singleShot(1000, this, [name, sequence] {
                    ShortcutRegistry &registry = ShortcutRegistry::shared();
                    // The keyboard may have changed back in the meantime.
                    if (registry.hotKeyStatus(name) == SystemHotKey::Status::Unpressable &&
                        registry.shortcut(name) == sequence)
                        showAtStart(QStringLiteral("\u2328\uFE0F"), false,
                                    withNoTraySentence(
                                        ShortcutRegistry::unpressableMessage(sequence, registry.layoutSwitch(name))),
                                    hotKeyNotWorking(name));
                });
            });
    // The keyboard changed back (a layout with the key came, the switch went): the notice
    // that the key cannot be pressed would now say what is not so. Where no tray shows, it
    // also said how to reach the menu: that is said again on its own.
    connect(&ShortcutRegistry::shared(), &ShortcutRegistry::hotKeyStatusChanged, this, [](const QString &name) {
        if (ShortcutRegistry::shared().hotKeyStatus(name) != SystemHotKey::Status::Registered)
            return;
        if (tray().closeNoticesAbout(hotKeyNotWorking(name)))
            TrayMenu::showNoTrayNotice();
    });

    // A Wayland desktop that lets no program bind a key, or did not bind this one: the
    // user learns what to bind in the desktop's own keyboard settings instead.
    connect(&ShortcutRegistry::shared(), &ShortcutRegistry::hotKeyNotOffered, this,
            [this](const QString &name, const QKeySequence &sequence) {
                QTimer::singleShot(1000, this, [name, sequence] {
                    ShortcutRegistry &registry = ShortcutRegistry::shared();
                    if (registry.hotKeyStatus(name) == SystemHotKey::Status::NotOffered)
                        showAtStart(QStringLiteral("\u2328\uFE0F"), false,
                                    withNoTraySentence(
                                        ShortcutRegistry::notOfferedMessage(sequence,
                                                                            registry.seenOnlyInX11Windows(name))));
                });
            });
    connect(&ShortcutRegistry::shared(), &ShortcutRegistry::hotKeyDeclined, this,
            [this](const QString &, const QKeySequence &tried, const QKeySequence &stays) {
                QTimer::singleShot(1000, this, [tried, stays] {
                    showAtStart(QStringLiteral("\u2328\uFE0F"), !stays.isEmpty(),
                                withNoTraySentence(ShortcutRegistry::declinedMessage(tried, stays)));
                });
            });

    // The cloud client found the sign-in expired: the status menu signs out.
    m_tokenExpired = NotificationHub::shared().observe(QStringLiteral("tokenExpired"), this,
                                                       [] { TrayMenu::shared().logoutAction(); });
}

void ApplicationWiring::wireRecording(const TestSwitches &switches) {
    VideoRecorderCore &recorder = VideoRecorderCore::shared();
    // A microphone that goes away mid-recording leaves the recording going with
    // silence; the user learns why the sound stopped.
    connect(&recorder, &VideoRecorderCore::microphoneLost, this, [&recorder](const QString &name) {
        showUntilClosed(recorder.isRecording()
                            ? QStringLiteral("The microphone \u201c%1\u201d went away; the recording goes "
                                             "on with silence.")
                                  .arg(name)
                            : QStringLiteral("The microphone \u201c%1\u201d went away.").arg(name));
    });
    // A microphone switched on that did not start is off again; the user learns why.
    connect(&recorder, &VideoRecorderCore::microphoneNotStarted, this, [](const QString &name, const QString &why) {
        if (name.isEmpty()) {
            showUntilClosed(QStringLiteral("No microphone found; the microphone is off."));
            return;
        }
        showUntilClosed(QStringLiteral("The microphone \u201c%1\u201d did not start%2; it is off.")
                            .arg(name, why.isEmpty() ? QString() : QStringLiteral(": ") + why));
    });
    // A camera switched on that did not open, or one pulled out while it ran, is off
    // again; the user learns why.
    connect(&recorder, &VideoRecorderCore::cameraNotStarted, this, [](const QString &name, const QString &why) {
        showUntilClosed(QStringLiteral("The camera \u201c%1\u201d did not start: %2; it is off.").arg(name, why));
    });
    connect(&recorder, &VideoRecorderCore::cameraLost, this, [](const QString &name, const QString &why) {
        showUntilClosed(QStringLiteral("The camera \u201c%1\u201d stopped: %2; it is off.").arg(name, why));
    });
    // Microphones come and go with the sound server (plugged, unplugged, the server
    // restarted); its watch reads the lists on a thread of its own as the server
    // reports them, so a server that hangs never holds the window.
    auto *sources = new SoundSourceWatch(this);
    connect(sources, &SoundSourceWatch::sourcesChanged, Models::shared().recordModel(), &RecordModel::takeMicrophones);
    // A full disk leaves the recording as it was written (playable) rather than
    // the ordinary movie: the user learns where it is.
    // A movie the cleaning will take says for how long, in the words every such notice uses.
    const auto keptFor = [](bool timed) {
        return timed ? QLatin1Char(' ') + Helper::unsavedMovieKeptFor() : QString();
    };
    connect(&recorder, &VideoRecorderCore::movieKeptAsRecorded, this, [keptFor](const QString &path, bool timed) {
        showUntilClosed(QStringLiteral("There was no room to finish the movie; it is kept, playable, at %1%2")
                            .arg(path, keptFor(timed)),
                        std::nullopt, aboutMovie(path));
    });
    connect(&recorder, &VideoRecorderCore::movieFinishedElsewhere, this, [keptFor](const QString &path, bool timed) {
        showUntilClosed(QStringLiteral(
                            "The recordings folder was removed or moved during the recording; the movie is at %1%2")
                            .arg(path, keptFor(timed)),
                        std::nullopt, aboutMovie(path));
    });
    // The sound server's client and the encoder are set up when a recording starts;
    // on a lost X server the movie must be finished before they are torn down.
    RecordModel *record = Models::shared().recordModel();
    connect(record, &RecordModel::isRecordingChanged, this, [record] {
        if (record->isRecording())
            renewDisplayExitWords();
    });

    if (switches.testCamera)
        installTestCamera();
    if (switches.keepOverlayMs)
        DrawCore::shared().setKeepMemoryAfterCapture(*switches.keepOverlayMs);
}

void ApplicationWiring::unwireStatusMenu() { QObject::disconnect(m_tokenExpired); }

} // namespace qn

#include "BuildInfo.h"
#include "app/ApplicationDelegate.h"
#include "app/ApplicationWiring.h"
#include "app/TerminationSignals.h"
#include "app/TrayNotification.h"
#include "capture/SaveDialog.h"
#include "launch/ProgramBeside.h"
#include "launch/Request.h"
#include "platform/Diagnostics.h"
#include "platform/desktop/ClipboardOwner.h"
#include "platform/desktop/Desktop.h"
#include "platform/desktop/DisplaySession.h"
#include "platform/desktop/SingleInstance.h"
#include "platform/desktop/WindowPlacement.h"
#include "platform/files/PathEncoding.h"

#include <QApplication>
#include <QCoreApplication>
#include <QIcon>
#include <QSettings>
#include <QStandardPaths>
#include <QTimer>
#include <malloc.h>
#include <optional>
#include <sys/prctl.h>

namespace {
// Screen-sized pictures (the frozen screens' pixelated copies, the panels' blur, the
// recorder's frames) are made and freed on the thread pool. With the allocator's
// sliding thresholds, once one such picture has been freed, buffers of up to 32 MB are
// carved from the worker threads' heaps, whose free tops malloc_trim() cannot hand
// back: a few captures would keep a hundred megabytes for good. Fixed thresholds give
// every buffer of a megabyte or more its own mapping, returned to the system when
// freed, and let each heap shrink as soon as a megabyte lies free at its top. The
// capture's outputs keep their big buffers apart (LargeBufferCache), so a copy does
// not pay for fresh mappings each time.
void keepLargeBuffersReturnable() {
    constexpr int kLarge = 1 << 20;
    mallopt(M_MMAP_THRESHOLD, kLarge);
    mallopt(M_TRIM_THRESHOLD, kLarge);
}

// Qt's file dialog writes its own settings file (its folder history) as it closes,
// synced to the disk on the window's thread: a disk that hangs would hold the window
// until it answers. That history is kept for the session, in its runtime folder (in
// memory), instead. Without a runtime folder it stays where Qt keeps it.
void keepQtsOwnSettingsOffTheDisk() {
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (!runtime.isEmpty())
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, runtime + QStringLiteral("/Quillnest"));
}
} // namespace

int main(int argc, char *argv[]) {
    // Started by the launcher, this process carries the program's file name; users and
    // their scripts know it by the launcher's (`pgrep -x`, `killall`).
    ::prctl(PR_SET_NAME, qn::launch::kLauncherFile);
    // Started as itself rather than through the launcher, it answers `--help` and an
    // argument it does not take as the launcher does, before anything starts.
    if (const std::optional<int> status = qn::launch::answerUsage(qn::launch::commandLineOf(argc, argv)))
        return *status;
    // Before the first large allocation, so that every one follows the same rule.
    keepLargeBuffersReturnable();
    // Before anything reads the environment's folders.
    qn::PathEncoding::redirectUnreadableFolders();

    // `quillnest --capture`: the capture opens in the running program, or in this one
    // once it has started. A desktop without a hot key for programs binds this command.
    // `--settings` and `--quit` reach the status menu's Settings and Quit where no tray
    // shows the menu (the desktop entry's actions run them).
    const auto request = qn::launch::commandLineOf(argc, argv).request;
    // Read before the toolkit, which may take it for its own first window.
    const QString activationToken = QString::fromStdString(qn::launch::activationTokenFromEnvironment());

    // The platform is chosen once, here. Nothing further up asks which it is.
    qn::displaySession::choosePlatform();

    // Started as itself rather than through the launcher, a launch still finds the
    // running program before it starts a toolkit of its own.
    {
        const qn::SingleInstance running;
        if (running.handOverEarly(request)) {
            qn::diagnostics::report(qn::diagnostics::alreadyRunning());
            return 0;
        }
    }

    // Quitting never starts the program. One that holds the lock but has no socket yet
    // is still starting, and is told once it listens.
    if (request == qn::SingleInstance::Request::Quit) {
        const QCoreApplication core(argc, argv);
        qn::SingleInstance running;
        const std::optional<bool> told = running.tellIfRunning(request);
        if (!told) {
            qn::diagnostics::report(qn::diagnostics::nothingToQuit());
            return 0;
        }
        qn::diagnostics::report(*told ? qn::diagnostics::alreadyRunning() : qn::diagnostics::alreadyRunningNoAnswer());
        return *told ? 0 : 1;
    }

    // Without an X server, say so plainly instead of letting the application object
    // abort.
    if (const QString reason = qn::displaySession::unreachableReason(); !reason.isEmpty()) {
        qn::diagnostics::report(qn::diagnostics::needsX11(reason));
        return 1;
    }

    // The windows carry the desktop entry's id, so that the desktop shows the entry's name
    // and icon for them: on an X server as their WM_CLASS's instance name.
    qn::displaySession::ToolkitArguments toolkit(argc, argv, qn::build::kReleaseBundleIdentifier);
    QApplication app(toolkit.count(), toolkit.values());
    qn::displaySession::settleBufferChoice();
    QApplication::setApplicationName(QStringLiteral("Quillnest"));
    // And on Wayland as their app id.
    QGuiApplication::setDesktopFileName(QString::fromLatin1(qn::build::kReleaseBundleIdentifier));
    // Where the window manager takes a window's icon from the window itself (an X server's:
    // _NET_WM_ICON, KWin's title bar and task manager on X11), the entry's own icon.
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/default@tray-logo.svg")));
    // A tray program: closing a window never ends it.
    QApplication::setQuitOnLastWindowClosed(false);
    keepQtsOwnSettingsOffTheDisk();
    // Before the first hot key is made.
    qn::Desktop::choose();
    // Keeps from the first copy on what Qt's clipboard is handed, which Qt's own Wayland
    // clipboard would lose track of.
    qn::ClipboardOwner::shared();

    qn::SingleInstance instance;
    if (!instance.claim(request)) {
        const bool told = instance.toldRunningOne();
        qn::diagnostics::report(told ? qn::diagnostics::alreadyRunning() : qn::diagnostics::alreadyRunningNoAnswer());
        return told ? 0 : 1;
    }
    // Under sway a notice would take the keyboard from the window being typed in, and the
    // Save dialog would not get it from the overlay it opens over.
    qn::placement::askKeyboardRules(&app, {qn::TrayNotification::windowTitleText()},
                                    {qn::saveDialog::windowTitleText()});

    qn::ApplicationDelegate delegate;
    qn::TerminationSignals terminations;
    qn::ApplicationWiring::wireProcess(app, instance, terminations, delegate);
    QTimer::singleShot(0, &delegate, &qn::ApplicationDelegate::applicationDidFinishLaunching);
    if (request == qn::SingleInstance::Request::Capture)
        QTimer::singleShot(0, &instance,
                           [&instance, activationToken] { Q_EMIT instance.captureRequested(activationToken); });
    else if (request == qn::SingleInstance::Request::Settings)
        QTimer::singleShot(0, &instance,
                           [&instance, activationToken] { Q_EMIT instance.settingsRequested(activationToken); });
    return app.exec();
}

#pragma once
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

// The lines the program prints for its end-to-end tests, one builder per kind of line.
// The tests read them through tests/e2e/harness/lines.py, whose functions carry the
// same names in snake case: a line changed here is changed there in the same commit.
namespace qn::diagnostics {

// "x,y,w,h", the way every line gives a frame.
QString frame(const QRect &r);

// ---- capture overlay
QString cropArea(const QRectF &r);
QString overlayOpened(qsizetype screens);
QString overlayPainted();
// The window titled `title` asked the desktop for the keyboard with the activation token of
// the launch that asked for it.
QString windowActivatedWithLaunchToken(const QString &title);
QString overlayClosed();
QString overlayMemoryReleased();
// What the first window would wait for was made ahead, off the window's thread, in `ms`.
QString windowSystemWarmedUp(qint64 ms);
QString screenPicturesPrepared(qint64 ms);
// The screens' picture is asked of the desktop's portal; it came (its size in pixels, and
// how long its file took to read and cut), or none could be had and no overlay opens.
QString screenPictureAsked();
QString screenPictureFromPortal(const QSize &size, qint64 readMs);
QString noScreenPicture(const QString &reason);
// A capture asked while the last one's pictures wait on the desktop's question to the user.
QString captureWaitsOnDesktop(const QString &words);
// A capture asked while the last one's pictures are on their way, which serve it.
QString captureOnItsWay();
// A capture asked while the open one's close question waits on the user: it opens once
// the question closes the open one.
QString captureAfterQuestion();
QString captureAfterSaveDialog();
// The save dialog is the desktop's own (its portal's file chooser) or the program's.
QString saveDialogShown(const QString &whose);
// The user left the save dialog (Cancel, Esc) without choosing a file.
QString saveDialogLeft();
// `count` floating windows of ours left the screen before its pictures were taken, which
// waited `ms` for the screen beneath them to be drawn again.
QString floatingWindowsAside(qsizetype count, qint64 ms);
// The screens' picture came from the kept screen sharing (the first screen's size in
// pixels, how many screens, how long its wake-up took).
QString screenPictureFromScreenCast(const QSize &size, int screens, int wokenMs);
// The kept screen sharing gave no picture this time (`forGood`: nor from now on), and
// the desktop's Screenshot portal is asked instead.
QString screenCastPicturesSetAside(const QString &why, bool forGood);
// The screens' pictures came from KWin's screenshots (the first screen's size in pixels,
// how many screens, how long from the ask to the last picture made).
QString screenPictureFromKWin(const QSize &size, int screens, int tookMs);
// KWin gave no picture this time (`forGood`: nor will it be asked from now on), and the
// desktop's Screenshot portal is asked instead.
QString kwinScreenshotsSetAside(const QString &why, bool forGood);
QString pointerHeldLate(bool held);
QString press(QPointF at);
QString release(QPointF at);
QString commentPoints(const QString &points);
// The crop area's size label as painted, global.
QString sizeLabel(const QString &text, const QRect &r);

// ---- capture outputs
QString nothingToOutput();
QString nothingToCopy();
QString nothingToSave();
QString nothingToUpload();
QString notEncoded();
QString copiedPng(qsizetype bytes);
QString readingText();
QString textReadTooLate();
QString noTextFound();
QString copiedText(qsizetype characters);
// The desktop cancelled or refused a write to the clipboard ("png", "text", "link").
QString clipboardRefused(const QString &what);
// On Xwayland the desktop's bridge did not ask for the program's X11 selection in time:
// the desktop's own programs do not have it.
QString clipboardNotBridged();
QString saved(const QString &path);
QString saveFailed(const QString &path, const QString &error);
QString imageToSaveUnreadable();
QString uploadStarted();
QString uploaded();
// The upload went no further than its failed request: nothing more is sent for it.
QString uploadFailed();
// The capture is kept for saving instead, and nothing is sent: "signed out" or "offline".
QString uploadNotStarted(const QString &why);

// ---- recording from the overlay
QString recordingControlsShown();
QString recordingControlsClosed();
QString saveDialogAlreadyOpen();
QString noRecordingToSave();
QString finishingMovie(const QString &path);
// `part`: the named temporary file a cut-short copy leaves; empty when the copy has
// no name until it is whole.
QString copyingMovie(const QString &path, const QString &part);
QString movieSaveFailed(const QString &path, const QString &error);
QString savedMovie(const QString &path);
// The save was written down in the movie's folder, to be finished by the next start
// should this run end before its copy is whole; or it could not be, and why.
QString movieSaveWrittenDown(const QString &path);
QString movieSaveNotWrittenDown(const QString &path, const QString &error);
// The recordings folder's copy of a saved movie is gone (once no save and no open
// capture needs it); or could not go, and why.
QString recordingOfSavedMovieRemoved(const QString &path);
QString recordingOfSavedMovieKept(const QString &path, const QString &error);

// ---- chrome (the overlay's bars)
QString chromePlacement(const QString &bar, const QString &column);
QString chromeControls(const QStringList &frames);
QString helpShown(const QString &text);
QString helpHidden(const QString &text);
// The pointer came to rest on a control: its help comes when the delay is up, unless
// the pending help is cancelled first (the pointer left, or came to rest elsewhere).
QString helpPending(const QString &text);
QString helpCancelled(const QString &text);
QString popoverShown(const QString &name, const QRect &r);
QString popoverHidden(const QString &name);

// ---- status menu and notices
QString menu(const QByteArray &json);
// A left click on the tray icon: the desktop was told to open the menu itself.
QString trayMenuLeftToDesktop();
// The service's answer for the menu (projects, drafts) is in the preferences.
QString trayInfoApplied(qsizetype projects);
QString notice(const QString &text);
QString noticeEmoji(const QString &emoji);
// The notice that says `text` left the screen (closed, passed, or withdrawn).
QString noticeHidden(const QString &text);
// The notice that says `text` moved to `frame`: one beside it closed, and it closed up.
QString noticeMoved(const QRect &frame, const QString &text);
// The notice went to the desktop's notification service, as its notice `id`.
QString noticeOnDesktop(uint id);
// The desktop's notification service did not take it (it is shown under the tray icon).
QString noticeNotOnDesktop(const QString &why);
// The numbers of the notices on the desktop's service could not be written down: a run that
// ends abruptly leaves them there (reported, once a run).
QString desktopNoticesNotRemembered(const QString &file, const QString &why);
// What an earlier run left on the desktop did not go in time: this run goes on beside it.
QString earlierDesktopNoticesNotGone();
QString noticeHeldForPictures(const QString &text);
// The notice shown is taken off the screen before a capture's picture.
QString noticeWithdrawn();
QString noticeSetAside(const QString &text);
// The notice given would stand in the area a recording takes, with no room left outside it:
// not shown (one that stays is said once the capture closes).
QString noticeKeptFromRecording(const QString &text);
// The notice stands inside the open capture (where the desktop's notices would be hidden
// behind it); its frame follows as for any notice of ours.
QString noticeInCapture();
// One text or button of the notice as the user reads it ("plain", "rich" when markup
// in it is drawn instead of shown, or "button"), with its line breaks, where it lies on
// the screen; the text as a JSON string, so that any text stays on one line.
QString noticeLabel(const QString &format, const QRect &r, const QString &shown);

// ---- recorder
QString recorderBar(const QString &state, const QString &title, const QString &time, const QString &badge, bool drawing,
                    const QString &microphone, const QString &camera, bool light);
QString recorderControls(const QString &bar, const QString &record, const QString &pencil, const QString &pointer,
                         const QString &microphone, const QString &camera);
QString recorderTools(const QStringList &frames);
QString recordingTool(const QString &tool);
QString drawingSurface(const QString &frame);
QString drawingSurfaceNone();
QString streamShape(const QString &shape, qsizetype strokes, qreal opacity, const QString &bubble);
QString bubbleDropped(QPointF at, std::optional<QPointF> snapsTo);
QString optionsSettings(bool open);
QString optionsButton(const QRect &r);
QString recorderSettingsControls(const QString &cameraSwitch, const QString &cameraChooser,
                                 const QString &microphoneSwitch, const QString &microphoneChooser);
QString recorderDevices(bool cameras, const QStringList &names, const QString &chosen);
QString overlayMouse(bool through);
// A moment after the start: whether the overlay took the keys back, or left them with
// a question of ours that was asking by then.
QString overlayKeys(bool taken);
// The overlay was mapped again so that the desktop shows beneath its hole (true), or
// full-screen again (false).
QString overlaySeeThrough(bool seeThrough);
QString microphoneSession(bool running, const QString &device);
// The microphone's sound was found to have lost this much (the server dropped it)
// and its time line moved on by it.
QString soundClockMoved(int64_t us);
// The movie is on the disk (synced) from its start up to this many whole seconds.
QString movieSynced(int seconds);
QString cameraSession(bool running, const QString &device);
QString overlayHole(const QString &hole, const QString &card);
QString streamWindow(const QString &frame);
// What the Options card's microphone switch shows: "starting", "on" or "off".
QString microphoneSwitch(const QString &state);

// The window's thread came back `ms` late to a short timer, `asleep` ms of which it
// slept (waiting on something) rather than ran or waited for a processor.
QString windowBlocked(int ms, int asleep);

// ---- sounds (from the player's own thread)
// The sound server took the sound `name` (a resource's file name) and plays it.
QString soundPlayed(const QString &name);
QString soundDropped(const QString &name, const QString &why);

// ---- settings window
QString settingsWindow();
QString settingsPage(const QString &page);
QString settingsShowing(const QString &page);
QString settingsFocus(const QString &name);
QString pageTimed(const QString &what, double ms);
QString cloudAccount(const QString &state);
QString hotkeysFirstRow(const QString &hotkey);
QString shortcutRecording();
QString shortcutRecordingCancelled();
QString shortcutRefused(const QString &shortcut);
QString shortcutSet(const QString &shortcut);
QString shortcutNeedsModifier();
// What the screenshot hot key's row says of it ("" when the hot key works).
QString shortcutNote(const QString &text);
// Where the desktop binds the hot key: what the page says, and the command it shows to
// bind in the desktop's keyboard settings (empty when it shows none).
QString shortcutDesktopNote(const QString &text, const QString &command);
QString captureCommandCopied(const QString &command);
QString logo(bool set);
QString logoWarningShown(const QString &text);
QString logoWarningHidden();
QString logoDialogShown();
QString logoDialogCancelled();
// The stored logo's picture, read off the window's thread, is in the page's preview.
QString logoPreviewShown();
// A window's named controls: `heading` (settingsWindow(), settingsPage(…),
// onboardingControls()) followed by one "name=x,y,w,h" word per control.
QString controls(const QString &heading, const QStringList &frames);

// ---- onboarding
QString onboardingControls();
QString onboardingStep(int step, const QString &button);
// The words of the first page, which say what this desktop asks before the screen is seen.
QString onboardingPermissionWords(const QString &words);
QString onboardingVideoShown();
QString onboardingVideoRestarted();
QString onboardingVideoStopped();
QString onboardingVideoError(const QString &message);
QString onboardingFinished();

// ---- our windows kept out of the movie
// Rectangles are global "x,y,w,h".
QString recordingControlsPlaced(const QString &frame);
QString closeQuestionPlaced(const QString &frame, bool framesPaused);
QString closeQuestionResumed();
// Where the close question's buttons lie in its own window.
QString closeQuestionButtons(const QString &ok, const QString &cancel);
QString noticePlaced(const QString &frame);
QString noticeMovedByDesktop(const QRect &frame, const QString &output);
QString noticeNotMovedByDesktop(const QString &why);
// How the strokes over a recording fade: "linear" (a compositing manager blends
// the translucent window) or "stepped" (a dissolve of the window's shape).
QString streamFade(const QString &mode);

// The status menu's item the keyboard or the pointer has just highlighted.
QString menuHighlighted(const QString &title);
// ---- what the program tells whoever runs it from a terminal (printed always)
// Start, hand-over and end.
QString started();
QString launchHandedOver();
QString captureCommand();
QString settingsCommand();
QString quitCommand();
// `quillnest --quit` where no program runs: it starts none.
QString nothingToQuit();
// The desktop the program finds itself on, and each piece that steps aside there.
QString desktopChosen(const QString &platform, const QString &pictures);
QString stepsAside(const QString &piece, const QString &why);
// The program is an X11 client of a Wayland desktop's X server.
QString xwaylandServer();
QString alreadyRunning();
QString alreadyRunningNoAnswer();
QString singleInstanceNotListening(const QString &socket, const QString &error);
QString endsOnSignal(int signalNumber);
QString needsX11(const QString &reason);
QString x11ConnectionBroke(); // on standard error
QString noSystemTray();
QString pathNotUtf8NoFolder(const QString &variable);
QString pathNotUtf8NoStandIn(const QString &variable);
// Preferences, hot keys, open at login.
QString preferencesNotSaved(const QString &file, const QString &reason);
QString preferenceIgnored(const QString &key, const QString &why);
// Every one of the program's `threads` threads for waiting work is held: work given
// to it now waits for one of them to end.
QString waitingWorkQueued(int threads);
// One write of the preferences file has ended, reaching the file or not.
QString preferencesWritten(const QString &file, bool ok);
// The program ends while the disk still holds the last write of the preferences.
QString preferencesNotWrittenAtEnd(const QString &file, int msecs);
QString hotKeysSuspended(bool suspended);
QString hotKeyRegistered(const QString &keys, const QString &name);
QString hotKeyTaken(const QString &keys, const QString &name);
QString hotKeyUnsupported(const QString &keys, const QString &name);
QString hotKeyNotOnLayout(const QString &keys, const QString &name, const QString &key);
// Grabbed, but `layoutSwitch` (modifiers, or the whole chord) switches the keyboard
// layout instead; empty when the keyboard has no key for one of its modifiers.
QString hotKeyUnpressable(const QString &keys, const QString &name, const QString &layoutSwitch);
QString hotKeyPressed(const QString &keys, const QString &name, int keycode);
// Hot keys a Wayland desktop binds through its GlobalShortcuts portal. `trigger` is
// the desktop's own words for it (may be empty); `command` what its keyboard settings
// must bind where it lets no program bind a key.
QString hotKeyAskingDesktop(const QString &keys, const QString &name);
QString hotKeyBoundByDesktop(const QString &keys, const QString &name, const QString &trigger);
QString hotKeyDeclinedByDesktop(const QString &keys, const QString &name);
QString hotKeyNotOffered(const QString &keys, const QString &name, const QString &command);
// The program's own X11 grab of an Xwayland program sees the key only in X11 windows.
QString hotKeyInX11WindowsOnly(const QString &keys, const QString &name);
QString openAtLogin(bool on);
QString openAtLoginNotRemoved(const QString &path);
QString openAtLoginFolderNotMade(const QString &folder);
QString openAtLoginNotWritten(const QString &path, const QString &error);
QString openAtLoginProgramNotFound();
QString analytics(const QByteArray &json);
// Files dropped on the tray icon.
QString droppedFileUnreadable(const QString &path);
QString droppedFileNotImage(const QString &path, const QString &why);
QString droppedFileTooLarge(const QString &path, qint64 bytes);
QString droppedFileNotUploaded(const QString &path, const QString &error);
// The cloud.
QString loginError(const QString &error);
QString trayInfoLoadFailed(const QString &error);
QString projectsLoadFailed(const QString &error);
// A TLS handshake the program refused, with the certificate's problems as the TLS
// library words them (the notice says it in fewer words).
QString secureConnectionRefused(const QString &host, const QString &problems);
// A failure whose whole text is the message the user is shown.
QString failure(const QString &message);
// Captures, text recognition, the custom logo.
QString lastScreenshotNotWritten();
QString ocrError(const QString &what);
QString logoTooLarge(const QString &file);
QString logoRefused(const QString &why);
QString logoNotWritten(const QString &why);
// Recordings.
QString recordingStarted(const QString &path);
QString recordingFinished(const QString &path);
// The recording lost its folder and goes on in `path`.
QString recordingMoved(const QString &path);
QString recorderError(const QString &text);
QString recorderDelegateError();
// The start's look through the recordings' folder is over (leftovers recovered,
// movies never saved past their time removed); the folder, or "none".
QString recordingsFolderChecked(const QString &folder);
QString unsavedMovieRemoved(const QString &path);
// The user closed the notice that named a movie its program never showed: no start
// names it again, and its days count from now.
QString untoldMovieSeen(const QString &path);
// A save's record another program holds (its save is under way), left to it and
// looked at again; and that look over (the save ended there, or was settled here).
QString saveHeldElsewhere(const QString &record);
QString saveHeldElsewhereOver(const QString &record);
// A look for movies never saved past their time, while the program runs, is over.
QString recordingsFolderCleaned(const QString &folder);

// ---- how an overlay's first paint got the frozen screen into its frame
// "prefilled" (copied while the window mapped), "copied" (by threads at paint time)
// or "painted" (by the painter).
QString firstPaint(const QString &how);

// ---- the recording bar's tools palette: its panel's frame and the way its arrow points
QString recorderToolsPanel(const QString &frame, const QString &arrow);
// ---- the frozen screen while a recording covers it: packed into `bytes`, and back
QString frozenPictureParked(qint64 bytes);
QString frozenPictureRestored();

// ---- where the see-through overlay stands on a desktop that places windows itself:
// moved over its output (its frame in the layout, the output the desktop says it is on),
// or left where the desktop put it, and why
QString seeThroughPlaced(const QRect &frame, const QString &output);
QString seeThroughNotPlaced(const QString &why);
QString seeThroughFullScreen();

// ---- the windows the crop snaps to, once the desktop told them (per screen, in order)
QString snapWindows(const QList<int> &perScreen);

// ---- the desktop's rules for which of our windows take the keyboard: set, or why not
QString keyboardRules(const QString &failed);

} // namespace qn::diagnostics

/*
 * Builds the one-line text of every diagnostic message the program writes. Each function takes the
 * facts of one event and returns a QString; none of them touches shared state or writes anything
 * itself, so calls need no order and the caller decides where and when the text is logged. Private
 * helpers put a category word such as "capture: ", "recorder: ", "settings: " or "onboarding: "
 * before the rest, which groups related lines in a log. frame() turns a rectangle into the
 * comma-separated x,y,width,height form that many other lines reuse. Lines without a helper
 * prefix, such as the desktop, hot key, preferences, notice and recording-folder lines, carry
 * their own leading words.
 */
#include "platform/DiagnosticLines.h"

#include "launch/LaunchLines.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>

namespace qn::diagnostics {

namespace {
// Each of these four helpers only prepends a fixed category word and a colon, so capture("overlay
// closed") yields "capture: overlay closed"; the rest of the text is passed through untouched.
QString capture(const QString &rest) { return QStringLiteral("capture: ") + rest; }
QString recorder(const QString &rest) { return QStringLiteral("recorder: ") + rest; }
QString settings(const QString &rest) { return QStringLiteral("settings: ") + rest; }
QString onboarding(const QString &rest) { return QStringLiteral("onboarding: ") + rest; }
// Adds no escaping: text that itself holds a double quote passes through unchanged, and an empty
// string gives two quotes side by side, which keeps an empty value visible in the log.
QString quoted(const QString &text) { return QLatin1Char('"') + text + QLatin1Char('"'); }
// Returns a string literal with static storage, so callers can wrap the pointer in QLatin1String
// without any lifetime concern.
const char *runningWord(bool running) { return running ? "running" : "stopped"; }
} // namespace

// Position and size are joined by commas in x, y, width, height order; QRect(10, 20, 300, 40)
// gives "10,20,300,40", and a screen left of the primary one gives a negative x such as
// "-1920,0,1920,1080".
QString frame(const QRect &r) {
    return QStringLiteral("%1,%2,%3,%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// Coordinates are qreal and go through QString::arg(double) with its default format, so fractional
// crop edges keep their decimals; unlike frame(), position and size are split by a space and size
// uses an "x", as in "crop area 5,8 200x100".
QString cropArea(const QRectF &r) {
    return capture(QStringLiteral("crop area %1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()));
}
// The count goes in as given; zero screens gives "overlay opened on 0 screen(s)", the "(s)"
// covering both singular and plural.
QString overlayOpened(qsizetype screens) {
    return capture(QStringLiteral("overlay opened on %1 screen(s)").arg(screens));
}
QString screenPictureAsked() { return capture(QStringLiteral("screen picture asked of the desktop's portal")); }
// readMs is the caller's own measured time in milliseconds; the size is printed width first, so a
// 2560 by 1440 picture reads "2560x1440".
QString screenPictureFromPortal(const QSize &size, qint64 readMs) {
    return capture(QStringLiteral("screen picture from the desktop's portal %1x%2 read in %3 ms")
                       .arg(size.width())
                       .arg(size.height())
                       .arg(readMs));
}
// Four chained arg() calls fill %1 to %4 in order: width, height, screen count, then the wake-up
// time in milliseconds.
QString screenPictureFromScreenCast(const QSize &size, int screens, int wokenMs) {
    return capture(
        QStringLiteral("screen picture from the desktop's screen sharing %1x%2 on %3 screen(s) woken in %4 ms")
            .arg(size.width())
            .arg(size.height())
            .arg(screens)
            .arg(wokenMs));
}
// forGood chooses between "for good" and "this time"; the multi-argument arg() fills %1 and %2 in
// one pass, so a reason that itself holds a "%1" is not expanded again.
QString screenCastPicturesSetAside(const QString &why, bool forGood) {
    return capture(QStringLiteral("screen sharing set aside %1: %2")
                       .arg(forGood ? QStringLiteral("for good") : QStringLiteral("this time"), why));
}
// Same shape as the screen-sharing line: size, screen count and time taken in milliseconds, with
// the source named at the front.
QString screenPictureFromKWin(const QSize &size, int screens, int tookMs) {
    return capture(QStringLiteral("screen picture from KWin %1x%2 on %3 screen(s) in %4 ms")
                       .arg(size.width())
                       .arg(size.height())
                       .arg(screens)
                       .arg(tookMs));
}
// Same wording as screenCastPicturesSetAside, with the screenshot source named instead, so the two
// set-aside lines read alike in a log.
QString kwinScreenshotsSetAside(const QString &why, bool forGood) {
    return capture(QStringLiteral("KWin's screenshots set aside %1: %2")
                       .arg(forGood ? QStringLiteral("for good") : QStringLiteral("this time"), why));
}
// The reason is appended after a colon with no quoting, so it should read as the end of the
// sentence.
QString noScreenPicture(const QString &reason) { return capture(QStringLiteral("no screen picture: ") + reason); }
// These three lines take no input and differ only in which pending state a repeated capture
// request ran into.
QString captureOnItsWay() { return capture(QStringLiteral("pictures already on their way")); }
QString captureAfterQuestion() { return capture(QStringLiteral("asked again while the close question waits")); }
QString captureAfterSaveDialog() { return capture(QStringLiteral("asked again while the save dialog waits")); }
QString saveDialogShown(const QString &whose) { return capture(QStringLiteral("save dialog: ") + whose); }
QString saveDialogLeft() { return capture(QStringLiteral("save dialog left without a choice")); }
// count is printed before ms, as in "2 floating window(s) set aside, the screen beneath drawn
// again in 35 ms".
QString floatingWindowsAside(qsizetype count, qint64 ms) {
    return capture(
        QStringLiteral("%1 floating window(s) set aside, the screen beneath drawn again in %2 ms").arg(count).arg(ms));
}
// words is appended verbatim after the colon, so the desktop's question text appears as it was
// given.
QString captureWaitsOnDesktop(const QString &words) {
    return capture(QStringLiteral("waits on the desktop's question: ") + words);
}
QString overlayPainted() { return capture(QStringLiteral("overlay painted")); }
// Carries no category prefix, unlike the capture lines around it; the window title is placed
// inside literal double quotes without escaping.
QString windowActivatedWithLaunchToken(const QString &title) {
    return QStringLiteral("window \"%1\" asked for the keyboard with the launch's activation token").arg(title);
}
QString overlayClosed() { return capture(QStringLiteral("overlay closed")); }
QString overlayMemoryReleased() { return capture(QStringLiteral("overlay memory released")); }
// Both timing lines take milliseconds as qint64 and print them as whole numbers.
QString windowSystemWarmedUp(qint64 ms) { return capture(QStringLiteral("window system warmed up in %1 ms").arg(ms)); }
QString screenPicturesPrepared(qint64 ms) {
    return capture(QStringLiteral("screen pictures' reading made ready in %1 ms").arg(ms));
}
// The boolean maps to "yes" or "no" rather than the numbers 1 and 0.
QString pointerHeldLate(bool held) {
    return capture(QStringLiteral("pointer held late: %1").arg(held ? QStringLiteral("yes") : QStringLiteral("no")));
}
// press and release print the QPointF fields with QString::arg's default double formatting, so a
// point at (12.5, 40) keeps its fractional part.
QString press(QPointF at) { return capture(QStringLiteral("press %1,%2").arg(at.x()).arg(at.y())); }
QString release(QPointF at) { return capture(QStringLiteral("release %1,%2").arg(at.x()).arg(at.y())); }
// Uses the "annotation: " prefix instead of the capture helper; points is appended exactly as the
// caller formatted it.
QString commentPoints(const QString &points) { return QStringLiteral("annotation: comment points ") + points; }
// The label text and frame(r) go through one multi-argument arg(), so the rectangle reads as
// x,y,width,height after "at".
QString sizeLabel(const QString &text, const QRect &r) {
    return capture(QStringLiteral("size label %1 at %2").arg(text, frame(r)));
}

// These four empty-crop lines differ only in the verb, which tells which action found nothing to
// act on.
QString nothingToOutput() { return capture(QStringLiteral("nothing to output: the crop area is empty")); }
QString nothingToCopy() { return capture(QStringLiteral("nothing to copy: the crop area is empty")); }
QString nothingToSave() { return capture(QStringLiteral("nothing to save: the crop area is empty")); }
QString nothingToUpload() { return capture(QStringLiteral("nothing to upload: the crop area is empty")); }
QString notEncoded() { return capture(QStringLiteral("the capture could not be encoded")); }
// bytes is the encoded PNG size as a count, printed in decimal.
QString copiedPng(qsizetype bytes) { return capture(QStringLiteral("copied %1 bytes of PNG").arg(bytes)); }
QString readingText() { return capture(QStringLiteral("reading text")); }
// Tells that recognised text arrived after the capture was gone and was not used.
QString textReadTooLate() { return capture(QStringLiteral("text read after the capture closed; dropped")); }
QString noTextFound() { return capture(QStringLiteral("no text found")); }
// characters is the caller's count, not derived from any text here.
QString copiedText(qsizetype characters) {
    return capture(QStringLiteral("copied %1 characters of text").arg(characters));
}
// what completes the sentence, so passing "image" gives "capture: clipboard refused the image".
QString clipboardRefused(const QString &what) { return capture(QStringLiteral("clipboard refused the ") + what); }
QString clipboardNotBridged() {
    return capture(QStringLiteral("the desktop did not take the X11 clipboard to its own programs"));
}
QString saved(const QString &path) { return capture(QStringLiteral("saved ") + path); }
// Path and error fill %1 and %2 in one pass, so a path containing a percent sign is printed as it
// stands.
QString saveFailed(const QString &path, const QString &error) {
    return capture(QStringLiteral("could not save %1: %2").arg(path, error));
}
QString imageToSaveUnreadable() { return capture(QStringLiteral("the image to save could not be read")); }
QString uploadStarted() { return capture(QStringLiteral("upload started")); }
QString uploaded() { return capture(QStringLiteral("uploaded")); }
QString uploadFailed() { return capture(QStringLiteral("upload failed")); }
// why follows a colon and is appended as given, with no quoting.
QString uploadNotStarted(const QString &why) { return capture(QStringLiteral("upload not started: ") + why); }

QString recordingControlsShown() { return capture(QStringLiteral("recording controls shown")); }
QString recordingControlsClosed() { return capture(QStringLiteral("recording controls closed")); }
QString saveDialogAlreadyOpen() { return capture(QStringLiteral("the save dialog is open already")); }
QString noRecordingToSave() { return capture(QStringLiteral("no recording to save")); }
// The path follows "for" directly, with no quotes around it.
QString finishingMovie(const QString &path) { return capture(QStringLiteral("finishing the movie for ") + path); }
QString movieSaveFailed(const QString &path, const QString &error) {
    return capture(QStringLiteral("could not save the movie to %1: %2").arg(path, error));
}
// An empty part is replaced by "an unnamed file", so the line never ends in a dangling "through".
QString copyingMovie(const QString &path, const QString &part) {
    return capture(QStringLiteral("copying the movie to %1 through %2")
                       .arg(path, part.isEmpty() ? QStringLiteral("an unnamed file") : part));
}
QString savedMovie(const QString &path) { return capture(QStringLiteral("saved movie ") + path); }
QString movieSaveWrittenDown(const QString &path) {
    return capture(QStringLiteral("save of the movie to %1 written down").arg(path));
}
// The save and the recording lines below take the path first and, where present, the error after a
// colon.
QString movieSaveNotWrittenDown(const QString &path, const QString &error) {
    return capture(QStringLiteral("save of the movie to %1 not written down: %2").arg(path, error));
}
QString recordingOfSavedMovieRemoved(const QString &path) {
    return capture(QStringLiteral("recording of a saved movie removed ") + path);
}
QString recordingOfSavedMovieKept(const QString &path, const QString &error) {
    return capture(QStringLiteral("recording of a saved movie kept %1: %2").arg(path, error));
}

// No category helper: the "chrome: " prefix is spelled in the string itself, and bar and column
// are filled in one pass.
QString chromePlacement(const QString &bar, const QString &column) {
    return QStringLiteral("chrome: bar %1 column %2").arg(bar, column);
}
// Frames are joined by single spaces; an empty list leaves the line ending in "controls " with a
// trailing space.
QString chromeControls(const QStringList &frames) {
    return QStringLiteral("chrome: controls ") + frames.join(QLatin1Char(' '));
}
// The four help lines quote their text, so leading or trailing spaces in the help text stay
// visible in the log.
QString helpShown(const QString &text) { return QStringLiteral("chrome: help shown ") + quoted(text); }
QString helpHidden(const QString &text) { return QStringLiteral("chrome: help hidden ") + quoted(text); }
QString helpPending(const QString &text) { return QStringLiteral("chrome: help pending ") + quoted(text); }
QString helpCancelled(const QString &text) { return QStringLiteral("chrome: help cancelled ") + quoted(text); }
// The popover's name comes first, then its rectangle in frame() form.
QString popoverShown(const QString &name, const QRect &r) {
    return QStringLiteral("chrome: popover shown %1 %2").arg(name, frame(r));
}
QString popoverHidden(const QString &name) { return QStringLiteral("chrome: popover hidden ") + name; }

// The JSON bytes are decoded as UTF-8 and appended unchanged, so the menu description sits on the
// line as the caller serialised it.
QString menu(const QByteArray &json) { return QStringLiteral("menu: ") + QString::fromUtf8(json); }
QString trayMenuLeftToDesktop() { return QStringLiteral("tray: the desktop opens the menu"); }
// projects is a plain count; the line uses the "cloud: " prefix although it reports tray
// information.
QString trayInfoApplied(qsizetype projects) {
    return QStringLiteral("cloud: tray info applied projects=%1").arg(projects);
}
QString notice(const QString &text) { return QStringLiteral("notice: ") + text; }
// toUcs4 yields whole code points, so a character stored as a UTF-16 surrogate pair still prints
// as one value; only the first is shown, in uppercase hex without padding, so "é" gives "U+E9",
// and an empty string gives "U+0" because value(0) falls back to zero.
QString noticeEmoji(const QString &emoji) {
    return QStringLiteral("notice emoji: U+") + QString::number(emoji.toUcs4().value(0), 16).toUpper();
}
QString noticeHidden(const QString &text) { return QStringLiteral("notice hidden: ") + text; }
// The parameter named frame hides the frame() helper here, so the four fields are spelled out in
// the same x,y,width,height order; the text is filled last, after all the numbers.
QString noticeMoved(const QRect &frame, const QString &text) {
    return QStringLiteral("notice moved to %1,%2,%3,%4: %5")
        .arg(frame.x())
        .arg(frame.y())
        .arg(frame.width())
        .arg(frame.height())
        .arg(text);
}
// id is the number the desktop's notification service returned, printed in decimal.
QString noticeOnDesktop(uint id) { return QStringLiteral("notice on the desktop's service as %1").arg(id); }
QString noticeNotOnDesktop(const QString &why) {
    return QStringLiteral("notice not taken by the desktop's service: ") + why;
}
QString noticeHeldForPictures(const QString &text) {
    return QStringLiteral("notice held back while the screen's pictures are taken: ") + text;
}
// File and reason fill %1 and %2 in one pass; the sentence also states the outcome of not
// remembering the notice numbers.
QString desktopNoticesNotRemembered(const QString &file, const QString &why) {
    return QStringLiteral("Desktop notices: cannot write down their numbers in %1 (%2): a run that ends abruptly "
                          "leaves them on the desktop")
        .arg(file, why);
}
QString earlierDesktopNoticesNotGone() {
    return QStringLiteral("Desktop notices: what an earlier run left did not go in time");
}
QString noticeWithdrawn() { return QStringLiteral("notice withdrawn for a capture"); }
// A copy is made because replace() changes the string it runs on; line feeds become spaces so a
// notice spanning several lines still logs as one line, while other characters stay as they are.
QString noticeSetAside(const QString &text) {
    return QStringLiteral("notice set aside for a capture: ") +
           QString(text).replace(QLatin1Char('\n'), QLatin1Char(' '));
}
QString noticeKeptFromRecording(const QString &text) {
    return QStringLiteral("notice kept out of the recording: ") + text;
}
QString noticeInCapture() { return QStringLiteral("notice stands in the capture"); }
// Encoding a one-element JSON array and cutting off its brackets leaves a quoted, escaped string:
// shown = say "hi" gives the array ["say \"hi\""], and mid(1, size - 2) keeps "say \"hi\"", quotes
// included. The local named quoted hides the helper of the same name.
QString noticeLabel(const QString &format, const QRect &r, const QString &shown) {
    const QByteArray quoted = QJsonDocument(QJsonArray{shown}).toJson(QJsonDocument::Compact);
    return QStringLiteral("notice label %1 at %2: ").arg(format, frame(r)) +
           QString::fromUtf8(quoted.mid(1, quoted.size() - 2));
}

// All eight values fill %1 to %8 in one multi-argument call; drawing becomes "on" or "off" and
// light becomes "light" or "dark", while the title sits in literal quotes without escaping.
QString recorderBar(const QString &state, const QString &title, const QString &time, const QString &badge, bool drawing,
                    const QString &microphone, const QString &camera, bool light) {
    return recorder(QStringLiteral("bar state=%1 title=\"%2\" time=%3 badge=%4 drawing=%5 microphone=%6 camera=%7 "
                                   "scheme=%8")
                        .arg(state, title, time, badge, drawing ? QStringLiteral("on") : QStringLiteral("off"),
                             microphone, camera, light ? QStringLiteral("light") : QStringLiteral("dark")));
}
// Every control is passed as ready-made text, typically a frame() string, and filled in one pass
// in bar, record, pencil, pointer, microphone, camera order.
QString recorderControls(const QString &bar, const QString &record, const QString &pencil, const QString &pointer,
                         const QString &microphone, const QString &camera) {
    return recorder(QStringLiteral("controls bar=%1 record=%2 pencil=%3 pointer=%4 microphone=%5 camera=%6")
                        .arg(bar, record, pencil, pointer, microphone, camera));
}
// Frames are joined by single spaces after "tools ".
QString recorderTools(const QStringList &frames) {
    return recorder(QStringLiteral("tools ") + frames.join(QLatin1Char(' ')));
}
QString recordingTool(const QString &tool) { return recorder(QStringLiteral("recording tool ") + tool); }
QString drawingSurface(const QString &frame) { return recorder(QStringLiteral("drawing surface ") + frame); }
// Reuses drawingSurface with the word "none", so a missing surface reads "recorder: drawing
// surface none".
QString drawingSurfaceNone() { return drawingSurface(QStringLiteral("none")); }
// strokes is a count; opacity uses QString::arg's default double format, so 0.5 prints as "0.5".
QString streamShape(const QString &shape, qsizetype strokes, qreal opacity, const QString &bubble) {
    return recorder(QStringLiteral("stream shape %1 strokes=%2 opacity=%3 bubble=%4")
                        .arg(shape)
                        .arg(strokes)
                        .arg(opacity)
                        .arg(bubble));
}
// The optional snap point adds a suffix only when present: at (10, 20) with a snap to (0, 20)
// gives "bubble dropped at 10,20 snaps to 0,20", and without one the line ends after the drop
// point.
QString bubbleDropped(QPointF at, std::optional<QPointF> snapsTo) {
    return recorder(
        QStringLiteral("bubble dropped at %1,%2%3")
            .arg(at.x())
            .arg(at.y())
            .arg(snapsTo ? QStringLiteral(" snaps to %1,%2").arg(snapsTo->x()).arg(snapsTo->y()) : QString()));
}
// The boolean maps to the words "open" or "closed".
QString optionsSettings(bool open) {
    return recorder(QStringLiteral("options settings ") + (open ? QStringLiteral("open") : QStringLiteral("closed")));
}
QString optionsButton(const QRect &r) { return recorder(QStringLiteral("options button=") + frame(r)); }
// Four control descriptions fill %1 to %4 in one pass, cameras before microphones.
QString recorderSettingsControls(const QString &cameraSwitch, const QString &cameraChooser,
                                 const QString &microphoneSwitch, const QString &microphoneChooser) {
    return recorder(QStringLiteral("settings controls cameraSwitch=%1 cameraChooser=%2 microphoneSwitch=%3 "
                                   "microphoneChooser=%4")
                        .arg(cameraSwitch, cameraChooser, microphoneSwitch, microphoneChooser));
}
// cameras picks the plural noun; names are joined by "|" inside brackets, so an empty list prints
// "[]", and the chosen name sits in literal quotes.
QString recorderDevices(bool cameras, const QStringList &names, const QString &chosen) {
    return recorder(QStringLiteral("settings %1 [%2] chosen \"%3\"")
                        .arg(cameras ? QStringLiteral("cameras") : QStringLiteral("microphones"),
                             names.join(QLatin1Char('|')), chosen));
}
// These three overlay lines map their boolean to a word pair rather than printing true or false.
QString overlayMouse(bool through) {
    return recorder(QStringLiteral("overlay mouse ") + (through ? QStringLiteral("through") : QStringLiteral("taken")));
}
QString overlayKeys(bool taken) {
    return recorder(QStringLiteral("overlay keys ") + (taken ? QStringLiteral("taken") : QStringLiteral("left")));
}
QString overlaySeeThrough(bool seeThrough) {
    return recorder(QStringLiteral("overlay ") +
                    (seeThrough ? QStringLiteral("lets the desktop through") : QStringLiteral("full-screen")));
}
// runningWord gives "running" or "stopped"; the device name follows in literal quotes.
QString microphoneSession(bool running, const QString &device) {
    return recorder(QStringLiteral("microphone session %1 \"%2\"").arg(QLatin1String(runningWord(running)), device));
}
// Microseconds are divided by 1000 and printed with one decimal in fixed notation: 1234 us gives
// "1.2 ms" and -500 us gives "-0.5 ms".
QString soundClockMoved(int64_t us) {
    return recorder(QStringLiteral("sound clock moved %1 ms").arg(double(us) / 1000.0, 0, 'f', 1));
}
// seconds is printed as a whole number.
QString movieSynced(int seconds) { return recorder(QStringLiteral("movie synced up to %1 s").arg(seconds)); }
QString cameraSession(bool running, const QString &device) {
    return recorder(QStringLiteral("camera session %1 \"%2\"").arg(QLatin1String(runningWord(running)), device));
}
QString microphoneSwitch(const QString &state) { return recorder(QStringLiteral("microphone switch ") + state); }
// Both values are milliseconds; the line has no category prefix.
QString windowBlocked(int ms, int asleep) {
    return QStringLiteral("window blocked %1 ms, asleep %2 ms").arg(ms).arg(asleep);
}
QString soundPlayed(const QString &name) { return QStringLiteral("sound: played ") + name; }
// Name and reason are filled together, the reason after a colon.
QString soundDropped(const QString &name, const QString &why) {
    return QStringLiteral("sound: dropped %1: %2").arg(name, why);
}
// hole and card are passed as ready-made text, typically frame() strings.
QString overlayHole(const QString &hole, const QString &card) {
    return recorder(QStringLiteral("overlay hole %1 card %2").arg(hole, card));
}
QString streamWindow(const QString &frame) { return recorder(QStringLiteral("stream window on ") + frame); }

QString settingsWindow() { return settings(QStringLiteral("window")); }
// Page names are quoted, so "settings: page \"General\"" keeps the page's exact spelling visible.
QString settingsPage(const QString &page) { return settings(QStringLiteral("page ") + quoted(page)); }
QString settingsShowing(const QString &page) { return settings(QStringLiteral("showing ") + quoted(page)); }
QString settingsFocus(const QString &name) { return settings(QStringLiteral("focus ") + name); }
// ms is printed with one decimal in fixed notation, so 16.66 gives "16.7"; what fills %1 before
// the timing.
QString pageTimed(const QString &what, double ms) {
    return settings(QStringLiteral("page %1 and painted in %2 ms").arg(what).arg(ms, 0, 'f', 1));
}
QString cloudAccount(const QString &state) { return settings(QStringLiteral("cloud account ") + state); }
// Only the first hotkey row is reported, hence the fixed "row 0" in the text.
QString hotkeysFirstRow(const QString &hotkey) { return settings(QStringLiteral("hotkeys row 0 ") + quoted(hotkey)); }
QString shortcutRecording() { return settings(QStringLiteral("shortcut recording")); }
QString shortcutRecordingCancelled() { return settings(QStringLiteral("shortcut recording cancelled")); }
QString shortcutRefused(const QString &shortcut) { return settings(QStringLiteral("shortcut refused ") + shortcut); }
QString shortcutSet(const QString &shortcut) { return settings(QStringLiteral("shortcut set ") + quoted(shortcut)); }
QString shortcutNeedsModifier() { return settings(QStringLiteral("shortcut needs a modifier")); }
QString shortcutNote(const QString &text) { return settings(QStringLiteral("shortcut note ") + quoted(text)); }
// Both the note text and the command are quoted, separated by the word "command".
QString shortcutDesktopNote(const QString &text, const QString &command) {
    return settings(QStringLiteral("shortcut desktop note ") + quoted(text) + QStringLiteral(" command ") +
                    quoted(command));
}
QString captureCommandCopied(const QString &command) {
    return settings(QStringLiteral("capture command copied ") + quoted(command));
}
// The boolean maps to "set" or "none".
QString logo(bool set) {
    return settings(QStringLiteral("logo ") + (set ? QStringLiteral("set") : QStringLiteral("none")));
}
QString logoWarningShown(const QString &text) { return settings(QStringLiteral("logo warning shown ") + quoted(text)); }
QString logoWarningHidden() { return settings(QStringLiteral("logo warning hidden")); }
QString logoDialogShown() { return settings(QStringLiteral("logo dialog shown")); }
QString logoDialogCancelled() { return settings(QStringLiteral("logo dialog cancelled")); }
QString logoPreviewShown() { return settings(QStringLiteral("logo preview shown")); }
// The heading is put first and every frame follows after a single space, with no category prefix;
// an empty list gives the heading alone.
QString controls(const QString &heading, const QStringList &frames) {
    return (QStringList{heading} + frames).join(QLatin1Char(' '));
}

QString onboardingControls() { return onboarding(QStringLiteral("controls")); }
QString onboardingPermissionWords(const QString &words) {
    return onboarding(QStringLiteral("permission words: ") + words);
}
// The step number comes first and the button label after it in quotes, so step 2 with "Next" gives
// onboarding: step 2 "Next".
QString onboardingStep(int step, const QString &button) {
    return onboarding(QStringLiteral("step %1 ").arg(step) + quoted(button));
}
QString onboardingVideoShown() { return onboarding(QStringLiteral("video shown")); }
QString onboardingVideoRestarted() { return onboarding(QStringLiteral("video restarted")); }
QString onboardingVideoStopped() { return onboarding(QStringLiteral("video stopped")); }
QString onboardingVideoError(const QString &message) { return onboarding(QStringLiteral("video error ") + message); }
QString onboardingFinished() { return onboarding(QStringLiteral("finished")); }

QString recordingControlsPlaced(const QString &frame) {
    return capture(QStringLiteral("recording controls at ") + frame);
}
// The " frames paused" suffix is added only when framesPaused is true; otherwise the line ends at
// the frame text.
QString closeQuestionPlaced(const QString &frame, bool framesPaused) {
    return capture(QStringLiteral("close question at ") + frame +
                   (framesPaused ? QStringLiteral(" frames paused") : QString()));
}
QString closeQuestionResumed() { return capture(QStringLiteral("close question resumed the frames")); }
// ok and cancel are appended after their labels with no separator other than a space.
QString closeQuestionButtons(const QString &ok, const QString &cancel) {
    return capture(QStringLiteral("close question buttons ok=") + ok + QStringLiteral(" cancel=") + cancel);
}
QString noticePlaced(const QString &frame) { return QStringLiteral("notice placed at ") + frame; }
// The qualified diagnostics::frame is needed because the parameter named frame hides the helper
// inside this function.
QString noticeMovedByDesktop(const QRect &frame, const QString &output) {
    return QStringLiteral("notice moved by the desktop to %1 on %2").arg(diagnostics::frame(frame), output);
}
QString noticeNotMovedByDesktop(const QString &why) {
    return QStringLiteral("notice left where the desktop put it: ") + why;
}
QString streamFade(const QString &mode) { return recorder(QStringLiteral("stream fade ") + mode); }

QString menuHighlighted(const QString &title) { return QStringLiteral("status menu: highlighted ") + title; }
// These start-up and command lines take no input and return fixed sentences.
QString started() { return QStringLiteral("Quillnest started"); }
QString launchHandedOver() { return QStringLiteral("Another launch handed over to this program"); }
QString captureCommand() { return QStringLiteral("The capture command asks for a capture"); }
QString settingsCommand() { return QStringLiteral("The settings command asks for the settings window"); }
QString quitCommand() { return QStringLiteral("The quit command asks Quillnest to end"); }
QString nothingToQuit() { return QStringLiteral("Quillnest is not running: there is nothing to quit"); }
// platform and pictures fill %1 and %2 in one pass.
QString desktopChosen(const QString &platform, const QString &pictures) {
    return QStringLiteral("Desktop: %1 client, screen pictures from %2").arg(platform, pictures);
}
QString xwaylandServer() { return QStringLiteral("Desktop: the X server is Xwayland, a Wayland desktop's"); }
QString stepsAside(const QString &piece, const QString &why) {
    return QStringLiteral("Desktop: %1 is not available here: %2").arg(piece, why);
}
// Decodes the constant from the launch lines as UTF-8, so this diagnostic and the launch code
// print the same words.
QString alreadyRunning() { return QString::fromUtf8(launch::kAlreadyRunning); }
QString alreadyRunningNoAnswer() { return QStringLiteral("Quillnest is already running, but did not answer"); }
// socket and error fill %1 and %2 in one pass, the error in parentheses.
QString singleInstanceNotListening(const QString &socket, const QString &error) {
    return QStringLiteral("Single instance: cannot listen on %1 (%2)").arg(socket, error);
}
// The signal number is printed in decimal as given.
QString endsOnSignal(int signalNumber) { return QStringLiteral("Quillnest ends on signal %1").arg(signalNumber); }
QString needsX11(const QString &reason) {
    return QStringLiteral("Quillnest needs a Wayland or an X11 session: ") + reason;
}
QString x11ConnectionBroke() { return QStringLiteral("The X11 connection broke: the program ends."); }
QString noSystemTray() {
    return QStringLiteral("No system tray is running: the Quillnest icon cannot be shown; the hot key still works");
}
QString pathNotUtf8NoFolder(const QString &variable) {
    return QStringLiteral("Paths: %1 is not UTF-8 and no private folder for a stand-in could be made").arg(variable);
}
QString pathNotUtf8NoStandIn(const QString &variable) {
    return QStringLiteral("Paths: %1 is not UTF-8 and its stand-in could not be made").arg(variable);
}

// File and reason are filled together; the sentence tells that changes last only for the current
// run.
QString preferencesNotSaved(const QString &file, const QString &reason) {
    return QStringLiteral("Preferences could not be saved to %1 (%2); changes last only until Quillnest quits")
        .arg(file, reason);
}
QString preferenceIgnored(const QString &key, const QString &why) {
    return QStringLiteral("Preferences: value of \"%1\" ignored (%2); using the default").arg(key, why);
}
// threads is the count of background threads, printed in decimal.
QString waitingWorkQueued(int threads) {
    return QStringLiteral("Background: all %1 threads for files and devices are held (a disk or device does not "
                          "answer); further saves wait for one of them")
        .arg(threads);
}
// ok maps to "ok" or "failed".
QString preferencesWritten(const QString &file, bool ok) {
    return QStringLiteral("Preferences written to %1: %2")
        .arg(file, ok ? QStringLiteral("ok") : QStringLiteral("failed"));
}
// msecs is converted to seconds with QString::arg's default double format, so 2500 gives "2.5 s"
// and 3000 gives "3 s".
QString preferencesNotWrittenAtEnd(const QString &file, int msecs) {
    return QStringLiteral("Preferences: the last changes were not written to %1 within %2 s, as the disk does not "
                          "answer; they are lost if it does not answer before Quillnest is gone")
        .arg(file)
        .arg(double(msecs) / 1000.0);
}
// The boolean maps to "suspended" or "resumed".
QString hotKeysSuspended(bool suspended) {
    return QStringLiteral("Hot keys ") + (suspended ? QStringLiteral("suspended") : QStringLiteral("resumed"));
}
// Each hot key line takes the keys first and the action name second, filled in one pass.
QString hotKeyRegistered(const QString &keys, const QString &name) {
    return QStringLiteral("Hot key %1 registered for %2").arg(keys, name);
}
QString hotKeyTaken(const QString &keys, const QString &name) {
    return QStringLiteral("Hot key %1 could not be registered for %2: another program uses it").arg(keys, name);
}
QString hotKeyUnsupported(const QString &keys, const QString &name) {
    return QStringLiteral("Hot key %1 could not be registered for %2: no X11 display or unknown key").arg(keys, name);
}
// Three values fill %1 to %3 in one pass: the key combination, the action name and the single key
// that no layout has.
QString hotKeyNotOnLayout(const QString &keys, const QString &name, const QString &key) {
    return QStringLiteral("Hot key %1 not registered yet for %2: the key %3 is on no keyboard layout in use; it will "
                          "be as soon as a layout has it")
        .arg(keys, name, key);
}
// An empty layoutSwitch selects the missing-modifier wording; otherwise the name is followed by
// "switches the keyboard layout", as in "Hot key ... cannot be pressed for ...: Shift+Alt switches
// the keyboard layout".
QString hotKeyUnpressable(const QString &keys, const QString &name, const QString &layoutSwitch) {
    return QStringLiteral("Hot key %1 cannot be pressed for %2: %3")
        .arg(keys, name,
             layoutSwitch.isEmpty() ? QStringLiteral("the keyboard has no key for one of its modifiers")
                                    : layoutSwitch + QStringLiteral(" switches the keyboard layout"));
}
// Keys and name are filled first in one pass, then the key code in decimal fills %3.
QString hotKeyPressed(const QString &keys, const QString &name, int keycode) {
    return QStringLiteral("Hot key %1 pressed for %2 (key code %3)").arg(keys, name).arg(keycode);
}
QString hotKeyAskingDesktop(const QString &keys, const QString &name) {
    return QStringLiteral("Hot key %1 for %2: asking the desktop to bind it").arg(keys, name);
}
// trigger is placed in literal quotes as the desktop reported it.
QString hotKeyBoundByDesktop(const QString &keys, const QString &name, const QString &trigger) {
    return QStringLiteral("Hot key %1 bound by the desktop for %2 as \"%3\"").arg(keys, name, trigger);
}
QString hotKeyDeclinedByDesktop(const QString &keys, const QString &name) {
    return QStringLiteral("Hot key %1 not bound for %2: the desktop did not bind it").arg(keys, name);
}
// command is quoted inside the sentence, after "bind".
QString hotKeyNotOffered(const QString &keys, const QString &name, const QString &command) {
    return QStringLiteral("Hot key %1 not bound for %2: the desktop lets no program bind a key; bind \"%3\" in its "
                          "keyboard settings")
        .arg(keys, name, command);
}
QString hotKeyInX11WindowsOnly(const QString &keys, const QString &name) {
    return QStringLiteral("Hot key %1 for %2 grabbed as an X11 program: seen only while an X11 window has the keyboard")
        .arg(keys, name);
}
// The boolean maps to "on" or "off".
QString openAtLogin(bool on) {
    return QStringLiteral("Open at login: ") + (on ? QStringLiteral("on") : QStringLiteral("off"));
}
QString openAtLoginNotRemoved(const QString &path) { return QStringLiteral("Open at login: could not remove ") + path; }
QString openAtLoginFolderNotMade(const QString &folder) {
    return QStringLiteral("Open at login: could not create ") + folder;
}
QString openAtLoginNotWritten(const QString &path, const QString &error) {
    return QStringLiteral("Open at login: could not write %1: %2").arg(path, error);
}
QString openAtLoginProgramNotFound() {
    return QStringLiteral("Open at login: the program's own file cannot be found; no entry is written");
}
// The JSON bytes are decoded as UTF-8 and appended after "analytics ".
QString analytics(const QByteArray &json) { return QStringLiteral("analytics ") + QString::fromUtf8(json); }

QString droppedFileUnreadable(const QString &path) {
    return QStringLiteral("Dropped file ignored: %1 is not a readable file").arg(path);
}
QString droppedFileNotImage(const QString &path, const QString &why) {
    return QStringLiteral("Dropped file ignored: %1 is not an image (%2)").arg(path, why);
}
// bytes is turned into a string first so path and size can fill %1 and %2 in one multi-argument
// call.
QString droppedFileTooLarge(const QString &path, qint64 bytes) {
    return QStringLiteral("Dropped file refused: %1 is %2 bytes").arg(path, QString::number(bytes));
}
QString droppedFileNotUploaded(const QString &path, const QString &error) {
    return QStringLiteral("Dropped file not uploaded: %1 (%2)").arg(path, error);
}

QString loginError(const QString &error) { return QStringLiteral("Login error: ") + error; }
QString trayInfoLoadFailed(const QString &error) { return QStringLiteral("Load user tray info error: ") + error; }
QString secureConnectionRefused(const QString &host, const QString &problems) {
    return QStringLiteral("Secure connection to %1 refused, nothing sent: %2").arg(host, problems);
}
QString projectsLoadFailed(const QString &error) { return QStringLiteral("Load projects error: ") + error; }
// Adds no prefix and returns the message unchanged.
QString failure(const QString &message) { return message; }

// Returns fixed text; logoNotWritten below reuses it and appends ": " and the reason.
QString lastScreenshotNotWritten() { return QStringLiteral("Handle the error, i.e. disk can be full"); }
QString ocrError(const QString &what) { return QStringLiteral("RecognizeTextRequest error: ") + what; }
// The 160x160 limit is part of the text; the file path fills %1.
QString logoTooLarge(const QString &file) {
    return QStringLiteral("Custom logo refused: %1 is larger than 160x160").arg(file);
}
QString logoRefused(const QString &why) { return QStringLiteral("Custom logo refused: ") + why; }
QString logoNotWritten(const QString &why) { return lastScreenshotNotWritten() + QStringLiteral(": ") + why; }

QString recordingStarted(const QString &path) { return QStringLiteral("Recording started: ") + path; }
QString recordingFinished(const QString &path) { return QStringLiteral("Recording finished: ") + path; }
QString recordingMoved(const QString &path) { return QStringLiteral("Recording moved: ") + path; }
QString recorderError(const QString &text) { return QStringLiteral("VideoRecorderCore Error: ") + text; }
QString recorderDelegateError() { return QStringLiteral("delegate error"); }
// An empty folder is printed as "none" rather than leaving the line ending in a colon and space;
// the cleaned line below does the same.
QString recordingsFolderChecked(const QString &folder) {
    return QStringLiteral("Recordings folder checked: ") + (folder.isEmpty() ? QStringLiteral("none") : folder);
}
QString unsavedMovieRemoved(const QString &path) { return QStringLiteral("Unsaved movie removed: ") + path; }
// The path is appended after the colon with no quoting.
QString untoldMovieSeen(const QString &path) {
    return QStringLiteral("Movie never shown is seen, its days count from now: ") + path;
}
// record is appended as given, in both the held and the over line.
QString saveHeldElsewhere(const QString &record) { return QStringLiteral("Save held by its program: ") + record; }
QString saveHeldElsewhereOver(const QString &record) {
    return QStringLiteral("Save held by its program is over: ") + record;
}
QString recordingsFolderCleaned(const QString &folder) {
    return QStringLiteral("Recordings folder cleaned: ") + (folder.isEmpty() ? QStringLiteral("none") : folder);
}

// how is appended after "first paint ", under the capture prefix.
QString firstPaint(const QString &how) { return capture(QStringLiteral("first paint ") + how); }

// ---- the recording bar's tools palette
QString recorderToolsPanel(const QString &frame, const QString &arrow) {
    // frame and arrow fill %1 and %2 in one pass.
    return recorder(QStringLiteral("palette at %1 arrow=%2").arg(frame, arrow));
}
// bytes is the packed size of the frozen picture, printed in decimal.
QString frozenPictureParked(qint64 bytes) {
    return capture(QStringLiteral("frozen picture packed in %1 bytes while recording").arg(bytes));
}
QString frozenPictureRestored() { return capture(QStringLiteral("frozen picture restored")); }

// ---- where the see-through overlay stands
QString seeThroughPlaced(const QRect &frame, const QString &output) {
    // The qualified diagnostics::frame is needed because the parameter named frame hides the
    // helper here.
    return recorder(QStringLiteral("see-through overlay placed at %1 on %2").arg(diagnostics::frame(frame), output));
}
QString seeThroughNotPlaced(const QString &why) {
    return recorder(QStringLiteral("see-through overlay left where the desktop put it: ") + why);
}
// Takes no input; the recorder prefix is added like the placed and not-placed lines above.
QString seeThroughFullScreen() {
    return recorder(QStringLiteral("see-through overlay stays full-screen: the desktop draws beneath it"));
}

// An empty failed string selects the success sentence; otherwise the failure text follows a colon.
QString keyboardRules(const QString &failed) {
    return failed.isEmpty()
               ? QStringLiteral("Desktop: the keyboard rules of Quillnest's windows are set")
               : QStringLiteral("Desktop: the keyboard rules of Quillnest's windows were not set: ") + failed;
}

// Each per-screen count is printed in decimal and joined by single spaces, so {3, 0, 5} gives
// "capture: windows to snap to: 3 0 5"; an empty list leaves the line ending after the colon and
// space.
QString snapWindows(const QList<int> &perScreen) {
    QStringList counts;
    // Counts keep the order of perScreen, so the n-th number belongs to the n-th screen in the
    // caller's list.
    for (int n : perScreen)
        counts << QString::number(n);
    return capture(QStringLiteral("windows to snap to: ") + counts.join(QLatin1Char(' ')));
}

} // namespace qn::diagnostics

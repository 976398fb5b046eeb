/*
 * Checks the text of the program's diagnostic lines from two sides. The first test pairs each
 * builder in qn::diagnostics, plus launch::programMissing, with the harness call that must match
 * it. It pipes the pairs into a Python check script through a QProcess and needs that script to
 * exit with 0. The other two tests use CapturedStream to point standard output or error at a
 * temporary file, call diagnostics::report or reportError, and read the file back while the
 * redirection still holds. Because the file is read before restoring, a line only counts if the
 * print call itself pushed it out.
 */
#include "platform/DiagnosticLines.h"
#include "launch/LaunchLines.h"
#include "platform/Diagnostics.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>
#include <QTemporaryFile>
#include <cstdio>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

using namespace qn;
namespace d = qn::diagnostics;

// The e2e tests find the program's lines through tests/e2e/harness/lines.py. Every
// builder's text goes through the harness pattern of the same name, first as the tests
// wait for it (any value) and, where a value shapes the text, as a test names it: a
// wording changed on one side only fails here instead of as an e2e timeout.
TEST(DiagnosticLines, EveryBuilderMatchesTheHarnessPatternOfItsName) {
    // One rectangle serves every row that takes a frame or rectangle. Its negative x makes rows
    // such as size_label(frame='-5,20,300,40') and notice_moved('-5,20,300,40', 'Copied') check
    // that a minus sign survives both the builder's formatting and the harness pattern.
    const QRect r(-5, 20, 300, 40);
    // Each row holds a harness call, written as the e2e tests write it, and the line a builder
    // returns. Most builders with a variable part appear twice: once with an empty call that
    // accepts any value, and once with the values a test names, as cropArea does against
    // crop_area() and crop_area(10.5, 20, 300, 0). Some builders take more arguments than their
    // call names, such as windowBlocked(1234, 1100) against window_blocked(1234). Only the values
    // a call names are held to the text.
    const QList<std::pair<const char *, QString>> rows = {
        {"crop_area()", d::cropArea(QRectF(10.5, 20, 300, 0))},
        {"crop_area(10.5, 20, 300, 0)", d::cropArea(QRectF(10.5, 20, 300, 0))},
        {"overlay_opened(2)", d::overlayOpened(2)},
        {"overlay_painted()", d::overlayPainted()},
        {"window_activated_with_launch_token()",
         d::windowActivatedWithLaunchToken(QStringLiteral("Quillnest capture"))},
        {"window_activated_with_launch_token('Quillnest capture')",
         d::windowActivatedWithLaunchToken(QStringLiteral("Quillnest capture"))},
        {"overlay_closed()", d::overlayClosed()},
        {"overlay_memory_released()", d::overlayMemoryReleased()},
        {"screen_picture_asked()", d::screenPictureAsked()},
        {"screen_picture_from_portal(1920, 1080, 35)", d::screenPictureFromPortal(QSize(1920, 1080), 35)},
        {"window_system_warmed_up(120)", d::windowSystemWarmedUp(120)},
        {"screen_pictures_prepared(35)", d::screenPicturesPrepared(35)},
        {"no_screen_picture()", d::noScreenPicture(QStringLiteral("the desktop refused: no"))},
        {"capture_on_its_way()", d::captureOnItsWay()},
        {"floating_windows_aside(1, 48)", d::floatingWindowsAside(1, 48)},
        {"capture_waits_on_desktop('The desktop is asking: answer it.')",
         d::captureWaitsOnDesktop(QStringLiteral("The desktop is asking: answer it."))},
        {"screen_picture_from_screen_cast(1920, 1080, 2)", d::screenPictureFromScreenCast(QSize(1920, 1080), 2, 17)},
        {"screen_cast_pictures_set_aside('for good')",
         d::screenCastPicturesSetAside(QStringLiteral("the desktop ended the screen sharing"), true)},
        {"screen_cast_pictures_set_aside('this time')",
         d::screenCastPicturesSetAside(QStringLiteral("no picture came 1500 ms after"), false)},
        {"screen_picture_from_kwin(1920, 1080, 1)", d::screenPictureFromKWin(QSize(1920, 1080), 1, 95)},
        {"kwin_screenshots_set_aside('for good')",
         d::kwinScreenshotsSetAside(QStringLiteral("KWin does not let /usr/bin/quillnest take screenshots"), true)},
        {"kwin_screenshots_set_aside('this time')",
         d::kwinScreenshotsSetAside(QStringLiteral("KWin wrote 0 of the picture's 8294400 bytes in time"), false)},
        {"capture_command()", d::captureCommand()},
        {"settings_command()", d::settingsCommand()},
        {"quit_command()", d::quitCommand()},
        {"nothing_to_quit()", d::nothingToQuit()},
        {"desktop_chosen('wayland', 'the desktop portal')",
         d::desktopChosen(QStringLiteral("wayland"), QStringLiteral("the desktop portal"))},
        {"xwayland_server()", d::xwaylandServer()},
        {"steps_aside('The hot key')", d::stepsAside(QStringLiteral("The hot key"), QStringLiteral("no X11"))},
        {"size_label(frame='-5,20,300,40')", d::sizeLabel(QStringLiteral("600 \u00D7 300"), r)},
        {"size_label()", d::sizeLabel(QStringLiteral("0 \u00D7 0"), r)},
        {"pointer_held_late('no')", d::pointerHeldLate(false)},
        {"press(100.5, 7)", d::press(QPointF(100.5, 7))},
        {"release()", d::release(QPointF(-3, 7))},
        {"comment_points('1@20,30 2@40,50')", d::commentPoints(QStringLiteral("1@20,30 2@40,50"))},
        {"comment_points()", d::commentPoints(QString())},
        {"nothing_to_output()", d::nothingToOutput()},
        {"nothing_to_copy()", d::nothingToCopy()},
        {"nothing_to_save()", d::nothingToSave()},
        {"nothing_to_upload()", d::nothingToUpload()},
        {"not_encoded()", d::notEncoded()},
        {"copied_png()", d::copiedPng(12345)},
        {"reading_text()", d::readingText()},
        {"text_read_too_late()", d::textReadTooLate()},
        {"no_text_found()", d::noTextFound()},
        {"copied_text(12)", d::copiedText(12)},
        {"clipboard_refused(\"png\")", d::clipboardRefused(QStringLiteral("png"))},
        {"clipboard_refused(\"link\")", d::clipboardRefused(QStringLiteral("link"))},
        {"clipboard_not_bridged()", d::clipboardNotBridged()},
        {"saved(ending('chosen shot.jpg'))", d::saved(QStringLiteral("/home/a b/chosen shot.jpg"))},
        {"save_failed(ending('shot.png'), 'No space left on device')",
         d::saveFailed(QStringLiteral("/t/shot.png"), QStringLiteral("No space left on device"))},
        {"image_to_save_unreadable()", d::imageToSaveUnreadable()},
        {"upload_started()", d::uploadStarted()},
        {"uploaded()", d::uploaded()},
        {"upload_failed()", d::uploadFailed()},
        {"upload_not_started()", d::uploadNotStarted(QStringLiteral("signed out"))},
        {"upload_not_started('offline')", d::uploadNotStarted(QStringLiteral("offline"))},
        {"recording_controls_shown()", d::recordingControlsShown()},
        {"recording_controls_closed()", d::recordingControlsClosed()},
        {"no_recording_to_save()", d::noRecordingToSave()},
        {"finishing_movie('/t/m.mp4')", d::finishingMovie(QStringLiteral("/t/m.mp4"))},
        {"movie_save_failed()", d::movieSaveFailed(QStringLiteral("/t/m.mp4"), QStringLiteral("disk full"))},
        {"copying_movie('/t/m.mp4', 'an unnamed file')", d::copyingMovie(QStringLiteral("/t/m.mp4"), QString())},
        {"copying_movie(ending('m.mp4'), '/t/.m.mp4.part')",
         d::copyingMovie(QStringLiteral("/t/m.mp4"), QStringLiteral("/t/.m.mp4.part"))},
        {"saved_movie(ending('m.mp4'))", d::savedMovie(QStringLiteral("/t/m.mp4"))},
        {"movie_save_written_down('/t/m.mp4')", d::movieSaveWrittenDown(QStringLiteral("/t/m.mp4"))},
        {"movie_save_not_written_down('/t/m.mp4', 'No space left on device')",
         d::movieSaveNotWrittenDown(QStringLiteral("/t/m.mp4"), QStringLiteral("No space left on device"))},
        {"recording_of_saved_movie_removed('/r/V 1.mov')",
         d::recordingOfSavedMovieRemoved(QStringLiteral("/r/V 1.mov"))},
        {"recording_of_saved_movie_kept('/r/V: 1.mov', 'Permission denied')",
         d::recordingOfSavedMovieKept(QStringLiteral("/r/V: 1.mov"), QStringLiteral("Permission denied"))},
        {"chrome_placement()", d::chromePlacement(d::frame(r), QStringLiteral("none"))},
        {"chrome_controls()", d::chromeControls({QStringLiteral("close=1,2,3,4"), QStringLiteral("copy=5,6,7,8")})},
        {"help_shown('Copy to Clipboard - Ctrl+C')", d::helpShown(QStringLiteral("Copy to Clipboard - Ctrl+C"))},
        {"help_hidden()", d::helpHidden(QStringLiteral("Undo"))},
        {"help_pending('Save to your Computer - Ctrl+S')",
         d::helpPending(QStringLiteral("Save to your Computer - Ctrl+S"))},
        {"help_cancelled()", d::helpCancelled(QStringLiteral("Undo"))},
        {"popover_shown('colorsPalette')", d::popoverShown(QStringLiteral("colorsPalette"), r)},
        {"popover_hidden('colorsPalette')", d::popoverHidden(QStringLiteral("colorsPalette"))},
        {"menu()", d::menu(QByteArrayLiteral("[{\"title\":\"Capture\"}]"))},
        {"notice('Uploaded! Info  |  Close')", d::notice(QStringLiteral("Uploaded! Info  |  Close"))},
        {"notice_emoji('1F914')", d::noticeEmoji(QString::fromUcs4(U"\U0001F914"))},
        {"notice_kept_out_of_recording()", d::noticeKeptFromRecording(QStringLiteral("Settings not saved | Close"))},
        {"notice_kept_out_of_recording('Settings not saved | Close')",
         d::noticeKeptFromRecording(QStringLiteral("Settings not saved | Close"))},
        {"notice_hidden()", d::noticeHidden(QStringLiteral("Copied | Close"))},
        {"notice_hidden('Copied | Close')", d::noticeHidden(QStringLiteral("Copied | Close"))},
        {"notice_moved()", d::noticeMoved(r, QStringLiteral("Copied"))},
        {"notice_moved('-5,20,300,40', 'Copied')", d::noticeMoved(r, QStringLiteral("Copied"))},
        {"notice_on_desktop()", d::noticeOnDesktop(17)},
        {"notice_not_on_desktop()", d::noticeNotOnDesktop(QStringLiteral("no service"))},
        {"notice_withdrawn()", d::noticeWithdrawn()},
        {"desktop_notices_not_remembered()",
         d::desktopNoticesNotRemembered(QStringLiteral("/run/user/1000/Quillnest/desktop-notices"),
                                        QStringLiteral("Permission denied (1) x"))},
        {"earlier_desktop_notices_not_gone()", d::earlierDesktopNoticesNotGone()},
        {"notice_set_aside()", d::noticeSetAside(QStringLiteral("Copied!"))},
        {"notice_label()", d::noticeLabel(QStringLiteral("plain"), r, QStringLiteral("a\n\"b\" <i>"))},
        {"notice_label('rich', '-5,20,300,40')", d::noticeLabel(QStringLiteral("rich"), r, QStringLiteral("x"))},
        {"tray_info_applied(2)", d::trayInfoApplied(2)},
        {"recorder_bar()", d::recorderBar(QStringLiteral("recording"), QStringLiteral("Stop"), QStringLiteral("00:05"),
                                          QStringLiteral("none"), true, QStringLiteral("microphone/#ffffff"),
                                          QStringLiteral("camera.slash/#ff0000"), false)},
        {"recorder_controls()",
         d::recorderControls(d::frame(r), d::frame(r), d::frame(r), QStringLiteral("none"), d::frame(r), d::frame(r))},
        {"recorder_tools()", d::recorderTools({QStringLiteral("pen=1,2,3,4"), QStringLiteral("oval=5,6,7,8")})},
        {"recording_tool('oval')", d::recordingTool(QStringLiteral("oval"))},
        {"drawing_surface('10,10,1890,1060')", d::drawingSurface(d::frame(QRect(10, 10, 1890, 1060)))},
        {"drawing_surface_none()", d::drawingSurfaceNone()},
        {"stream_shape(strokes=1, opacity=1)", d::streamShape(d::frame(r), 1, 1.0, QStringLiteral("none"))},
        {"stream_shape('none', 0, 0.25)", d::streamShape(QStringLiteral("none"), 0, 0.25, d::frame(r))},
        {"bubble_dropped(snaps_to='595,210')", d::bubbleDropped(QPointF(600.5, 200), QPointF(595, 210))},
        {"bubble_dropped()", d::bubbleDropped(QPointF(600.5, 200), std::nullopt)},
        {"options_settings('open')", d::optionsSettings(true)},
        {"options_settings('closed')", d::optionsSettings(false)},
        {"options_button()", d::optionsButton(r)},
        {"recorder_settings_controls()",
         d::recorderSettingsControls(d::frame(r), d::frame(r), d::frame(r), d::frame(r))},
        {"recorder_devices('cameras', 'Test pattern camera', 'Test pattern camera')",
         d::recorderDevices(true, {QStringLiteral("Test pattern camera")}, QStringLiteral("Test pattern camera"))},
        {"recorder_devices('microphones', 'A|B', '')",
         d::recorderDevices(false, {QStringLiteral("A"), QStringLiteral("B")}, QString())},
        {"overlay_mouse('through')", d::overlayMouse(true)},
        {"overlay_keys('left')", d::overlayKeys(false)},
        {"overlay_keys()", d::overlayKeys(true)},
        {"overlay_see_through('lets the desktop through')", d::overlaySeeThrough(true)},
        {"overlay_see_through()", d::overlaySeeThrough(false)},
        {"microphone_session('running', 'Sine')", d::microphoneSession(true, QStringLiteral("Sine"))},
        {"camera_session('stopped', '')", d::cameraSession(false, QString())},
        {"sound_clock_moved()", d::soundClockMoved(3'012'400)},
        {"sound_clock_moved('-12.5')", d::soundClockMoved(-12'500)},
        {"movie_synced()", d::movieSynced(3)},
        {"movie_synced(1)", d::movieSynced(1)},
        {"overlay_hole()", d::overlayHole(QStringLiteral("none"), QStringLiteral("none"))},
        {"microphone_switch('starting')", d::microphoneSwitch(QStringLiteral("starting"))},
        {"microphone_switch()", d::microphoneSwitch(QStringLiteral("off"))},
        {"window_blocked(1234)", d::windowBlocked(1234, 1100)},
        {"window_blocked()", d::windowBlocked(300, 0)},
        {"sound_played('Click_updated.wav')", d::soundPlayed(QStringLiteral("Click_updated.wav"))},
        {"sound_dropped('start_video.wav')",
         d::soundDropped(QStringLiteral("start_video.wav"), QStringLiteral("the sound server did not answer in time"))},
        {"stream_window('0,0,1920,1080')", d::streamWindow(d::frame(QRect(0, 0, 1920, 1080)))},
        {"settings_window()", d::settingsWindow()},
        {"settings_page('Cloud account')", d::settingsPage(QStringLiteral("Cloud account"))},
        {"controls(settings_page('About'))", d::controls(d::settingsPage(QStringLiteral("About")), {})},
        {"controls(settings_window())",
         d::controls(d::settingsWindow(), {QStringLiteral("sidebar:General=0,0,10,10")})},
        {"settings_showing('Hotkeys')", d::settingsShowing(QStringLiteral("Hotkeys"))},
        {"settings_focus('screenshotHotkey')", d::settingsFocus(QStringLiteral("screenshotHotkey"))},
        {"page_timed()", d::pageTimed(QStringLiteral("shown"), 12.345)},
        {"cloud_account('signed out')", d::cloudAccount(QStringLiteral("signed out"))},
        {"hotkeys_first_row('Alt+Shift+S')", d::hotkeysFirstRow(QStringLiteral("Alt+Shift+S"))},
        {"shortcut_recording()", d::shortcutRecording()},
        {"shortcut_recording_cancelled()", d::shortcutRecordingCancelled()},
        {"shortcut_refused('Ctrl+Alt+K')", d::shortcutRefused(QStringLiteral("Ctrl+Alt+K"))},
        {"shortcut_set('')", d::shortcutSet(QString())},
        {"shortcut_note('')", d::shortcutNote(QString())},
        {"shortcut_desktop_note()", d::shortcutDesktopNote(QStringLiteral("Asking your desktop\u2026"), QString())},
        {"shortcut_desktop_note(command='quillnest --capture')",
         d::shortcutDesktopNote(QStringLiteral("This desktop lets no program bind a hot key."),
                                QStringLiteral("quillnest --capture"))},
        {"capture_command_copied(\"'/a b/quillnest' --capture\")",
         d::captureCommandCopied(QStringLiteral("'/a b/quillnest' --capture"))},
        {"shortcut_note(rx('Alt\\+Shift\\+S .*'))",
         d::shortcutNote(QStringLiteral("Alt+Shift+S can't be pressed: Alt+Shift switches the layout."))},
        {"shortcut_needs_modifier()", d::shortcutNeedsModifier()},
        {"logo('set')", d::logo(true)},
        {"logo('none')", d::logo(false)},
        {"logo_warning_shown()", d::logoWarningShown(QStringLiteral("The image is too large"))},
        {"logo_warning_hidden()", d::logoWarningHidden()},
        {"logo_dialog_shown()", d::logoDialogShown()},
        {"logo_dialog_cancelled()", d::logoDialogCancelled()},
        {"logo_preview_shown()", d::logoPreviewShown()},
        {"onboarding_controls()", d::onboardingControls()},
        {"onboarding_step(0, 'Next')", d::onboardingStep(0, QStringLiteral("Next"))},
        {"onboarding_permission_words('this desktop needs no \"Screen Recording\" permission.')",
         d::onboardingPermissionWords(QStringLiteral("this desktop needs no \"Screen Recording\" permission."))},
        {"onboarding_video_shown()", d::onboardingVideoShown()},
        {"onboarding_video_restarted()", d::onboardingVideoRestarted()},
        {"onboarding_video_stopped()", d::onboardingVideoStopped()},
        {"onboarding_video_error()", d::onboardingVideoError(QStringLiteral("no such file"))},
        {"onboarding_finished()", d::onboardingFinished()},
        {"recording_controls_placed('1936,390,170,299')",
         d::recordingControlsPlaced(QStringLiteral("1936,390,170,299"))},
        {"close_question_placed('1936,500,300,120', False)",
         d::closeQuestionPlaced(QStringLiteral("1936,500,300,120"), false)},
        {"close_question_placed(None, True)", d::closeQuestionPlaced(QStringLiteral("800,480,300,120"), true)},
        {"close_question_resumed()", d::closeQuestionResumed()},
        {"close_question_buttons('120,80,90,30', '216,80,90,30')",
         d::closeQuestionButtons(QStringLiteral("120,80,90,30"), QStringLiteral("216,80,90,30"))},
        {"close_question_buttons()", d::closeQuestionButtons(QStringLiteral("0,0,1,1"), QStringLiteral("2,0,1,1"))},
        {"notice_placed('-20,8,300,46')", d::noticePlaced(QStringLiteral("-20,8,300,46"))},
        {"notice_held_for_pictures('Copied')", d::noticeHeldForPictures(QStringLiteral("Copied"))},
        {"notice_moved_by_desktop('-20,30,300,46', 'HEADLESS-1')",
         d::noticeMovedByDesktop(QRect(-20, 30, 300, 46), QStringLiteral("HEADLESS-1"))},
        {"notice_not_moved_by_desktop('the window did not map within 5000 ms')",
         d::noticeNotMovedByDesktop(QStringLiteral("the window did not map within 5000 ms"))},
        {"stream_fade('linear')", d::streamFade(QStringLiteral("linear"))},
        {"stream_fade()", d::streamFade(QStringLiteral("stepped"))},
        {"menu_highlighted('More info')", d::menuHighlighted(QStringLiteral("More info"))},
        {"menu_highlighted()", d::menuHighlighted(QStringLiteral("Take Screenshot"))},
        {"started()", d::started()},
        {"launch_handed_over()", d::launchHandedOver()},
        {"already_running()", d::alreadyRunning()},
        {"already_running_no_answer()", d::alreadyRunningNoAnswer()},
        {"single_instance_not_listening(ending('qn.sock'), 'Address in use')",
         d::singleInstanceNotListening(QStringLiteral("/run/u/qn.sock"), QStringLiteral("Address in use"))},
        {"ends_on_signal(15)", d::endsOnSignal(15)},
        {"needs_x11()", d::needsX11(QStringLiteral("DISPLAY is not set"))},
        {"x11_connection_broke()", d::x11ConnectionBroke()},
        {"no_system_tray()", d::noSystemTray()},
        {"tray_menu_left_to_desktop()", d::trayMenuLeftToDesktop()},
        {"path_not_utf8_no_folder('XDG_CACHE_HOME')", d::pathNotUtf8NoFolder(QStringLiteral("XDG_CACHE_HOME"))},
        {"path_not_utf8_no_stand_in('HOME')", d::pathNotUtf8NoStandIn(QStringLiteral("HOME"))},
        {"preferences_not_saved(reason='Read-only file system')",
         d::preferencesNotSaved(QStringLiteral("/h/.config/Q/p (1).ini"), QStringLiteral("Read-only file system"))},
        {"preference_ignored('isMuted')",
         d::preferenceIgnored(QStringLiteral("isMuted"), QStringLiteral("not a bool"))},
        {"preferences_written('/h/.config/Q/p (1).ini', 'ok')",
         d::preferencesWritten(QStringLiteral("/h/.config/Q/p (1).ini"), true)},
        {"preferences_written(outcome='failed')", d::preferencesWritten(QStringLiteral("/h/p.ini"), false)},
        {"preferences_not_written_at_end('/h/.config/Q/p (1).ini', '3')",
         d::preferencesNotWrittenAtEnd(QStringLiteral("/h/.config/Q/p (1).ini"), 3000)},
        {"preferences_not_written_at_end(seconds='0.25')",
         d::preferencesNotWrittenAtEnd(QStringLiteral("/h/p.ini"), 250)},
        {"waiting_work_queued(66)", d::waitingWorkQueued(66)},
        {"hot_keys_suspended('suspended')", d::hotKeysSuspended(true)},
        {"hot_keys_suspended('resumed')", d::hotKeysSuspended(false)},
        {"hot_key_registered('Ctrl+Alt+P', 'openScreenshot')",
         d::hotKeyRegistered(QStringLiteral("Ctrl+Alt+P"), QStringLiteral("openScreenshot"))},
        {"hot_key_taken('Alt+Shift+S', 'openScreenshot')",
         d::hotKeyTaken(QStringLiteral("Alt+Shift+S"), QStringLiteral("openScreenshot"))},
        {"hot_key_unsupported(name='openScreenshot')",
         d::hotKeyUnsupported(QString(), QStringLiteral("openScreenshot"))},
        {"hot_key_not_on_layout('Alt+Shift+S', 'openScreenshot', 'S')",
         d::hotKeyNotOnLayout(QStringLiteral("Alt+Shift+S"), QStringLiteral("openScreenshot"), QStringLiteral("S"))},
        {"hot_key_not_on_layout()",
         d::hotKeyNotOnLayout(QStringLiteral("Ctrl+Alt+P"), QStringLiteral("openScreenshot"), QStringLiteral("P"))},
        {"hot_key_unpressable('Alt+Shift+S', 'openScreenshot', 'Alt+Shift')",
         d::hotKeyUnpressable(QStringLiteral("Alt+Shift+S"), QStringLiteral("openScreenshot"),
                              QStringLiteral("Alt+Shift"))},
        {"hot_key_unpressable('Meta+Space', 'openScreenshot', 'Meta+Space')",
         d::hotKeyUnpressable(QStringLiteral("Meta+Space"), QStringLiteral("openScreenshot"),
                              QStringLiteral("Meta+Space"))},
        {"hot_key_unpressable(name='openScreenshot', layout_switch='')",
         d::hotKeyUnpressable(QStringLiteral("Ctrl+Alt+P"), QStringLiteral("openScreenshot"), QString())},
        {"hot_key_pressed('Alt+Shift+S', 'openScreenshot', 47)",
         d::hotKeyPressed(QStringLiteral("Alt+Shift+S"), QStringLiteral("openScreenshot"), 47)},
        {"hot_key_pressed()", d::hotKeyPressed(QStringLiteral("Ctrl+Alt+P"), QStringLiteral("openScreenshot"), 33)},
        {"hot_key_asking_desktop('Alt+Shift+S', 'openScreenshot')",
         d::hotKeyAskingDesktop(QStringLiteral("Alt+Shift+S"), QStringLiteral("openScreenshot"))},
        {"hot_key_bound_by_desktop('Ctrl+Alt+P', 'openScreenshot', 'CTRL+ALT+p')",
         d::hotKeyBoundByDesktop(QStringLiteral("Ctrl+Alt+P"), QStringLiteral("openScreenshot"),
                                 QStringLiteral("CTRL+ALT+p"))},
        {"hot_key_bound_by_desktop()",
         d::hotKeyBoundByDesktop(QStringLiteral("Alt+Shift+S"), QStringLiteral("openScreenshot"), QString())},
        {"hot_key_declined_by_desktop('Alt+Shift+S', 'openScreenshot')",
         d::hotKeyDeclinedByDesktop(QStringLiteral("Alt+Shift+S"), QStringLiteral("openScreenshot"))},
        {"hot_key_not_offered('Alt+Shift+S', 'openScreenshot', \"'/a b/quillnest' --capture\")",
         d::hotKeyNotOffered(QStringLiteral("Alt+Shift+S"), QStringLiteral("openScreenshot"),
                             QStringLiteral("'/a b/quillnest' --capture"))},
        {"hot_key_not_offered()",
         d::hotKeyNotOffered(QString(), QStringLiteral("openScreenshot"), QStringLiteral("quillnest --capture"))},
        {"hot_key_in_x11_windows_only(\"Alt+Shift+S\", \"openScreenshot\")",
         d::hotKeyInX11WindowsOnly(QStringLiteral("Alt+Shift+S"), QStringLiteral("openScreenshot"))},
        {"open_at_login('on')", d::openAtLogin(true)},
        {"open_at_login('off')", d::openAtLogin(false)},
        {"open_at_login_not_removed()", d::openAtLoginNotRemoved(QStringLiteral("/h/a b.desktop"))},
        {"open_at_login_folder_not_made()", d::openAtLoginFolderNotMade(QStringLiteral("/h/autostart"))},
        {"open_at_login_program_not_found()", d::openAtLoginProgramNotFound()},
        {"open_at_login_not_written(error='Permission denied')",
         d::openAtLoginNotWritten(QStringLiteral("/h/q.desktop"), QStringLiteral("Permission denied"))},
        {"analytics(rx('.*\"add_custom_logo\".*'))",
         d::analytics(QByteArrayLiteral("{\"event\":\"add_custom_logo\"}"))},
        {"dropped_file_unreadable(ending('notes.txt'))", d::droppedFileUnreadable(QStringLiteral("/t/notes.txt"))},
        {"dropped_file_not_image(ending('notes.txt'))",
         d::droppedFileNotImage(QStringLiteral("/t/notes.txt"), QStringLiteral("Unsupported image format"))},
        // A name that looks like a placeholder stays as it is.
        {"dropped_file_too_large('/t/%2 big.png', 20971521)",
         d::droppedFileTooLarge(QStringLiteral("/t/%2 big.png"), 20971521)},
        {"dropped_file_not_uploaded()", d::droppedFileNotUploaded(QStringLiteral("/t/a.png"), QString())},
        {"login_error()", d::loginError(QStringLiteral("The server answered 500"))},
        {"tray_info_load_failed()", d::trayInfoLoadFailed(QStringLiteral("timed out"))},
        {"projects_load_failed('timed out')", d::projectsLoadFailed(QStringLiteral("timed out"))},
        {"secure_connection_refused('127.0.0.1', 'The certificate has expired')",
         d::secureConnectionRefused(QStringLiteral("127.0.0.1"), QStringLiteral("The certificate has expired"))},
        {"secure_connection_refused()", d::secureConnectionRefused(QStringLiteral("quillnest.app"), QString())},
        {"failure('The camera is not available')", d::failure(QStringLiteral("The camera is not available"))},
        {"last_screenshot_not_written()", d::lastScreenshotNotWritten()},
        {"ocr_error()", d::ocrError(QStringLiteral("no language data"))},
        {"logo_too_large(ending('big.png'))", d::logoTooLarge(QStringLiteral("/t/big.png"))},
        {"logo_refused()", d::logoRefused(QStringLiteral("/t/notes.txt is not an image"))},
        {"logo_not_written('No space left on device')", d::logoNotWritten(QStringLiteral("No space left on device"))},
        {"recording_started(ending('.mp4'))", d::recordingStarted(QStringLiteral("/t/r.mp4"))},
        {"recording_finished('/t/r.mp4')", d::recordingFinished(QStringLiteral("/t/r.mp4"))},
        {"recording_moved('/t/r.recording.mov')", d::recordingMoved(QStringLiteral("/t/r.recording.mov"))},
        {"recorder_error(rx('The movie encoder .* cannot be loaded: .*'))",
         d::recorderError(
             QStringLiteral("The movie encoder /x/quillnest_movie.so cannot be loaded: /x/quillnest_movie.so: "
                            "cannot open shared object file: No such file or directory"))},
        {"recorder_delegate_error()", d::recorderDelegateError()},
        {"recordings_folder_checked('none')", d::recordingsFolderChecked(QString())},
        {"recordings_folder_checked(ending('/Recordings'))",
         d::recordingsFolderChecked(QStringLiteral("/h/.cache/Quillnest/Recordings"))},
        {"unsaved_movie_removed('/r/V 1.mov')", d::unsavedMovieRemoved(QStringLiteral("/r/V 1.mov"))},
        {"untold_movie_seen('/r/V 1.mov')", d::untoldMovieSeen(QStringLiteral("/r/V 1.mov"))},
        {"recordings_folder_cleaned('none')", d::recordingsFolderCleaned(QString())},
        {"recordings_folder_cleaned(ending('/Recordings'))",
         d::recordingsFolderCleaned(QStringLiteral("/h/.cache/Quillnest/Recordings"))},
        {"first_paint('prefilled')", d::firstPaint(QStringLiteral("prefilled"))},
        {"first_paint()", d::firstPaint(QStringLiteral("painted"))},
        {"recorder_tools_panel()", d::recorderToolsPanel(QStringLiteral("-5,20,60,168"), QStringLiteral("up"))},
        {"recorder_tools_panel('1,2,60,168', 'right')",
         d::recorderToolsPanel(QStringLiteral("1,2,60,168"), QStringLiteral("right"))},
        {"frozen_picture_parked()", d::frozenPictureParked(412345)},
        {"frozen_picture_restored()", d::frozenPictureRestored()},
        {"see_through_placed('1920,0,1280,720', 'HEADLESS-2')",
         d::seeThroughPlaced(QRect(1920, 0, 1280, 720), QStringLiteral("HEADLESS-2"))},
        {"see_through_placed()", d::seeThroughPlaced(QRect(-5, 20, 300, 40), QStringLiteral("DP-1"))},
        {"see_through_not_placed(rx('.*SWAYSOCK.*'))",
         d::seeThroughNotPlaced(QStringLiteral("the desktop is not sway (SWAYSOCK is not set)"))},
        {"see_through_full_screen()", d::seeThroughFullScreen()},
        {"snap_windows('2')", d::snapWindows({2})},
        {"keyboard_rules()", d::keyboardRules(QString())},
        {"keyboard_rules(rx('.*refused.*'))", d::keyboardRules(QStringLiteral("sway refused"))},
        {"snap_windows()", d::snapWindows({0, 3})},
        {"capture_after_question()", d::captureAfterQuestion()},
        {"capture_after_save_dialog()", d::captureAfterSaveDialog()},
        {"save_dialog(\"the desktop's\")", d::saveDialogShown(QStringLiteral("the desktop's"))},
        {"save_dialog()", d::saveDialogShown(QStringLiteral("the program's"))},
        {"save_dialog_left()", d::saveDialogLeft()},
        {"notice_in_capture()", d::noticeInCapture()},
        {"program_missing('/opt/q n/quillnest-app', 'No such file or directory')",
         QString::fromStdString(launch::programMissing("/opt/q n/quillnest-app", "No such file or directory"))},
    };
    // The whole table goes to the script as one block: one row per line, with the call and the
    // built line split by a tab. Everything is UTF-8, so rows such as size_label with its
    // multiplication sign or notice_emoji keep their characters. A tab or newline inside a call or
    // a built line would shift or split a row in this format.
    QByteArray input;
    // For example, the row for overlay_opened(2) becomes the call text, a tab, the line from
    // d::overlayOpened(2) and '\n'. Rows keep the table's order, so the script sees them in the
    // same order as the table.
    for (const auto &[call, line] : rows)
        input += QByteArray(call) + '\t' + line.toUtf8() + '\n';
    // The check runs as a separate python3 process whose only argument is the script path. The
    // test therefore needs a python3 on the search path wherever it runs.
    QProcess check;
    // QN_SOURCE_DIR must be a string literal, because it is joined to the rest of the path by
    // literal concatenation at compile time. The script is read from the source tree, not from the
    // build tree.
    check.start(QStringLiteral("python3"), {QStringLiteral(QN_SOURCE_DIR "/tests/e2e/tools/check_lines.py")});
    // ASSERT stops the test here if python3 could not be started. Otherwise the writes and waits
    // below would fail later with a less telling message.
    ASSERT_TRUE(check.waitForStarted());
    // All rows go to the script's standard input in a single write, so the script gets them as one
    // stream rather than row by row.
    check.write(input);
    // Closing the write channel gives the script end of input. A script that reads its input to
    // the end would otherwise wait forever, and the test would fail on the timeout below instead
    // of on a mismatch.
    check.closeWriteChannel();
    // Waits at most 30000 ms. If this returns false, the test stops with no exit code to report.
    ASSERT_TRUE(check.waitForFinished(30000));
    // Exit code 0 is the only pass. On any other code, everything the script wrote to standard
    // output and standard error is appended to the failure message, so its own account of the
    // failing rows shows in the test log.
    EXPECT_EQ(check.exitCode(), 0) << check.readAllStandardOutput().toStdString()
                                   << check.readAllStandardError().toStdString();
}

namespace {
// Points standard output or error at a file while it lives; the text is read before
// anything here flushes, so only what the program flushed itself is seen.
class CapturedStream {
public:
    // The order of steps matters. The temporary file is opened first so it exists and has a
    // handle. Buffered C stdio text is flushed so that anything written before the capture lands
    // on the real stream. The original descriptor is duplicated so it can be put back. Only then
    // is fd pointed at the file.
    explicit CapturedStream(int fd) : m_fd(fd) {
        // QTemporaryFile::open creates the file. If it fails, handle() is -1 and the dup2 below
        // cannot redirect anything, so the failure is recorded here where it starts.
        EXPECT_TRUE(m_file.open());
        // fflush(nullptr) flushes every open C output stream, not only the one being captured.
        // Capturing stderr therefore also pushes out pending stdout text.
        std::fflush(nullptr);
        // This second descriptor is the only way back to the original target of fd once dup2
        // replaces it. restore() needs it to undo the redirection.
        m_saved = ::dup(fd);
        ::dup2(m_file.handle(), fd);
    }
    // Ends the capture on scope exit, which is how the many-threads test stops capturing. After an
    // explicit restore() this does nothing.
    ~CapturedStream() { restore(); }
    // Reads through a fresh QFile opened on the file's name rather than through m_file. After
    // dup2, the captured descriptor shares m_file's file offset, which the writes have moved to
    // the end, while a new open starts at byte 0. It can be called while the capture is still
    // active, and returns only what has reached the file so far.
    QByteArray text() {
        QFile read(m_file.fileName());
        // A failed open is recorded but does not stop the call. readAll on a closed file then
        // returns an empty array, so the caller's checks fail on empty text.
        EXPECT_TRUE(read.open(QIODevice::ReadOnly));
        return read.readAll();
    }
    // Points the descriptor back at its original target and closes the saved copy. A second call,
    // such as the destructor after an explicit restore(), returns at once.
    void restore() {
        // -1 means nothing is saved: either dup failed in the constructor or restore() already
        // ran.
        if (m_saved < 0)
            return;
        // Flushes before switching back, so that stdio text still buffered from the capture period
        // goes into the file and not onto the restored stream later.
        std::fflush(nullptr);
        ::dup2(m_saved, m_fd);
        ::close(m_saved);
        // Marks the capture as ended, so later calls skip the dup2 and close. The closed
        // descriptor number is never used again.
        m_saved = -1;
    }

private:
    // The descriptor being redirected, STDOUT_FILENO or STDERR_FILENO in these tests. restore()
    // points it back at its original target.
    int m_fd;
    // Holds the duplicate of m_fd's original target while the capture holds. It is -1 before the
    // constructor saves it and again after restore().
    int m_saved = -1;
    // Receives the captured text. As a member, it is destroyed only after the destructor body has
    // run restore(), so the descriptor has stopped writing into it by then. QTemporaryFile removes
    // the file at that point by default.
    QTemporaryFile m_file;
};
} // namespace

// The tests wait on lines while the program runs, and the recorder prints from its
// own threads: every line must arrive whole, on a line of its own, without waiting
// for a later flush.
TEST(Diagnostics, LinesFromManyThreadsArriveWholeAndAtOnce) {
    // Thread numbers stay below 10, which the single-digit first group of the pattern below relies
    // on.
    constexpr int kThreads = 8;
    // With 8 threads of 400 lines each, the output must hold exactly 3200 lines.
    constexpr int kLines = 400;
    const QString padding(300, QLatin1Char('x'));
    // Declared outside the block so the captured text outlives out. The capture ends at the
    // block's closing brace.
    QByteArray text;
    {
        // Standard output is redirected before any thread starts, so every line the threads print
        // lands in the file.
        CapturedStream out(STDOUT_FILENO);
        // Holds the threads so all of them can be joined before the text is read.
        std::vector<std::thread> threads;
        // Each thread captures its number by value and padding by reference. The reference stays
        // valid because every thread is joined before the block ends.
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([t, &padding] {
                for (int i = 0; i < kLines; ++i)
                    diagnostics::report(QStringLiteral("thread %1 line %2 ").arg(t).arg(i) + padding);
            });
        // Once all threads are joined, every report call has returned, so any line it was bound to
        // push out is already in the file.
        for (std::thread &thread : threads)
            thread.join();
        // Read while standard output still points at the file and before anything here flushes. A
        // line still sitting in a buffer would be missing, and the count below would fail.
        text = out.text();
    }
    // Splitting on '\n' breaks the text into lines, with one extra trailing part after the final
    // newline.
    const QList<QByteArray> lines = text.split('\n');
    // For example, "a\nb\n" splits into "a", "b" and "", three parts for two lines. Fewer parts
    // mean lines were lost or run together; more mean a line was broken by an extra newline.
    ASSERT_EQ(lines.size(), kThreads * kLines + 1); // the last "line" is what follows the final newline
    // A non-empty last part would be a tail with no closing newline, meaning a line did not arrive
    // whole.
    EXPECT_TRUE(lines.last().isEmpty());
    // The pattern is anchored at both ends. A line with another thread's text spliced in, part of
    // its padding missing, or any extra character fails it. Group 1 is the thread and group 2 the
    // line number.
    const QRegularExpression whole(QStringLiteral("^thread (\\d) line (\\d+) x{300}$"));
    // Collects one key per line, in the form "thread/line", to show below that no line came twice.
    QSet<QString> seen;
    // The i + 1 < size bound skips the empty part after the final newline.
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        const auto match = whole.match(QString::fromUtf8(lines[i]));
        // Stops at the first torn line and shows its first 80 bytes. That is enough to see which
        // thread and line it began as, without the full padding.
        ASSERT_TRUE(match.hasMatch()) << lines[i].left(80).toStdString();
        seen.insert(match.captured(1) + QLatin1Char('/') + match.captured(2));
    }
    // The line count was already fixed at 3200 above, so 3200 distinct keys means each line
    // arrived exactly once. A duplicate would push another line out and leave the set smaller.
    EXPECT_EQ(seen.size(), kThreads * kLines);
}

// Captures both streams at once. This shows each line reached its own stream and also that neither
// line reached the other stream.
TEST(Diagnostics, ErrorsGoToStandardErrorAndReportsToStandardOutput) {
    // Standard error is captured first. It is restored last, below, so the two captures unwind in
    // the opposite order to how they began.
    CapturedStream err(STDERR_FILENO);
    // This constructor's fflush also runs after the stderr capture has begun, so only text printed
    // from here on can reach either file.
    CapturedStream out(STDOUT_FILENO);
    // The error line goes through reportError, and the next line goes through report, to check
    // that each function picks its own stream.
    diagnostics::reportError(diagnostics::x11ConnectionBroke());
    // Both lines are printed before either file is read, so a line sent to the wrong stream shows
    // up in the other file.
    diagnostics::report(diagnostics::started());
    // Both files are read while the redirections hold and before anything here flushes. Each line
    // must therefore already have been written out by the call that made it.
    const QByteArray errors = err.text();
    // If report had written to standard error instead, this would be empty and errors would carry
    // two lines.
    const QByteArray output = out.text();
    // Restored before the EXPECTs. Otherwise any failure message gtest prints to standard output
    // would go into the temporary file instead of the test log.
    out.restore();
    // After these explicit calls, the destructors find m_saved at -1 and do nothing.
    err.restore();
    // An exact byte match: the error line and a single '\n', with no prefix, no second newline and
    // nothing from report.
    EXPECT_EQ(errors, "The X11 connection broke: the program ends.\n");
    // Likewise exact. Together with the check above, it shows that report wrote only to standard
    // output and reportError only to standard error.
    EXPECT_EQ(output, "Quillnest started\n");
}

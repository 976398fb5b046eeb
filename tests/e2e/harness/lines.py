"""Every line the program prints for the tests (QUILLNEST_DIAGNOSTICS=1), one function
per builder of platform/DiagnosticLines.h under the same name in snake case.

Each function returns a compiled regex for the whole line. An argument left out
matches any value (and is a group of the match); a value given matches exactly that
text, or, wrapped in rx(...), that regex; ending(text) matches any text ending so.
The heading functions (settings_window, settings_page, onboarding_controls) return
the heading text itself: a report of a window's controls is controls(heading).
"""
import re


class rx(str):
    """A regex fragment given as an argument instead of literal text."""


def ending(text):
    """Any text that ends with `text`."""
    return rx(".*" + re.escape(str(text)))


def _v(value, default):
    if value is None:
        return default
    if isinstance(value, rx):
        return value
    if isinstance(value, bool):
        raise TypeError("use the word the line prints, not a bool")
    return re.escape(str(value))


def _line(body):
    return re.compile("^" + body + "$")


NUM = r"(-?[\d.e+-]+)"
INT = r"(\d+)"
FRAME = r"(-?\d+,-?\d+,\d+,\d+|none)"
WORD = r"(\S+)"


def frame(text):
    """(x, y, w, h) from "x,y,w,h", None for "none"."""
    return None if text == "none" else tuple(int(v) for v in text.split(","))


# ---- capture overlay
def crop_area(x=None, y=None, w=None, h=None):
    return _line(rf"capture: crop area {_v(x, NUM)},{_v(y, NUM)} {_v(w, NUM)}x{_v(h, NUM)}")
def overlay_opened(screens=None): return _line(rf"capture: overlay opened on {_v(screens, INT)} screen\(s\)")
def screen_picture_asked(): return _line("capture: screen picture asked of the desktop's portal")
def screen_picture_from_portal(w=None, h=None, read=None):
    return _line(f"capture: screen picture from the desktop's portal {_v(w, INT)}x{_v(h, INT)} read in {_v(read, INT)} ms")
def screen_picture_from_screen_cast(w=None, h=None, screens=None, woken=None):
    return _line(f"capture: screen picture from the desktop's screen sharing {_v(w, INT)}x{_v(h, INT)} on "
                 f"{_v(screens, INT)} screen\\(s\\) woken in {_v(woken, INT)} ms")
def screen_cast_pictures_set_aside(for_good=None, why=None):
    return _line(f"capture: screen sharing set aside {_v(for_good, '(for good|this time)')}: {_v(why, '(.*)')}")
def screen_picture_from_kwin(w=None, h=None, screens=None, took=None):
    return _line(f"capture: screen picture from KWin {_v(w, INT)}x{_v(h, INT)} on {_v(screens, INT)} screen\\(s\\) "
                 f"in {_v(took, INT)} ms")
def kwin_screenshots_set_aside(for_good=None, why=None):
    return _line(f"capture: KWin's screenshots set aside {_v(for_good, '(for good|this time)')}: {_v(why, '(.*)')}")
def no_screen_picture(reason=None): return _line(f"capture: no screen picture: {_v(reason, '(.*)')}")
def capture_on_its_way(): return _line("capture: pictures already on their way")
def capture_after_question(): return _line("capture: asked again while the close question waits")
def capture_after_save_dialog(): return _line("capture: asked again while the save dialog waits")
def save_dialog(whose=None):
    """Whose save dialog is shown: "the desktop's" (its portal's chooser) or "the program's"."""
    return _line(f"capture: save dialog: {_v(whose, '(.+)')}")
def save_dialog_left(): return _line("capture: save dialog left without a choice")
def floating_windows_aside(count=None, ms=None):
    """Groups: how many windows, how long the screen beneath took to be drawn again (ms)."""
    return _line(f"capture: {_v(count, INT)} floating window\\(s\\) set aside, the screen beneath drawn again in "
                 f"{_v(ms, INT)} ms")
def capture_waits_on_desktop(words=None):
    return _line(f"capture: waits on the desktop's question: {_v(words, '(.*)')}")
def overlay_painted(): return _line("capture: overlay painted")
def window_activated_with_launch_token(title=None):
    return _line(f"window \"{_v(title, '(.*)')}\" asked for the keyboard with the launch's activation token")
def overlay_closed(): return _line("capture: overlay closed")
def overlay_memory_released(): return _line("capture: overlay memory released")
def window_system_warmed_up(ms=None): return _line(f"capture: window system warmed up in {_v(ms, INT)} ms")
def screen_pictures_prepared(ms=None): return _line(f"capture: screen pictures' reading made ready in {_v(ms, INT)} ms")
def pointer_held_late(held=None): return _line(f"capture: pointer held late: {_v(held, '(yes|no)')}")
def press(x=None, y=None): return _line(f"capture: press {_v(x, NUM)},{_v(y, NUM)}")
def release(x=None, y=None): return _line(f"capture: release {_v(x, NUM)},{_v(y, NUM)}")
def comment_points(points=None): return _line(f"annotation: comment points {_v(points, '(.*)')}")
def size_label(text=None, frame=None): return _line(f"capture: size label {_v(text, '(.+?)')} at {_v(frame, FRAME)}")


# ---- capture outputs
def nothing_to_output(): return _line("capture: nothing to output: the crop area is empty")
def nothing_to_copy(): return _line("capture: nothing to copy: the crop area is empty")
def nothing_to_save(): return _line("capture: nothing to save: the crop area is empty")
def nothing_to_upload(): return _line("capture: nothing to upload: the crop area is empty")
def not_encoded(): return _line("capture: the capture could not be encoded")
def copied_png(size=None): return _line(f"capture: copied {_v(size, INT)} bytes of PNG")
def reading_text(): return _line("capture: reading text")
def text_read_too_late(): return _line("capture: text read after the capture closed; dropped")
def no_text_found(): return _line("capture: no text found")
def copied_text(characters=None): return _line(f"capture: copied {_v(characters, INT)} characters of text")
def clipboard_refused(what=None): return _line(f"capture: clipboard refused the {_v(what, '(png|text|link)')}")
def clipboard_not_bridged(): return _line("capture: the desktop did not take the X11 clipboard to its own programs")
def saved(path=None): return _line(f"capture: saved {_v(path, '(.+)')}")
def save_failed(path=None, error=None):
    return _line(f"capture: could not save {_v(path, '(.+)')}: {_v(error, '(.*)')}")
def image_to_save_unreadable(): return _line("capture: the image to save could not be read")
def upload_started(): return _line("capture: upload started")
def uploaded(): return _line("capture: uploaded")
def upload_failed(): return _line("capture: upload failed")
def upload_not_started(why=None): return _line(f"capture: upload not started: {_v(why, '(signed out|offline)')}")


# ---- recording from the overlay
def recording_controls_shown(): return _line("capture: recording controls shown")
def recording_controls_closed(): return _line("capture: recording controls closed")
def no_recording_to_save(): return _line("capture: no recording to save")
def finishing_movie(path=None): return _line(f"capture: finishing the movie for {_v(path, '(.+)')}")
def movie_save_failed(path=None, error=None):
    return _line(f"capture: could not save the movie to {_v(path, '(.+)')}: {_v(error, '(.*)')}")
def copying_movie(path=None, part=None):
    return _line(f"capture: copying the movie to {_v(path, '(.+?)')} through {_v(part, '(.+)')}")
def saved_movie(path=None): return _line(f"capture: saved movie {_v(path, '(.+)')}")
def movie_save_written_down(path=None):
    return _line(f"capture: save of the movie to {_v(path, '(.+)')} written down")
def movie_save_not_written_down(path=None, error=None):
    return _line(f"capture: save of the movie to {_v(path, '(.+?)')} not written down: {_v(error, '(.*)')}")
def recording_of_saved_movie_removed(path=None):
    return _line(f"capture: recording of a saved movie removed {_v(path, '(.+)')}")
def recording_of_saved_movie_kept(path=None, error=None):
    return _line(f"capture: recording of a saved movie kept {_v(path, '(.+?)')}: {_v(error, '(.*)')}")


# ---- chrome (the overlay's bars)
def chrome_placement(): return _line(rf"chrome: bar {FRAME} column {FRAME}")
def chrome_controls(): return _line("chrome: controls (.*)")
def help_shown(text=None): return _line(f'chrome: help shown "{_v(text, "(.*)")}"')
def help_hidden(text=None): return _line(f'chrome: help hidden "{_v(text, "(.*)")}"')
def help_pending(text=None): return _line(f'chrome: help pending "{_v(text, "(.*)")}"')
def help_cancelled(text=None): return _line(f'chrome: help cancelled "{_v(text, "(.*)")}"')
def popover_shown(name=None): return _line(rf"chrome: popover shown {_v(name, WORD)} {FRAME}")
def popover_hidden(name=None): return _line(f"chrome: popover hidden {_v(name, '(.*)')}")


# ---- status menu and notices
def menu(): return _line("menu: (.*)")
def tray_menu_left_to_desktop(): return _line("tray: the desktop opens the menu")
def tray_info_applied(projects=None): return _line(f"cloud: tray info applied projects={_v(projects, INT)}")
def notice(text=None): return _line(f"notice: {_v(text, '(.*)')}")
def notice_emoji(code=None): return _line(rf"notice emoji: U\+{_v(code, '([0-9A-F]+)')}")
def notice_hidden(text=None): return _line(f"notice hidden: {_v(text, '(.*)')}")
def notice_moved(frame=None, text=None): return _line(f"notice moved to {_v(frame, FRAME)}: {_v(text, '(.*)')}")
def notice_on_desktop(): return _line(f"notice on the desktop's service as {INT}")
def notice_not_on_desktop(): return _line("notice not taken by the desktop's service: (.*)")
def notice_withdrawn(): return _line("notice withdrawn for a capture")
def desktop_notices_not_remembered():
    return _line(r"Desktop notices: cannot write down their numbers in (.*) \((.*)\): a run that ends abruptly "
                 r"leaves them on the desktop")
def earlier_desktop_notices_not_gone(): return _line("Desktop notices: what an earlier run left did not go in time")
def notice_set_aside(): return _line("notice set aside for a capture: (.*)")
def notice_in_capture(): return _line("notice stands in the capture")
def notice_kept_out_of_recording(text=None):
    return _line(f"notice kept out of the recording: {_v(text, '(.*)')}")
def notice_label(fmt=None, frame=None):
    """Groups: the format, the frame, the text as a JSON string (json.loads reads it)."""
    return _line(rf"notice label {_v(fmt, WORD)} at {_v(frame, FRAME)}: (\".*\")")


# ---- recorder
def recorder_bar():
    return _line(r'recorder: bar state=(\w+) title="([^"]*)" time=(\S+) badge=(\S+) drawing=(\w+) '
                 r"microphone=(\S+) camera=(\S+) scheme=(\w+)")
def recorder_controls(): return _line("recorder: controls (.*)")
def recorder_tools(): return _line("recorder: tools (.*)")
def recording_tool(tool=None): return _line(f"recorder: recording tool {_v(tool, WORD)}")
def drawing_surface(frame=None): return _line(f"recorder: drawing surface {_v(frame, FRAME)}")
def drawing_surface_none(): return drawing_surface("none")
def stream_shape(shape=None, strokes=None, opacity=None, bubble=None):
    return _line(rf"recorder: stream shape {_v(shape, FRAME)} strokes={_v(strokes, INT)} "
                 rf"opacity={_v(opacity, NUM)} bubble={_v(bubble, FRAME)}")
def bubble_dropped(at=None, snaps_to=None):
    snap = r"(?: snaps to (\S+))?" if snaps_to is None else " snaps to " + _v(snaps_to, "")
    return _line(f"recorder: bubble dropped at {_v(at, WORD)}{snap}")
def options_settings(state=None): return _line(f"recorder: options settings {_v(state, '(open|closed)')}")
def options_button(): return _line(r"recorder: options button=(-?\d+),(-?\d+),(\d+),(\d+)")
def recorder_settings_controls(): return _line("recorder: settings controls (.*)")
def recorder_devices(kind=None, names=None, chosen=None):
    return _line(rf'recorder: settings {_v(kind, "(cameras|microphones)")} \[{_v(names, "(.*)")}\] '
                 rf'chosen "{_v(chosen, "(.*)")}"')
def overlay_mouse(state=None): return _line(f"recorder: overlay mouse {_v(state, '(through|taken)')}")
def overlay_see_through(state=None):
    return _line(f"recorder: overlay {_v(state, '(lets the desktop through|full-screen)')}")
def overlay_keys(state=None): return _line(f"recorder: overlay keys {_v(state, '(taken|left)')}")
def microphone_session(state=None, device=None):
    return _line(f'recorder: microphone session {_v(state, "(running|stopped)")} "{_v(device, "(.*)")}"')
def movie_synced(seconds=None): return _line(f"recorder: movie synced up to {_v(seconds, INT)} s")
def sound_clock_moved(ms=None): return _line(f"recorder: sound clock moved {_v(ms, NUM)} ms")
def camera_session(state=None, device=None):
    return _line(f'recorder: camera session {_v(state, "(running|stopped)")} "{_v(device, "(.*)")}"')
def microphone_switch(state=None):
    return _line(f"recorder: microphone switch {_v(state, '(starting|on|off)')}")
def window_blocked(ms=None, asleep=None):
    return _line(f"window blocked {_v(ms, INT)} ms, asleep {_v(asleep, INT)} ms")
def sound_played(name=None): return _line(f"sound: played {_v(name, '(.+)')}")
def sound_dropped(name=None, why=None): return _line(f"sound: dropped {_v(name, '(.+?)')}: {_v(why, '(.*)')}")
def overlay_hole(): return _line(rf"recorder: overlay hole {FRAME} card {FRAME}")
def stream_window(frame=None): return _line(f"recorder: stream window on {_v(frame, FRAME)}")


# ---- settings window
def settings_window(): return "settings: window"
def settings_page(page): return f'settings: page "{page}"'
def settings_showing(page=None): return _line(f'settings: showing "{_v(page, "(.*)")}"')
def settings_focus(name=None): return _line(f"settings: focus {_v(name, '(.*)')}")
def page_timed(what=None): return _line(_v(what, "(.*)").join(["settings: page ", r" and painted in ([\d.]+) ms"]))
def cloud_account(state=None):
    return _line(f"settings: cloud account {_v(state, '(loading|signed out|signed in)')}")
def hotkeys_first_row(hotkey=None): return _line(f'settings: hotkeys row 0 "{_v(hotkey, "(.*)")}"')
def shortcut_recording(): return _line("settings: shortcut recording")
def shortcut_recording_cancelled(): return _line("settings: shortcut recording cancelled")
def shortcut_refused(shortcut=None): return _line(f"settings: shortcut refused {_v(shortcut, '(.*)')}")
def shortcut_set(shortcut=None): return _line(f'settings: shortcut set "{_v(shortcut, "(.*)")}"')
def shortcut_needs_modifier(): return _line("settings: shortcut needs a modifier")
def shortcut_note(text=None): return _line(f'settings: shortcut note "{_v(text, "(.*)")}"')
def shortcut_desktop_note(text=None, command=None):
    return _line(f'settings: shortcut desktop note "{_v(text, "(.*)")}" command "{_v(command, "(.*)")}"')
def capture_command_copied(command=None):
    return _line(f'settings: capture command copied "{_v(command, "(.+)")}"')
def logo(state=None): return _line(f"settings: logo {_v(state, '(set|none)')}")
def logo_warning_shown(text=None): return _line(f'settings: logo warning shown "{_v(text, "(.*)")}"')
def logo_warning_hidden(): return _line("settings: logo warning hidden")
def logo_dialog_shown(): return _line("settings: logo dialog shown")
def logo_dialog_cancelled(): return _line("settings: logo dialog cancelled")
def logo_preview_shown(): return _line("settings: logo preview shown")
def controls(heading):
    """A report of a window's controls under `heading`; group 1 holds the name=x,y,w,h words."""
    return _line(re.escape(heading) + "(?: (.*))?")


def control_frames(words):
    """{name: (x, y, w, h)} from the name=x,y,w,h words of a controls report."""
    out = {}
    for part in (words or "").split():
        if "=" not in part:
            continue
        name, text = part.rsplit("=", 1)
        try:
            out[name] = frame(text)
        except ValueError:
            continue
    return out


# ---- onboarding
def onboarding_controls(): return "onboarding: controls"
def onboarding_step(step=None, button=None): return _line(f'onboarding: step {_v(step, INT)} "{_v(button, "(.*)")}"')
def onboarding_permission_words(words=None): return _line(f"onboarding: permission words: {_v(words, '(.*)')}")
def onboarding_video_shown(): return _line("onboarding: video shown")
def onboarding_video_restarted(): return _line("onboarding: video restarted")
def onboarding_video_stopped(): return _line("onboarding: video stopped")
def onboarding_video_error(message=None): return _line(f"onboarding: video error {_v(message, '(.*)')}")
def onboarding_finished(): return _line("onboarding: finished")


# ---- our windows kept out of the movie
def recording_controls_placed(frame=None): return _line(f"capture: recording controls at {_v(frame, FRAME)}")
def close_question_placed(frame=None, paused=None):
    tail = {None: "( frames paused)?", True: " frames paused", False: ""}[paused]
    return _line(f"capture: close question at {_v(frame, FRAME)}{tail}")
def close_question_resumed(): return _line("capture: close question resumed the frames")
def close_question_buttons(ok=None, cancel=None):
    return _line(f"capture: close question buttons ok={_v(ok, FRAME)} cancel={_v(cancel, FRAME)}")
def notice_held_for_pictures(text=None):
    return _line(f"notice held back while the screen's pictures are taken: {_v(text, '(.*)')}")
def notice_placed(frame=None): return _line(f"notice placed at {_v(frame, FRAME)}")
def notice_moved_by_desktop(frame=None, output=None):
    return _line(f"notice moved by the desktop to {_v(frame, FRAME)} on {_v(output, '(.*)')}")
def notice_not_moved_by_desktop(why=None): return _line(f"notice left where the desktop put it: {_v(why, '(.*)')}")
def stream_fade(mode=None): return _line(f"recorder: stream fade {_v(mode, '(linear|stepped)')}")
def menu_highlighted(title=None): return _line(f"status menu: highlighted {_v(title, '(.*)')}")


# ---- what the program tells whoever runs it from a terminal (printed always)
def started(): return _line("Quillnest started")
def launch_handed_over(): return _line("Another launch handed over to this program")
def capture_command(): return _line("The capture command asks for a capture")
def settings_command(): return _line("The settings command asks for the settings window")
def quit_command(): return _line("The quit command asks Quillnest to end")
def nothing_to_quit(): return _line("Quillnest is not running: there is nothing to quit")
def desktop_chosen(platform=None, pictures=None):
    return _line(f"Desktop: {_v(platform, WORD)} client, screen pictures from {_v(pictures, '(.*)')}")
def xwayland_server(): return _line("Desktop: the X server is Xwayland, a Wayland desktop's")
def steps_aside(piece=None, why=None):
    return _line(f"Desktop: {_v(piece, '(.*?)')} is not available here: {_v(why, '(.*)')}")
def already_running(): return _line("Quillnest is already running: this launch hands over to it")
def already_running_no_answer(): return _line("Quillnest is already running, but did not answer")
def program_missing(path=None, reason=None):
    return _line(f"Quillnest cannot start: its program is not beside this launcher: {_v(path, '(.+)')} \\({_v(reason, '(.*)')}\\)")
def single_instance_not_listening(socket=None, error=None):
    return _line(f"Single instance: cannot listen on {_v(socket, '(.+)')} \\({_v(error, '(.*)')}\\)")
def ends_on_signal(number=None): return _line(f"Quillnest ends on signal {_v(number, INT)}")
def needs_x11(reason=None): return _line(rf"Quillnest needs a Wayland or an X11 session: {_v(reason, '(.*)')}")
def x11_connection_broke(): return _line(r"The X11 connection broke: the program ends\.")
def no_system_tray():
    return _line("No system tray is running: the Quillnest icon cannot be shown; the hot key still works")
def path_not_utf8_no_folder(variable=None):
    return _line(f"Paths: {_v(variable, WORD)} is not UTF-8 and no private folder for a stand-in could be made")
def path_not_utf8_no_stand_in(variable=None):
    return _line(f"Paths: {_v(variable, WORD)} is not UTF-8 and its stand-in could not be made")
def preferences_not_saved(file=None, reason=None):
    return _line(f"Preferences could not be saved to {_v(file, '(.+)')} \\({_v(reason, '(.*)')}\\); "
                 "changes last only until Quillnest quits")
def preference_ignored(key=None, why=None):
    return _line(f'Preferences: value of "{_v(key, "(.*)")}" ignored \\({_v(why, "(.*)")}\\); using the default')
def waiting_work_queued(threads=None):
    return _line(f"Background: all {_v(threads, INT)} threads for files and devices are held \\(a disk or device "
                 "does not answer\\); further saves wait for one of them")
def preferences_written(file=None, outcome=None):
    return _line(f"Preferences written to {_v(file, '(.+)')}: {_v(outcome, '(ok|failed)')}")
def preferences_not_written_at_end(file=None, seconds=None):
    return _line(f"Preferences: the last changes were not written to {_v(file, '(.+)')} within "
                 f"{_v(seconds, '([0-9.]+)')} s, as the disk does not answer; "
                 "they are lost if it does not answer before Quillnest is gone")
def hot_keys_suspended(state=None): return _line(f"Hot keys {_v(state, '(suspended|resumed)')}")
def hot_key_registered(keys=None, name=None):
    return _line(f"Hot key {_v(keys, '(.+)')} registered for {_v(name, WORD)}")
def hot_key_taken(keys=None, name=None):
    return _line(f"Hot key {_v(keys, '(.*)')} could not be registered for {_v(name, WORD)}: another program uses it")
def hot_key_unsupported(keys=None, name=None):
    return _line(f"Hot key {_v(keys, '(.*)')} could not be registered for {_v(name, WORD)}: "
                 "no X11 display or unknown key")
def hot_key_not_on_layout(keys=None, name=None, key=None):
    return _line(f"Hot key {_v(keys, '(.+)')} not registered yet for {_v(name, WORD)}: the key {_v(key, '(.+)')} "
                 "is on no keyboard layout in use; it will be as soon as a layout has it")
def hot_key_unpressable(keys=None, name=None, layout_switch=None):
    """Groups: the keys, the name, what switches the layout. layout_switch='' matches a keyboard
    with no key for one of the modifiers."""
    no_key = "the keyboard has no key for one of its modifiers"
    if layout_switch == "":
        why = no_key
    else:
        why = f"(?:{_v(layout_switch, '(.+)')} switches the keyboard layout|{no_key})" if layout_switch is None \
            else f"{_v(layout_switch, '')} switches the keyboard layout"
    return _line(f"Hot key {_v(keys, '(.+)')} cannot be pressed for {_v(name, WORD)}: {why}")
def hot_key_pressed(keys=None, name=None, keycode=None):
    return _line(f"Hot key {_v(keys, '(.+)')} pressed for {_v(name, WORD)} \\(key code {_v(keycode, INT)}\\)")
def hot_key_asking_desktop(keys=None, name=None):
    return _line(f"Hot key {_v(keys, '(.+)')} for {_v(name, WORD)}: asking the desktop to bind it")
def hot_key_bound_by_desktop(keys=None, name=None, trigger=None):
    return _line(f'Hot key {_v(keys, "(.+)")} bound by the desktop for {_v(name, WORD)} as "{_v(trigger, "(.*)")}"')
def hot_key_declined_by_desktop(keys=None, name=None):
    return _line(f"Hot key {_v(keys, '(.*)')} not bound for {_v(name, WORD)}: the desktop did not bind it")
def hot_key_not_offered(keys=None, name=None, command=None):
    return _line(f"Hot key {_v(keys, '(.*)')} not bound for {_v(name, WORD)}: the desktop lets no program bind a "
                 f'key; bind "{_v(command, "(.+)")}" in its keyboard settings')
def hot_key_in_x11_windows_only(keys=None, name=None):
    return _line(f"Hot key {_v(keys, '(.*)')} for {_v(name, WORD)} grabbed as an X11 program: seen only while an X11 "
                 "window has the keyboard")
def open_at_login(state=None): return _line(f"Open at login: {_v(state, '(on|off)')}")
def open_at_login_not_removed(path=None): return _line(f"Open at login: could not remove {_v(path, '(.+)')}")
def open_at_login_folder_not_made(folder=None): return _line(f"Open at login: could not create {_v(folder, '(.+)')}")
def open_at_login_program_not_found():
    return _line("Open at login: the program's own file cannot be found; no entry is written")
def open_at_login_not_written(path=None, error=None):
    return _line(f"Open at login: could not write {_v(path, '(.+)')}: {_v(error, '(.*)')}")
def analytics(json=None): return _line(f"analytics {_v(json, '(.*)')}")
def dropped_file_unreadable(path=None):
    return _line(f"Dropped file ignored: {_v(path, '(.+)')} is not a readable file")
def dropped_file_not_image(path=None, why=None):
    return _line(f"Dropped file ignored: {_v(path, '(.+)')} is not an image \\({_v(why, '(.*)')}\\)")
def dropped_file_too_large(path=None, size=None):
    return _line(f"Dropped file refused: {_v(path, '(.+)')} is {_v(size, INT)} bytes")
def dropped_file_not_uploaded(path=None, error=None):
    return _line(f"Dropped file not uploaded: {_v(path, '(.+)')} \\({_v(error, '(.*)')}\\)")
def login_error(error=None): return _line(f"Login error: {_v(error, '(.*)')}")
def tray_info_load_failed(error=None): return _line(f"Load user tray info error: {_v(error, '(.*)')}")
def secure_connection_refused(host=None, problems=None):
    return _line(f"Secure connection to {_v(host, WORD)} refused, nothing sent: {_v(problems, '(.*)')}")
def projects_load_failed(error=None): return _line(f"Load projects error: {_v(error, '(.*)')}")
def failure(message=None): return _line(_v(message, "(.*)"))
def last_screenshot_not_written(): return _line(r"Handle the error, i\.e\. disk can be full")
def ocr_error(what=None): return _line(f"RecognizeTextRequest error: {_v(what, '(.*)')}")
def logo_too_large(file=None): return _line(f"Custom logo refused: {_v(file, '(.+)')} is larger than 160x160")
def logo_refused(why=None): return _line(f"Custom logo refused: {_v(why, '(.*)')}")
def logo_not_written(why=None): return _line(rf"Handle the error, i\.e\. disk can be full: {_v(why, '(.*)')}")
def recording_started(path=None): return _line(f"Recording started: {_v(path, '(.*)')}")
def recording_finished(path=None): return _line(f"Recording finished: {_v(path, '(.*)')}")
def recording_moved(path=None): return _line(f"Recording moved: {_v(path, '(.*)')}")
def recorder_error(text=None): return _line(f"VideoRecorderCore Error: {_v(text, '(.*)')}")
def recorder_delegate_error(): return _line("delegate error")
def recordings_folder_checked(folder=None): return _line(f"Recordings folder checked: {_v(folder, '(.*)')}")
def unsaved_movie_removed(path=None): return _line(f"Unsaved movie removed: {_v(path, '(.*)')}")
def untold_movie_seen(path=None):
    return _line(f"Movie never shown is seen, its days count from now: {_v(path, '(.*)')}")
def recordings_folder_cleaned(folder=None): return _line(f"Recordings folder cleaned: {_v(folder, '(.*)')}")


# ---- how an overlay's first paint got the frozen screen into its frame
def first_paint(how=None): return _line(f"capture: first paint {_v(how, '(prefilled|copied|painted)')}")


# ---- the recording bar's tools palette
def recorder_tools_panel(frame=None, arrow=None):
    return _line(f"recorder: palette at {_v(frame, FRAME)} arrow={_v(arrow, WORD)}")
# ---- the frozen screen while a recording covers it: packed, and back
def frozen_picture_parked(size=None):
    return _line(f"capture: frozen picture packed in {_v(size, INT)} bytes while recording")
def frozen_picture_restored(): return _line("capture: frozen picture restored")


# ---- where the see-through overlay stands on a desktop that places windows itself
def see_through_placed(frame=None, output=None):
    return _line(f"recorder: see-through overlay placed at {_v(frame, FRAME)} on {_v(output, WORD)}")
def see_through_not_placed(why=None):
    return _line(f"recorder: see-through overlay left where the desktop put it: {_v(why, '(.*)')}")
def see_through_full_screen():
    return _line("recorder: see-through overlay stays full-screen: the desktop draws beneath it")


# ---- the windows the crop snaps to, once the desktop told them: a count per screen
def snap_windows(counts=None): return _line(f"capture: windows to snap to: {_v(counts, '([0-9 ]+)')}")


# ---- the desktop's rules for which of our windows take the keyboard: set, or why not
def keyboard_rules(failed=None):
    if failed is None:
        return _line("Desktop: the keyboard rules of Quillnest's windows are set")
    return _line(f"Desktop: the keyboard rules of Quillnest's windows were not set: {_v(failed, '(.*)')}")


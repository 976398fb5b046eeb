"""Settings' hot key on a Wayland desktop (sway with its bar), reached as a user reaches it: the
tray icon's menu opens Settings. Where the desktop binds keys for programs (a GlobalShortcuts
portal), a key recorded there is bound by the desktop in place of the old one; where it binds
none, the page shows the command to bind in the desktop's keyboard settings."""
import re
import time

import pytest

from harness import lines, screen
from harness.app import binary
from harness.windows import SETTINGS, SettingsWindow, origin, page_prefix, wait_line, wait_report

PREFS = {"localWatermark": False, "needOnboarding": False}
NOTICE = "Quillnest - Notification"


def keys_reach_settings(app, wayland, timeout=10):
    """Whether a Tab typed now moves the focus on inside Settings: its window has the keyboard.
    (The window printing its focused control again is no sign: it does so whenever it gets the
    keyboard back.)"""
    rx = lines.settings_focus()
    before = [m.group(1) for l in list(app.lines) if (m := rx.match(l))][-1:]
    since = app.mark()
    wayland.key("-k", "Tab")
    deadline = time.time() + timeout
    while time.time() < deadline:
        if any((m := rx.match(l)) and [m.group(1)] != before for l in list(app.lines)[since:]):
            return True
        time.sleep(0.03)
    return False


def open_settings(app, wayland, button):
    wayland.choose_from_tray(app, "Settings", button=button)
    window = SettingsWindow(app, wayland.hands()).wait_open()
    # The window opened from the menu has the keyboard: no click on it before typing.
    wayland.wait_focused(SETTINGS)
    assert keys_reach_settings(app, wayland)
    return window


def open_settings_page(app, wayland, button):
    window = open_settings(app, wayland, button)
    window.show("Settings")
    return window


def overlays(app, mark):
    return sum(1 for l in app.lines[mark:] if lines.overlay_opened().match(l))


@pytest.mark.wayland_tray
@pytest.mark.wayland_portal("shortcuts")
def test_a_key_recorded_in_settings_is_bound_by_the_desktop_in_place_of_the_old_one(launch, wayland):
    app = launch(prefs=PREFS)
    app.wait_for_line(lines.hot_key_bound_by_desktop("Alt+Shift+S", "openScreenshot", "Alt+Shift+S"))
    first = wayland.wait_shortcut_call("BindShortcuts")[0]["session"]

    # The bar's tray asks the icon for its menu on a right click (it shows none of its own).
    window = open_settings_page(app, wayland, button="right")
    since = app.mark()
    window.click("Settings", "screenshotHotkey")
    wait_line(app, lines.shortcut_recording(), since=since)
    wayland.key("-M", "ctrl", "-M", "alt", "-k", "p", "-m", "alt", "-m", "ctrl")
    wait_line(app, lines.shortcut_set("Ctrl+Alt+P"), since=since)
    app.wait_after(since, lines.hot_key_bound_by_desktop("Ctrl+Alt+P", "openScreenshot", "Ctrl+Alt+P"))

    # The desktop was asked for the new key in a session of its own; the old one went after.
    bound = wayland.wait_shortcut_call("BindShortcuts", count=2)[1]
    assert bound["shortcuts"] == [
        {"id": "openScreenshot", "description": "Take Screenshot", "preferred_trigger": "CTRL+ALT+p"}]
    assert bound["session"] != first
    closed = [c["session"] for c in wayland.wait_shortcut_call("Close")]
    assert closed == [first]
    app.wait_for_pref("KeyboardShortcuts/openScreenshot", "Ctrl+Alt+P")
    bound_note = lines.rx(re.escape("Your desktop binds it as Ctrl+Alt+P;") + ".*")
    wait_line(app, lines.shortcut_desktop_note(bound_note, ""), since=since)

    # The old keys fire nothing now; the new ones open the capture, once.
    mark = app.mark()
    assert wayland.press_keys("Alt+Shift+S") == 0
    assert wayland.press_keys("Ctrl+Alt+P") == 1
    app.wait_after(mark, lines.overlay_painted(), timeout=30)
    wayland.key("-k", "Escape")
    app.wait_after(mark, lines.overlay_closed())
    assert overlays(app, mark) == 1

    # Back in Settings, which has the keyboard again: the tray menu now opens as a popup of
    # that window, and is chosen from the same way.
    wayland.wait_focused(SETTINGS)
    mark = app.mark()
    wayland.choose_from_tray(app, "Take Screenshot")
    app.wait_after(mark, lines.overlay_painted(), timeout=30)
    wayland.key("-k", "Escape")
    app.wait_after(mark, lines.overlay_closed())
    assert overlays(app, mark) == 1
    assert app.alive()


@pytest.mark.wayland_tray
@pytest.mark.wayland_portal("desktop")
def test_where_the_desktop_binds_no_key_the_page_shows_the_command_to_bind(launch, wayland, tmp_path):
    app = launch(prefs=PREFS)
    command = binary() + " --capture"
    app.wait_for_line(lines.hot_key_not_offered("Alt+Shift+S", "openScreenshot", command), timeout=30)

    # A left click on the icon opens the menu as well.
    since = app.mark()
    window = open_settings_page(app, wayland, button="left")
    note = wait_line(app, lines.shortcut_desktop_note(None, command), since=since)
    assert "lets no program bind a hot key" in note and "Alt+Shift+S" in note
    frames = wait_report(app, page_prefix("Settings"), lambda f: "captureCommand" in f, since=since)
    assert "copyCaptureCommand" in frames and "screenshotHotkeyDesktopNote" in frames

    # On the screen where the program says: the field's light ground with the command's
    # dark letters in it.
    hands = wayland.hands()
    left, top = origin(hands, SETTINGS)
    fx, fy, fw, fh = frames["captureCommand"]
    # The program reports the page as it paints it; the desktop shows it at its next frame.
    deadline = time.time() + 10
    while True:
        shot = screen.decode(open(wayland.screenshot(str(tmp_path / "settings.png")), "rb").read())
        ground = [shot.pixel(left + x, top + fy + 2) for x in range(fx + 2, fx + fw - 2)]
        letters = [shot.pixel(left + x, top + fy + fh // 2) for x in range(fx + 2, fx + fw - 2)]
        if sum(1 for p in letters if max(p) < 0x80) > 10 or time.time() > deadline:
            break
        time.sleep(0.1)
    assert all(min(p) > 0xE0 for p in ground), ground
    assert sum(1 for p in letters if max(p) < 0x80) > 10, letters

    # The start notice stands below the bar, clear of the tray it would cover at the output's top.
    moved = app.wait_for_line(lines.notice_moved_by_desktop(), timeout=30).group(1)
    assert int(moved.split(",")[1]) >= wayland.bar_height(), (moved, wayland.bar_height())

    # "Copy" puts the command where the desktop's keyboard settings can take it from.
    since = app.mark()
    window.click("Settings", "copyCaptureCommand")
    wait_line(app, lines.capture_command_copied(command), since=since)
    assert wayland.clipboard("text/plain;charset=utf-8") == command.encode()


@pytest.mark.wayland_tray
@pytest.mark.wayland_portal("none")
def test_a_notice_leaves_the_keyboard_with_the_window_that_has_it(launch, wayland):
    app = launch(prefs=PREFS)
    # Sway takes the rule that a notice never gets the keyboard from the program at start.
    app.wait_for_line(lines.keyboard_rules(), timeout=30)
    app.wait_for_line(lines.notice(lines.rx(".*lets no program bind a hot key.*")), timeout=30)
    open_settings(app, wayland, button="right")
    # A notice while the user types in Settings: a capture the desktop gives no picture for.
    shown = {w["id"] for w in wayland.windows() if w.get("name") == NOTICE}
    since = app.mark()
    wayland.run([binary(), "--capture"], env=app.env, timeout=30)
    wait_line(app, lines.notice(lines.rx(".*can't see the screen.*")), since=since, timeout=30)
    # Once the desktop shows the new notice (a window it maps anew).
    deadline = time.time() + 10
    while not any(w.get("name") == NOTICE and w["id"] not in shown for w in wayland.windows()):
        assert time.time() < deadline, "the notice never showed"
        time.sleep(0.05)
    assert keys_reach_settings(app, wayland, timeout=5)

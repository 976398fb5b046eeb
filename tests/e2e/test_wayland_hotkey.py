"""The hot key on a Wayland desktop (sway). Where the desktop's portal has GlobalShortcuts (a
stand-in here: Debian 12's has none), the program asks it to bind the user's key, the desktop's
press opens the capture, and a later start finds the binding kept without asking again. Where the
portal has no such interface, or there is no portal, a notice at start says so and names the
command to bind in the desktop's keyboard settings; never a word of a missing X11 display."""
import os
import select
import subprocess

import pytest

from harness import lines
from harness.app import OVERLAY_TITLE, binary
from test_wayland_recording import tool

PREFS = {"localWatermark": False, "needOnboarding": False}


def open_with_the_desktops_key(wayland, app):
    mark = app.mark()
    assert wayland.press_shortcut("openScreenshot") == 1
    app.wait_after(mark, lines.hot_key_pressed(name="openScreenshot"))
    app.wait_after(mark, lines.overlay_opened(1))
    app.wait_after(mark, lines.overlay_painted())
    mark = app.mark()
    wayland.key("-k", "Escape")
    app.wait_after(mark, lines.overlay_closed())


@pytest.mark.wayland_portal("shortcuts")
def test_the_desktop_binds_the_users_key_its_press_opens_the_capture_and_a_new_start_keeps_it(launch, wayland):
    # The user's own key, kept in the preferences, is what the desktop is asked for.
    prefs = dict(PREFS, **{"KeyboardShortcuts/openScreenshot": "Ctrl+Alt+P"})
    app = launch(prefs=prefs)
    app.wait_for_line(lines.hot_key_bound_by_desktop("Ctrl+Alt+P", "openScreenshot", "Ctrl+Alt+P"))
    listed = wayland.wait_shortcut_call("ListShortcuts")
    bound = wayland.wait_shortcut_call("BindShortcuts")
    assert len(listed) == 1 and listed[0]["held"] == []
    assert bound[0]["shortcuts"] == [
        {"id": "openScreenshot", "description": "Take Screenshot", "preferred_trigger": "CTRL+ALT+p"}]
    assert bound[0]["session"] == listed[0]["session"]
    assert not any(lines.hot_key_unsupported().match(l) for l in app.lines)

    open_with_the_desktops_key(wayland, app)
    # Twice: the session stays for later presses.
    open_with_the_desktops_key(wayland, app)
    assert app.alive()

    # The next start: the desktop kept the binding, so nothing is asked of the user again.
    home = app.home
    app.stop()
    again = launch(home=home)
    again.wait_for_line(lines.hot_key_bound_by_desktop("Ctrl+Alt+P", "openScreenshot", "Ctrl+Alt+P"))
    assert len(wayland.wait_shortcut_call("ListShortcuts", count=2)) == 2
    assert len(wayland.shortcut_calls("BindShortcuts")) == 1
    open_with_the_desktops_key(wayland, again)


@pytest.mark.parametrize("portal", [
    pytest.param("desktop", marks=pytest.mark.wayland_portal("desktop"), id="portal_without_shortcuts"),
    pytest.param("none", marks=pytest.mark.wayland_portal("none"), id="no_portal"),
])
def test_without_the_interface_a_notice_names_the_command_to_bind(launch, wayland, portal):
    # The user works in another program's window as Quillnest starts.
    other = wayland.spawn([tool("QN_COLOUR_WINDOW")], env={"QT_QPA_PLATFORM": "wayland"}, stdout=subprocess.PIPE)
    ready, _, _ = select.select([other.stdout], [], [], 30)
    assert ready and other.stdout.readline().strip() == b"shown", wayland.log_text()
    wayland.wait_focused("colours")
    app = launch(prefs=PREFS)
    command = binary() + " --capture"
    assert os.path.isabs(binary())
    app.wait_for_line(lines.hot_key_not_offered("Alt+Shift+S", "openScreenshot", command), timeout=30)
    notice = app.wait_for_line(lines.notice(lines.rx(r".*lets no program bind a hot key.*")), timeout=30).group(0)
    assert "\u201c" + command + "\u201d" in notice and "keyboard settings" in notice, notice
    # Never the X11 words on a desktop that binds keys itself.
    assert not any(lines.hot_key_unsupported().match(l) for l in app.lines)
    assert not any("X11" in l for l in app.lines if l.startswith("notice"))
    # Where the program puts its notices, not where sway floats a new window (the middle of
    # the screen, over the user's work and the next click there), and without the keyboard.
    told = next(i for i, l in enumerate(app.lines) if "lets no program bind a hot key" in l)
    placed = app.wait_after(told, lines.notice_placed()).group(1)
    app.wait_for_line(lines.notice_moved_by_desktop(placed), timeout=30)
    x, y, w, h = (int(v) for v in placed.split(","))
    windows = wayland.windows()
    [shown] = [win for win in windows if win.get("name") == "Quillnest - Notification"]
    assert wayland.hands().geometry(shown) == (x, y, w, h), shown
    # The keys the user types still go where they went.
    assert [win.get("name") for win in windows if win.get("focused")] == ["colours"], windows
    # What the notice says works: the command reaches the running program (which opens the
    # capture where the desktop's portal gives the screen).
    mark = app.mark()
    result = subprocess.run([*wayland.as_user(), binary(), "--capture"], env=app.env, capture_output=True, timeout=30)
    assert result.returncode == 0, result
    app.wait_after(mark, lines.capture_command(), timeout=30)
    if portal == "desktop":
        app.wait_after(mark, lines.overlay_opened(1), timeout=30)
        wayland.wait_focused(OVERLAY_TITLE)
        closing = app.mark()
        wayland.key("-k", "Escape")
        app.wait_after(closing, lines.overlay_closed())
    # Set aside for the capture's pictures, and back once the capture is over (or, without a
    # portal, once no picture came): what it tells still holds.
    app.wait_after(mark, lines.notice_withdrawn())
    back = app.wait_after(mark, lines.notice(lines.rx(r".*lets no program bind a hot key.*")), timeout=30)
    assert back.group(0) == notice
    wayland.wait_window("Quillnest - Notification")
    assert app.alive()


def screenshot_item(menu):
    [item] = [i for i in menu if i.get("title") == "Take Screenshot"]
    return item


@pytest.mark.wayland_tray
@pytest.mark.parametrize("portal", [
    pytest.param("shortcuts", marks=pytest.mark.wayland_portal("shortcuts"), id="bound"),
    pytest.param("desktop", marks=pytest.mark.wayland_portal("desktop"), id="not_bound"),
])
def test_the_tray_menu_shows_the_key_the_desktop_bound_in_its_words_or_none(launch, wayland, portal):
    app = launch(prefs=dict(PREFS, **{"KeyboardShortcuts/openScreenshot": "Ctrl+Alt+P"}))
    if portal == "desktop":
        app.wait_for_line(lines.hot_key_not_offered("Ctrl+Alt+P", "openScreenshot"), timeout=30)
        menu = wayland.open_tray_menu(app)
        # No key opens a capture: the menu names none (Settings names the command to bind).
        assert "shortcut" not in screenshot_item(menu), menu
        return
    app.wait_for_line(lines.hot_key_bound_by_desktop("Ctrl+Alt+P", "openScreenshot", "Ctrl+Alt+P"))
    app.wait_for_menu(lambda m: screenshot_item(m).get("shortcut") == "Ctrl+Alt+P")
    # The user binds another key in the desktop's settings, in words Qt would not read as a
    # key: the menu says what the desktop says, and the preferences keep the user's choice.
    mark = app.mark()
    wayland.change_shortcut("openScreenshot", "Press Super & F9")
    app.wait_after(mark, lines.hot_key_bound_by_desktop("Ctrl+Alt+P", "openScreenshot", "Press Super & F9"))
    app.wait_for_menu(lambda m: screenshot_item(m).get("shortcut") == "Press Super & F9")
    # As the menu opens from the tray.
    assert screenshot_item(wayland.open_tray_menu(app))["shortcut"] == "Press Super & F9"
    assert app.pref("KeyboardShortcuts/openScreenshot") == "Ctrl+Alt+P"

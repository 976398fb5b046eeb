"""The global hot key: Alt+Shift+S reaches the screenshot action from anywhere."""
import time

from harness import lines
from harness.app import OVERLAY_TITLE, captures, drag_crop, wait_capture_closed, wait_focus_in
from test_shell_notices import notice_pieces

CAPTURE = lines.overlay_opened()


def close_capture(app, x):
    x.key("Escape")
    wait_capture_closed(app, x)


def test_hot_key_reaches_the_screenshot_action_with_locks_on(launch, x):
    app = launch(prefs={"needOnboarding": False})
    app.wait_for_line(lines.hot_key_registered("Alt+Shift+S", "openScreenshot"))
    x.key("alt+shift+s")
    app.wait_for_line(CAPTURE)
    close_capture(app, x)
    for lock in ("Caps_Lock", "Num_Lock"):
        before = captures(app)
        x.key(lock)
        x.key("alt+shift+s", clear_modifiers=False)
        x.key(lock)
        deadline = time.time() + 10
        while captures(app) == before and time.time() < deadline:
            time.sleep(0.05)
        assert captures(app) == before + 1, f"hot key not seen with {lock} on"
        close_capture(app, x)


def test_stored_shortcut_replaces_the_default(launch, x):
    app = launch(prefs={"needOnboarding": False, "KeyboardShortcuts/openScreenshot": "Ctrl+Alt+P"})
    app.wait_for_line(lines.hot_key_registered("Ctrl+Alt+P"))
    x.key("alt+shift+s")
    time.sleep(0.5)  # nothing marks what never comes: a grace window for a late one
    assert captures(app) == 0
    x.key("ctrl+alt+p")
    app.wait_for_line(CAPTURE)
    close_capture(app, x)
    take = app.open_menu(x)[0]
    assert take["title"] == "Take Screenshot" and take["shortcut"] == "Ctrl+Alt+P"


def test_damaged_stored_shortcut_falls_back_to_the_default(launch, x):
    app = launch(prefs={"needOnboarding": False, "KeyboardShortcuts/openScreenshot": "Ctrl+Bogus+"})
    app.wait_for_line(lines.preference_ignored("KeyboardShortcuts/openScreenshot"))
    app.wait_for_line(lines.hot_key_registered("Alt+Shift+S"))
    x.key("alt+shift+s")
    app.wait_for_line(CAPTURE)


def test_taken_hot_key_is_reported_in_a_notice_that_stays_until_closed(launch, x):
    first = launch(prefs={"needOnboarding": False})
    first.wait_for_line(lines.hot_key_registered("Alt+Shift+S"))
    second = launch(prefs={"needOnboarding": False})
    second.wait_for_line(lines.hot_key_taken("Alt+Shift+S", "openScreenshot"))
    taken = lines.rx(r"Alt\+Shift\+S is used by another program\. Choose another hot key in Settings\.  \|  Close")
    told = second.wait_for_line(lines.notice(taken))
    at = second.lines.index(told.group(0))
    [notice] = x.wait_window("Quillnest - Notification")
    icon = x.geometry(second.tray_icon(x))
    nx, ny, nw, nh = x.geometry(notice)
    assert nh == 46
    assert ny == icon[1] + icon[3] + 6
    assert nx <= icon[0] + icon[2] // 2 <= nx + nw and nx + nw <= 1920 - 8

    # A passing word of the same program comes, stands beside it for its time, and goes; the
    # hot key's notice stays.
    mark = second.mark()
    second.choose(x, "Take Screenshot")
    second.wait_after(mark, CAPTURE)
    wait_focus_in(x, lambda: x.windows(name=OVERLAY_TITLE), time.time() + 10)
    drag_crop(second, x, (300, 300), (500, 450))
    x.key("ctrl+c")
    copied = "Screenshot copied to Clipboard!"
    second.wait_after(mark, lines.notice(copied))
    wait_capture_closed(second, x)
    second.wait_after(mark, lines.notice_hidden(copied), timeout=15)
    # Timed by the program's own lines: a busy X server answers this test late.
    shown_for = second.time_of(mark, lines.notice_hidden(copied)) - second.time_of(mark, lines.notice(copied))
    assert 4.0 <= shown_for <= 7.0, shown_for
    assert not any(lines.notice_hidden().match(line) and "is used by another program" in line
                   for line in second.lines), "the hot key's notice went by itself"
    assert x.windows(name="Quillnest - Notification") == [notice]
    assert tuple(x.geometry(notice)) == (nx, ny, nw, nh)

    # Its Close closes it.
    [close] = [p for p in notice_pieces(second, at) if p[0] == "button"]
    closing = second.mark()
    cx, cy, cw, ch = close[1]
    x.click(cx + cw // 2, cy + ch // 2)
    second.wait_after(closing, lines.notice_hidden(taken))
    x.wait_window("Quillnest - Notification", present=False, timeout=10)
    # The first program keeps the hot key.
    x.key("alt+shift+s")
    first.wait_for_line(CAPTURE)
    assert second.alive() and captures(second) == 1

"""The global hot key follows the keyboard layout: set after the program started (as desktops
do at login) or switched by the user, the hot key moves to the key that types its letter now.
Keys are pressed by key code, as fingers press physical keys, whatever the layout."""
import time

import pytest

from harness import lines
from harness.app import OVERLAY_TITLE, wait_capture_closed, wait_focus_in
from harness.windows import SettingsWindow, wait_line
from test_settings_hotkey import OtherProgramGrab

# evdev key codes of a PC keyboard: the positions, not what they type.
SHIFT, CONTROL, ALT = 50, 37, 64
ALT_SHIFT, CONTROL_ALT = (ALT, SHIFT), (CONTROL, ALT)
# Home row, second key: S in us and de, O in Dvorak. Home row, tenth key: S in Dvorak.
HOME_2, HOME_10 = 39, 47
# Bottom row, first key: Z in us, Y in de. Top row, sixth key: Y in us, Z in de.
BOTTOM_1, TOP_6 = 52, 29
# Top row, tenth key: P in us. Top row, fourth key: P in Dvorak.
TOP_10, TOP_4 = 33, 27


def set_layout(display, layout, variant=""):
    """Sets the keyboard layout as a desktop does, and returns once the X server has it."""
    display.run(["setxkbmap", "-layout", layout, "-variant", variant])
    query = display.run(["setxkbmap", "-query"]).stdout.decode()
    assert f"layout:     {layout}\n" in query, query
    if variant:
        assert f"variant:    {variant}\n" in query, query


def press_hot_key(app, x, mods, code, stale=None):
    """Presses the hot key by key code and waits until it opened the overlay, then closes
    it. A stale key code (the one the letter sat on before the layout changed) is pressed
    first: the program handles presses in order, so had that one fired, its line would
    come before the one for `code`."""
    mark = app.mark()
    if stale is not None and stale != code:
        x.key_codes(*mods, stale)
    x.key_codes(*mods, code)
    pressed = app.wait_after(mark, lines.hot_key_pressed())
    assert int(pressed.group(3)) == code, f"the hot key fired on key code {pressed.group(3)}, not {code}"
    app.wait_after(mark, lines.overlay_opened())
    # Escape goes to the focused window: until the overlay has the focus, that may be another
    # (the Settings window a test left open).
    wait_focus_in(x, lambda: x.windows(name=OVERLAY_TITLE), time.time() + 10)
    x.key("Escape")
    wait_capture_closed(app, x)


def menu_shortcut(app, x):
    """The shortcut "Take Screenshot" shows. The open menu holds the keyboard until it has
    handled the Escape that closes it: keys sent meanwhile reach the menu, not a hot key."""
    take = app.open_menu(x)[0]
    x.key("Escape")
    assert take["title"] == "Take Screenshot"
    return take.get("shortcut", "")


CHANGES = [
    # start layout, chord (None: the default), its modifiers, key code before, layout after, key code after
    pytest.param(("us", ""), None, ALT_SHIFT, HOME_2, ("us", "dvorak"), HOME_10, id="us-to-dvorak"),
    pytest.param(("ru", ""), None, ALT_SHIFT, None, ("us,ru", ""), HOME_2, id="ru-to-us,ru"),
    pytest.param(("us", ""), None, ALT_SHIFT, HOME_2, ("de", ""), HOME_2, id="us-to-de"),
    pytest.param(("us", ""), "Ctrl+Alt+Z", CONTROL_ALT, BOTTOM_1, ("de", ""), TOP_6, id="us-to-de-own-chord"),
    pytest.param(("us", ""), "Ctrl+Alt+P", CONTROL_ALT, TOP_10, ("us", "dvorak"), TOP_4,
                 id="us-to-dvorak-own-chord"),
]


@pytest.mark.parametrize("start, chord, mods, before, after, code_after", CHANGES)
def test_hot_key_follows_a_layout_change(launch, x, display, start, chord, mods, before, after, code_after):
    set_layout(display, *start)
    prefs = {"needOnboarding": False}
    if chord:
        prefs["KeyboardShortcuts/openScreenshot"] = chord
    keys = chord or "Alt+Shift+S"
    letter = keys.rsplit("+", 1)[1]
    app = launch(prefs=prefs)
    if before is None:
        # On no layout in use: the user is told so in plain words, and why nothing happens.
        app.wait_for_line(lines.hot_key_not_on_layout(keys, "openScreenshot", letter))
        # It tells of a fault: it stays until its Close.
        told = (f"{keys} does not work yet: no keyboard layout in use has the key {letter}. "
                "It will work as soon as one has it.  |  Close")
        app.wait_for_line(lines.notice(told))
        assert not any(lines.hot_key_unsupported().match(line) for line in app.lines)
    else:
        app.wait_for_line(lines.hot_key_registered(keys, "openScreenshot"))
        press_hot_key(app, x, mods, before)

    mark = app.mark()
    set_layout(display, *after)
    app.wait_after(mark, lines.hot_key_registered(keys, "openScreenshot"))
    if before is None:
        # It works now: the notice that it does not goes.
        app.wait_after(mark, lines.notice_hidden(told))
    press_hot_key(app, x, mods, code_after, stale=before)
    assert menu_shortcut(app, x) == keys


def test_recorder_reads_the_new_layout_and_its_chord_follows(launch, x, display):
    """After a switch to Dvorak the Settings page records the key that types P there as P,
    and that chord is the hot key on that key."""
    set_layout(display, "us")
    app = launch(prefs={"needOnboarding": False})
    app.wait_for_line(lines.hot_key_registered("Alt+Shift+S"))
    mark = app.mark()
    set_layout(display, "us", "dvorak")
    app.wait_after(mark, lines.hot_key_registered("Alt+Shift+S"))

    app.choose(x, "Settings")
    window = SettingsWindow(app, x).wait_open()
    window.show("Settings")
    since = len(app.lines)
    window.click("Settings", "screenshotHotkey")
    wait_line(app, lines.hot_keys_suspended("suspended"), since=since)
    x.key_codes(*CONTROL_ALT, TOP_4)
    wait_line(app, lines.shortcut_set("Ctrl+Alt+P"), since=since)
    wait_line(app, lines.hot_key_registered("Ctrl+Alt+P", "openScreenshot"), since=since)
    app.wait_for_pref("KeyboardShortcuts/openScreenshot", "Ctrl+Alt+P")
    # The key that types P in US types L in Dvorak: not the hot key.
    press_hot_key(app, x, CONTROL_ALT, TOP_4, stale=TOP_10)
    # Last: while the menu holds the keyboard, no hot key reaches the program.
    assert menu_shortcut(app, x) == "Ctrl+Alt+P"


def test_a_layout_that_moves_the_hot_key_onto_a_key_another_program_holds_is_reported(launch, x, display):
    """Another program holds Alt+Shift on the key that types S in Dvorak: after the switch
    the user learns that the hot key is taken, as at start."""
    set_layout(display, "us")
    app = launch(prefs={"needOnboarding": False})
    app.wait_for_line(lines.hot_key_registered("Alt+Shift+S"))
    other = OtherProgramGrab(display.name, "semicolon", OtherProgramGrab.SHIFT | OtherProgramGrab.MOD1)
    try:
        mark = app.mark()
        set_layout(display, "us", "dvorak")
        app.wait_after(mark, lines.hot_key_taken("Alt+Shift+S", "openScreenshot"))
        app.wait_after(mark, lines.notice(lines.rx(r"Alt\+Shift\+S is used by another program.*")))
    finally:
        other.close()

"""A keyboard whose layout switch takes the hot key's modifiers (Alt+Shift toggles the layout,
as many people who type English and Russian set it): the second modifier switches the layout
instead of joining the first, so Alt+Shift+S can never be pressed. The user is told, in a notice
and on the Settings page, at start and when the keyboard setting changes while the program runs;
once the switch goes, the chord works again. Keys are pressed by key code, as fingers press them."""
import pytest

from harness import lines
from harness.windows import SettingsWindow, wait_line
from test_settings_hotkey import OtherProgramGrab
from test_shell_hotkey_layouts import ALT_SHIFT, BOTTOM_1, CONTROL_ALT, HOME_2, press_hot_key

ALT_SHIFT_NOTICE = ("Alt+Shift+S can't be pressed: Alt+Shift switches the keyboard layout. "
                    "Choose another in Settings \u2192 Settings \u2192 Screenshot hotkey.  |  Close")
ALT_SHIFT_NOTE = "Can't be pressed with this keyboard setting: Alt+Shift switches the layout."


def set_keyboard(display, layout, option=""):
    """Sets layouts and switch option as a desktop's keyboard settings do (the options of before
    are cleared first), and returns once the X server has them."""
    display.run(["setxkbmap", "-layout", layout, "-option", "", "-option", option])
    query = display.run(["setxkbmap", "-query"]).stdout.decode()
    assert f"layout:     {layout}\n" in query, query
    if option:
        assert f"options:    {option}\n" in query, query
    else:
        assert "options:" not in query, query


def open_settings_page(app, x):
    app.choose(x, "Settings")
    window = SettingsWindow(app, x).wait_open()
    since = len(app.lines)
    window.show("Settings")
    return window, since


@pytest.mark.parametrize("layout", ["us,ru", "ru,us"])
def test_the_alt_shift_switch_at_start_is_told_in_a_notice_and_on_the_settings_page(launch, x, display, layout):
    set_keyboard(display, layout, "grp:alt_shift_toggle")
    app = launch(prefs={"needOnboarding": False})
    app.wait_for_line(lines.hot_key_unpressable("Alt+Shift+S", "openScreenshot", "Alt+Shift"))
    assert not any(lines.hot_key_registered().match(line) for line in app.lines)
    app.wait_for_line(lines.notice(ALT_SHIFT_NOTICE))

    _, since = open_settings_page(app, x)
    wait_line(app, lines.shortcut_note(ALT_SHIFT_NOTE), since=since)


def test_the_switch_turned_on_and_off_while_running(launch, x, display):
    """Turned on in the desktop's keyboard settings while the program runs, with the Settings
    page open: the notice comes and the page says so; turned off, the page clears, the notice
    goes and the chord opens the overlay again."""
    set_keyboard(display, "us,ru")
    app = launch(prefs={"needOnboarding": False})
    app.wait_for_line(lines.hot_key_registered("Alt+Shift+S", "openScreenshot"))
    _, since = open_settings_page(app, x)
    wait_line(app, lines.shortcut_note(""), since=since)

    mark = app.mark()
    set_keyboard(display, "us,ru", "grp:alt_shift_toggle")
    app.wait_after(mark, lines.hot_key_unpressable("Alt+Shift+S", "openScreenshot", "Alt+Shift"))
    app.wait_after(mark, lines.shortcut_note(ALT_SHIFT_NOTE))
    app.wait_after(mark, lines.notice(ALT_SHIFT_NOTICE))

    mark = app.mark()
    set_keyboard(display, "us,ru")
    app.wait_after(mark, lines.hot_key_registered("Alt+Shift+S", "openScreenshot"))
    app.wait_after(mark, lines.shortcut_note(""))
    # The notice would now say what is not so: it goes by itself.
    app.wait_after(mark, lines.notice_hidden(ALT_SHIFT_NOTICE))
    press_hot_key(app, x, ALT_SHIFT, HOME_2)


def test_a_chord_the_switch_leaves_alone_works_without_a_notice(launch, x, display):
    set_keyboard(display, "us,ru", "grp:alt_shift_toggle")
    app = launch(prefs={"needOnboarding": False, "KeyboardShortcuts/openScreenshot": "Ctrl+Alt+Z"})
    app.wait_for_line(lines.hot_key_registered("Ctrl+Alt+Z", "openScreenshot"))
    # The program decides at the grab which of the two it is: one line or the other, never both.
    assert not any(lines.hot_key_unpressable().match(line) for line in app.lines)
    press_hot_key(app, x, CONTROL_ALT, BOTTOM_1)
    assert not any(lines.hot_key_unpressable().match(line) for line in app.lines)


def test_a_switch_on_other_modifiers_leaves_the_default_alone(launch, x, display):
    """Ctrl+Shift switching layouts does not touch Alt+Shift+S; Ctrl+Alt switching does not
    either: the default works under both."""
    set_keyboard(display, "us,ru", "grp:ctrl_shift_toggle")
    app = launch(prefs={"needOnboarding": False})
    app.wait_for_line(lines.hot_key_registered("Alt+Shift+S", "openScreenshot"))
    press_hot_key(app, x, ALT_SHIFT, HOME_2)
    mark = app.mark()
    set_keyboard(display, "us,ru", "grp:ctrl_alt_toggle")
    app.wait_after(mark, lines.hot_key_registered("Alt+Shift+S", "openScreenshot"))
    press_hot_key(app, x, ALT_SHIFT, HOME_2)
    assert not any(lines.hot_key_unpressable().match(line) for line in app.lines)


def test_the_settings_row_says_why_the_hot_key_does_nothing_for_the_other_reasons_too(launch, x, display):
    """The row follows the hot key's other states the same way: another program holding the
    chord, and no layout in use having its key (until one has)."""
    # The other program holds the key that types S in us: a grab is on the key, whatever the layout.
    set_keyboard(display, "us")
    grab = OtherProgramGrab(display.name, "s", OtherProgramGrab.SHIFT | OtherProgramGrab.MOD1)
    try:
        set_keyboard(display, "ru")
        app = launch(prefs={"needOnboarding": False})
        # The key S is on no layout in use: nothing is grabbed yet.
        app.wait_for_line(lines.hot_key_not_on_layout("Alt+Shift+S", "openScreenshot", "S"))
        _, since = open_settings_page(app, x)
        wait_line(app, lines.shortcut_note("No keyboard layout in use has the key S; it works once one has it."),
                  since=since)
        mark = app.mark()
        set_keyboard(display, "us,ru")
        app.wait_after(mark, lines.hot_key_taken("Alt+Shift+S", "openScreenshot"))
        app.wait_after(mark, lines.shortcut_note("Another program uses it, so it does nothing here."))
    finally:
        grab.close()

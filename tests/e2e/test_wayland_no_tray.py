"""A Wayland desktop without a tray (sway without its bar, as stock GNOME has none): the start
notice says how the menu's entries are reached instead, and the desktop entry's actions (run as
the desktop runs them) and `quillnest --settings` / `--quit` reach the running program, or find
none running."""
import os
import subprocess

import pytest

from harness import lines
from harness.app import binary
from harness.windows import SETTINGS
from test_shell_desktop_entry import check_entry, run_action, write_entry

PREFS = {"localWatermark": False, "needOnboarding": False}


def as_user(wayland, app, *args):
    return subprocess.run([*wayland.as_user(), binary(), *args], env=app.env, capture_output=True, text=True,
                          timeout=30)


@pytest.mark.parametrize("portal", [
    # The desktop binds no key: its notice about the hot key says where the menu is too.
    pytest.param("desktop", marks=pytest.mark.wayland_portal("desktop"), id="no_hot_key"),
    # The desktop bound the key: the start notice says where the menu is, alone.
    pytest.param("shortcuts", marks=pytest.mark.wayland_portal("shortcuts"), id="hot_key_bound"),
])
def test_without_a_tray_the_start_notice_says_how_to_reach_the_menu(launch, wayland, portal):
    app = launch(prefs=PREFS)
    app.wait_for_line(lines.no_system_tray())
    settings, quit_ = binary() + " --settings", binary() + " --quit"
    if portal == "desktop":
        app.wait_for_line(lines.hot_key_not_offered("Alt+Shift+S", "openScreenshot", binary() + " --capture"))
        last = app.wait_for_line(lines.notice(lines.rx(r".*lets no program bind a hot key.*")), timeout=30).group(0)
    else:
        app.wait_for_line(lines.hot_key_bound_by_desktop("Alt+Shift+S", "openScreenshot", "Alt+Shift+S"))
        last = app.wait_for_line(lines.notice(lines.rx(r"No tray here.*")), timeout=30).group(0)
    assert "No tray here" in last and "Take Screenshot, Settings and Quit" in last, last
    assert "\u201c" + settings + "\u201d" in last and "\u201c" + quit_ + "\u201d" in last, last
    # The program's own last word is the one a user reads: no notice without it came after.
    assert "No tray here" in app.notices()[-1]


@pytest.mark.wayland_portal("desktop")
def test_without_a_tray_the_entrys_actions_reach_the_running_program(launch, wayland):
    # In the desktop's own folder, which its user can read.
    data_home = os.path.join(wayland.tmp, "data")
    entry = write_entry(data_home, binary())
    check_entry(entry, data_home)

    # None runs yet: Quit starts nothing.
    app = launch(prefs=PREFS, wait=False, args=("--quit",))
    assert app.proc.wait(timeout=30) == 0
    app.wait_for_line(lines.nothing_to_quit())
    assert not any(lines.started().match(l) for l in app.lines)

    app = launch(home=app.home)
    mark = app.mark()
    run_action(entry, "Settings", app.env, wrapper=wayland.as_user())
    app.wait_after(mark, lines.settings_command())
    wayland.wait_window(SETTINGS)

    mark = app.mark()
    run_action(entry, "Capture", app.env, wrapper=wayland.as_user())
    app.wait_after(mark, lines.capture_command())
    app.wait_after(mark, lines.overlay_painted(), timeout=30)
    wayland.key("-k", "Escape")
    app.wait_after(mark, lines.overlay_closed())

    mark = app.mark()
    run_action(entry, "Quit", app.env, wrapper=wayland.as_user())
    app.wait_after(mark, lines.quit_command())
    assert app.proc.wait(timeout=30) == 0
    assert not any(lines.ends_on_signal().match(l) for l in app.lines)
    after = as_user(wayland, app, "--quit")
    assert after.returncode == 0 and lines.nothing_to_quit().search(after.stdout), after


@pytest.mark.wayland_portal("desktop")
def test_without_a_tray_the_settings_command_starts_the_program_with_its_settings(launch, wayland):
    app = launch(prefs=PREFS, args=("--settings",))
    app.wait_for_line(lines.settings_command())
    wayland.wait_window(SETTINGS)
    mark = app.mark()
    quit_ = as_user(wayland, app, "--quit")
    assert quit_.returncode == 0, quit_
    app.wait_after(mark, lines.quit_command())
    assert app.proc.wait(timeout=30) == 0

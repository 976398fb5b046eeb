"""The custom watermark logo: chosen from a file on the Appearance page, decoded and measured
before it is taken, kept as PNG in the user's data folder; refused files show the warning for
3 s and change nothing; a logo that vanished is forgotten."""
import json
import os
import subprocess
import time

from harness import lines
from harness.held import Traced
from harness.lateness import assert_never_held
from harness.windows import SettingsWindow, wait_line

DIALOG = "Choose a logo"
# How long each open of a file held on its disk takes.
HOLD_S = 3
# One held open on the window's thread would hold it HOLD_S; the thread also sleeps on
# the X server as long as that works (harness.lateness), which is not counted.
HELD_MS = 250


def make_png(path, width, height, density=None):
    cmd = ["convert", "-size", f"{width}x{height}", "xc:#1C6AFF", "-fill", "white",
           "-draw", f"circle {width // 2},{height // 2} {width // 2},{height // 4}"]
    if density:
        cmd += ["-units", "PixelsPerInch", "-density", str(density)]
    subprocess.run(cmd + [path], check=True)
    return path


def type_into_dialog(app, x, window, path):
    """Opens the logo dialog with the page's button and puts `path` in its name field,
    not yet pressing Return; gives the mark before the click."""
    since = len(app.lines)
    window.click("Appearance", "logoButton")
    wait_line(app, lines.logo_dialog_shown(), since=since)
    dialog = x.wait_window(DIALOG)[0]
    x._xdo("windowactivate", "--sync", dialog, check=False)
    # Pasted whole, as a user may. Typed key by key, each prefix that names a folder is
    # selected in the dialog's list as it goes by, and on a slow machine one can stay
    # selected; Qt's dialog answers with its list's selection before the typed name, so
    # the Return opens that folder and clears the name, and the dialog stays.
    x.set_clipboard_text(path)
    x.key("ctrl+v")
    return since


def answer_dialog(x, window):
    x.key("Return")
    # Qt's own file dialog looks the path up and completes it on the window's thread: a
    # slow build (a sanitizer's) takes a good part of a second for it.
    x.wait_window(DIALOG, present=False, timeout=60)
    # The window manager hands the focus back to the settings window on its own time; a
    # click sent while it does could be lost, so it is given back here as a user would.
    window.focus()


def choose_file(app, x, window, path):
    since = type_into_dialog(app, x, window, path)
    answer_dialog(x, window)
    return since


def wait_warning(app, since, first_line):
    # Timed by when the program printed each line, not by when this test got round to
    # looking: choosing the file may still be busy when the warning appears.
    shown = wait_line(app, lines.logo_warning_shown(), since=since)
    assert first_line in shown, shown
    wait_line(app, lines.logo_warning_hidden(), since=since, timeout=8)
    return app.time_of(since, lines.logo_warning_hidden()) - app.time_of(since, lines.logo_warning_shown())


def open_appearance(app, x):
    app.choose(x, "Settings")
    window = SettingsWindow(app, x).wait_open()
    window.show("Appearance")
    return window


def test_a_png_is_kept_as_png_in_the_data_folder_and_deleting_leaves_the_file(launch, x, tmp_path):
    app = launch(prefs={"needOnboarding": False})
    window = open_appearance(app, x)
    # 320×320 pixels at 144 dpi is 160×160 points: within the limit.
    chosen = make_png(str(tmp_path / "retina.png"), 320, 320, density=144)
    since = choose_file(app, x, window, chosen)
    wait_line(app, lines.logo("set"), since=since)
    # Stored as the JSON text of the path, written on the preferences' own thread.
    deadline = time.time() + 10
    while app.pref("logo") is None and time.time() < deadline:
        time.sleep(0.05)
    path = json.loads(app.pref("logo"))
    assert path == os.path.join(app.home, ".local", "share", "Quillnest", "custom-logo.png")
    with open(path, "rb") as f:
        assert f.read(8) == b"\x89PNG\r\n\x1a\n"
    # The event is logged a turn of the event loop after the logo is set.
    wait_line(app, lines.analytics(lines.rx('.*"add_custom_logo".*')), since=since)

    # The button now deletes: the preference becomes null, the file stays.
    since = len(app.lines)
    window.click("Appearance", "logoButton")
    wait_line(app, lines.logo("none"), since=since)
    app.wait_for_pref("logo", b"null")
    assert os.path.exists(path)
    deadline = time.time() + 5
    while not app.events("delete_custom_logo") and time.time() < deadline:
        time.sleep(0.05)
    assert app.events("delete_custom_logo")


def test_refused_files_warn_for_3_s_and_change_nothing(launch, x, tmp_path):
    app = launch(prefs={"needOnboarding": False})
    window = open_appearance(app, x)
    not_image = tmp_path / "notes.png"
    not_image.write_text("this is not a picture\n")
    too_wide = make_png(str(tmp_path / "wide.png"), 161, 160)
    too_tall = make_png(str(tmp_path / "tall.jpg"), 160, 161)
    for path, text in [(str(not_image), "This file is not an image"),
                       (too_wide, "You are trying to upload"),
                       (too_tall, "You are trying to upload")]:
        since = choose_file(app, x, window, path)
        seconds = wait_warning(app, since, text)
        assert 2.0 < seconds < 5.0, seconds
        assert app.pref("logo") in (None, b"null")
        assert not any(lines.logo("set").match(l) for l in app.lines[since:])
    data_dir = os.path.join(app.home, ".local", "share", "Quillnest")
    assert not os.path.exists(os.path.join(data_dir, "custom-logo.png"))

    # Exactly 160×160 passes.
    since = choose_file(app, x, window, make_png(str(tmp_path / "ok.png"), 160, 160))
    wait_line(app, lines.logo("set"), since=since)


def test_a_logo_removed_behind_the_programs_back_is_forgotten(launch, x, tmp_path):
    app = launch(prefs={"needOnboarding": False})
    window = open_appearance(app, x)
    since = choose_file(app, x, window, make_png(str(tmp_path / "a.png"), 64, 64))
    wait_line(app, lines.logo("set"), since=since)
    os.remove(json.loads(app.pref("logo")))
    window.show("Notifications")
    since = len(app.lines)
    window.show("Appearance")
    wait_line(app, lines.logo("none"), since=since)
    app.wait_for_pref("logo", b"null")


def test_the_window_answers_while_the_chosen_file_waits_on_its_disk(launch, x, display, x_server, tmp_path):
    app = launch(prefs={"needOnboarding": False})
    window = open_appearance(app, x)
    chosen = make_png(str(tmp_path / "slow.png"), 64, 64)
    since = type_into_dialog(app, x, window, chosen)
    # From here every open of the chosen file, on any of the program's threads, waits as
    # on a disk that hangs; its reads are only told.
    reads = ["-P", chosen, "-e", "trace=openat,read", "-e", f"inject=openat:delay_exit={HOLD_S * 1_000_000}"]
    added = lines.analytics(lines.rx('.*"add_custom_logo".*'))
    with Traced(app.pid, reads) as held:
        mark = app.mark()
        answer_dialog(x, window)
        # The window takes a click on another page while the file is being read; the
        # logo is set all the same once the read is done.
        window.show("Notifications")
        wait_line(app, added, since=mark, timeout=60)
        # strace names the thread of each call it held: the window's is the program's own
        # id ("---" and "+++" lines are signals and ends, not calls).
        calls = held.calls()
    window_reads = [line for line in calls
                    if line.split(" ", 1)[0] == str(app.pid) and line.split(" ", 2)[1] not in ("---", "+++")]
    assert window_reads == [], window_reads
    assert any("(DELAYED)" in line for line in calls), calls
    answered = app.time_of(mark, lines.settings_page("Notifications"))
    assert answered is not None and answered < app.time_of(mark, added)
    assert_never_held(app, mark, x_server, HELD_MS)

    kept = os.path.join(app.home, ".local", "share", "Quillnest", "custom-logo.png")
    deadline = time.time() + 10
    while app.pref("logo") is None and time.time() < deadline:
        time.sleep(0.05)
    assert json.loads(app.pref("logo")) == kept
    # Back on the page, the logo is there.
    since = app.mark()
    window.show("Appearance")
    wait_line(app, lines.logo("set"), since=since)
    wait_line(app, lines.logo_preview_shown(), since=since)
    if os.environ.get("QN_E2E_SHOTS"):
        display.screenshot(os.path.join(os.environ["QN_E2E_SHOTS"], "logo-set-while-its-disk-waited.png"))

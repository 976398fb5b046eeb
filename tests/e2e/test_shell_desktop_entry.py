"""The menu's entries where no tray shows the menu: the desktop entry that scripts/run.sh
writes (through scripts/desktop-entry.sh) is valid, and its actions Take Screenshot,
Settings and Quit, started as a desktop starts them, reach the running program;
`quillnest --settings` and `quillnest --quit` with no program running."""
import configparser
import os
import shlex
import subprocess

from harness import lines
from harness.app import binary, wait_capture_closed

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
WRITER = os.path.join(ROOT, "scripts", "desktop-entry.sh")
ACTION = os.path.join(ROOT, "tests", "e2e", "tools", "desktop_action.py")
ICON = os.path.join(ROOT, "assets", "icons", "default@tray-logo.svg")
ENTRY_ID = "com.orvalen.QuillnestSnap"
PREFS = {"needOnboarding": False}
# A folder name with every character an Exec line must quote or escape: a space, both
# quotes, a dollar, a backquote and a backslash. (GLib takes no entry whose program path
# holds a percent sign, though the entry is right: it looks the path up before undoing %%.)
AWKWARD = "Quill nest \"1\" $HOME `x` a\\b it's"


def write_entry(data_home, program, env=None):
    """Runs the writer as scripts/run.sh does, into the data folder `data_home`; returns the
    entry's path."""
    run_env = dict(env or os.environ, XDG_DATA_HOME=data_home)
    out = subprocess.run(["bash", WRITER, program], env=run_env, capture_output=True, text=True, timeout=30)
    assert out.returncode == 0, out
    entry = os.path.join(data_home, "applications", ENTRY_ID + ".desktop")
    assert out.stdout.strip() == "Desktop entry: " + entry
    return entry


def check_entry(entry, data_home):
    """The entry passes desktop-file-validate without a word, has the three actions by the
    menu's names and an icon made from the project's own."""
    check = subprocess.run(["desktop-file-validate", entry], capture_output=True, text=True, timeout=30)
    assert check.returncode == 0 and check.stdout + check.stderr == "", check
    parsed = configparser.ConfigParser(interpolation=None)
    parsed.optionxform = str
    parsed.read(entry, encoding="utf-8")
    main = parsed["Desktop Entry"]
    assert main["Type"] == "Application" and main["Name"] == "Quillnest"
    assert main["Actions"] == "Capture;Settings;Quit;"
    assert [parsed[f"Desktop Action {a}"]["Name"] for a in ("Capture", "Settings", "Quit")] == \
        ["Take Screenshot", "Settings", "Quit"]
    icon = os.path.join(data_home, "icons", "hicolor", "scalable", "apps", main["Icon"] + ".svg")
    with open(icon, "rb") as made, open(ICON, "rb") as ours:
        assert made.read() == ours.read()


def run_action(entry, action, env, wrapper=()):
    """Starts the entry's action as a desktop would (GLib reads its Exec line)."""
    out = subprocess.run([*wrapper, "/usr/bin/python3", ACTION, entry, action], env=env, capture_output=True,
                         text=True, timeout=30)
    assert out.returncode == 0, out


def awkward_program(folder):
    """The program under a path an Exec line must quote: a link to it in such a folder."""
    where = os.path.join(folder, AWKWARD)
    os.makedirs(where)
    program = os.path.join(where, "quillnest")
    os.symlink(binary(), program)
    return program


def test_the_desktop_entrys_actions_reach_the_running_program(launch, x, tmp_path):
    data_home = str(tmp_path / "data")
    entry = write_entry(data_home, awkward_program(str(tmp_path)))
    check_entry(entry, data_home)
    # Written again (a later run.sh): the same entry, nothing left beside it.
    assert write_entry(data_home, awkward_program(str(tmp_path / "again"))) == entry
    assert os.listdir(os.path.dirname(entry)) == [os.path.basename(entry)]
    check_entry(entry, data_home)

    app = launch(prefs=PREFS)
    app.tray_icon(x)
    mark = app.mark()
    run_action(entry, "Capture", app.env)
    app.wait_after(mark, lines.capture_command())
    app.wait_after(mark, lines.overlay_opened())
    x.key("Escape")
    wait_capture_closed(app, x)

    mark = app.mark()
    run_action(entry, "Settings", app.env)
    app.wait_after(mark, lines.settings_command())
    x.wait_window("Quillnest - Settings")

    # A change made just before Quit is in the file once the program has ended.
    app.choose(x, "Sound Notifications ON/OFF")
    mark = app.mark()
    run_action(entry, "Quit", app.env)
    app.wait_after(mark, lines.quit_command())
    assert app.proc.wait(timeout=30) == 0
    assert app.pref("isMuted") is True
    assert not any(lines.ends_on_signal().match(l) for l in app.lines)


def test_settings_and_quit_where_no_program_runs(launch, x):
    # Quit starts nothing: it says so and ends at once, with 0.
    nothing = launch(prefs=PREFS, wait=False, args=("--quit",))
    assert nothing.proc.wait(timeout=30) == 0
    nothing._reader.join(timeout=10)
    assert len(nothing.lines) == 1 and lines.nothing_to_quit().fullmatch(nothing.lines[0]), nothing.lines
    assert not x.windows(name="Quillnest - Settings")

    # Settings starts the program, in the tray, with its settings window open.
    app = launch(home=nothing.home, args=("--settings",))
    app.wait_for_line(lines.settings_command())
    x.wait_window("Quillnest - Settings")
    app.tray_icon(x)

    # Asked again, the running program shows the one window it has.
    mark = app.mark()
    again = subprocess.run([binary(), "--settings"], env=app.env, capture_output=True, text=True, timeout=30)
    assert again.returncode == 0 and lines.already_running().fullmatch(again.stdout.strip()), again
    app.wait_after(mark, lines.settings_command())
    assert len(x.windows(name="Quillnest - Settings")) == 1

    mark = app.mark()
    quit_ = subprocess.run([binary(), "--quit"], env=app.env, capture_output=True, text=True, timeout=30)
    assert quit_.returncode == 0 and lines.already_running().fullmatch(quit_.stdout.strip()), quit_
    app.wait_after(mark, lines.quit_command())
    assert app.proc.wait(timeout=30) == 0
    # Gone for good: a quit now finds nobody.
    after = subprocess.run([binary(), "--quit"], env=app.env, capture_output=True, text=True, timeout=30)
    assert after.returncode == 0 and lines.nothing_to_quit().fullmatch(after.stdout.strip()), after


def test_a_writing_that_fails_keeps_the_entry_there_before_and_leaves_nothing_beside_it(tmp_path):
    data_home = str(tmp_path / "data")
    entry = write_entry(data_home, binary())
    apps = os.path.dirname(entry)
    # The entry, and the hidden one for the program the launcher becomes.
    before = {}
    for name in os.listdir(apps):
        with open(os.path.join(apps, name), "rb") as f:
            before[name] = f.read()
    assert os.path.basename(entry) in before, before
    moved = apps + ".kept"

    def swap_folder():
        os.rename(apps, moved)
        open(apps, "w").close()

    cases = [
        # A full disk: the half-written entry goes to a device that is always full.
        (lambda: os.symlink("/dev/full", entry + ".part"), "No space left on device", apps),
        # Its folder swapped for a file: nothing can be written there; the folder, kept
        # aside, holds the entry as it was.
        (swap_folder, "applications", moved),
    ]
    for make_fault, words, kept in cases:
        make_fault()
        out = subprocess.run(["bash", WRITER, str(tmp_path / "elsewhere" / "quillnest")],
                             env=dict(os.environ, XDG_DATA_HOME=data_home), capture_output=True, text=True, timeout=30)
        assert out.returncode != 0 and words in out.stderr, out
        assert sorted(os.listdir(kept)) == sorted(before)
        for name, bytes_before in before.items():
            with open(os.path.join(kept, name), "rb") as f:
                assert f.read() == bytes_before, name


def kwin_target(entry):
    """What KWin reads of an entry before it gives its screenshots: the interfaces it names,
    and its Exec line's first word, made canonical (KWin sets it against /proc/PID/exe)."""
    parsed = configparser.ConfigParser(interpolation=None)
    parsed.optionxform = str
    parsed.read(entry, encoding="utf-8")
    main = parsed["Desktop Entry"]
    first = shlex.split(main["Exec"])[0]
    return main.get("X-KDE-DBUS-Restricted-Interfaces"), os.path.realpath(first), main.get("NoDisplay")


def test_kwin_is_told_the_executable_that_runs(tmp_path):
    """The entry vouches to KWin for the executable the entry starts; where a full program of its
    own (quillnest-app) stands beside it, a hidden entry vouches for that one, and goes with it."""
    data_home = str(tmp_path / "data")
    folder = tmp_path / "bin"
    folder.mkdir()
    launcher = folder / "quillnest"
    launcher.symlink_to(binary())
    entry = write_entry(data_home, str(launcher))
    assert kwin_target(entry) == ("org.kde.KWin.ScreenShot2", os.path.realpath(binary()), None)
    assert os.listdir(os.path.dirname(entry)) == [os.path.basename(entry)]

    full = folder / "quillnest-app"
    full.symlink_to("/usr/bin/true")
    assert write_entry(data_home, str(launcher)) == entry
    hidden = os.path.join(data_home, "applications", ENTRY_ID + ".app.desktop")
    assert kwin_target(hidden) == ("org.kde.KWin.ScreenShot2", os.path.realpath("/usr/bin/true"), "true")
    check = subprocess.run(["desktop-file-validate", hidden], capture_output=True, text=True, timeout=30)
    assert check.returncode == 0 and check.stdout + check.stderr == "", check
    check_entry(entry, data_home)

    # A later build without it: the hidden entry would vouch for a file no longer there.
    full.unlink()
    write_entry(data_home, str(launcher))
    assert os.listdir(os.path.dirname(entry)) == [os.path.basename(entry)]

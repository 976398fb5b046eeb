"""The autostart entry that "Open at login" writes, for a program installed in folders
with odd names (blanks, quotes, percent signs, backslashes, dollars, backticks, letters
beyond ASCII, bytes that are not UTF-8): desktop-file-validate finds nothing wrong with
it, and GLib's launcher, as a desktop starts autostart entries, runs exactly the program
that wrote it."""
import json
import os
import shutil
import subprocess
import tempfile
import time

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio  # noqa: E402

from harness import lines  # noqa: E402
from harness.app import binary  # noqa: E402
from harness.windows import SettingsWindow  # noqa: E402

FOLDERS = [
    "my apps",
    "100% done",
    "%d %% %U",
    "back\\slash",
    "say \"hi\"",
    "it's",
    "$HOME and `id`",
    "Программы ü 写真",
    "a=b;c#d",
    "all: 50% \"q\" \\n $x `y` 'z' é",
    # Not UTF-8, which an entry (UTF-8 text) cannot hold.
    os.fsdecode(b"lat\xe9in1 \xff"),
]


def stand_in(path, out):
    """Puts, where the program was, one that writes the arguments it was started with."""
    os.remove(path)
    with open(path, "w") as f:
        f.write(f"#!/usr/bin/python3\nimport json, sys\nopen({out!r}, 'w').write(json.dumps(sys.argv))\n")
    os.chmod(path, 0o755)


def launched_argv(entry, out, timeout=15):
    """Starts the entry the way a desktop starts autostart entries; the stand-in's argv."""
    info = Gio.DesktopAppInfo.new_from_filename(entry)
    assert info is not None, "GLib does not take the entry"
    assert info.launch([], None)
    deadline = time.time() + timeout
    while time.time() < deadline:
        if os.path.exists(out):
            with open(out) as f:
                text = f.read()
            if text:
                return json.loads(text)
        time.sleep(0.05)
    raise AssertionError("the entry started nothing")


def test_the_entry_from_an_oddly_named_folder_validates_and_starts_that_program(launch, x, monkeypatch):
    built = binary()
    installs = tempfile.mkdtemp(prefix="qn-install-")
    try:
        for name in FOLDERS:
            folder = os.path.join(installs, name)
            os.makedirs(folder)
            # Installed as the build lays it out: the launcher and the program beside it.
            program = os.path.join(folder, "quillnest")
            shutil.copy2(built, program)
            shutil.copy2(os.path.join(os.path.dirname(built), "quillnest-app"), os.path.join(folder, "quillnest-app"))
            monkeypatch.setenv("QUILLNEST_BIN", program)

            app = launch(prefs={"needOnboarding": False})
            entry = os.path.join(app.config_dir, "autostart", "quillnest.desktop")
            app.choose(x, "Settings")
            window = SettingsWindow(app, x).wait_open()
            window.show("Settings")
            window.click("Settings", "openAtLogin")
            app.wait_for_line(lines.open_at_login("on"))
            app.stop()

            with open(entry, encoding="utf-8") as f:
                exec_line = next(line for line in f.read().splitlines() if line.startswith("Exec="))
            check = subprocess.run(["desktop-file-validate", entry], capture_output=True, text=True)
            assert (check.returncode, check.stdout + check.stderr) == (0, ""), (name, exec_line)

            out = os.path.join(installs, "argv.json")
            stand_in(program, out)
            assert launched_argv(entry, out) == [program], (name, exec_line)
            os.remove(out)
            shutil.rmtree(folder)
    finally:
        shutil.rmtree(installs, ignore_errors=True)

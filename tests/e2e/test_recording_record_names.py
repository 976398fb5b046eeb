"""The program's record of its own movies (a file in the recordings' folder) names
files in that folder alone: a record changed on the disk to name a movie one folder up
or at an absolute path, with that file's very inode, size and time, never sends the
two weeks' cleaning there."""
import os
import tempfile
import time

import pytest

from harness import lines, recorder

PREFS = {"localWatermark": False, "needOnboarding": False}
MOVIE = "Holiday 2026-01-01 10.00.00.mov"


def record_line(name, path):
    """A line of the record naming `name`, with the identity of the file at `path`,
    seen just now."""
    st = os.stat(path)
    return f"0 {st.st_ino} {st.st_size} {st.st_mtime_ns} {name}\n"


def plant_record(folder, entries):
    """The record in `folder`, counting from this moment of this boot, listing
    `entries` (name, the path whose file it is to look like)."""
    with open("/proc/sys/kernel/random/boot_id") as f:
        boot = f.read().strip()
    since_boot_ms = int(time.clock_gettime(time.CLOCK_BOOTTIME) * 1000)
    wall_ms = int(time.time() * 1000)
    text = f"Quillnest movies 1\nclock {boot} {since_boot_ms} {wall_ms} 0\n"
    text += "".join(record_line(name, path) for name, path in entries)
    path = os.path.join(folder, recorder.RECORD)
    with open(os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600), "w") as f:
        f.write(text)


def test_a_record_naming_files_outside_its_folder_removes_nothing_15_days_on(launch):
    later = recorder.seen_later(15 * recorder.DAY)
    if later is None:
        pytest.skip("no time namespaces here (unshare --time)")
    home = tempfile.mkdtemp(prefix="qn-home-")
    cache = os.path.join(home, ".cache", "Quillnest")
    folder = os.path.join(cache, "Recordings")
    videos = os.path.join(home, "Videos")
    os.makedirs(folder, mode=0o700)
    os.makedirs(videos)
    up = recorder.plant_movie(cache, MOVIE, 30)
    absolute = recorder.plant_movie(videos, MOVIE, 30)
    plant_record(folder, [("../" + MOVIE, up), (absolute, absolute)])

    app = launch(prefs=PREFS, home=home)
    app.wait_for_line(lines.recordings_folder_checked(folder), timeout=60)
    app.proc.terminate()
    assert app.proc.wait(timeout=30) == 0

    # Fifteen days later, as far as the program can tell.
    again = launch(prefs=PREFS, home=home, wrapper=later)
    again.wait_for_line(lines.recordings_folder_checked(folder), timeout=60)
    assert os.path.exists(up) and os.path.exists(absolute)
    said = [l for l in app.lines + again.lines if MOVIE in l or lines.unsaved_movie_removed().search(l)]
    assert said == []

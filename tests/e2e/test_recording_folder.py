"""Where recordings are written and kept until saved, whose they are, and what the
notices about them say: the recordings' folder is the user's alone and lies on disk,
a folder or leftover of another user is never used, the notice of recovered movies
fits its screen and names only files that are there, a disk with too little room is
told before recording starts, and movies never saved go after two weeks."""
import fcntl
import os
import re
import shlex
import shutil
import stat
import subprocess
import tempfile
import time

import pytest

from harness import lines, recorder, screen
from harness.held import KillAt
from harness.recorder import NOBODY, plant_foreign_folder
from test_shell_notices import notice_pieces

PREFS = {"localWatermark": False, "needOnboarding": False}
CROP = (300, 200, 400, 300)
SCREEN = (1920, 1080)
CUT_SHORT = lines.notice(lines.rx(r"A recording that was cut short.*"))

needs_root = pytest.mark.skipif(os.geteuid() != 0, reason="files of another user need root (CI runs as root)")


def record_and_kill(launch, x, home, env=None):
    """Records until the program says a second of the movie is on the disk, and kills
    the program; returns the leftover's path."""
    app = launch(prefs=PREFS, env=env, home=home)
    path, _ = recorder.start_recording(app, x, CROP, microphone=False)
    # The bar's clock runs ahead of the writer on a busy machine: a kill at 00:01
    # can come before the first second is written.
    app.wait_for_line(lines.movie_synced(), timeout=30)
    app.proc.kill()
    app.proc.wait(timeout=30)
    leftover = path[:-len(".mov")] + ".recording.mov"
    assert os.path.exists(leftover), os.listdir(os.path.dirname(path))
    return leftover


def files_in(folder):
    return recorder.user_files(folder)


def notice_frame(app, mark):
    m = app.wait_after(mark, lines.notice_placed())
    return tuple(int(v) for v in m.group(1).split(","))


def notice_on_screen(app, x, display, mark, shot):
    """Waits until the notice placed after `mark` is on the screen, painted and inside
    it; keeps a screenshot of it under QN_E2E_SHOTS."""
    frame = notice_frame(app, mark)
    [window] = x.wait_window("Quillnest - Notification")
    assert tuple(x.geometry(window)) == frame, (x.geometry(window), frame)
    x0, y0, w, h = frame
    assert x0 >= 0 and y0 >= 0 and x0 + w <= SCREEN[0] and y0 + h <= SCREEN[1], frame
    bubble = (x0 + w // 2, y0 + h // 2)
    assert screen.wait_until(display, lambda p: p.pixel(*bubble) != (0, 0, 0), timeout=10)
    if os.environ.get("QN_E2E_SHOTS"):
        display.screenshot(os.path.join(os.environ["QN_E2E_SHOTS"], shot))
    return frame


def test_recordings_lie_in_a_private_folder_on_disk_without_tmpdir(launch, x, display):
    # A home on disk (the test's usual homes lie under /tmp), as a user's home is.
    home = tempfile.mkdtemp(prefix="qn-home-", dir="/var/tmp")
    try:
        app = launch(prefs=PREFS, env={"TMPDIR": None, "XDG_CACHE_HOME": None}, home=home)
        path, _ = recorder.start_recording(app, x, CROP, microphone=False)
        folder = os.path.dirname(path)
        assert folder == os.path.join(home, ".cache", "Quillnest", "Recordings")
        info = os.lstat(folder)
        assert stat.S_ISDIR(info.st_mode) and info.st_uid == os.geteuid()
        assert stat.S_IMODE(info.st_mode) == 0o700
        real = os.path.realpath(folder)
        for memory in ("/tmp", "/dev/shm", "/run", app.env["XDG_RUNTIME_DIR"]):
            assert not (real + "/").startswith(os.path.realpath(memory) + "/"), (real, memory)
        fs = subprocess.run(["stat", "-f", "-c", "%T", folder], capture_output=True, text=True).stdout.strip()
        print(f"recording folder {folder} on {fs}")
        assert fs not in ("tmpfs", "ramfs"), fs
        recorder.wait_bar(app, lambda s: s["time"] >= "00:01", timeout=20)
        recorder.quit_by_mouse(app, x)
        assert app.proc.wait(timeout=30) == 0
        app.wait_for_line(lines.recording_finished(path))
        assert recorder.decode_errors(path) == ""
        # The recording file and the movie were the user's alone.
        assert stat.S_IMODE(os.lstat(path).st_mode) & 0o077 == 0
    finally:
        shutil.rmtree(home, ignore_errors=True)


def test_a_missing_tmpdir_or_a_relative_cache_folder_never_gives_a_relative_path(launch, x):
    home = tempfile.mkdtemp(prefix="qn-home-")
    here = set(os.listdir("."))
    app = launch(prefs=PREFS, home=home,
                 env={"TMPDIR": os.path.join(home, "no-such-folder"), "XDG_CACHE_HOME": "relative/cache"})
    path, _ = recorder.start_recording(app, x, CROP, microphone=False)
    assert os.path.isabs(path)
    assert os.path.dirname(path) == os.path.join(home, ".cache", "Quillnest", "Recordings")
    recorder.wait_bar(app, lambda s: s["time"] >= "00:01", timeout=20)
    recorder.quit_by_mouse(app, x)
    assert app.proc.wait(timeout=30) == 0
    assert os.path.exists(path)
    # Nothing was made where the program was started from, nor in the missing folder.
    assert set(os.listdir(".")) - here == set()
    assert not os.path.exists(os.path.join(home, "no-such-folder"))


def plant_link(cache):
    # A link where the folder would be, to a folder anyone can write.
    target = tempfile.mkdtemp(prefix="qn-planted-")
    os.chmod(target, 0o777)
    os.makedirs(os.path.join(cache, "Quillnest"))
    os.symlink(target, os.path.join(cache, "Quillnest", "Recordings"))
    return target


@needs_root
@pytest.mark.parametrize("plant", [plant_foreign_folder, plant_link], ids=["another user's folder", "a link"])
def test_a_folder_not_the_users_own_is_passed_over(launch, x, plant):
    home = tempfile.mkdtemp(prefix="qn-home-")
    planted_cache = os.path.join(home, "planted-cache")
    os.makedirs(planted_cache)
    planted = plant(planted_cache)
    before = files_in(planted)
    app = launch(prefs=PREFS, env={"XDG_CACHE_HOME": planted_cache}, home=home)
    # The folder the start looks through is the user's own one in ~/.cache.
    own = os.path.join(home, ".cache", "Quillnest", "Recordings")
    app.wait_for_line(lines.recordings_folder_checked(own))
    path, _ = recorder.start_recording(app, x, CROP, microphone=False)
    assert os.path.dirname(path) == own
    recorder.wait_bar(app, lambda s: s["time"] >= "00:01", timeout=20)
    recorder.quit_by_mouse(app, x)
    assert app.proc.wait(timeout=30) == 0
    assert files_in(planted) == before
    assert files_in(own) == [os.path.basename(path)]


@needs_root
def test_with_no_folder_of_the_users_own_nothing_is_recorded_and_the_notice_says_why(launch, x, display):
    home = tempfile.mkdtemp(prefix="qn-home-")
    planted_cache = os.path.join(home, "planted-cache")
    app, mark, refusal = recorder.refused_recording(launch, x, PREFS, home, planted_cache, CROP, lines.rx(
        r"Nothing can be recorded: there is no private folder for recordings \((.*)\)\.(?:  \|  .*)?"))
    told = refusal.group(1)
    print("refused:", told)
    notice_on_screen(app, x, display, mark, "recording-no-private-folder.png")
    assert "belongs to another user" in told and planted_cache in told and os.path.join(home, ".cache") in told
    recorder.wait_bar(app, lambda s: s["state"] == "idle")
    assert not any(f.endswith(".mov") for _, _, fs in os.walk(home) for f in fs)
    assert app.alive()


@needs_root
def test_a_leftover_of_another_user_is_never_recovered(launch, x):
    home = tempfile.mkdtemp(prefix="qn-home-")
    leftover = record_and_kill(launch, x, home)
    folder = os.path.dirname(leftover)
    # Someone else's file now, open to all, as one planted in a shared folder would be.
    os.chown(leftover, NOBODY, NOBODY)
    os.chmod(leftover, 0o666)
    planted = open(leftover, "rb").read()
    for start in range(2):
        app = launch(prefs=PREFS, home=home)
        app.wait_for_line(lines.recordings_folder_checked(folder), timeout=60)
        assert not [l for l in app.lines if CUT_SHORT.search(l)], app.lines
        assert files_in(folder) == [os.path.basename(leftover)], start
        assert open(leftover, "rb").read() == planted
        app.proc.terminate()
        assert app.proc.wait(timeout=30) == 0


def named_paths(text):
    return re.findall(r"(/\S[^()]*?\.(?:recording\.)?mov)\b", text)


@pytest.mark.parametrize("count", [3, 100])
def test_recovered_movies_give_a_notice_inside_the_screen(launch, x, display, count):
    home = tempfile.mkdtemp(prefix="qn-home-")
    leftover = record_and_kill(launch, x, home)
    folder = os.path.dirname(leftover)
    # More like it, under the long names a program's window class can give.
    data = open(leftover, "rb").read()
    long = "A Program With A Rather Long Window Class Name For Its Movies"
    for i in range(1, count):
        planted = os.path.join(folder, f"{long} 2026-12-11 10.{i // 60:02d}.{i % 60:02d}.recording.mov")
        with open(planted, "wb") as f:
            f.write(data)
        os.chmod(planted, 0o600)
    app = launch(prefs=PREFS, home=home, wait=False)
    told = app.wait_for_line(lines.notice(lines.rx(r"(A recording that was cut short.*)")), timeout=120).group(1)
    # The window on the screen, as the X server has it, painted, and inside the screen.
    frame = notice_on_screen(app, x, display, 0, f"recording-{count}-recovered.png")
    print(f"{count} recovered: notice at {frame}, {len(told)} characters")
    movies = named_paths(told)
    assert all(os.path.exists(m) for m in movies), movies
    # The leftovers go once the notice has named their movies.
    app.wait_for_line(lines.recordings_folder_checked(folder), timeout=60)
    more = re.search(r"(\d+) more recordings that were cut short are recovered in (/\S+?)"
                     r"(?: \(for \d+ days\))?\.(?:\s|$)", told)
    if count == 3:
        assert len(movies) == 3 and not more, told
    else:
        # Those that do not fit are counted, with the folder that holds them.
        assert more and int(more.group(1)) + len(movies) == count and more.group(2) == folder, told
    assert len(files_in(folder)) == count
    assert all(f.endswith(".mov") and not f.endswith(".recording.mov") for f in files_in(folder))


STOPPED_EARLY = "it was stopped before its first second reached the disk"
LOST_BY_THE_DISK = "the disk did not keep what was written to it"


@pytest.mark.parametrize("how", ["killed at once", "zero bytes", "written for seconds, then lost by the disk"])
def test_a_recording_with_nothing_to_keep_gives_a_notice_that_names_no_missing_file(launch, x, display, how):
    home = tempfile.mkdtemp(prefix="qn-home-")
    if how == "killed at once":
        app = launch(prefs=PREFS, home=home)
        recorder.choose_video(app, x, CROP)
        mark = app.mark()
        recorder.click(app, x, "record")
        path = app.wait_after(mark, recorder.STARTED).group(1)
        app.proc.kill()
        app.proc.wait(timeout=30)
        folder = os.path.dirname(path)
    else:
        folder = os.path.join(home, ".cache", "Quillnest", "Recordings")
        os.makedirs(folder, mode=0o700)
        path = os.path.join(folder, "Video 2026-12-12 01.02.03.mov")
        open(path[:-4] + ".recording.mov", "wb").close()
        if how.endswith("lost by the disk"):
            # What a disk that failed before the first sync leaves: a file written to
            # for seconds, of which nothing was kept.
            later = time.time() + 5
            os.utime(path[:-4] + ".recording.mov", (later, later))
    app = launch(prefs=PREFS, home=home, wait=False)
    told = app.wait_for_line(lines.notice(lines.rx(r"(A recording that was cut short.*)")), timeout=60).group(1)
    print(f"{how}: {told}")
    notice_on_screen(app, x, display, 0, f"recording-nothing-kept-{how.replace(' ', '-')}.png")
    for named in named_paths(told):
        assert os.path.exists(named), (named, told)
    if "could not be recovered" in told:
        # Nothing was kept, and the notice says so instead of naming a file.
        assert "nothing of it is kept" in told and "kept at" not in told, told
        assert (LOST_BY_THE_DISK if how.endswith("lost by the disk") else STOPPED_EARLY) in told, told
        assert os.path.basename(path)[:-4] + ".recording.mov" in told, told
        assert files_in(folder) == []
    else:
        # The kill came after the first half second reached the disk: a short movie.
        assert how == "killed at once", told
        assert recorder.decode_errors(named_paths(told)[0]) == ""


@pytest.fixture
def small_cache():
    with recorder.home_with_small_cache(84) as place:
        yield place


def test_too_little_room_is_told_before_recording_starts_with_both_figures(launch, x, display, small_cache):
    home, cache = small_cache
    folder = os.path.join(cache, "Quillnest", "Recordings")
    os.makedirs(folder, mode=0o700)
    # Another program leaves 20 MB of the disk free.
    free = os.statvfs(cache).f_bavail * os.statvfs(cache).f_frsize
    with open(os.path.join(cache, "filler"), "wb") as filler:
        os.posix_fallocate(filler.fileno(), 0, free - (20 << 20) - (256 << 10))
    app = launch(prefs=PREFS, home=home)
    recorder.choose_video(app, x, CROP)
    mark = app.mark()
    recorder.click(app, x, "record")
    told = app.wait_after(mark, lines.notice(lines.rx(
        r"There is not enough free space to record: (\d+) MB are free on the disk of (.*), and a recording needs "
        r"at least (\d+) MB\.(?:  \|  .*)?")))
    print("refused:", told.group(0))
    notice_on_screen(app, x, display, mark, "recording-too-little-room.png")
    assert told.group(1) == "20" and told.group(3) == "64" and told.group(2) == folder, told.groups()
    # It was said before anything was recorded: no recording started, no file made.
    assert not [l for l in app.lines[mark:] if recorder.STARTED.search(l)]
    assert not [l for l in app.lines[mark:] if "The disk is full" in l]
    recorder.wait_bar(app, lambda s: s["state"] == "idle")
    assert files_in(folder) == []


@needs_root
def test_movies_never_saved_go_after_two_weeks_and_nothing_else_does(launch, x):
    later = recorder.seen_later(15 * recorder.DAY)
    much_later = recorder.seen_later(31 * recorder.DAY)
    if later is None:
        pytest.skip("no time namespaces here (unshare --time)")
    home = tempfile.mkdtemp(prefix="qn-home-")
    # A recording cut short: the next start makes it a movie, the program's own.
    leftover = record_and_kill(launch, x, home)
    folder = os.path.dirname(leftover)

    def plant(name, age_days, owner=None):
        return recorder.plant_movie(folder, name, age_days, owner)

    # Files of the user's named and dated like the program's movies, and one of
    # another user's: however old their time says they are, not the program's.
    theirs = [plant("Old 2026-11-01 10.00.00.mov", 30), plant("Theirs 2026-11-01 10.00.00.mov", 30, owner=NOBODY)]
    # Named as the program names a copy's temporary file, but never written down as
    # made by it: such a name may hold a file of the user's that a placing cut short
    # had there, and is never removed by its name alone. And files of the user's that
    # only look a little like them.
    parts = [plant(name, 15) for name in (".Old 2026-11-01 10.00.00.mov.part", ".Old 2026-11-01 10.00.00.mov.part-k2x9a",
                                          ".quillnest.part", ".quillnest.part-1z")]
    strangers = [plant(name, 30) for name in ("holiday.mov", "notes.txt", ".notes.txt.part")]
    # A recording under way in another session: old, locked by its writer.
    live = plant("Live 2026-11-01 10.00.00.recording.mov", 30)
    holder = open(live, "rb")
    fcntl.flock(holder, fcntl.LOCK_EX)
    try:
        app = launch(prefs=PREFS, home=home)
        recovered = app.wait_for_line(lines.notice(lines.rx(
            r"A recording that was cut short is recovered: (.*?\.mov)"
            r"(?: \(for \d+ days\))?(?:  \|  Close)?")), timeout=60).group(1)
        app.wait_for_line(lines.recordings_folder_checked(folder), timeout=60)
        # Nothing is old by what the program has seen, whatever the files' times say.
        assert not [l for l in app.lines if lines.unsaved_movie_removed().search(l)]
        assert os.path.exists(recovered) and all(os.path.exists(p) for p in parts)
        app.proc.terminate()
        assert app.proc.wait(timeout=30) == 0

        # Fifteen days later, as far as the program can tell. The run before ended with its
        # notice unclosed: the movie was never seen, so it stays and is named again.
        app = launch(prefs=PREFS, home=home, wrapper=later)
        again = app.wait_for_line(lines.notice(lines.rx(
            r"A movie finished as Quillnest ended was never shown: it is at (.*?\.mov) \(for 14 days\)"
            r"(?:  \|  Close)?")), timeout=60)
        assert again.group(1) == recovered
        app.wait_for_line(lines.recordings_folder_checked(folder), timeout=60)
        assert not [l for l in app.lines if lines.unsaved_movie_removed().search(l)]
        assert os.path.exists(recovered)
        # Seen now: the user closes the notice that names it.
        [close] = [p for p in notice_pieces(app, 0) if p[0] == "button"]
        closing = app.mark()
        cx, cy, cw, ch = close[1]
        x.click(cx + cw // 2, cy + ch // 2)
        app.wait_after(closing, lines.untold_movie_seen(recovered))
        app.proc.terminate()
        assert app.proc.wait(timeout=30) == 0

        # Fifteen days after that: the movie goes, and nothing else does.
        app = launch(prefs=PREFS, home=home, wrapper=much_later)
        app.wait_for_line(lines.recordings_folder_checked(folder), timeout=60)
        assert not [l for l in app.lines if lines.notice().search(l)], app.lines
        removed = [m.group(1) for m in (lines.unsaved_movie_removed().search(l) for l in app.lines) if m]
        assert removed == [recovered]
        assert files_in(folder) == sorted(os.path.basename(p) for p in theirs + parts + [live] + strangers)
    finally:
        holder.close()


# ---- a recording and what happens to its folder meanwhile -----------------------
ELSEWHERE = lines.notice(lines.rx(r"The recordings folder was removed or moved during the recording; the movie is "
                                  r"at (.*?\.mov)(?: \(for 14 days\))?(?:  \|  Close)?"))


def end_recording(app, x):
    """Ends the recording as a user does, the program going on: Esc, and yes."""
    x.key("Escape")
    x.wait_window("^Quillnest$")
    x.key("Return")


def seconds(state):
    return int(state["time"][:2]) * 60 + int(state["time"][3:])


def check_private(folder):
    info = os.lstat(folder)
    assert stat.S_ISDIR(info.st_mode) and info.st_uid == os.geteuid(), folder
    assert stat.S_IMODE(info.st_mode) == 0o700, oct(info.st_mode)


@pytest.mark.parametrize("removed", ["Recordings", "Quillnest", "the whole cache"])
def test_a_folder_removed_while_recording_still_gives_the_movie_and_says_where(launch, x, display, removed):
    home = tempfile.mkdtemp(prefix="qn-home-")
    app = launch(prefs=PREFS, home=home)
    path, started = recorder.start_recording(app, x, CROP, microphone=False)
    recorder.wait_bar(app, lambda s: seconds(s) >= 2, timeout=20)
    folder = os.path.dirname(path)
    # As a cache cleaner does, or "rm -rf ~/.cache".
    shutil.rmtree({"Recordings": folder, "Quillnest": os.path.dirname(folder),
                   "the whole cache": app.env["XDG_CACHE_HOME"]}[removed])
    removed_at = time.time() - started
    recorder.wait_bar(app, lambda s: seconds(s) >= removed_at + 1, timeout=20)
    mark = app.mark()
    end_recording(app, x)
    recorded = time.time() - started
    movie = app.wait_after(mark, ELSEWHERE, timeout=30).group(1)
    notice_on_screen(app, x, display, mark, f"recording-folder-removed-{removed.replace(' ', '-')}.png")
    print(f"{removed} removed after {removed_at:.1f} s: the movie of {recorded:.1f} s is at {movie}")
    # The folder was made again, private, and the movie holds the whole recording,
    # also what was recorded after the folder went.
    assert movie == path
    check_private(os.path.dirname(movie))
    assert recorder.decode_errors(movie) == ""
    video, _ = recorder.durations(movie)
    assert video >= removed_at + 0.5, (video, removed_at)
    assert files_in(os.path.dirname(movie)) == [os.path.basename(movie)]
    assert app.alive()


def test_a_folder_swapped_for_a_link_while_recording_writes_nothing_through_it(launch, x):
    home = tempfile.mkdtemp(prefix="qn-home-")
    app = launch(prefs=PREFS, home=home)
    path, started = recorder.start_recording(app, x, CROP, microphone=False)
    recorder.wait_bar(app, lambda s: seconds(s) >= 2, timeout=20)
    folder = os.path.dirname(path)
    # The folder moved away and, in its place, a link to a folder anyone can write.
    moved = folder + " moved"
    os.rename(folder, moved)
    with recorder.open_to_all_folder() as open_to_all:
        os.symlink(open_to_all, folder)
        recorder.wait_bar(app, lambda s: seconds(s) >= 3, timeout=20)
        end_recording(app, x)
        movie = app.wait_for_line(ELSEWHERE, timeout=30).group(1)
        print("the movie is at", movie)
        # The movie is where the folder went; nothing was written through the link.
        assert os.listdir(open_to_all) == []
        assert movie == os.path.join(moved, os.path.basename(path))
        # The record of the program's movies may still be on its way there (its write's
        # temporary part beside it); once written, the movie is all the user finds.
        deadline = time.time() + 10
        while files_in(moved) != [os.path.basename(path)] and time.time() < deadline:
            time.sleep(0.05)
        assert files_in(moved) == [os.path.basename(path)]
        assert recorder.decode_errors(movie) == ""


def test_a_cache_folder_reached_through_the_users_own_link_is_not_taken_for_a_move(launch, x):
    """The user's cache lies on another disk, reached through a link of their own: the
    movie is finished where the recording was, named the way the user reaches it, and
    no notice says the folder was removed or moved."""
    home = tempfile.mkdtemp(prefix="qn-home-")
    disk = os.path.join(home, "other disk")
    os.makedirs(disk, mode=0o700)
    cache = os.path.join(home, "cache")
    os.symlink(disk, cache)
    app = launch(prefs=PREFS, env={"XDG_CACHE_HOME": cache}, home=home)
    path, _ = recorder.start_recording(app, x, CROP, microphone=False)
    assert path.startswith(os.path.join(cache, "Quillnest", "Recordings") + "/"), path
    recorder.wait_bar(app, lambda s: seconds(s) >= 1, timeout=20)
    mark = app.mark()
    end_recording(app, x)
    app.wait_after(mark, lines.recording_finished(path), timeout=30)
    # Whatever the finish had to say was shown before the menu answers the click.
    recorder.quit_by_mouse(app, x)
    assert app.proc.wait(timeout=30) == 0
    assert not [n for n in app.notices() if "removed or moved" in n], app.notices()
    assert recorder.decode_errors(path) == ""
    assert files_in(os.path.dirname(path)) == [os.path.basename(path)]


def replace_with_link(path, target):
    shutil.rmtree(path)
    os.symlink(target, path)


def replace_with_file(path, target):
    shutil.rmtree(path)
    with open(path, "w") as f:
        f.write("not a folder")


# What stands where a folder on the way to the recording was: a link to a folder
# anyone may write, or a file; at each level from the cache down.
REPLACEMENTS = {
    "Recordings by a link": ("Recordings", replace_with_link),
    "Recordings by a file": ("Recordings", replace_with_file),
    "Quillnest by a link": ("Quillnest", replace_with_link),
    "Quillnest by a file": ("Quillnest", replace_with_file),
    "the cache by a link": ("cache", replace_with_link),
}


def replace_folder(app, path, which, how, open_to_all):
    folder = os.path.dirname(path)
    at = {"Recordings": folder, "Quillnest": os.path.dirname(folder), "cache": app.env["XDG_CACHE_HOME"]}[which]
    how(at, open_to_all)


def everything_under(folder):
    return sorted(os.path.join(d, f) for d, ds, fs in os.walk(folder) for f in fs + ds)


@pytest.mark.parametrize("replacement", list(REPLACEMENTS))
def test_a_folder_replaced_while_recording_keeps_the_movie_in_a_private_folder(launch, x, display, replacement):
    home = tempfile.mkdtemp(prefix="qn-home-")
    with recorder.open_to_all_folder() as open_to_all:
        app = launch(prefs=PREFS, home=home)
        path, started = recorder.start_recording(app, x, CROP, microphone=False)
        recorder.wait_bar(app, lambda s: seconds(s) >= 2, timeout=20)
        replace_folder(app, path, *REPLACEMENTS[replacement], open_to_all)
        replaced_at = time.time() - started
        recorder.wait_bar(app, lambda s: seconds(s) >= replaced_at + 1, timeout=20)
        mark = app.mark()
        end_recording(app, x)
        movie = app.wait_after(mark, ELSEWHERE, timeout=30).group(1)
        notice_on_screen(app, x, display, mark, f"recording-folder-replaced-{replacement.replace(' ', '-')}.png")
        # It went to the program's folder among the user's data, private, whole; nothing
        # went through the link, and the file stands as it was put there.
        data = os.path.join(home, ".local", "share", "Quillnest", "Recordings")
        assert movie == os.path.join(data, os.path.basename(path))
        check_private(data)
        assert recorder.decode_errors(movie) == ""
        video, _ = recorder.durations(movie)
        print(f"{replacement} after {replaced_at:.1f} s: the movie of {video:.2f} s is at {movie}")
        assert video >= replaced_at + 0.5, (video, replaced_at)
        assert files_in(data) == [os.path.basename(movie)]
        assert everything_under(open_to_all) == []
        assert app.alive()


def test_with_no_private_folder_left_for_the_movie_the_notice_says_it_is_lost(launch, x, display):
    home = tempfile.mkdtemp(prefix="qn-home-")
    with recorder.open_to_all_folder() as open_to_all:
        # The user's data folders are no place of the user's alone either.
        with open(os.path.join(home, ".local"), "w") as f:
            f.write("not a folder")
        app = launch(prefs=PREFS, home=home, env={"XDG_DATA_HOME": open_to_all})
        path, _ = recorder.start_recording(app, x, CROP, microphone=False)
        recorder.wait_bar(app, lambda s: seconds(s) >= 2, timeout=20)
        replace_folder(app, path, "Recordings", replace_with_link, open_to_all)
        mark = app.mark()
        end_recording(app, x)
        told = app.wait_after(mark, lines.notice(lines.rx(
            r"(The recordings folder was removed during the recording, and there is no private folder to put the "
            r"movie in \((.*)\)); the recording is lost\.(?:  \|  .*)?")), timeout=30)
        notice_on_screen(app, x, display, mark, "recording-folder-replaced-nowhere.png")
        print("told:", told.group(1))
        assert os.path.dirname(path) + " is a link" in told.group(2), told.group(2)
        assert open_to_all + " can be written by other users" in told.group(2), told.group(2)
        assert not [l for l in app.lines[mark:] if ELSEWHERE.search(l)]
        assert everything_under(open_to_all) == []
        assert not any(f.endswith(".mov") for _, _, fs in os.walk(home) for f in fs)
        # The program goes on: the next recording finds a folder again once there is one.
        os.unlink(os.path.dirname(path))
        path, _ = recorder.start_recording(app, x, CROP, microphone=False)
        recorder.wait_bar(app, lambda s: seconds(s) >= 1, timeout=20)
        recorder.quit_by_mouse(app, x)
        assert app.proc.wait(timeout=30) == 0
        assert recorder.decode_errors(path) == ""


@pytest.fixture
def ext4_cache():
    disk = recorder.Ext4Cache(200)
    yield disk
    disk.close()


@needs_root
@pytest.mark.parametrize("how", ["the disk fails", "the disk turns read-only"])
def test_a_write_error_ends_the_recording_at_once_and_what_reached_the_disk_is_recovered(launch, x, ext4_cache, how):
    app = launch(prefs=PREFS, home=ext4_cache.home)
    path, started = recorder.start_recording(app, x, CROP, microphone=False)
    recorder.wait_bar(app, lambda s: seconds(s) >= 3, timeout=20)
    # Nothing but the program itself puts the recording on the disk: what it promises
    # must be there after the failure.
    mark = app.mark()
    (ext4_cache.fail if how == "the disk fails" else ext4_cache.turn_read_only)()
    failed_at = time.time()
    told = app.wait_after(mark, lines.notice(lines.rx(r"(Writing the movie failed: .*); the recording was "
                                                      r"stopped\.(?:  \|  .*)?")), timeout=20)
    print(f"{how}: told after {time.time() - failed_at:.2f} s: {told.group(1)}")
    assert told.group(1) == ("Writing the movie failed: Input/output error" if how == "the disk fails"
                             else "Writing the movie failed: Read-only file system")
    # The bar leaves "recording": the clock does not stand still under a recording
    # that records nothing.
    recorder.wait_bar(app, lambda s: s["state"] == "idle", timeout=20)
    promise = app.wait_after(mark, lines.notice(lines.rx(
        r"The movie could not be finished; its first (\d+\.\d) s are on the disk at (.*) and become a movie at the "
        r"next start\.(?:  \|  .*)?")), timeout=20)
    promised = float(promise.group(1))
    print(f"{how}: {time.time() - started:.1f} s recorded, {promised} s promised")
    assert promise.group(2) == path[:-len(".mov")] + ".recording.mov"
    # Synced every second: all but the last second or two of three.
    assert promised >= 1.0, promised
    app.proc.terminate()
    assert app.proc.wait(timeout=30) == 0
    # The next boot: the disk whole again, and the next start makes the movie.
    ext4_cache.mount_again()
    again = launch(prefs=PREFS, home=ext4_cache.home)
    movie = again.wait_for_line(lines.notice(lines.rx(
        r"A recording that was cut short is recovered: (.*?\.mov)"
        r"(?: \(for \d+ days\))?(?:  \|  Close)?")), timeout=60).group(1)
    assert movie == path
    assert recorder.decode_errors(movie) == ""
    video, _ = recorder.durations(movie)
    print(f"{how}: {promised} s were promised, the recovered movie holds {video:.2f} s")
    assert video >= promised - 0.05, (video, promised)


@needs_root
def test_with_a_read_only_cache_folder_a_killed_recording_is_still_recovered(launch, x):
    home = tempfile.mkdtemp(prefix="qn-home-")
    read_only = os.path.join(home, "read-only-cache")
    os.makedirs(read_only)
    if subprocess.run(["mount", "-t", "tmpfs", "-o", "ro,size=1m,mode=0700", "tmpfs", read_only],
                      capture_output=True).returncode:
        pytest.skip("cannot mount a tmpfs here")
    try:
        env = {"XDG_CACHE_HOME": read_only}
        leftover = record_and_kill(launch, x, home, env=env)
        own = os.path.join(home, ".cache", "Quillnest", "Recordings")
        assert os.path.dirname(leftover) == own
        again = launch(prefs=PREFS, env=env, home=home)
        movie = again.wait_for_line(lines.notice(lines.rx(
            r"A recording that was cut short is recovered: (.*?\.mov)"
            r"(?: \(for \d+ days\))?(?:  \|  Close)?")), timeout=60).group(1)
        assert movie == leftover[:-len(".recording.mov")] + ".mov"
        # The look at start chose the folder a recording would.
        again.wait_for_line(lines.recordings_folder_checked(own), timeout=30)
        assert files_in(own) == [os.path.basename(movie)]
        assert recorder.decode_errors(movie) == ""
    finally:
        subprocess.run(["umount", "-l", read_only], capture_output=True)


@needs_root
def test_a_cache_folder_inside_a_folder_others_can_write_is_passed_over(launch, x):
    home = tempfile.mkdtemp(prefix="qn-home-")
    # Anyone may write here, and it is not sticky: anyone can move the cache folder
    # inside it away and put one of theirs in its place.
    shared = tempfile.mkdtemp(prefix="qn-shared-", dir="/var/tmp")
    os.chmod(shared, 0o777)
    try:
        cache = os.path.join(shared, "cache")
        os.makedirs(cache, mode=0o700)
        app = launch(prefs=PREFS, env={"XDG_CACHE_HOME": cache}, home=home)
        own = os.path.join(home, ".cache", "Quillnest", "Recordings")
        app.wait_for_line(lines.recordings_folder_checked(own))
        path, _ = recorder.start_recording(app, x, CROP, microphone=False)
        assert os.path.dirname(path) == own
        recorder.wait_bar(app, lambda s: seconds(s) >= 1, timeout=20)
        recorder.quit_by_mouse(app, x)
        assert app.proc.wait(timeout=30) == 0
        assert os.listdir(cache) == []
        # With the home there too, nothing is recorded and the notice says why.
        home_inside = os.path.join(shared, "home")
        os.makedirs(home_inside, mode=0o700)
        app = launch(prefs=PREFS, env={"XDG_CACHE_HOME": cache}, home=home_inside)
        recorder.choose_video(app, x, CROP)
        mark = app.mark()
        recorder.click(app, x, "record")
        told = app.wait_after(mark, lines.notice(lines.rx(
            r"Nothing can be recorded: there is no private folder for recordings \((.*)\)\.(?:  \|  .*)?"))).group(1)
        print("refused:", told)
        assert told == f"{shared} can be written by other users", told
        recorder.wait_bar(app, lambda s: s["state"] == "idle")
        assert not any(f.endswith(".mov") for _, _, fs in os.walk(shared) for f in fs)
    finally:
        shutil.rmtree(shared, ignore_errors=True)


@needs_root
def test_with_no_room_for_the_folder_record_says_how_much_room_there_is(launch, x, ext4_cache):
    # Another program took every block: not even the folder can be made.
    ext4_cache.fill()
    app = launch(prefs=PREFS, home=ext4_cache.home)
    recorder.choose_video(app, x, CROP)
    mark = app.mark()
    recorder.click(app, x, "record")
    told = app.wait_after(mark, lines.notice(lines.rx(
        r"(There is not enough free space to record: (\d+) MB are free on the disk of (.*), and a recording needs "
        r"at least 64 MB\.)(?:  \|  .*)?")))
    print("refused:", told.group(1))
    assert told.group(2) == "0" and told.group(3) == os.path.join(ext4_cache.cache, "Quillnest", "Recordings")
    recorder.wait_bar(app, lambda s: s["state"] == "idle")
    assert files_in(ext4_cache.cache) == ["filler", "lost+found"]


# ---- the look at start: recovery, then cleaning ----------------------------------
def strace_bin(monkeypatch, tmp, args):
    """Makes the next launch run quillnest under strace with `args` (a syscall
    stopped with a kill, as a crash at that point would)."""
    if not shutil.which("strace"):
        pytest.skip("needs strace")
    wrapper = os.path.join(tmp, "quillnest-under-strace")
    with open(wrapper, "w") as f:
        f.write("#!/bin/sh\nexec strace -qq -f -e signal=none -o /dev/null " + " ".join(args) +
                f" '{os.environ['QUILLNEST_BIN']}' \"$@\"\n")
    os.chmod(wrapper, 0o755)
    monkeypatch.setenv("QUILLNEST_BIN", wrapper)


def test_a_movie_a_notice_names_is_not_cleaned_away_at_that_start(launch, x):
    home = tempfile.mkdtemp(prefix="qn-home-")
    app = launch(prefs=PREFS, home=home)
    path, _ = recorder.start_recording(app, x, CROP, microphone=False)
    recorder.wait_bar(app, lambda s: seconds(s) >= 1, timeout=20)
    leftover = path[:-len(".mov")] + ".recording.mov"
    # The finish is killed after the movie got its place, before the recording went.
    with KillAt(app.pid, "unlinkat", os.path.basename(leftover)):
        end_recording(app, x)
        app.proc.wait(timeout=60)
    assert os.path.exists(path) and os.path.exists(leftover), files_in(os.path.dirname(path))
    # Finished long ago, as far as the cleaning can tell.
    old = time.time() - 20 * 24 * 3600
    os.utime(path, (old, old))
    again = launch(prefs=PREFS, home=home)
    told = again.wait_for_line(lines.notice(lines.rx(
        r"A recording that was cut short is recovered: (.*?\.mov)"
        r"(?: \(for \d+ days\))?(?:  \|  Close)?")), timeout=60).group(1)
    again.wait_for_line(lines.recordings_folder_checked(os.path.dirname(path)), timeout=30)
    assert told == path
    assert os.path.exists(path), "the movie the notice names was removed"
    assert not [l for l in again.lines if lines.unsaved_movie_removed().search(l)], again.lines
    assert files_in(os.path.dirname(path)) == [os.path.basename(path)]
    assert recorder.decode_errors(path) == ""


def test_a_recovery_cut_short_names_its_movies_at_the_next_start(launch, x, monkeypatch):
    home = tempfile.mkdtemp(prefix="qn-home-")
    first = record_and_kill(launch, x, home)
    folder = os.path.dirname(first)
    # A second leftover, recovered after the first (in the order of their names).
    second = os.path.join(folder, "~ Later 2026-12-11 10.00.00.recording.mov")
    shutil.copyfile(first, second)
    os.chmod(second, 0o600)
    # The start is killed as it takes up the second: the first one's movie is made.
    strace_bin(monkeypatch, home, ["-P", shlex.quote(os.path.basename(second)), "-e", "trace=openat",
                                   "-e", "inject=openat:signal=KILL"])
    killed = launch(prefs=PREFS, home=home, wait=False)
    killed.proc.wait(timeout=60)
    monkeypatch.undo()
    movies = [first[:-len(".recording.mov")] + ".mov", second[:-len(".recording.mov")] + ".mov"]
    assert os.path.exists(movies[0]) and not os.path.exists(movies[1]), files_in(folder)
    assert not [l for l in killed.lines if CUT_SHORT.search(l)]
    again = launch(prefs=PREFS, home=home)
    told = again.wait_for_line(lines.notice(lines.rx(r"(A recording that was cut short.*)")), timeout=60).group(1)
    print("told:", told)
    assert named_paths(told) == movies, told
    again.wait_for_line(lines.recordings_folder_checked(folder), timeout=30)
    assert files_in(folder) == sorted(os.path.basename(m) for m in movies)


@needs_root
@pytest.mark.parametrize("why", ["Read-only file system", "No space left on device"])
def test_a_movie_that_cannot_be_saved_is_said_to_be_kept_where_it_is(launch, x, display, why):
    from harness.app import open_capture, wait_focus_in
    from harness.chrome import centre

    home = tempfile.mkdtemp(prefix="qn-home-")
    out = os.path.join(home, "out")
    os.makedirs(out)
    options = "ro,size=1m" if why == "Read-only file system" else "size=1m"
    if subprocess.run(["mount", "-t", "tmpfs", "-o", options, "tmpfs", out], capture_output=True).returncode:
        pytest.skip("cannot mount a tmpfs here")
    try:
        if why == "No space left on device":
            # Another program took all of it.
            filler = os.path.join(out, ".filler")
            with open(filler, "wb") as f:
                os.posix_fallocate(f.fileno(), 0, os.statvfs(out).f_bavail * os.statvfs(out).f_frsize)
        app = launch(prefs=PREFS, home=home)
        open_capture(app, x)
        save = recorder.record_crop(app, x, CROP[:2], (CROP[0] + CROP[2], CROP[1] + CROP[3]))
        recorder.wait_bar(app, lambda s: seconds(s) >= 2, timeout=20)
        recorder.click(app, x, "record")
        recorder.wait_bar(app, lambda s: s["state"] == "paused")
        mark = app.mark()
        x.click(*centre(save))
        wait_focus_in(x, x.wait_window("^Save$"), time.time() + 10)
        x.key("ctrl+a")
        x.type(os.path.join(out, "my movie.mov"))
        x.key("Return")
        told = app.wait_after(mark, lines.notice(lines.rx(
            r"Could not save the movie to (.*): (.*)\. The movie is still kept at (.*\.mov) \(for 14 days\)\."
            r"(?:  \|  .*)?")), timeout=60)
        print("told:", told.group(0))
        notice_on_screen(app, x, display, mark, f"recording-not-saved-{why.split()[0].lower()}.png")
        assert told.group(1) == os.path.join(out, "my movie.mov") and told.group(2) == why, told.groups()
        movie = told.group(3)
        assert os.path.dirname(movie) == recorder.recordings_folder(app)
        assert recorder.decode_errors(movie) == ""
        assert [f for f in os.listdir(out) if f != ".filler"] == []
    finally:
        subprocess.run(["umount", "-l", out], capture_output=True)

"""The start's recovery of what a recording killed or crashed left keeps what the user
made: a movie the user saved under a recording's name (in the recordings folder, or
over the program's own recording) is theirs and stays as it is, whole, without a
word; a leftover whose folder is removed or replaced while the start makes it a
movie is kept in the folder made again or in the data folder, and the notice names
it where it is, and for how long when the cleaning will take it; a leftover in a
folder that is read-only at the start is told of where it waits, untouched, and
made a movie at the first start that can write there; the program's own links left
by a save cut short go; a word beside a movie that a power loss zeroed, or a kill
left empty, names the movie; and a second program of the user's, stopped while it holds the recordings
folder's record, keeps no start waiting."""
import fcntl
import os
import re
import shutil
import signal
import subprocess
import tempfile
import time

import pytest

from harness import lines, recorder
from harness.app import Quillnest, open_capture, wait_capture_closed
from harness.display import Display
from harness.saves import answer_save_dialog
from harness.traced import FolderLockHeld, FsyncHeldFromStart, holds_folder_lock, program_under
from harness.x import X

PREFS = {"localWatermark": False, "needOnboarding": False}
CROP = (300, 200, 400, 300)
CUT_SHORT = lines.notice(lines.rx(r"(A recording that was cut short.*)"))
# The movie, and the days the cleaning leaves it when it will take it.
RECOVERED = lines.notice(lines.rx(r"A recording that was cut short is recovered: (.*?\.mov)(?: \(for (\d+) days\))?"
                                  r"(?:  \|  Close)?"))
# The words of every notice that names a movie the cleaning will take.
KEPT_FOR = "(for 14 days)"
needs_root = pytest.mark.skipif(os.geteuid() != 0, reason="a read-only mount needs root (CI runs as root)")
CHANGE_PREFIX = recorder.RECORD + ".change-"


def seconds(state):
    return int(state["time"][:2]) * 60 + int(state["time"][3:])


def movie_seconds(path):
    return float(recorder.probe(path)["format"]["duration"])


def record_and_pause(app, x, at_least):
    """A recording of `at_least` seconds, paused; returns its path and the bar's save
    button."""
    mark = app.mark()
    open_capture(app, x)
    save = recorder.record_crop(app, x, CROP[:2], (CROP[0] + CROP[2], CROP[1] + CROP[3]))
    movie = app.wait_after(mark, recorder.STARTED).group(1)
    recorder.wait_bar(app, lambda s: s["state"] == "recording" and seconds(s) >= at_least, timeout=30)
    recorder.click(app, x, "record")
    recorder.wait_bar(app, lambda s: s["state"] == "paused")
    return movie, save


def save_as(app, x, save, target, replacing):
    """Saves the paused recording to `target` through the dialog, agreeing to replace
    the file there when asked, and waits until it is saved and the capture closed."""
    answer_save_dialog(x, save, target, replace=replacing)
    app.wait_for_line(lines.saved_movie(lines.ending(os.path.basename(target))), timeout=60)
    wait_capture_closed(app, x)


def contents(path):
    with open(path, "rb") as f:
        return f.read()


def cut_short_notices(app):
    return [l for l in app.lines if CUT_SHORT.search(l)]


# ---- a movie the user saved under a recording's name -------------------------------
@pytest.mark.parametrize("over_own", [False, True], ids=["named like a recording", "over its own recording"])
def test_a_movie_saved_under_a_recordings_name_stays_whole_at_the_next_start(launch, x, over_own):
    home = tempfile.mkdtemp(prefix="qn-home-")
    app = launch(prefs=PREFS, home=home)
    movie, save = record_and_pause(app, x, 3)
    folder = os.path.dirname(movie)
    if over_own:
        target = movie[:-len(".mov")] + ".recording.mov"
        assert os.path.exists(target), recorder.user_files(folder)
    else:
        target = os.path.join(folder, "my clip.recording.mov")
    save_as(app, x, save, target, replacing=over_own)
    saved = contents(target)
    assert recorder.decode_errors(target) == ""
    length = movie_seconds(target)
    print(f"saved {target}: {len(saved)} bytes, {length:.2f} s")
    assert 2.5 <= length <= 5, length
    app.proc.terminate()
    assert app.proc.wait(timeout=30) == 0

    again = launch(prefs=PREFS, home=home)
    again.wait_for_line(lines.recordings_folder_checked(folder), timeout=60)
    assert cut_short_notices(again) == []
    assert os.path.exists(target), recorder.user_files(folder)
    assert contents(target) == saved
    assert recorder.decode_errors(target) == ""
    assert os.path.basename(target) in recorder.user_files(folder)
    assert not os.path.exists(target[:-len(".recording.mov")] + ".mov")


# ---- the folder goes while the start makes a leftover a movie ----------------------
def remove(folder, _):
    shutil.rmtree(folder)


def replace_with_link(folder, open_to_all):
    shutil.rmtree(folder)
    os.symlink(open_to_all, folder)


CHANGES = {
    "removed": (remove, lambda home, folder: folder),
    "replaced by a link": (replace_with_link,
                           lambda home, folder: os.path.join(home, ".local", "share", "Quillnest", "Recordings")),
}


def record_and_kill(launch, x, home, after):
    """Records `after` seconds and kills the program (SIGKILL); returns the leftover's
    path and how long was recorded."""
    app = launch(prefs=PREFS, home=home)
    path, started = recorder.start_recording(app, x, CROP, microphone=False)
    app.wait_for_line(lines.movie_synced(), timeout=30)
    recorder.wait_bar(app, lambda s: seconds(s) >= int(after), timeout=30)
    # The kill comes when it comes: this is the case under test, not a wait.
    time.sleep(max(0.0, started + after - time.time()))
    app.proc.kill()
    app.proc.wait(timeout=30)
    leftover = path[:-len(".mov")] + ".recording.mov"
    assert os.path.exists(leftover), recorder.user_files(os.path.dirname(path))
    return leftover, time.time() - started


@pytest.mark.parametrize("change", list(CHANGES))
def test_the_folder_going_while_the_start_recovers_a_leftover_keeps_its_movie(launch, x, display, change):
    home = tempfile.mkdtemp(prefix="qn-home-")
    leftover, recorded = record_and_kill(launch, x, home, 3.5)
    folder = os.path.dirname(leftover)
    how, expected = CHANGES[change]
    with recorder.open_to_all_folder() as open_to_all:
        hold = FsyncHeldFromStart(hold=3)
        try:
            again = launch(prefs=PREFS, home=home, wrapper=hold.wrapper, wait=False)
            # The movie's copy is being put on the disk in the folder: it goes now.
            held = hold.wait_in(folder, timeout=90)
            how(folder, open_to_all)
            print(f"{change} while {held} was synced")
            told = again.wait_for_line(CUT_SHORT, timeout=120).group(1)
            shown = {p: os.path.exists(p) for p in re.findall(r"(/\S[^()]*?\.mov)\b", told)}
            again.wait_for_line(lines.recordings_folder_checked(), timeout=120)
            if os.environ.get("QN_E2E_SHOTS"):
                again.wait_for_line(lines.notice_placed(), timeout=30)
                x.wait_window("Quillnest - Notification")
                display.screenshot(os.path.join(os.environ["QN_E2E_SHOTS"], f"recovered-{change.replace(' ', '-')}.png"))
        finally:
            hold.close()
        print("told:", told)
        m = RECOVERED.search("notice: " + told)
        assert m, told
        movie = m.group(1)
        # In the recordings folder made again the cleaning takes it, and the notice
        # says when; the data folder is never cleaned, and its notice names no limit.
        assert m.group(2) == ("14" if change == "removed" else None), told
        assert shown == {movie: True}, shown
        assert os.path.dirname(movie) == expected(home, folder), movie
        assert recorder.decode_errors(movie) == ""
        video, _ = recorder.durations(movie)
        print(f"{change}: recorded {recorded:.2f} s, kept {video:.2f} s at {movie}")
        assert video >= recorded - 2, (video, recorded)
        # Nothing went through the link, and the word that named the movie until the
        # notice did is gone.
        assert os.listdir(open_to_all) == []
        assert recorder.user_files(os.path.dirname(movie)) == [os.path.basename(movie)]
        # In the recordings folder made again it is the program's movie like any other,
        # for the cleaning to take in two weeks; the data folder is never cleaned.
        assert record_lists(os.path.dirname(movie), os.path.basename(movie)) == (change == "removed")
        # Ended as a logout ends it. (Its exit status is strace's, which a sanitizer's
        # leak check, refused under a tracer, can turn into a failure.)
        mark = again.mark()
        os.kill(program_under(again.pid), signal.SIGTERM)
        again.wait_after(mark, lines.ends_on_signal(signal.SIGTERM.value), timeout=30)
        again.proc.wait(timeout=30)
    # Named once: the next start says nothing more of it.
    third = launch(prefs=PREFS, home=home)
    third.wait_for_line(lines.recordings_folder_checked(), timeout=60)
    assert cut_short_notices(third) == []
    assert os.path.exists(movie)


# ---- another program of the user's, stopped holding the record ---------------------
def change_files(folder):
    return [f for f in os.listdir(folder) if f.startswith(CHANGE_PREFIX)]


def record_lists(folder, name):
    path = os.path.join(folder, recorder.RECORD)
    return os.path.exists(path) and any(l.endswith(" " + name) for l in contents(path).decode().splitlines())


def test_a_program_stopped_holding_the_record_keeps_no_other_start_waiting(launch, x):
    home = tempfile.mkdtemp(prefix="qn-home-")
    # A leftover for the second start to make a movie of, and to mark as the program's.
    leftover, _ = record_and_kill(launch, x, home, 2.5)
    folder = os.path.dirname(leftover)
    aside = os.path.join(home, "aside")
    os.rename(leftover, aside)
    first = launch(prefs=PREFS, home=home)
    first.wait_for_line(lines.recordings_folder_checked(folder), timeout=60)
    path, _ = recorder.start_recording(first, x, CROP, microphone=False)
    recorder.wait_bar(first, lambda s: seconds(s) >= 1, timeout=20)
    os.rename(aside, leftover)
    second_display = Display()
    second = None
    try:
        with FolderLockHeld(first.pid) as held:
            # The first program ends its recording and marks its movie: it is stopped
            # there, the record's lock in its hands.
            x.key("Escape")
            x.wait_window("^Quillnest$")
            x.key("Return")
            held.stop_holding(folder)
            second = Quillnest(second_display, prefs=PREFS, home=home)
            started = time.time()
            second.wait_for_line(lines.started(), timeout=30)
            movie = second.wait_for_line(RECOVERED, timeout=60).group(1)
            second.wait_for_line(lines.recordings_folder_checked(folder), timeout=60)
            looked = time.time() - started
            print(f"the second start looked through its folder in {looked:.2f} s with the record held")
            assert looked < 30, looked
            assert os.path.exists(movie) and recorder.decode_errors(movie) == ""
            # Its window answers.
            other_x = X(second_display)
            open_capture(second, other_x)
            other_x.key("Escape")
            wait_capture_closed(second, other_x)
            # The mark it could not make waits beside the record.
            assert held.stopped and holds_folder_lock(first.pid, folder)
            assert change_files(folder) != [], recorder.user_files(folder)
            assert not record_lists(folder, os.path.basename(movie))
        # Let go: the first program's mark takes the second's in with its own.
        first.wait_for_line(lines.recording_finished(path), timeout=60)
        deadline = time.time() + 30
        while not (record_lists(folder, os.path.basename(path)) and record_lists(folder, os.path.basename(movie))):
            assert time.time() < deadline, contents(os.path.join(folder, recorder.RECORD))
            time.sleep(0.05)
        assert change_files(folder) == []
        assert os.path.exists(path) and os.path.exists(movie)
    finally:
        if second is not None:
            second.stop()
        second_display.close()



def said(told):
    """A notice's text without its button."""
    return told.split("  |  ")[0]


def snapshot(folder):
    return {f: contents(os.path.join(folder, f)) for f in sorted(os.listdir(folder))}


def notice_shot(app, x, display, name):
    app.wait_for_line(lines.notice_placed(), timeout=30)
    x.wait_window("Quillnest - Notification")
    display.screenshot(os.path.join(os.environ["QN_E2E_SHOTS"], name))


# ---- a leftover in a folder that is read-only at the next start ---------------------
def make_read_only(folder):
    """`folder` read-only for everyone, root too: a read-only bind mount of itself, as a
    disk mounted read-only (or turned so by an error) is."""
    for args in (["mount", "--bind", folder, folder], ["mount", "-o", "remount,bind,ro", folder]):
        done = subprocess.run(args, capture_output=True)
        if done.returncode:
            subprocess.run(["umount", "-l", folder], capture_output=True)
            pytest.skip(f"cannot mount here: {' '.join(args)}: {done.stderr.decode()}")


@needs_root
def test_a_leftover_in_a_read_only_folder_is_told_of_untouched_and_recovered_once_writable(launch, x, display):
    home = tempfile.mkdtemp(prefix="qn-home-")
    leftover, recorded = record_and_kill(launch, x, home, 3.5)
    folder = os.path.dirname(leftover)
    before = snapshot(folder)
    make_read_only(folder)
    try:
        # Nothing can be written there to remember the telling: each start while it
        # stays so says where the recording waits, and why.
        for start in range(2):
            app = launch(prefs=PREFS, home=home)
            told = app.wait_for_line(CUT_SHORT, timeout=60).group(1)
            app.wait_for_line(lines.recordings_folder_checked(), timeout=60)
            print(f"start {start}: {told}")
            assert said(told) == (f"A recording that was cut short is at {leftover}, not made a movie yet: its folder "
                                  f"is read-only. A start that can write to that folder makes it one."), told
            assert len(cut_short_notices(app)) == 1, cut_short_notices(app)
            if start == 0 and os.environ.get("QN_E2E_SHOTS"):
                notice_shot(app, x, display, "recovery-read-only.png")
            app.proc.terminate()
            assert app.proc.wait(timeout=30) == 0
            assert snapshot(folder) == before
    finally:
        subprocess.run(["umount", folder], check=True)
    again = launch(prefs=PREFS, home=home)
    m = again.wait_for_line(RECOVERED, timeout=60)
    again.wait_for_line(lines.recordings_folder_checked(folder), timeout=60)
    if os.environ.get("QN_E2E_SHOTS"):
        notice_shot(again, x, display, "recovery-kept-for.png")
    movie = m.group(1)
    assert movie == leftover[:-len(".recording.mov")] + ".mov"
    # The program's movie like any other now, which the cleaning takes: the notice says when.
    assert f"is recovered: {movie} {KEPT_FOR}" in m.group(0), m.group(0)
    assert recorder.decode_errors(movie) == ""
    video, _ = recorder.durations(movie)
    print(f"recorded {recorded:.2f} s, recovered {video:.2f} s")
    assert video >= recorded - 2, (video, recorded)
    assert recorder.user_files(folder) == [os.path.basename(movie)]
    assert record_lists(folder, os.path.basename(movie))
    again.proc.terminate()
    assert again.proc.wait(timeout=30) == 0
    third = launch(prefs=PREFS, home=home)
    third.wait_for_line(lines.recordings_folder_checked(folder), timeout=60)
    assert cut_short_notices(third) == []


# ---- the program's own links left by a save cut short ------------------------------
def plant_save_record(folder, destination):
    """A save written down by a program that is still saving: its record, held."""
    record = os.path.join(folder, ".quillnest-save-00000000000000cd")
    with open(os.open(record, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600), "wb") as f:
        f.write(b"Quillnest save 2\nmovie Video 2026-12-01 10.00.00.mov\n"
                b"recording Video 2026-12-01 10.00.00.recording.mov\nthere nothing\nto " + destination)
    holder = open(record, "rb")
    fcntl.flock(holder, fcntl.LOCK_EX)
    return record, holder


def test_the_programs_own_links_left_behind_go_at_a_start_and_never_while_another_saves(launch, x):
    home = tempfile.mkdtemp(prefix="qn-home-")
    folder = os.path.join(home, ".cache", "Quillnest", "Recordings")
    os.makedirs(folder, mode=0o700)
    outside = os.path.join(home, "elsewhere.mov")
    with open(outside, "wb") as f:
        f.write(b"a movie elsewhere")
    # What a kill during a save's copy to a name that is no text leaves, and things of
    # the user's that only look like it.
    left = os.path.join(folder, ".quillnest-to-3f9a0c1b2d4e5f60")
    dangling = os.path.join(folder, ".quillnest-to-7c")
    os.symlink(outside, left)
    os.symlink(b"/nowhere/caf\xe9.mov", os.fsencode(dangling))
    os.symlink(outside, os.path.join(folder, ".quillnest-to-notes"))
    with open(os.path.join(folder, ".quillnest-to-abcd"), "wb") as f:
        f.write(b"the user's")
    record, holder = plant_save_record(folder, os.fsencode(home) + b"/out/caf\xe9.mov")
    try:
        # Another program saves now: its start may be copying through one of them.
        app = launch(prefs=PREFS, home=home)
        app.wait_for_line(lines.recordings_folder_checked(folder), timeout=60)
        assert any(l == f"Save held by its program: {record}" for l in app.lines), app.lines
        assert os.path.islink(left) and os.path.islink(dangling)
    finally:
        holder.close()
    # Its program gone, the save is settled here; the links wait for the next start.
    app.wait_for_line(re.compile("^" + re.escape(f"Save held by its program is over: {record}") + "$"), timeout=30)
    assert os.path.islink(left) and os.path.islink(dangling)
    app.proc.terminate()
    assert app.proc.wait(timeout=30) == 0

    again = launch(prefs=PREFS, home=home)
    again.wait_for_line(lines.recordings_folder_checked(folder), timeout=60)
    assert not os.path.lexists(left) and not os.path.lexists(dangling)
    assert contents(outside) == b"a movie elsewhere"
    assert os.path.islink(os.path.join(folder, ".quillnest-to-notes"))
    assert contents(os.path.join(folder, ".quillnest-to-abcd")) == b"the user's"
    assert not os.path.exists(record)


# ---- a word beside a movie in the data folder, its bytes lost ------------------------
@pytest.mark.parametrize("lost", ["zeroed", "empty"])
def test_a_word_whose_bytes_were_lost_beside_a_movie_in_the_data_folder_names_the_movie(launch, x, lost):
    """Zeroed: a power loss kept the word's size, not its bytes. Empty: the program was
    killed between making the word and writing it."""
    home = tempfile.mkdtemp(prefix="qn-home-")
    data = os.path.join(home, ".local", "share", "Quillnest", "Recordings")
    os.makedirs(data, mode=0o700)
    movie = os.path.join(data, "Video 2026-12-01 10.00.00.mov")
    subprocess.run(["ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc=duration=2:size=160x120:rate=10",
                    "-c:v", "mpeg4", movie], check=True)
    whole = contents(movie)
    word = movie[:-len(".mov")] + ".recording.mov"
    with open(word, "wb") as f:
        if lost == "zeroed":
            # The word's size (its marker and the movie's name).
            f.write(bytes(42 + len(os.path.basename(movie).encode())))
    app = launch(prefs=PREFS, home=home)
    told = app.wait_for_line(CUT_SHORT, timeout=60).group(1)
    app.wait_for_line(lines.recordings_folder_checked(), timeout=60)
    print("told:", told)
    # Named where it is; the data folder is never cleaned, so no limit is named.
    assert said(told) == f"A recording that was cut short is recovered: {movie}", told
    assert contents(movie) == whole
    # Told: the word goes.
    assert recorder.user_files(data) == [os.path.basename(movie)]
    app.proc.terminate()
    assert app.proc.wait(timeout=30) == 0
    again = launch(prefs=PREFS, home=home)
    again.wait_for_line(lines.recordings_folder_checked(), timeout=60)
    assert cut_short_notices(again) == []
    assert contents(movie) == whole

"""A save the user asked for outlives a kill: once the dialog is answered, the save is
written down beside the movie until its copy is whole where the user chose. Killed
during the copy, or earlier while the finish was still syncing the movie, the next
start finishes the save (the movie is at the destination, whole, and the notice says
so) or says where the movie is; and the cleaning two weeks on never takes it."""
import fcntl
import os
import re
import tempfile

import pytest

from harness import lines, recorder, screen
from harness.app import Quillnest
from harness.display import Display
from harness.held import FsyncHold
from harness.saves import (HELD, NOT_SAVED, NOT_SAVED_LIVE, SAVE_FINISHED, NamingHold, answer_save_dialog, duration,
                           hold_in, later_or_skip, record_and_pause)
from harness.x import X

PREFS = {"localWatermark": False, "needOnboarding": False}
CUT_SHORT = re.compile(r"A recording that was cut short")


def kill_during(launch, x, home, moment):
    """Records 3 s, pauses, saves to ~/out/my movie.mov and kills the program at
    `moment`: "copy" (the copy's own fsync at the destination) or "finish" (the
    finish syncing the movie, after the save was written down). Returns the movie's
    path as its recording started, and the destination."""
    app = launch(prefs=PREFS, home=home)
    movie, save = record_and_pause(app, x)
    folder = os.path.dirname(movie)
    out = os.path.join(home, "out")
    os.makedirs(out, exist_ok=True)
    target = os.path.join(out, "my movie.mov")
    with FsyncHold(app.pid, hold=3) as hold:
        hold_in(app, hold, x, save, target, folder, moment)
        app.proc.kill()
        app.proc.wait(timeout=30)
    assert not os.path.exists(target), os.listdir(out)
    return app, movie, target


@pytest.mark.parametrize("moment", ["copy", "finish"])
def test_a_save_cut_short_by_a_kill_is_finished_at_the_next_start_and_never_cleaned(launch, x, source, moment):
    home = tempfile.mkdtemp(prefix="qn-home-")
    killed, movie, target = kill_during(launch, x, home, moment)
    folder = os.path.dirname(movie)
    print("left:", recorder.user_files(folder))

    again = launch(prefs=PREFS, home=home)
    told = again.wait_for_line(SAVE_FINISHED, timeout=90)
    print("told:", told.group(0))
    assert told.group(1) == target
    # The notice names a file that is there: whole, as long as what was recorded.
    assert recorder.decode_errors(target) == ""
    print("saved: %.3f s at %s" % (duration(target), target))
    assert duration(target) >= 2.9, duration(target)
    # Of the save, not of a recording recovered on its own.
    assert not CUT_SHORT.search(told.group(0))
    again.wait_for_line(lines.recordings_folder_checked(folder), timeout=60)
    # Saved: its recording left the folder, as after any save.
    assert recorder.user_files(folder) == []
    assert not [n for n in os.listdir(folder) if n.startswith(".quillnest-save")]
    again.proc.terminate()
    assert again.proc.wait(timeout=30) == 0

    # Fifteen days on, nothing of it is taken.
    later = launch(prefs=PREFS, home=home, wrapper=later_or_skip(15 * recorder.DAY))
    later.wait_for_line(lines.recordings_folder_checked(folder), timeout=60)
    assert not [l for l in later.lines if lines.unsaved_movie_removed().search(l)], later.lines
    assert not [l for l in later.lines if lines.notice().search(l)], later.lines
    assert recorder.decode_errors(target) == ""


def test_a_save_cut_short_that_cannot_be_finished_says_where_the_movie_is_and_keeps_it(launch, x, display, source):
    home = tempfile.mkdtemp(prefix="qn-home-")
    killed, movie, target = kill_during(launch, x, home, "copy")
    folder = os.path.dirname(movie)
    # Someone put a file of their own where the movie was to go: the user never agreed
    # to replace that one.
    with open(target, "wb") as f:
        f.write(b"theirs")

    again = launch(prefs=PREFS, home=home)
    told = again.wait_for_line(NOT_SAVED, timeout=90)
    print("told:", told.group(0))
    frame = again.wait_for_line(lines.notice_placed(), timeout=30).group(1)
    [window] = x.wait_window("Quillnest - Notification")
    assert ",".join(map(str, x.geometry(window))) == frame
    if os.environ.get("QN_E2E_SHOTS"):
        display.screenshot(os.path.join(os.environ["QN_E2E_SHOTS"], "save-cut-short-not-finished.png"))
    assert told.group(1) == target
    kept = told.group(3)
    assert os.path.dirname(kept) == folder and os.path.exists(kept)
    assert recorder.decode_errors(kept) == ""
    assert open(target, "rb").read() == b"theirs"
    again.wait_for_line(lines.recordings_folder_checked(folder), timeout=60)
    again.proc.terminate()
    assert again.proc.wait(timeout=30) == 0

    # The movie whose save was cut short is the user's to keep: no cleaning takes it.
    later = launch(prefs=PREFS, home=home, wrapper=later_or_skip(15 * recorder.DAY))
    later.wait_for_line(lines.recordings_folder_checked(folder), timeout=60)
    assert not [l for l in later.lines if lines.unsaved_movie_removed().search(l)], later.lines
    assert os.path.exists(kept)
    # Told once: the next start says nothing more of it.
    assert not [l for l in later.lines if lines.notice().search(l)], later.lines


@pytest.fixture
def second_display():
    """Another X display of the same user, for a second program over the same HOME."""
    d = Display()
    yield d
    d.close()


@pytest.mark.parametrize("meanwhile", ["file", "session"])
def test_a_save_cut_short_never_replaces_what_came_during_its_finish(launch, x, source, second_display, meanwhile):
    """The start finishes a save cut short; while its copy is on its way (held at its
    naming, as a long copy to a slow disk), a file is written at the destination, or the
    user's other session saves its own movie there. That one stays; the cut-short movie
    is kept, and the notice says where."""
    home = tempfile.mkdtemp(prefix="qn-home-")
    killed, movie, target = kill_during(launch, x, home, "copy")
    folder = os.path.dirname(movie)
    [record] = [os.path.join(folder, n) for n in os.listdir(folder) if n.startswith(".quillnest-save-")]
    other = window = None
    try:
        # The record held from here a while, so that the start's finishing begins with
        # the copy's naming held.
        held = os.open(record, os.O_RDONLY)
        fcntl.flock(held, fcntl.LOCK_EX | fcntl.LOCK_NB)
        again = launch(prefs=PREFS, home=home)
        again.wait_for_line(HELD, timeout=60)
        with NamingHold(again.pid, target) as hold:
            os.close(held)
            hold.wait_calls(1)
            if meanwhile == "file":
                with open(target, "wb") as f:
                    f.write(b"theirs")
            else:
                # The other session starts while the save is the first start's (it leaves
                # it alone), records, and saves its movie there: nothing is there yet.
                other = Quillnest(second_display, prefs=PREFS, home=home)
                other.wait_for_line(lines.started())
                x2 = X(second_display)
                window = screen.TestWindow(second_display, x2, "recsource2", at=(250, 150), size=(600, 450))
                _, save2 = record_and_pause(other, x2, seconds=2)
                mark = other.mark()
                answer_save_dialog(x2, save2, target)
                other.wait_after(mark, lines.saved_movie(target), timeout=60)
        told = again.wait_for_line(NOT_SAVED, timeout=60)
        print("told:", told.group(0))
        assert told.group(1) == target
        kept = told.group(3)
        assert os.path.dirname(kept) == folder and os.path.exists(kept)
        assert recorder.decode_errors(kept) == ""
        assert duration(kept) >= 2.9
        if meanwhile == "file":
            assert open(target, "rb").read() == b"theirs"
        else:
            assert recorder.decode_errors(target) == "" and duration(target) < 2.9
            assert not [l for l in other.lines if NOT_SAVED_LIVE.search(l)], other.lines
        assert not [l for l in again.lines if lines.saved_movie().search(l) or SAVE_FINISHED.search(l)], again.lines
        assert os.listdir(os.path.dirname(target)) == ["my movie.mov"]
    finally:
        if window:
            window.close()
        if other:
            other.stop()


def test_a_save_record_naming_the_list_of_movies_is_not_followed(launch, x, source):
    home = tempfile.mkdtemp(prefix="qn-home-")
    app = launch(prefs=PREFS, home=home)
    movie, _ = record_and_pause(app, x)
    app.proc.terminate()
    assert app.proc.wait(timeout=60) == 0
    folder = os.path.dirname(movie)
    name = os.path.basename(movie)
    own = os.path.join(folder, ".quillnest-movies")
    assert os.path.exists(own)
    # A record planted to have the start copy the movie over the program's own list.
    record = os.path.join(folder, ".quillnest-save-00000000000000ab")
    with open(os.open(record, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600), "wb") as f:
        f.write(b"Quillnest save 2\nmovie " + os.fsencode(name) + b"\nrecording " +
                os.fsencode(name[:-len(".mov")] + ".recording.mov") + b"\nthere nothing\nto " + os.fsencode(own))
    again = launch(prefs=PREFS, home=home)
    told = again.wait_for_line(NOT_SAVED, timeout=90)
    print("told:", told.group(0))
    assert told.group(1) == own
    assert told.group(3) == movie and recorder.decode_errors(movie) == ""
    again.wait_for_line(lines.recordings_folder_checked(folder), timeout=60)
    # The list holds no movie (it goes once it names none: the kept movie is the user's).
    assert not os.path.exists(own) or b"ftyp" not in open(own, "rb").read()[:16]
    assert not os.path.exists(record)

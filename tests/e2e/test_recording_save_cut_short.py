"""A save the user asked for outlives a kill: once the dialog is answered, the save is
written down beside the movie until its copy is whole where the user chose. Killed
during the copy, or earlier while the finish was still syncing the movie, the next
start finishes the save (the movie is at the destination, whole, and the notice says
so) or says where the movie is; and the cleaning two weeks on never takes it."""
import os
import re
import tempfile

import pytest

from harness import lines, recorder, screen
from harness.held import FsyncHold
from harness.saves import NOT_SAVED, SAVE_FINISHED, duration, hold_in, later_or_skip, record_and_pause

PREFS = {"localWatermark": False, "needOnboarding": False}
CUT_SHORT = re.compile(r"A recording that was cut short")


@pytest.fixture
def source(display, x):
    """A window under the crop, so that the movie shows something."""
    window = screen.TestWindow(display, x, "recsource", at=(250, 150), size=(600, 450))
    yield window
    window.close()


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

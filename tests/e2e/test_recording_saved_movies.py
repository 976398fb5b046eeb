"""What the recordings' folder keeps of a program that never quits: a movie saved where
the user chose leaves the folder once no save and no open capture needs it (a save
cancelled keeps it for the next try from the same capture), a movie saved over its
own recording stays, and movies never saved go after their time while the program
runs, not only at its start."""
import fcntl
import os
import tempfile
import time

import pytest

from harness import chrome, lines, recorder, screen
from harness.app import open_capture, wait_capture_closed, wait_focus_in

PREFS = {"localWatermark": False, "needOnboarding": False}
CROP = (300, 200, 400, 300)
NOBODY = 65534


def files_in(folder):
    return sorted(os.listdir(folder)) if os.path.isdir(folder) else []


@pytest.fixture
def source(display, x):
    """A window under the crop, so that the movie shows something."""
    window = screen.TestWindow(display, x, "recsource", at=(250, 150), size=(600, 450))
    yield window
    window.close()


def record_and_pause(app, x):
    """A recording of a second or more, paused; returns its path and the bar's save button."""
    mark = app.mark()
    open_capture(app, x)
    save = recorder.record_crop(app, x, (CROP[0], CROP[1]), (CROP[0] + CROP[2], CROP[1] + CROP[3]))
    movie = app.wait_after(mark, recorder.STARTED).group(1)
    recorder.wait_bar(app, lambda s: s["state"] == "recording" and s["time"] >= "00:01", timeout=20)
    recorder.click(app, x, "record")
    recorder.wait_bar(app, lambda s: s["state"] == "paused")
    return movie, save


def start_save(x, save, target):
    """Clicks the bar's save button, types `target` into the dialog and confirms it."""
    x.click(*chrome.centre(save))
    dialog = x.wait_window("^Save$")
    wait_focus_in(x, dialog, time.time() + 10)
    x.key("ctrl+a")
    x.type(target)
    x.key("Return")
    return dialog


def check_movie(path):
    assert recorder.decode_errors(path) == ""
    assert float(recorder.probe(path)["format"]["duration"]) > 0.5


def test_a_saved_movie_leaves_the_folder_and_one_saved_over_its_recording_stays(launch, x, source):
    app = launch(prefs=PREFS)
    # Saved over the recording itself, the dialog having gone to the recordings'
    # folder: that file is the user's movie now.
    mark = app.mark()
    movie, save = record_and_pause(app, x)
    folder = os.path.dirname(movie)
    # (The movie has its name once it is finished: the dialog has nothing to replace.)
    start_save(x, save, movie)
    app.wait_after(mark, lines.saved_movie(movie), timeout=60)
    wait_capture_closed(app, x)

    # Saved elsewhere: its recording goes.
    mark = app.mark()
    second, save = record_and_pause(app, x)
    target = os.path.join(app.home, "saved.mov")
    recorder.save_movie(app, x, save, target)
    finished = app.wait_after(mark, recorder.FINISHED).group(1)
    app.wait_after(mark, lines.recording_of_saved_movie_removed(finished), timeout=30)
    check_movie(target)
    # The first one's save was over before the second began: had its file been
    # taken for a leftover, it would have been said before this line.
    assert not [l for l in app.lines if lines.recording_of_saved_movie_removed(movie).search(l)]
    assert files_in(folder) == [os.path.basename(movie)]
    check_movie(movie)


def test_a_save_cancelled_keeps_the_recording_for_the_next_try_and_a_save_takes_it_away(launch, x, source):
    app = launch(prefs=PREFS)
    movie, save = record_and_pause(app, x)
    folder = os.path.dirname(movie)
    x.click(*chrome.centre(save))
    dialog = x.wait_window("^Save$")
    wait_focus_in(x, dialog, time.time() + 10)
    x.key("Escape")
    x.wait_window("^Save$", present=False)
    # The capture is still there with its paused recording, which is kept whole.
    assert x.windows(name="Quillnest capture")
    recorder.wait_bar(app, lambda s: s["state"] == "paused")
    assert not [l for l in app.lines if lines.recording_of_saved_movie_removed().search(l)]
    target = os.path.join(app.home, "second try.mov")
    recorder.save_movie(app, x, save, target)
    app.wait_for_line(lines.recording_of_saved_movie_removed(movie), timeout=30)
    assert files_in(folder) == []
    check_movie(target)


def test_movies_never_saved_go_after_two_weeks_while_the_program_runs(launch, x):
    home = tempfile.mkdtemp(prefix="qn-home-")
    folder = os.path.join(home, ".cache", "Quillnest", "Recordings")
    os.makedirs(folder, mode=0o700)
    app = launch(prefs=PREFS, home=home, env={"QUILLNEST_MOVIE_CLEANING_MS": "300"})
    app.wait_for_line(lines.recordings_folder_checked(folder), timeout=60)

    def plant(name, age_days, owner=None):
        return recorder.plant_movie(folder, name, age_days, owner)

    # Left there after the start's look: only a look while running finds them.
    old = plant("Old 2026-11-01 10.00.00.mov", 15)
    fresh = plant("Fresh 2026-11-30 10.00.00.mov", 13)
    kept = [fresh]
    if os.geteuid() == 0:
        kept.append(plant("Theirs 2026-11-01 10.00.00.mov", 30, owner=NOBODY))
    # A recording under way in another session: old, locked by its writer.
    live = plant("Live 2026-11-01 10.00.00.recording.mov", 30)
    kept.append(live)
    holder = open(live, "rb")
    fcntl.flock(holder, fcntl.LOCK_EX)
    try:
        # The first look to end after the files were all there may have begun before;
        # the one after it began after.
        mark = app.mark()
        first = app.wait_after(mark, lines.recordings_folder_cleaned(folder), timeout=30)
        app.wait_after(app.lines.index(first.string, mark) + 1, lines.recordings_folder_cleaned(folder),
                       timeout=30)
        assert files_in(folder) == sorted(os.path.basename(p) for p in kept)
        removed = [m.group(1) for m in (lines.unsaved_movie_removed().search(l) for l in app.lines) if m]
        assert removed == [old]
    finally:
        holder.close()

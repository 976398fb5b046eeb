"""What the recordings' folder keeps of a program that never quits: a movie saved where
the user chose leaves the folder once no save and no open capture needs it (a save
cancelled keeps it for the next try from the same capture), a movie saved over its
own recording stays for good, and the movies the program recorded and the user never
saved go two weeks after the program made them, while it runs too, not only at its
start; a file of the user's that only looks like one of them is never taken."""
import fcntl
import os
import time

import pytest

from harness import chrome, lines, recorder
from harness.app import open_capture, wait_capture_closed, wait_focus_in
from harness.saves import answer_save_dialog

PREFS = {"localWatermark": False, "needOnboarding": False}
CROP = (300, 200, 400, 300)
NOBODY = 65534


def files_in(folder):
    return recorder.user_files(folder)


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


def save_over_its_recording(app, x):
    """Records, pauses and saves the movie over its own recording, the dialog having gone
    to the recordings' folder: that file is the user's movie now. Returns its path."""
    mark = app.mark()
    movie, save = record_and_pause(app, x)
    # (The movie has its name once it is finished: the dialog has nothing to replace.)
    answer_save_dialog(x, save, movie)
    app.wait_after(mark, lines.saved_movie(movie), timeout=60)
    wait_capture_closed(app, x)
    return movie


def check_movie(path):
    assert recorder.decode_errors(path) == ""
    assert float(recorder.probe(path)["format"]["duration"]) > 0.5


def test_a_saved_movie_leaves_the_folder_and_one_saved_over_its_recording_stays(launch, x, source):
    app = launch(prefs=PREFS)
    movie = save_over_its_recording(app, x)
    folder = os.path.dirname(movie)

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


def close_unsaved(app, x):
    """Closes the capture of a paused recording without saving (Esc, and yes): the
    movie is finished and waits in the recordings' folder. Returns its path."""
    mark = app.mark()
    x.key("Escape")
    x.wait_window("^Quillnest$")
    x.key("Return")
    movie = app.wait_after(mark, recorder.FINISHED, timeout=60).group(1)
    wait_capture_closed(app, x)
    return movie


def quit_app(app):
    app.proc.terminate()
    assert app.proc.wait(timeout=30) == 0


def later_or_skip(seconds):
    wrapper = recorder.seen_later(seconds)
    if wrapper is None:
        pytest.skip("no time namespaces here (unshare --time)")
    return wrapper


def test_a_movie_saved_over_its_recording_and_the_users_own_outlive_a_cleaning_20_days_later(launch, x, source):
    later = later_or_skip(20 * recorder.DAY)
    app = launch(prefs=PREFS)
    saved = save_over_its_recording(app, x)
    folder = os.path.dirname(saved)
    # Recorded and never saved.
    unsaved, _ = record_and_pause(app, x)
    assert close_unsaved(app, x) == unsaved
    # The user's own movie, put there by hand, named as the program names its movies
    # and written a month ago by its clock.
    theirs = recorder.plant_movie(folder, "Holiday 2026-11-20 10.00.18.mov", 30)
    quit_app(app)

    # Twenty days later, as far as the program can tell.
    again = launch(prefs=PREFS, home=app.home, wrapper=later)
    again.wait_for_line(lines.recordings_folder_checked(folder), timeout=60)
    removed = [m.group(1) for m in (lines.unsaved_movie_removed().search(l) for l in again.lines) if m]
    assert removed == [unsaved]
    assert files_in(folder) == sorted(os.path.basename(p) for p in (saved, theirs))
    check_movie(saved)


def test_movies_never_saved_go_after_two_weeks_while_the_program_runs(launch, x, source):
    # Recorded and left unsaved; then files that are not the program's to take.
    app = launch(prefs=PREFS)
    movie, _ = record_and_pause(app, x)
    assert close_unsaved(app, x) == movie
    # No earlier than this the program marked the movie as its own.
    marked = time.clock_gettime(time.CLOCK_BOOTTIME)
    folder = os.path.dirname(movie)
    kept = [recorder.plant_movie(folder, "Old 2026-11-01 10.00.00.mov", 15)]
    if os.geteuid() == 0:
        kept.append(recorder.plant_movie(folder, "Theirs 2026-11-01 10.00.00.mov", 30, owner=NOBODY))
    # A recording under way in another session: old, locked by its writer.
    live = recorder.plant_movie(folder, "Live 2026-11-01 10.00.00.recording.mov", 30)
    kept.append(live)
    holder = open(live, "rb")
    fcntl.flock(holder, fcntl.LOCK_EX)
    quit_app(app)
    try:
        # Started when the movie is two weeks old but for `margin` seconds: the start's
        # own look keeps it, a look while running takes it.
        margin = 25
        wrapper = later_or_skip(14 * recorder.DAY - margin - (time.clock_gettime(time.CLOCK_BOOTTIME) - marked))
        again = launch(prefs=PREFS, home=app.home, wrapper=wrapper, env={"QUILLNEST_MOVIE_CLEANING_MS": "300"})
        checked = again.wait_for_line(lines.recordings_folder_checked(folder), timeout=60)
        assert os.path.exists(movie), "the start's look took the movie: it came more than %d s after launch" % margin
        mark = again.lines.index(checked.string) + 1
        again.wait_after(mark, lines.unsaved_movie_removed(movie), timeout=margin + 60)
        # The look after the one that removed it finds nothing more to take.
        done = again.wait_after(mark, lines.recordings_folder_cleaned(folder), timeout=30)
        again.wait_after(again.lines.index(done.string, mark) + 1, lines.recordings_folder_cleaned(folder), timeout=30)
        removed = [m.group(1) for m in (lines.unsaved_movie_removed().search(l) for l in again.lines) if m]
        assert removed == [movie]
        assert files_in(folder) == sorted(os.path.basename(p) for p in kept)
    finally:
        holder.close()

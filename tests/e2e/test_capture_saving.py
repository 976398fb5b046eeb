"""What a save does to the files around it: a link the user saves over, the mode of a
replaced file, a movie whose name was taken while it was recorded, and a save the
program does not live to finish."""
import os
import re
import stat
import time

import pytest

from harness import chrome, lines, recorder, screen
from harness.app import open_capture, wait_capture_closed, wait_focus_in
from harness.held import FsyncHold

PREFS = {"localWatermark": False, "needOnboarding": False}
CROP = (300, 200, 400, 300)


def mode_of(path):
    return stat.S_IMODE(os.stat(path).st_mode)


def save_over(x, display, dialog, path, shot):
    """Types `path` into the save dialog and answers Yes when it asks whether to
    replace the file that is there."""
    wait_focus_in(x, dialog, time.time() + 10)
    x.key("ctrl+a")
    x.type(path)
    x.key("Return")
    wait_focus_in(x, lambda: [w for w in x.windows(name="^Save$") if w not in dialog], time.time() + 10)
    if os.environ.get("QN_E2E_SHOTS"):
        display.screenshot(os.path.join(os.environ["QN_E2E_SHOTS"], shot))
    x.key("alt+y")


def linked_file(app, name, content, mode):
    """A file of the user's in a folder of its own, and a link to it in the home
    folder, as someone who keeps a "latest" link does."""
    folder = os.path.join(app.home, "kept")
    os.makedirs(folder, exist_ok=True)
    real = os.path.join(folder, name)
    with open(real, "wb") as f:
        f.write(content)
    os.chmod(real, mode)
    link = os.path.join(app.home, "latest-" + name)
    os.symlink(real, link)
    return real, link


def test_a_picture_saved_over_a_link_replaces_the_file_it_names_and_keeps_its_mode(launch, x, display):
    app = launch(prefs=PREFS)
    real, link = linked_file(app, "shot.png", b"old picture", 0o604)
    open_capture(app, x)
    x.drag((100, 100), (300, 250))
    x.key("ctrl+s")
    save_over(x, display, x.wait_window("^Save$"), link, "replace-picture.png")
    app.wait_for_line(lines.saved(lines.ending("latest-shot.png")))
    wait_capture_closed(app, x)
    assert os.readlink(link) == real
    with open(real, "rb") as f:
        data = f.read()
    assert screen.image_format(data) == "png"
    picture = screen.decode(data, display)
    assert (picture.width, picture.height) == (200, 150)
    assert mode_of(real) == 0o604
    # Nothing half-made is left beside either.
    assert sorted(os.listdir(os.path.dirname(real))) == ["shot.png"]
    assert [f for f in os.listdir(app.home) if ".part" in f] == []


def test_a_movie_saved_over_a_link_is_the_one_recorded_even_when_its_name_was_taken(launch, x, display):
    window = screen.TestWindow(display, x, "recsource", at=(250, 150), size=(600, 450))
    try:
        app = launch(prefs=PREFS)
        real, link = linked_file(app, "movie.mov", b"old movie", 0o640)
        open_capture(app, x)
        x.drag((CROP[0], CROP[1]), (CROP[0] + CROP[2], CROP[1] + CROP[3]))
        chrome.wait_placement(app)
        x.key("v")
        app.wait_for_line(lines.recording_controls_shown())
        recorder.wait_bar(app, lambda s: s["state"] == "idle")
        save = chrome.controls(app)["save"]
        recorder.click(app, x, "record")
        movie = app.wait_for_line(recorder.STARTED).group(1)
        # Someone takes the movie's name in the recordings folder meanwhile: the finish
        # gives the movie another, and the save must take that one, not theirs.
        with open(movie, "wb") as f:
            f.write(b"not ours")
        recorder.wait_bar(app, lambda s: s["state"] == "recording" and s["time"] >= "00:01", timeout=20)
        recorder.click(app, x, "record")
        recorder.wait_bar(app, lambda s: s["state"] == "paused")

        x.click(*chrome.centre(save))
        save_over(x, display, x.wait_window("^Save$"), link, "replace-movie.png")
        app.wait_for_line(lines.saved_movie(lines.ending("latest-movie.mov")), timeout=30)
        wait_capture_closed(app, x)
        finished = app.wait_for_line(recorder.FINISHED).group(1)
        assert finished != movie
        with open(movie, "rb") as f:
            assert f.read() == b"not ours"

        assert os.readlink(link) == real
        # What was saved is the finished movie (whose recording then goes), not theirs.
        app.wait_for_line(lines.recording_of_saved_movie_removed(finished), timeout=30)
        assert float(recorder.probe(real)["format"]["duration"]) > 0.5
        assert recorder.decode_errors(real) == ""
        assert mode_of(real) == 0o640
        assert sorted(os.listdir(os.path.dirname(real))) == ["movie.mov"]
    finally:
        window.close()


def type_into_save_dialog(x, path):
    dialog = x.wait_window("^Save$")
    wait_focus_in(x, dialog, time.time() + 10)
    x.key("ctrl+a")
    x.type(path)
    return dialog


def answer_replace(x, dialog):
    """Answers Yes when the dialog asks whether to replace the file that is there."""
    wait_focus_in(x, lambda: [w for w in x.windows(name="^Save$") if w not in dialog], time.time() + 10)
    x.key("alt+y")


def record_and_pause(app, x):
    """A recording of a second or more, paused with the action bar shown; returns the
    bar's save button."""
    open_capture(app, x)
    save = recorder.record_crop(app, x, (CROP[0], CROP[1]), (CROP[0] + CROP[2], CROP[1] + CROP[3]))
    recorder.wait_bar(app, lambda s: s["state"] == "recording" and s["time"] >= "00:01", timeout=20)
    recorder.click(app, x, "record")
    recorder.wait_bar(app, lambda s: s["state"] == "paused")
    return save


def kill_inside_the_save(app, x, folder, save_key):
    """Starts the save with `save_key()` and kills the program inside the fsync that
    makes the saved file whole, before the file has its place. Returns the file the
    fsync was for."""
    with FsyncHold(app.pid) as hold:
        save_key()
        held = hold.wait_in(folder)
        app.proc.kill()
        app.proc.wait(timeout=30)
    return held


def picture_save(app, x, target, replacing):
    open_capture(app, x)
    x.drag((100, 100), (300, 250))
    x.key("ctrl+s")
    dialog = type_into_save_dialog(x, target)

    def save():
        x.key("Return")
        if replacing:
            answer_replace(x, dialog)
    return save


def movie_save(app, x, target, replacing):
    save = record_and_pause(app, x)
    x.click(*chrome.centre(save))
    dialog = type_into_save_dialog(x, target)

    def go():
        x.key("Return")
        if replacing:
            answer_replace(x, dialog)
    return go


# A save the program does not live to finish (a crash, a kill, a logout that does not
# wait) leaves the folder the user chose as it was: no hidden part file that no one
# will ever remove, and a file that was there unharmed.
@pytest.mark.parametrize("start_save,name", [(picture_save, "shot.png"), (movie_save, "movie.mov")],
                         ids=["picture", "movie"])
@pytest.mark.parametrize("replacing", [False, True], ids=["new", "replacing"])
def test_a_save_killed_before_its_file_is_whole_leaves_the_folder_as_it_was(launch, x, display, start_save, name,
                                                                            replacing):
    window = screen.TestWindow(display, x, "recsource", at=(250, 150), size=(600, 450))
    try:
        app = launch(prefs=PREFS)
        folder = os.path.join(app.home, "kept")
        os.makedirs(folder)
        target = os.path.join(folder, name)
        if replacing:
            with open(target, "wb") as f:
                f.write(b"the user's old file")
            os.chmod(target, 0o640)
        before = sorted(os.listdir(folder))
        held = kill_inside_the_save(app, x, folder, start_save(app, x, target, replacing))
        assert sorted(os.listdir(folder)) == before
        # The file being made had no name in the folder (the kernel calls it by its
        # inode number).
        assert re.fullmatch(r"#\d+( \(deleted\))?", os.path.basename(held)), held
        if replacing:
            with open(target, "rb") as f:
                assert f.read() == b"the user's old file"
            assert mode_of(target) == 0o640
    finally:
        window.close()


def test_without_unnamed_files_a_movie_save_names_its_part_file_and_a_kill_leaves_just_that(launch, x, display,
                                                                                           fuse_folder):
    window = screen.TestWindow(display, x, "recsource", at=(250, 150), size=(600, 450))
    try:
        app = launch(prefs=PREFS)
        target = os.path.join(fuse_folder, "movie.mov")
        held = kill_inside_the_save(app, x, fuse_folder, movie_save(app, x, target, False))
        told = app.wait_for_line(lines.copying_movie(target))
        part = told.group(1)
        assert part == os.path.join(fuse_folder, ".movie.mov.part")
        assert held == part
        assert sorted(os.listdir(fuse_folder)) == [".movie.mov.part"]
    finally:
        window.close()


def test_without_unnamed_files_a_movie_save_still_makes_the_whole_movie(launch, x, display, fuse_folder):
    window = screen.TestWindow(display, x, "recsource", at=(250, 150), size=(600, 450))
    try:
        app = launch(prefs=PREFS)
        target = os.path.join(fuse_folder, "movie.mov")
        movie_save(app, x, target, False)()
        app.wait_for_line(lines.copying_movie(target, os.path.join(fuse_folder, ".movie.mov.part")))
        app.wait_for_line(lines.saved_movie(target), timeout=60)
        finished = app.wait_for_line(recorder.FINISHED).group(1)
        # The whole movie: its recording goes once it is saved.
        app.wait_for_line(lines.recording_of_saved_movie_removed(finished), timeout=30)
        assert float(recorder.probe(target)["format"]["duration"]) > 0.5
        assert recorder.decode_errors(target) == ""
        assert sorted(os.listdir(fuse_folder)) == ["movie.mov"]
    finally:
        window.close()

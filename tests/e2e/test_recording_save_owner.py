"""A save keeps its word, and is its program's while that program lives. A replace the
user agreed to is applied, at a later start, to that very file alone: a newer file or a
link put there since is left as it is, and the notice says where the movie is. A save
record's destination is saved to its very bytes. A second program of the same user
(another display, one HOME) starting while the first is saving leaves that live save
to it, says nothing of it, and settles it only once the first is gone."""
import os
import re
import tempfile
import time

import pytest

from harness import lines, recorder, screen
from harness.app import Quillnest
from harness.display import Display
from harness.held import FsyncHold
from harness.saves import (HELD, HELD_OVER, NOT_SAVED, NOT_SAVED_LIVE, REFUSED_LIVE, SAVE_FINISHED, FolderSyncHold,
                           NamingHold, answer_save_dialog, duration, hold_in, later_or_skip, record_and_pause)
from harness.x import X

PREFS = {"localWatermark": False, "needOnboarding": False}
SAVE_SENTENCE = re.compile(r"A save that was cut short")


@pytest.fixture
def second_display():
    """Another X display of the same user, for a second program over the same HOME."""
    d = Display()
    yield d
    d.close()


def notices(app):
    return [l for l in app.lines if lines.notice().search(l)]


def read(path):
    with open(path, "rb") as f:
        return f.read()


def home_with_old_movie():
    """A home whose folder "out" holds the user's own "my movie.mov"; returns the home,
    that folder and that file."""
    home = tempfile.mkdtemp(prefix="qn-home-")
    out = os.path.join(home, "out")
    os.makedirs(out)
    target = os.path.join(out, "my movie.mov")
    with open(target, "wb") as f:
        f.write(b"old")
    return home, out, target


@pytest.mark.parametrize("since", ["newer_file", "link_elsewhere"])
def test_a_replace_agreed_to_is_applied_to_that_file_alone(launch, x, display, source, since):
    home, out, target = home_with_old_movie()
    app = launch(prefs=PREFS, home=home)
    movie, save = record_and_pause(app, x)
    folder = os.path.dirname(movie)
    # Killed in its copy, before the copy took the old file's place.
    with FsyncHold(app.pid, hold=3) as hold:
        hold_in(app, hold, x, save, target, folder, "copy", replace=True)
        app.proc.kill()
        app.proc.wait(timeout=30)
    assert read(target) == b"old"

    # Before the next start, someone puts another file there.
    os.remove(target)
    elsewhere = os.path.join(home, "elsewhere.mov")
    if since == "newer_file":
        with open(target, "wb") as f:
            f.write(b"newer")
    else:
        with open(elsewhere, "wb") as f:
            f.write(b"elsewhere")
        os.symlink(elsewhere, target)

    again = launch(prefs=PREFS, home=home)
    told = again.wait_for_line(NOT_SAVED, timeout=90)
    print("told:", told.group(0))
    if os.environ.get("QN_E2E_SHOTS"):
        again.wait_for_line(lines.notice_placed(), timeout=30)
        display.screenshot(os.path.join(os.environ["QN_E2E_SHOTS"], f"save-not-over-{since}.png"))
    assert told.group(1) == target
    kept = told.group(3)
    assert os.path.dirname(kept) == folder and os.path.exists(kept)
    assert recorder.decode_errors(kept) == ""
    if since == "newer_file":
        assert not os.path.islink(target) and read(target) == b"newer"
    else:
        assert os.readlink(target) == elsewhere and read(elsewhere) == b"elsewhere"
    again.wait_for_line(lines.recordings_folder_checked(folder), timeout=60)
    assert not [l for l in again.lines if lines.saved_movie().search(l)], again.lines


def test_a_save_record_naming_bytes_that_are_no_text_saves_to_that_very_name(launch, x, source):
    home = tempfile.mkdtemp(prefix="qn-home-")
    out = os.path.join(home, "out")
    os.makedirs(out)
    app = launch(prefs=PREFS, home=home)
    movie, save = record_and_pause(app, x)
    # Ended from outside: the movie is finished, and stays unsaved in its folder.
    app.proc.terminate()
    assert app.proc.wait(timeout=60) == 0
    assert os.path.exists(movie)
    folder = os.path.dirname(movie)
    name = os.path.basename(movie)
    # A record as an older version wrote it, to a name that is not UTF-8.
    target = os.fsencode(out) + b"/caf\xe9.mov"
    record = os.path.join(folder, ".quillnest-save-00000000000000ab")
    with open(os.open(record, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600), "wb") as f:
        f.write(b"Quillnest save 1\nmovie " + os.fsencode(name) + b"\nrecording " +
                os.fsencode(name[:-len(".mov")] + ".recording.mov") + b"\nreplace 0\nto " + target)

    again = launch(prefs=PREFS, home=home)
    told = again.wait_for_line(SAVE_FINISHED, timeout=90)
    print("told:", told.group(0))
    again.wait_for_line(lines.recordings_folder_checked(folder), timeout=60)
    assert os.listdir(os.fsencode(out)) == [b"caf\xe9.mov"]
    assert recorder.decode_errors(os.fsdecode(target)) == ""
    assert not os.path.exists(record)


def first_saving(launch, x):
    """A program recording, paused, about to save to ~/out/my movie.mov: (the program,
    its HOME, the destination, the bar's save button, the recordings folder)."""
    home = tempfile.mkdtemp(prefix="qn-home-")
    out = os.path.join(home, "out")
    os.makedirs(out)
    first = launch(prefs=PREFS, home=home)
    movie, save = record_and_pause(first, x)
    return first, home, os.path.join(out, "my movie.mov"), save, os.path.dirname(movie)


def start_second(display, home):
    """The same user's program on another display, over the same HOME."""
    other = Quillnest(display, prefs=PREFS, home=home)
    other.wait_for_line(lines.started())
    return other


@pytest.mark.parametrize("moment", ["finish", "copy"])
def test_a_second_program_leaves_a_live_save_to_its_own(launch, x, source, second_display, moment):
    first, home, target, save, folder = first_saving(launch, x)
    out = os.path.dirname(target)
    mark = first.mark()
    second = None
    try:
        # Held in the finish syncing the movie (every sync of the first held a while:
        # the finish, its mark and the copy take long enough for a start to look), or
        # where the copy is in place at the destination and its folder is synced, for
        # as long as the test needs.
        with (FsyncHold(first.pid, hold=5) if moment == "finish" else FolderSyncHold(first.pid, out)) as hold:
            if moment == "finish":
                hold_in(first, hold, x, save, target, folder, moment)
            else:
                answer_save_dialog(x, save, target)
                first.wait_after(mark, lines.movie_save_written_down(target), timeout=60)
                hold.wait_calls(1)
            second = start_second(second_display, home)
            record = second.wait_for_line(HELD, timeout=60).group(1)
            assert os.path.dirname(record) == folder
            second.wait_for_line(lines.recordings_folder_checked(folder), timeout=60)
            assert not notices(second), second.lines
        # Let go, the first finishes its own save.
        first.wait_after(mark, lines.saved_movie(target), timeout=90)
        assert recorder.decode_errors(target) == ""
        second.wait_for_line(re.compile("^" + re.escape(f"Save held by its program is over: {record}") + "$"),
                             timeout=30)
        # The second never said anything of it: no failure shown for a success.
        assert not notices(second), second.lines
        assert not [l for l in second.lines if lines.saved_movie().search(l)], second.lines
    finally:
        if second:
            second.stop()


def test_a_save_whose_program_is_killed_is_settled_by_the_other_and_never_cleaned_untold(
        launch, x, source, second_display):
    first, home, target, save, folder = first_saving(launch, x)
    out = os.path.dirname(target)
    mark = first.mark()
    second = None
    try:
        with FolderSyncHold(first.pid, out) as hold:
            answer_save_dialog(x, save, target)
            first.wait_after(mark, lines.movie_save_written_down(target), timeout=60)
            hold.wait_calls(1)
            second = start_second(second_display, home)
            record = second.wait_for_line(HELD, timeout=60).group(1)
            second.wait_for_line(lines.recordings_folder_checked(folder), timeout=60)
            assert not notices(second), second.lines
            # Killed in its copy (it ends once strace lets it go).
            first.proc.kill()
        first.proc.wait(timeout=30)
        # Its program gone, the record is the second's to settle, and the user is told.
        told = second.wait_for_line(SAVE_FINISHED, timeout=60)
        print("told:", told.group(0))
        assert told.group(1) == target
        second.wait_for_line(HELD_OVER, timeout=30)
        assert recorder.decode_errors(target) == ""
        assert not os.path.exists(record)
        second.proc.terminate()
        assert second.proc.wait(timeout=30) == 0
    finally:
        if second:
            second.stop()

    # Fifteen days on, nothing is removed that the user was not told of.
    later = launch(prefs=PREFS, home=home, wrapper=later_or_skip(15 * recorder.DAY))
    later.wait_for_line(lines.recordings_folder_checked(folder), timeout=60)
    assert not [l for l in later.lines if lines.unsaved_movie_removed().search(l)], later.lines
    assert not [l for l in later.lines if SAVE_SENTENCE.search(l)], later.lines
    assert recorder.decode_errors(target) == ""


def saved_lines(app, target):
    return [l for l in app.lines if lines.saved_movie(target).search(l)]


def test_two_saves_to_one_new_name_keep_both_movies(launch, x, source):
    """The first copy is slow to take its place (held at its naming); meanwhile the user
    saves another movie to the same new name, which the dialog cannot ask about. One
    takes the name; the other is told it did not, and where it is kept."""
    home = tempfile.mkdtemp(prefix="qn-home-")
    out = os.path.join(home, "out")
    os.makedirs(out)
    target = os.path.join(out, "demo.mov")
    app = launch(prefs=PREFS, home=home)
    first, save = record_and_pause(app, x, seconds=4)
    mark = app.mark()
    with NamingHold(app.pid, target) as hold:
        answer_save_dialog(x, save, target)
        app.wait_after(mark, lines.movie_save_written_down(target), timeout=60)
        hold.wait_calls(1)
        second, save = record_and_pause(app, x, seconds=2)
        mark = app.mark()
        answer_save_dialog(x, save, target)
        app.wait_after(mark, lines.movie_save_written_down(target), timeout=60)
        hold.wait_calls(2)
    # Let go together: whichever is first takes the name.
    app.wait_for_line(lines.saved_movie(target), timeout=60)
    told = app.wait_for_line(NOT_SAVED_LIVE, timeout=60)
    print("told:", told.group(0))
    assert told.group(1) == target
    kept = told.group(2)
    app.wait_for_line(lines.recording_of_saved_movie_removed(), timeout=60)
    assert len(saved_lines(app, target)) == 1, app.lines
    assert os.path.exists(kept) and recorder.decode_errors(kept) == ""
    assert recorder.decode_errors(target) == ""
    short, long_ = sorted([duration(target), duration(kept)])
    assert 1.5 <= short < 3.5 <= long_, (short, long_)
    assert os.listdir(out) == ["demo.mov"]


def test_two_programs_replacing_one_file_at_once_keep_both_movies(launch, x, display, source, second_display):
    """Two sessions of one user (one HOME, two displays) save to one existing file at
    once, each agreeing to replace the old file: one replaces it, the other keeps its
    movie and says where."""
    home, out, target = home_with_old_movie()
    first = launch(prefs=PREFS, home=home)
    second = None
    try:
        second = Quillnest(second_display, prefs=PREFS, home=home)
        second.wait_for_line(lines.started())
        x2 = X(second_display)
        window = screen.TestWindow(second_display, x2, "recsource2", at=(250, 150), size=(600, 450))
        try:
            _, save1 = record_and_pause(first, x, seconds=3)
            _, save2 = record_and_pause(second, x2, seconds=2)
            with NamingHold(first.pid, target) as hold1, NamingHold(second.pid, target) as hold2:
                for app, xx, save, hold in ((first, x, save1, hold1), (second, x2, save2, hold2)):
                    mark = app.mark()
                    answer_save_dialog(xx, save, target, replace=True)
                    app.wait_after(mark, lines.movie_save_written_down(target), timeout=60)
                    hold.wait_calls(1)
        finally:
            window.close()
        outcomes = {}
        either = f"{lines.saved_movie(target).pattern}|{NOT_SAVED_LIVE.pattern}"
        for name, app in (("first", first), ("second", second)):
            app.wait_for_line(either, timeout=60)
            outcomes[name] = ("saved" if saved_lines(app, target) else
                              app.wait_for_line(NOT_SAVED_LIVE, timeout=5).group(2))
        print("outcomes:", outcomes)
        assert sorted(v == "saved" for v in outcomes.values()) == [False, True], outcomes
        [kept] = [v for v in outcomes.values() if v != "saved"]
        assert os.path.exists(kept) and recorder.decode_errors(kept) == ""
        assert recorder.decode_errors(target) == ""
        assert sorted(os.listdir(out)) == ["my movie.mov"]
    finally:
        if second:
            second.stop()


@pytest.mark.parametrize("where", ["its_own_folder", "the_data_folder"])
def test_a_link_to_a_file_the_program_keeps_for_itself_is_no_destination(launch, x, source, where):
    """The dialog adds ".mov" to any other name, so the program's own files are reached
    through a link: one to the list of movies, in the movie's own folder (which the
    finish writes once the movie is made) or in the other folder the program keeps
    movies in, among the user's data. The save is refused, and the movie kept."""
    home = tempfile.mkdtemp(prefix="qn-home-")
    out = os.path.join(home, "out")
    os.makedirs(out)
    data = os.path.join(home, ".local", "share", "Quillnest", "Recordings")
    if where == "the_data_folder":
        os.makedirs(data, mode=0o700)
        with open(os.path.join(data, ".quillnest-movies"), "wb") as f:
            f.write(b"")
    app = launch(prefs=PREFS, home=home)
    movie, save = record_and_pause(app, x)
    folder = os.path.dirname(movie)
    own = os.path.join(folder if where == "its_own_folder" else data, ".quillnest-movies")
    before = read(own) if os.path.exists(own) else None
    target = os.path.join(out, "list.mov")
    os.symlink(own, target)
    mark = app.mark()
    # Nothing there yet in its own folder (the list is written when the movie is
    # finished): no question. The other folder's list is there: asked, and agreed to.
    answer_save_dialog(x, save, target, replace=where == "the_data_folder")
    told = app.wait_after(mark, REFUSED_LIVE, timeout=60)
    print("told:", told.group(0))
    assert told.group(1) == target
    kept = told.group(2)
    assert os.path.dirname(kept) == folder and recorder.decode_errors(kept) == ""
    # Still the program's own list, not a movie, and the link as the user made it.
    assert os.readlink(target) == own
    assert b"ftyp" not in read(own)[:16]
    if before is not None:
        assert read(own) == before
    assert not saved_lines(app, target), app.lines


@pytest.mark.parametrize("written", ["in_place", "renamed_over"])
def test_a_file_written_just_after_the_answer_is_never_replaced(launch, x, display, source, written):
    """The dialog asked about the file that was there and the user agreed to replace
    that one; another program writes the name 10 ms after the Yes, before the copy
    could take its place. Its file stays, and the notice names where the movie is
    kept."""
    home, out, target = home_with_old_movie()
    app = launch(prefs=PREFS, home=home)
    movie, save = record_and_pause(app, x)
    folder = os.path.dirname(movie)
    mark = app.mark()
    answer_save_dialog(x, save, target, replace=True)
    # The other program's write, 10 ms after the answer left this one.
    time.sleep(0.01)
    if written == "in_place":
        with open(target, "wb") as f:
            f.write(b"theirs, written just after")
    else:
        with open(target + ".new", "wb") as f:
            f.write(b"theirs, written just after")
        os.rename(target + ".new", target)
    told = app.wait_after(mark, NOT_SAVED_LIVE, timeout=60)
    print("told:", told.group(0))
    if os.environ.get("QN_E2E_SHOTS"):
        app.wait_for_line(lines.notice_placed(), timeout=30)
        display.screenshot(os.path.join(os.environ["QN_E2E_SHOTS"], f"not-saved-over-{written}.png"))
    assert told.group(1) == target
    assert "(for 14 days)" in told.group(0)
    kept = told.group(2)
    assert os.path.dirname(kept) == folder and recorder.decode_errors(kept) == ""
    assert read(target) == b"theirs, written just after"
    assert sorted(os.listdir(out)) == ["my movie.mov"]
    assert not saved_lines(app, target), app.lines

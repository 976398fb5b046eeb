"""A save's placing killed while it holds the user's file under a name of its own (the
swap done and not yet looked at; where names cannot be swapped, the file moved aside),
with the file the user agreed to replace and with one another program wrote there
after the answer, in an ordinary folder and in the recordings folder itself: the next
start puts that file back, or lets it go when it was the agreed one and the movie
took its place, finishes or tells the save, and leaves nothing hidden beside it;
fifteen days on the cleaning takes nothing of it. A file written at the destination
while the placing holds the one that stood there stays, and that one is kept where
the user sees it, and named. A movie finished as the program ended, which it never
showed, is told at the next start with how long it is kept, and at every start after until
the user closes that notice."""
import os
import signal
import tempfile

import pytest

from harness import lines, recorder
from harness.saves import (NOT_SAVED, SAVE_FINISHED, AfterCallHold, answer_save_dialog, duration, later_or_skip,
                           record_and_pause)
from harness.synchold import SyncHold
from test_shell_notices import notice_pieces

PREFS = {"localWatermark": False, "needOnboarding": False}
OLD = b"the user's old file"
AFTER = b"written after the answer"
# A live save refused as the destination was written again while the placing held
# what stood there: where that file is kept, and where the movie is.
KEPT_LIVE = lines.notice(lines.rx(
    r"Could not save the movie to (.*?): another file is there now; the file that stood there is kept at (.*?)\. "
    r"The movie is still kept at (.*?\.mov) \(for 14 days\).*"))
NEVER_SHOWN = lines.notice(lines.rx(
    r"A movie finished as Quillnest ended was never shown: it is at (.*?\.mov) \(for 14 days\)(?:  \|  Close)?"))
# A finish killed after the list of the program's movies was written and before its
# recording went: the recording names the movie, as after any finish cut short.
CUT_SHORT = lines.notice(lines.rx(
    r"A recording that was cut short is recovered: (.*?\.mov) \(for 14 days\)(?:  \|  Close)?"))


@pytest.fixture
def disk():
    """The disk's syncs, which a test holds while another program writes at the
    destination between the answer and the placing."""
    with SyncHold() as hold:
        yield hold


def answer_then_written_there(app, x, disk, save, target, data):
    """The user agrees to replace `target`; another program then writes `data` there
    before the placing looks. The copy starts only once the save is written down, which
    syncs: every sync is held from before the answer until that file is written, so the
    other program's file comes after the answer and before the swap, however fast the
    copy is."""
    mark = app.mark()
    disk.hold()
    answer_save_dialog(x, save, target, replace=True)
    app.wait_after(mark, lines.finishing_movie(target), timeout=60)
    put(target, data)
    disk.release()
    app.wait_after(mark, lines.movie_save_written_down(target), timeout=60)


def put(path, data):
    """Written as another program saves: a new file renamed over whatever is there."""
    temporary = os.path.join(os.path.dirname(path), ".qn-test-writing")
    with open(temporary, "wb") as f:
        f.write(data)
    os.replace(temporary, path)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def hidden(folder):
    """The hidden names in `folder` but for the program's own records there."""
    return sorted(n for n in os.listdir(folder) if n.startswith(".") and not n.startswith(".quillnest-"))


@pytest.mark.parametrize("fs,there,where", [
    ("ext4", "agreed", "out"),
    ("ext4", "after", "out"),
    ("ext4", "agreed", "recordings"),
    ("ext4", "after", "recordings"),
    ("fuse", "agreed", "out"),
    ("fuse", "after", "out"),
])
def test_a_placing_killed_holding_the_users_file_puts_it_back_or_names_it(launch, x, source, request, disk, fs,
                                                                         there, where):
    home = tempfile.mkdtemp(prefix="qn-home-")
    app = launch(prefs=PREFS, home=home, env=disk.env())
    movie, save = record_and_pause(app, x)
    folder = os.path.dirname(movie)
    if where == "recordings":
        out = folder
    elif fs == "fuse":
        out = request.getfixturevalue("fuse_folder")
    else:
        out = os.path.join(home, "out")
        os.makedirs(out)
    target = os.path.join(out, "Clip 2026-12-01 10.00.00.mov" if where == "recordings" else "my movie.mov")
    put(target, OLD)
    # After the swap (ext4), or with the file that stood there moved aside (FUSE).
    with AfterCallHold(app.pid, target, "renameat2" if fs == "ext4" else "unlinkat") as hold:
        if there == "after":
            answer_then_written_there(app, x, disk, save, target, AFTER)
        else:
            mark = app.mark()
            answer_save_dialog(x, save, target, replace=True)
            app.wait_after(mark, lines.movie_save_written_down(target), timeout=60)
        print("held:", hold.wait_held())
        # Dies as strace lets it go, before it runs another instruction of its own.
        app.proc.kill()
    app.proc.wait(timeout=30)
    users = OLD if there == "agreed" else AFTER
    left = hidden(out)
    print("left:", left)
    # The kill caught the user's file under a name of the program's.
    assert any(read(os.path.join(out, n)) == users for n in left), left

    again = launch(prefs=PREFS, home=home)
    if there == "agreed":
        told = again.wait_for_line(SAVE_FINISHED, timeout=90)
        assert told.group(1) == target
        assert recorder.decode_errors(target) == ""
        assert duration(target) >= 2.9, duration(target)
    else:
        told = again.wait_for_line(NOT_SAVED, timeout=90)
        assert told.group(1) == target
        assert told.group(2) == "another file is there now", told.group(0)
        assert read(target) == AFTER
        kept = told.group(3)
        assert os.path.dirname(kept) == folder and recorder.decode_errors(kept) == ""
    print("told:", told.group(0))
    again.wait_for_line(lines.recordings_folder_checked(folder), timeout=60)
    assert hidden(out) == []
    assert not [n for n in os.listdir(folder) if n.startswith(".quillnest-save")]
    again.proc.terminate()
    assert again.proc.wait(timeout=30) == 0
    if where != "recordings":
        return

    # Fifteen days on, the cleaning takes nothing of it, and nothing is told again.
    later = launch(prefs=PREFS, home=home, wrapper=later_or_skip(15 * recorder.DAY))
    later.wait_for_line(lines.recordings_folder_checked(folder), timeout=60)
    assert not [l for l in later.lines if lines.unsaved_movie_removed().search(l)], later.lines
    assert not [l for l in later.lines if lines.notice().search(l)], later.lines
    assert os.path.exists(target) and hidden(out) == []
    if there == "after":
        assert read(target) == AFTER and recorder.decode_errors(kept) == ""
    else:
        assert recorder.decode_errors(target) == ""


# The start's notice of a save cut short, with where it keeps the file that stood there.
KEPT_AT_START = lines.notice(lines.rx(
    r".*A save that was cut short did not happen: the movie is not at (.*?) \((.*?)\); it is kept at (.*?\.mov)\. "
    r"The file that stood at (.*?) is kept at (.*?)\.(?:  \|  .*)?"))


def test_a_file_written_after_the_kill_stays_and_the_one_held_is_named_at_the_next_start(launch, x, display, source,
                                                                                         disk):
    home = tempfile.mkdtemp(prefix="qn-home-")
    out = os.path.join(home, "out")
    os.makedirs(out)
    target = os.path.join(out, "my movie.mov")
    put(target, OLD)
    app = launch(prefs=PREFS, home=home, env=disk.env())
    movie, save = record_and_pause(app, x)
    with AfterCallHold(app.pid, target, "renameat2") as hold:
        answer_then_written_there(app, x, disk, save, target, AFTER)
        hold.wait_held()
        app.proc.kill()
    app.proc.wait(timeout=30)
    # Before the next start, another program saves there once more.
    put(target, b"newest")

    again = launch(prefs=PREFS, home=home)
    told = again.wait_for_line(KEPT_AT_START, timeout=90)
    print("told:", told.group(0))
    again.wait_for_line(lines.notice_placed(), timeout=30)
    if os.environ.get("QN_E2E_SHOTS"):
        display.screenshot(os.path.join(os.environ["QN_E2E_SHOTS"], "placing-kept-at-start.png"))
    assert told.group(1) == target and told.group(4) == target
    assert read(target) == b"newest"
    kept = told.group(5)
    assert os.path.dirname(kept) == out and read(kept) == AFTER
    assert recorder.decode_errors(told.group(3)) == ""
    again.wait_for_line(lines.recordings_folder_checked(os.path.dirname(movie)), timeout=60)
    assert sorted(os.listdir(out)) == sorted(["my movie.mov", os.path.basename(kept)])


def test_a_file_written_while_the_placing_holds_the_one_there_stays_and_that_one_is_named(launch, x, source, disk):
    home = tempfile.mkdtemp(prefix="qn-home-")
    out = os.path.join(home, "out")
    os.makedirs(out)
    target = os.path.join(out, "my movie.mov")
    put(target, OLD)
    app = launch(prefs=PREFS, home=home, env=disk.env())
    movie, save = record_and_pause(app, x)
    with AfterCallHold(app.pid, target, "renameat2") as hold:
        # Another program saves there after the answer, then once more while the
        # placing holds that file under its own name.
        answer_then_written_there(app, x, disk, save, target, AFTER)
        hold.wait_held()
        put(target, b"newest")
    told = app.wait_for_line(KEPT_LIVE, timeout=60)
    print("told:", told.group(0))
    assert told.group(1) == target
    assert read(target) == b"newest"
    assert read(told.group(2)) == AFTER
    assert os.path.dirname(told.group(2)) == out
    assert recorder.decode_errors(told.group(3)) == ""
    assert sorted(os.listdir(out)) == sorted(["my movie.mov", os.path.basename(told.group(2))])


@pytest.mark.parametrize("end", ["terminated", "killed in the finish", "killed as the recording goes"])
def test_a_movie_finished_as_the_program_ended_is_told_at_the_next_start(launch, x, display, source, end):
    home = tempfile.mkdtemp(prefix="qn-home-")
    app = launch(prefs=PREFS, home=home)
    path, _ = recorder.start_recording(app, x, (300, 200, 400, 300), microphone=False)
    folder = os.path.dirname(path)
    recorder.wait_bar(app, lambda s: s["state"] == "recording" and s["time"] >= "00:03", timeout=30)
    if end == "terminated":
        app.proc.send_signal(signal.SIGTERM)
        assert app.proc.wait(timeout=30) == 0
    else:
        # Through the folder's descriptor: the movie takes its name, then the list of
        # the program's movies is written with it; killed just after that. Or once the
        # recording, whose end named the movie until then, is gone: the second removal
        # there (the first is of a copy an earlier finish left, which is not there).
        call, when = ("linkat", 2) if end == "killed in the finish" else ("unlinkat", 2)
        with AfterCallHold(app.pid, folder, call, when=when) as hold:
            app.proc.send_signal(signal.SIGTERM)
            held = hold.wait_held()
            print("held:", held)
            assert (recorder.RECORD if call == "linkat" else ".recording.mov") in held, hold.calls()
            app.proc.kill()
        app.proc.wait(timeout=30)
    # Killed in the finish before the recording went, it is there beside the movie,
    # its end naming it; after, the list names the movie.
    left = recorder.user_files(folder)
    [made] = [n for n in left if not n.endswith(".recording.mov")]
    recording_left = len(left) == 2
    assert recording_left == (end == "killed in the finish"), left

    again = launch(prefs=PREFS, home=home)
    told = again.wait_for_line(CUT_SHORT if recording_left else NEVER_SHOWN, timeout=90)
    print("told:", told.group(0))
    again.wait_for_line(lines.notice_placed(), timeout=30)
    if os.environ.get("QN_E2E_SHOTS"):
        display.screenshot(os.path.join(os.environ["QN_E2E_SHOTS"], "never-shown-%s.png" % end.replace(" ", "-")))
    assert told.group(1) == os.path.join(folder, made)
    assert recorder.decode_errors(told.group(1)) == ""
    assert duration(told.group(1)) >= 2.5
    again.wait_for_line(lines.recordings_folder_checked(folder), timeout=60)
    # One notice, and nothing of the recording is left once it was told.
    assert len([l for l in again.lines if lines.notice().search(l)]) == 1, again.lines
    assert recorder.user_files(folder) == [made]
    again.proc.terminate()
    assert again.proc.wait(timeout=30) == 0
    third = launch(prefs=PREFS, home=home)
    third.wait_for_line(lines.recordings_folder_checked(folder), timeout=60)
    # The run ended with the notice on the screen, unclosed: the movie was never seen (made of
    # the recording left, or finished as the run ended), and the next start names it again,
    # until the user closes that notice.
    assert third.wait_for_line(NEVER_SHOWN, timeout=30).group(1) == told.group(1)
    [close] = [p for p in notice_pieces(third, 0) if p[0] == "button"]
    assert close[2] == "Close"
    closing = third.mark()
    cx, cy, cw, ch = close[1]
    x.click(cx + cw // 2, cy + ch // 2)
    third.wait_after(closing, lines.untold_movie_seen(told.group(1)))
    third.wait_after(closing, lines.notice_hidden())
    third.stop()
    fourth = launch(prefs=PREFS, home=home)
    fourth.wait_for_line(lines.recordings_folder_checked(folder), timeout=60)
    assert not [l for l in fourth.lines if lines.notice().search(l)], fourth.lines
    assert os.path.exists(told.group(1))


def test_a_part_of_the_movie_list_a_kill_left_without_unnamed_files_goes_at_the_next_start(launch, x, source,
                                                                                            fuse_folder):
    home = tempfile.mkdtemp(prefix="qn-home-")
    env = {"XDG_CACHE_HOME": fuse_folder}
    app = launch(prefs=PREFS, home=home, env=env)
    path, _ = recorder.start_recording(app, x, (300, 200, 400, 300), microphone=False)
    folder = os.path.dirname(path)
    assert folder.startswith(fuse_folder + "/"), folder
    # A file of someone else's under a name like the part's stays whatever happens.
    others = os.path.join(folder, "." + recorder.RECORD + ".part-zz")
    with open(others, "wb") as f:
        f.write(b"someone else's notes")
    recorder.wait_bar(app, lambda s: s["state"] == "recording" and s["time"] >= "00:02", timeout=30)
    # The list of the program's movies is written through its part as the finish
    # marks the movie; killed once all of it is in, before it takes the list's name.
    part = os.path.join(folder, "." + recorder.RECORD + ".part")
    with AfterCallHold(app.pid, part, "fsync") as hold:
        app.proc.send_signal(signal.SIGTERM)
        print("held:", hold.wait_held())
        app.proc.kill()
    app.proc.wait(timeout=30)
    assert os.path.exists(part), os.listdir(folder)

    again = launch(prefs=PREFS, home=home, env=env)
    told = again.wait_for_line(CUT_SHORT, timeout=90)
    print("told:", told.group(0))
    assert recorder.decode_errors(told.group(1)) == ""
    again.wait_for_line(lines.recordings_folder_checked(folder), timeout=60)
    assert not os.path.exists(part)
    assert [n for n in os.listdir(folder) if ".part" in n] == [os.path.basename(others)]
    with open(others, "rb") as f:
        assert f.read() == b"someone else's notes"
    again.proc.terminate()
    assert again.proc.wait(timeout=30) == 0

"""A movie's save from the recording bar, caught in the middle: the recording paused,
the dialog answered (replacing a file there when asked), and the save held or killed
in its finish or its copy (harness.held.FsyncHold), as the tests of a save cut short
and of a save another program holds need it."""
import os
import re
import time

import pytest

from . import chrome, lines, recorder
from .app import open_capture, wait_focus_in
from .held import FsyncHold, Traced

CROP = (300, 200, 400, 300)
SAVE_FINISHED = lines.notice(lines.rx(
    r".*A save that was cut short is finished: the movie is saved to (.*?\.mov)(?:  \|  .*)?"))
NOT_SAVED = lines.notice(lines.rx(
    r".*A save that was cut short did not happen: the movie is not at (.*?) \((.*?)\); it is kept at "
    r"(.*?\.mov)(?:  \|  .*)?"))
# The start's look left a record another program holds alone, and that look is over.
HELD = re.compile(r"^Save held by its program: (.*)$")
HELD_OVER = re.compile(r"^Save held by its program is over: (.*)$")


def record_and_pause(app, x, seconds=3):
    """A recording of `seconds`, paused; returns its path and the bar's save button."""
    mark = app.mark()
    open_capture(app, x)
    save = recorder.record_crop(app, x, CROP[:2], (CROP[0] + CROP[2], CROP[1] + CROP[3]))
    movie = app.wait_after(mark, recorder.STARTED).group(1)
    recorder.wait_bar(app, lambda s: s["state"] == "recording" and s["time"] >= "00:%02d" % seconds, timeout=30)
    recorder.click(app, x, "record")
    recorder.wait_bar(app, lambda s: s["state"] == "paused")
    return movie, save


def answer_save_dialog(x, save, target, replace=False):
    """Clicks the save button and chooses `target`; `replace`: a file is there, and the
    user agrees to replace it when the dialog asks."""
    x.click(*chrome.centre(save))
    dialog = x.wait_window("^Save$")
    wait_focus_in(x, dialog, time.time() + 10)
    x.key("ctrl+a")
    x.type(target)
    x.key("Return")
    if replace:
        # The question is a window of its own, titled as the dialog: the answer goes to
        # it once it has the focus.
        wait_focus_in(x, lambda: [w for w in x.windows(name="^Save$") if w not in dialog], time.time() + 10)
        x.key("alt+y")


def fsyncs_in(hold, folder):
    rx = re.compile(r"fsync\(\d+<" + re.escape(folder.rstrip("/")) + r"/")
    return [l for l in hold.calls() if rx.search(l)]


def wait_fsyncs(hold, folder, count, timeout=90):
    """Waits until the program is inside its `count`-th fsync of a file in `folder`."""
    deadline = time.time() + timeout
    while time.time() < deadline:
        if len(fsyncs_in(hold, folder)) >= count:
            return
        time.sleep(0.01)
    raise AssertionError(f"fewer than {count} fsyncs in {folder}:\n" + "\n".join(hold.calls()))


def hold_in(app, hold, x, save, target, folder, moment, replace=False):
    """Answers the dialog and waits until the save is held at `moment`: "copy" (the
    copy's own fsync at the destination) or "finish" (the finish syncing the movie in
    `folder`, after the save was written down)."""
    mark = app.mark()
    answer_save_dialog(x, save, target, replace=replace)
    app.wait_after(mark, lines.movie_save_written_down(target), timeout=60)
    if moment == "copy":
        wait_fsyncs(hold, os.path.dirname(target), 1)
        # The user saw it done: the capture had closed before the copy began.
        assert not x.windows(name="Quillnest capture")
    else:
        # The record's own syncs are over once it is said written down.
        wait_fsyncs(hold, folder, len(fsyncs_in(hold, folder)) + 1)


def duration(path):
    return float(recorder.probe(path)["format"]["duration"])


def later_or_skip(seconds):
    wrapper = recorder.seen_later(seconds)
    if wrapper is None:
        pytest.skip("no time namespaces here (unshare --time)")
    return wrapper


class FolderSyncHold(FsyncHold):
    """Holds the program in the sync of one folder (`path` itself, not the files in it)
    for as long as a test needs, its other syncs untouched, and lets it go at once
    when closed. A save syncs the destination's folder once its copy is in place."""

    def __init__(self, pid, path, hold=120):
        self.path = path.rstrip("/")
        super().__init__(pid, hold=hold, path=self.path)

    def wait_calls(self, count, timeout=90):
        """Waits until the program is inside its `count`-th sync of the folder."""
        deadline = time.time() + timeout
        while len([l for l in self.calls() if "fsync(" in l]) < count:
            assert time.time() < deadline, f"fewer than {count} syncs of {self.path}:\n" + "\n".join(self.calls())
            time.sleep(0.01)


class NamingHold(FsyncHold):
    """Holds the program where a save's file takes its place at `path` (its new name
    linked in, names swapped or renamed there) for as long as a test needs, its other
    calls untouched, and lets it go at once when closed: a long copy to a slow disk,
    caught at its last step."""

    CALLS = "linkat,renameat,renameat2"

    def __init__(self, pid, path, hold=120):
        self.path = path
        super().__init__(pid, hold=hold, path=path, syscalls=self.CALLS)

    def wait_calls(self, count, timeout=90):
        """Waits until the program is inside its `count`-th placing at the path."""
        rx = re.compile(r"\b(?:linkat|renameat2?)\(")
        deadline = time.time() + timeout
        while len([l for l in self.calls() if rx.search(l)]) < count:
            assert time.time() < deadline, f"fewer than {count} placings at {self.path}:\n" + "\n".join(self.calls())
            time.sleep(0.01)


# A live save that did not happen as something else took the destination first: the
# destination, and where the movie is kept.
NOT_SAVED_LIVE = lines.notice(lines.rx(
    r"Could not save the movie to (.*?): another file is there now\. The movie is still kept at (.*?\.mov)\b.*"))
# The same, refused as the destination is a file the program keeps for itself.
REFUSED_LIVE = lines.notice(lines.rx(
    r"Could not save the movie to (.*?): it is a file Quillnest keeps for itself in its recordings folder\. "
    r"The movie is still kept at (.*?\.mov)\b.*"))


class AfterCallHold(Traced):
    """Holds the program just after its first `call` on `path` (strace, attached from
    now on) has done its work, for as long as a test needs: a placing caught after its
    swap ("renameat2") or with the file that stood there moved aside ("unlinkat" of the
    path, where names cannot be swapped), to be killed there. `path`: the file, or a
    folder whose descriptor the call is made through; `when`: which such call."""

    def __init__(self, pid, path, call, when=1, hold=120):
        self.call = call
        self.when = when
        super().__init__(pid, ["-P", path, "-e", f"trace={call}",
                               "-e", f"inject={call}:delay_exit={int(hold * 1_000_000)}:when={when}"],
                         prefix="qn-after-")

    def wait_held(self, timeout=90):
        """Waits until the `when`-th call is done and held; returns its line."""
        rx = re.compile(rf"\b{self.call}\(.*\) += 0 \(DELAYED\)")
        deadline = time.time() + timeout
        while time.time() < deadline:
            done = [l for l in self.whole_calls() if rx.search(l)]
            if done:
                return done[0]
            time.sleep(0.01)
        raise AssertionError(f"no {self.call} held:\n" + "\n".join(self.calls()))

    def whole_calls(self):
        """The calls logged, each on one line: strace splits a call that another thread's
        call interrupts into "<unfinished ...>" and "<... call resumed>", which a busy
        program's save does, and only the halves together say the call and its end."""
        started, whole = {}, []
        for line in self.calls():
            m = re.match(r"(\d+) +(.*) <unfinished \.\.\.>$", line)
            if m:
                started[m.group(1)] = m.group(2)
                continue
            m = re.match(r"(\d+) +<\.\.\. \w+ resumed>(.*)$", line)
            if m and m.group(1) in started:
                line = f"{m.group(1)} {started.pop(m.group(1))}{m.group(2)}"
            whole.append(line)
        return whole

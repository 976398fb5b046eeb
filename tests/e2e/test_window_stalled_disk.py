"""A disk that hangs (a USB stick, a network home, heavy write-back) while the user goes
on capturing: every sync of the program is held, on a machine of one core and of two.
The writes that wait on it (each copy's last screenshot, a save) must not hold the
window: the hot key paints at once and a copy lands on the clipboard however many of
them are stuck, and once the disk answers, what waited lands whole."""
import glob
import os
import time

import pytest

from harness import lines, procs, screen
from harness.app import HOT_KEY, drag_crop, wait_capture_closed, wait_focus_in
from harness.held import Attached

PREFS = {"localWatermark": False, "needOnboarding": False}
OVERLAY = "Quillnest capture"
# Longer than the whole of the test's captures (some 10-20 s): nothing they sync gets
# through before the test lets the disk answer.
HOLD_S = 60
PAINTED_S = 1.0
COPIED_S = 3.0
COPIES = 4


def hot_key_painted(app, x):
    """Presses the hot key and waits for the overlay to be painted, with the keys; the
    seconds from the key to the paint."""
    mark = app.mark()
    pressed = time.time()
    x.key(HOT_KEY)
    try:
        app.wait_after(mark, lines.overlay_painted(), timeout=30)
    except AssertionError:
        raise AssertionError(f"the overlay was not painted {time.time() - pressed:.0f} s after the hot key") from None
    painted = app.time_of(mark, lines.overlay_painted()) - pressed
    wait_focus_in(x, lambda: x.windows(name=OVERLAY), time.time() + 10)
    return painted


def copy(app, x):
    """Copies the capture; the seconds from Ctrl+C to the PNG on the clipboard, and its
    bytes."""
    x.set_clipboard_text("waiting for the capture")
    asked = time.time()
    x.key("ctrl+c")
    data = x.wait_clipboard(lambda v: v.startswith(b"\x89PNG"), target="image/png", timeout=30)
    took = time.time() - asked
    wait_capture_closed(app, x)
    return took, data


@pytest.mark.parametrize("cores", [1, 2], ids=["one_core", "two_cores"])
def test_the_window_answers_while_the_disk_hangs_and_nothing_waiting_is_lost(launch, x, display, cores, tmp_path):
    cores = procs.first_cores(cores)
    app = launch(prefs=PREFS, wrapper=["taskset", "-c", cores])
    # The first capture after a start makes its windows: before the disk hangs, and
    # measured apart.
    hot_key_painted(app, x)
    x.key("Escape")
    wait_capture_closed(app, x)
    # The same with the disk answering: a machine loaded by other work (the core the
    # program is pinned to is shared) is given as much again as it needs then.
    before_painted, before_copied = [], []
    for i in range(2):
        before_painted.append(hot_key_painted(app, x))
        drag_crop(app, x, (100, 100 + 10 * i), (300, 250))
        before_copied.append(copy(app, x)[0])
    painted_limit = max(PAINTED_S, 3 * max(before_painted))
    copied_limit = max(COPIED_S, 3 * max(before_copied))

    painted, copied = [], []
    target = str(tmp_path / "held.png")
    syncs = ["-e", "trace=fsync,fdatasync", "-e", f"inject=fsync,fdatasync:delay_enter={HOLD_S * 1_000_000}"]
    disk = Attached(app.pid, syncs)
    try:
        started = time.time()
        last = None
        for i in range(COPIES):
            painted.append(hot_key_painted(app, x))
            drag_crop(app, x, (100 + 10 * i, 100), (300, 250))
            took, last = copy(app, x)
            copied.append(took)
        # A save now waits on the disk too, with the copies' writes. (Last: the file
        # dialog, as it goes, writes Qt's own settings file with a sync on the window's
        # thread; that file lives in the session's runtime folder, in memory on a
        # desktop, which this hold cannot tell from the disk.)
        painted.append(hot_key_painted(app, x))
        drag_crop(app, x, (120, 110), (320, 260))
        x.key("ctrl+s")
        wait_focus_in(x, x.wait_window("^Save$"), time.time() + 10)
        x.key("ctrl+a")
        x.type(target)
        x.key("Return")
        wait_capture_closed(app, x)
        # Nothing that syncs got through while the captures went on.
        assert time.time() - started < HOLD_S, "the captures took longer than the disk was held"
        assert not any(lines.saved().match(l) for l in app.lines), "the save was not held"
        assert not os.path.exists(target)
    finally:
        ms = lambda figures: ", ".join(f"{s * 1000:.0f}" for s in figures)
        print(f"on cores {cores}: before the disk hung: hot key -> painted {ms(before_painted)} ms, "
              f"Ctrl+C -> on the clipboard {ms(before_copied)} ms; while it hung: painted {ms(painted)} ms, "
              f"on the clipboard {ms(copied)} ms")
        # The disk answers.
        disk.close()
    assert all(s < painted_limit for s in painted), (painted, painted_limit)
    assert all(s < copied_limit for s in copied), (copied, copied_limit)

    # What waited lands whole: the save, and the newest copy as the last screenshot.
    app.wait_for_line(lines.saved(lines.ending("held.png")), timeout=60)
    with open(target, "rb") as f:
        saved = screen.decode(f.read(), display)
    assert (saved.width, saved.height) == (200, 150), (saved.width, saved.height)
    kept = glob.glob(os.path.join(app.home, ".cache", "**", "last-screenshot.png"), recursive=True)
    assert len(kept) == 1, kept
    deadline = time.time() + 30
    while open(kept[0], "rb").read() != last:
        assert time.time() < deadline, "the last screenshot is not the newest copy"
        time.sleep(0.05)
    assert not any(lines.last_screenshot_not_written().match(l) for l in app.lines)

    # Qt's own settings went to the runtime folder, never to the disk's home.
    assert os.path.exists(os.path.join(app.runtime_dir, "Quillnest", "QtProject.conf"))
    elsewhere = [p for p in glob.glob(os.path.join(app.home, "**", "QtProject.conf"), recursive=True)
                 if not p.startswith(app.runtime_dir + os.sep)]
    assert not elsewhere, elsewhere

    # And the program answers as before.
    hot_key_painted(app, x)
    x.key("Escape")
    wait_capture_closed(app, x)
    assert app.alive()

"""A disk that hangs while the user changes settings, starts the program, saves a movie
or saves many captures: every sync the program makes on the disk is held, by a
preloaded hold that spares the session's runtime folder (in memory, as on a desktop)
and, where the runtime folder does not matter, by strace. A setting takes effect at
once and reaches the file once the disk answers; the window is never held; the capture
closes as a movie's save is answered; a copy lands however many saves wait."""
import os
import signal
import subprocess
import time

import pytest

from harness import lines, procs, recorder, saves, screen
from harness.app import HOT_KEY, drag_crop, open_capture, wait_capture_closed, wait_focus_in
from harness.held import FsyncHold
from harness.lateness import assert_never_held
from harness.menu import item
from harness.synchold import SyncHold

PREFS = {"localWatermark": False, "needOnboarding": False}
# How long the window's thread may sleep on anything but the X server.
HELD_MS = 1000
# strace holds each sync this long; the preloaded hold, until the test lets go.
STRACE_HOLD_S = 60
# A capture that waited on the held disk would paint after the hold or never; a busy
# two-core machine takes a second or more to paint one that did not. How fast it
# paints is the benchmarks' to judge, not this test's.
PAINTED_S = 5.0
COPIED_S = 3.0
SAVES = 70


class Disk:
    """The disk the program writes to, held one of two ways: "shim" (tools/hold_syncs.cpp,
    preloaded from the start, holding until release()) or "strace" (attached when the
    hold begins, each sync held STRACE_HOLD_S, let go at release())."""

    def __init__(self, how):
        self.how = how
        self.shim = SyncHold()
        self.strace = None

    def env(self, other=None):
        if self.how == "shim":
            return self.shim.env(other)
        return {**(other or {}), "XDG_RUNTIME_DIR": self.shim.runtime_dir}

    def hold(self, app):
        if self.how == "shim":
            self.shim.hold()
        else:
            self.strace = FsyncHold(app.pid, hold=STRACE_HOLD_S, syscalls="fsync,fdatasync")

    def wait_held_in(self, folder, timeout=30):
        """Waits until a sync of a file in `folder` is held."""
        folder = folder.rstrip("/") + "/"
        deadline = time.time() + timeout
        while time.time() < deadline:
            if self.how == "shim":
                if any(p.startswith(folder) for p in self.shim.held_paths()):
                    return
            elif any(f"<{folder}" in call for call in self.strace.calls()):
                return
            time.sleep(0.02)
        raise AssertionError(f"no sync in {folder} was held")

    def release(self):
        if self.how == "shim":
            self.shim.release()
        elif self.strace:
            self.strace.close()
            self.strace = None

    def close(self):
        self.release()
        self.shim.close()


@pytest.fixture(params=["shim", "strace"])
def disk(request):
    d = Disk(request.param)
    yield d
    d.close()


@pytest.fixture
def shim_disk():
    d = Disk("shim")
    yield d
    d.close()


def hot_key_painted(app, x, timeout=30):
    """Presses the hot key and waits for the overlay to be painted, with the keys; the
    seconds from the key to the paint."""
    mark = app.mark()
    pressed = time.time()
    x.key(HOT_KEY)
    try:
        app.wait_after(mark, lines.overlay_painted(), timeout=timeout)
    except AssertionError:
        raise AssertionError(f"the overlay was not painted {time.time() - pressed:.0f} s after the hot key") from None
    painted = app.time_of(mark, lines.overlay_painted()) - pressed
    wait_focus_in(x, lambda: x.windows(name="Quillnest capture"), time.time() + 10)
    return painted


def tray_toggle(app, x):
    app.choose(x, "Show Notifications")  # on by default
    app.wait_for_menu(lambda m: not item(m, "Show Notifications")["checked"])
    return "showNotifications", False


def tool_key_and_drag(app, x):
    # The arrow's key, then an arrow drawn with it inside the crop.
    x.key("a")
    mark = app.mark()
    x.drag((150, 150), (260, 220))
    app.wait_after(mark, lines.release(), timeout=10)
    return "tool", "arrow"


def video_key(app, x):
    mark = app.mark()
    x.key("v")
    app.wait_after(mark, lines.recording_controls_shown(), timeout=10)
    return "tool", "video"


ACTIONS = {"tray_toggle": (tray_toggle, False), "tool_key_and_drag": (tool_key_and_drag, True),
           "video_key": (video_key, True)}


@pytest.mark.parametrize("action", list(ACTIONS))
def test_a_setting_changed_while_the_disk_hangs_takes_effect_at_once(launch, x, x_server, disk, action):
    act, in_capture = ACTIONS[action]
    app = launch(prefs=PREFS, env=disk.env())
    app.wait_for_pref("isFirstRun", False)
    if in_capture:
        open_capture(app, x)
        drag_crop(app, x)
    mark = app.mark()
    disk.hold(app)
    try:
        asked = time.time()
        key, value = act(app, x)
        took = time.time() - asked
        # The write is under way and the disk holds it: the file has the old value.
        disk.wait_held_in(os.path.dirname(app.prefs_path))
        assert app.pref(key) != value
        # The window answers all the while: the capture is closed (one with an arrow
        # drawn in it by a copy, as Escape would ask first), and the next one paints.
        if action == "video_key":
            x.key("Escape")
            wait_capture_closed(app, x)
        elif in_capture:
            x.set_clipboard_text("waiting for the capture")
            x.key("ctrl+c")
            x.wait_clipboard(lambda v: v.startswith(b"\x89PNG"), target="image/png", timeout=COPIED_S)
            wait_capture_closed(app, x)
        painted = hot_key_painted(app, x)
        x.key("Escape")
        wait_capture_closed(app, x)
        print(f"{action} ({disk.how}): done in {took * 1000:.0f} ms, hot key -> painted {painted * 1000:.0f} ms "
              "while the disk held the write")
        assert_never_held(app, mark, x_server, HELD_MS)
        assert painted < PAINTED_S
    finally:
        disk.release()
    # Once the disk answers, the setting is in the file.
    app.wait_for_pref(key, value, timeout=30)
    assert not any(lines.preferences_not_saved().match(l) for l in app.lines)


def test_a_start_while_the_disk_hangs(launch, x, x_server, shim_disk):
    """The start writes that this is no longer the first run: with the disk held from
    the first instruction, the program starts and its hot key paints at once. (Not
    under strace, which holds the syncs of the runtime folder as well: the launch's
    lock there, which a desktop keeps in memory, where a sync waits on no disk.)"""
    disk = shim_disk
    disk.shim.hold()
    launched = time.time()
    app = launch(prefs=PREFS, env=disk.env(), wait=False)
    try:
        app.wait_for_line(lines.started(), timeout=30)
        started = app.time_of(0, lines.started()) - launched
        # As the user would, a moment after the launch.
        time.sleep(max(0.0, launched + 1.2 - time.time()))
        painted = hot_key_painted(app, x)
        x.key("Escape")
        wait_capture_closed(app, x)
        disk.wait_held_in(os.path.dirname(app.prefs_path))
        assert app.pref("isFirstRun") is not False
        print(f"start: started {started:.2f} s after the launch, hot key -> painted "
              f"{painted * 1000:.0f} ms while the disk held the start's writes")
        assert_never_held(app, 0, x_server, HELD_MS)
        assert started < 10, started
        # The first capture of a run makes its windows: a little more than later ones.
        assert painted < 2 * PAINTED_S, painted
    finally:
        disk.release()
    app.wait_for_pref("isFirstRun", False, timeout=30)


def test_the_end_while_the_disk_hangs_says_the_setting_may_be_lost(launch, x, shim_disk):
    app = launch(prefs=PREFS, env=shim_disk.env())
    app.wait_for_pref("isFirstRun", False)
    shim_disk.hold(app)
    tray_toggle(app, x)
    shim_disk.wait_held_in(os.path.dirname(app.prefs_path))
    asked = time.time()
    app.proc.send_signal(signal.SIGTERM)
    try:
        app.proc.wait(timeout=20)
    except subprocess.TimeoutExpired:
        raise AssertionError("the program did not end while the disk held its last write") from None
    took = time.time() - asked
    print(f"the end took {took:.2f} s with the last write held")
    assert any(lines.preferences_not_written_at_end(app.prefs_path).match(l) for l in app.lines), app.lines[-20:]
    assert took < 3 + 3, took
    # It was never written: the file has what it had.
    assert app.pref("showNotifications") is not False


def test_the_capture_closes_as_a_movie_save_is_answered_while_the_disk_hangs(launch, x, x_server, shim_disk,
                                                                              tmp_path):
    app = launch(prefs=PREFS, env=shim_disk.env())
    target = str(tmp_path / "held.mov")
    movie, save = saves.record_and_pause(app, x, seconds=3)
    mark = app.mark()
    shim_disk.hold(app)
    try:
        saves.answer_save_dialog(x, save, target)
        answered = time.time()
        wait_capture_closed(app, x, timeout=10)
        closed = time.time() - answered
        # The save is held on the disk: its record, or the movie's finish.
        shim_disk.wait_held_in(os.path.dirname(movie))
        time.sleep(max(0.0, answered + 3 - time.time()))
        painted = hot_key_painted(app, x)
        x.key("Escape")
        wait_capture_closed(app, x)
        assert not any(lines.saved_movie().match(l) for l in app.lines[mark:])
        assert not os.path.exists(target)
        print(f"answer -> capture closed {closed:.2f} s; hot key 3 s after the answer -> painted "
              f"{painted * 1000:.0f} ms, the save still held")
        assert_never_held(app, mark, x_server, HELD_MS)
        assert closed < 2.0, closed
        assert painted < PAINTED_S, painted
    finally:
        released = time.time()
        shim_disk.release()
    # "Saved" only once the movie is whole at its place.
    app.wait_after(mark, lines.saved_movie(target), timeout=60)
    told = app.time_of(mark, lines.saved_movie(target)) - released
    print(f"saved {told:.2f} s after the disk answered")
    assert recorder.decode_errors(target) == ""
    assert 2.5 < saves.duration(target) < 4.5, saves.duration(target)


def test_a_copy_lands_while_seventy_saves_hang(launch, x, display, x_server, shim_disk, tmp_path):
    """Two cores: the program keeps two threads for waiting work and lends up to 64 more,
    fewer than the saves."""
    app = launch(prefs=PREFS, env=shim_disk.env(), wrapper=["taskset", "-c", procs.first_cores(2)])
    hot_key_painted(app, x)
    x.key("Escape")
    wait_capture_closed(app, x)
    mark = app.mark()
    shim_disk.hold(app)
    targets = [str(tmp_path / f"held-{i:02d}.png") for i in range(SAVES)]
    try:
        for i, target in enumerate(targets):
            open_capture(app, x)
            drag_crop(app, x, (100 + i, 100), (300 + i, 250))
            x.key("ctrl+s")
            wait_focus_in(x, x.wait_window("^Save$"), time.time() + 10)
            x.key("ctrl+a")
            x.type(target)
            x.key("Return")
            wait_capture_closed(app, x)
        shim_disk.wait_held_in(str(tmp_path))
        # Every thread for waiting work is held, and the rest wait: said once.
        app.wait_after(mark, lines.waiting_work_queued(), timeout=30)
        open_capture(app, x)
        drag_crop(app, x, (400, 300), (700, 500))
        x.set_clipboard_text("waiting for the capture")
        asked = time.time()
        x.key("ctrl+c")
        data = x.wait_clipboard(lambda v: v.startswith(b"\x89PNG"), target="image/png", timeout=30)
        copied = time.time() - asked
        wait_capture_closed(app, x)
        print(f"Ctrl+C -> on the clipboard {copied * 1000:.0f} ms with {SAVES} saves held")
        assert copied < COPIED_S, copied
        assert len(data) > 0
        assert not any(lines.saved().match(l) for l in app.lines[mark:])
        assert_never_held(app, mark, x_server, HELD_MS)
    finally:
        shim_disk.release()
    # Every save lands whole once the disk answers.
    for target in targets:
        app.wait_after(mark, lines.saved(target), timeout=120)
    for target in targets:
        with open(target, "rb") as f:
            picture = screen.decode(f.read(), display)
        assert (picture.width, picture.height) == (200, 150), (target, picture.width, picture.height)
    assert app.alive()

"""Cameras whose driver misbehaves (harness.camera's fake, in one of its modes): each is
told with a notice true to its cause and is off (a picture its decoder finds corrupt is
no picture), costs next to no processor time while it is on and none after, and a size beyond what the program takes holds no memory. A
camera larger than the bubble needs shows its picture, read at the bubble's size."""
import threading
import time

import pytest

from harness import camera, chrome, lines, recorder
from test_recording_bubble import PREFS, assert_camera_shows_in_the_bubble, bubbles, switch_camera_on, wait_bubble

UNREADABLE = "it gives no picture the program can read"
# (mode, format, how the notice begins, why)
CASES = [
    ("dqbuf-always-eagain", "yuyv", "stopped", UNREADABLE),
    ("garbage-mjpeg", "yuyv", "stopped", UNREADABLE),
    ("huge-mjpeg-header", "mjpeg", "stopped", UNREADABLE),
    # Pictures libjpeg finds corrupt: a header that claims 8000x8000 over a small
    # picture's data, and pictures cut short. Neither is shown grey, nor costs more than
    # its data while the camera is on.
    ("corrupt-mjpeg-8000", "mjpeg", "stopped", UNREADABLE),
    ("cut-mjpeg", "mjpeg", "stopped", UNREADABLE),
    ("short-buffer", "yuyv", "stopped", UNREADABLE),
    ("no-pictures", "yuyv", "stopped", UNREADABLE),
    ("bad-buffer-index", "yuyv", "stopped", "its driver handed back a picture buffer that does not exist"),
    ("huge-size", "yuyv", "did not start", "it gives pictures of 16384\u00d716384, larger than the program takes"),
]


class CameraThreadCpu:
    """Samples the processor time of the program's camera threads while they live (each
    ends when its camera goes off): the most any one of them took, in seconds."""

    def __init__(self, pid):
        self.pid = pid
        self.seen = {}
        self.done = threading.Event()
        self.thread = threading.Thread(target=self._sample, daemon=True)
        self.thread.start()

    def _sample(self):
        while not self.done.is_set():
            for tid, seconds in camera.threads_named(self.pid, "qn-camera").items():
                self.seen[tid] = max(seconds, self.seen.get(tid, 0))
            self.done.wait(0.05)

    def most(self):
        self.done.set()
        self.thread.join()
        return max(self.seen.values(), default=0)


def idle_share(pid, seconds=1.5):
    before = camera.process_cpu(pid)
    time.sleep(seconds)
    return (camera.process_cpu(pid) - before) / seconds


@pytest.mark.parametrize("mode,fmt,how,why", CASES, ids=[c[0] for c in CASES])
def test_a_driver_that_misbehaves_is_told_and_the_camera_is_off(launch, x, mode, fmt, how, why):
    cam = camera.FakeCamera(fmt, mode=mode)
    app = launch(prefs=PREFS, env=cam.env(), wrapper=cam.wrapper)
    since, panel = switch_camera_on(app, x, cam)
    cpu = CameraThreadCpu(app.pid)
    switched = time.time()
    app.wait_after(since, lines.notice(f"The camera \u201c{camera.NAME}\u201d {how}: {why}; it is off.  |  Close"), timeout=30)
    told = time.time() - switched
    # Within the picture deadline (4 s), and a little for a loaded machine.
    assert told < 10, told
    spent = cpu.most()
    print(f"{mode}: told after {told:.2f} s; the camera's thread used {spent:.2f} s of a processor")
    assert spent < max(told, 1) * 0.2, (spent, told)
    recorder.wait_bar(app, lambda s: s["camera"].startswith("camera-mute@recorder"))
    if how == "did not start":
        assert all(b is None for b in bubbles(app, since))
    else:
        wait_bubble(app, lambda b: b is None, since)
    # Its thread has let go of the device and ended.
    deadline = time.time() + 5
    while camera.threads_named(app.pid, "qn-camera") and time.time() < deadline:
        time.sleep(0.05)
    assert not camera.threads_named(app.pid, "qn-camera")
    # Off, it costs nothing: the program is idle again.
    share = idle_share(app.pid)
    assert share < 0.25, share
    if mode == "huge-size":
        rss = camera.rss_mib(app.pid)
        print(f"huge-size: {rss:.0f} MiB resident")
        assert rss < 600, rss
    assert app.alive()


def test_a_camera_larger_than_the_bubble_shows_its_picture_at_the_bubble_size(launch, x, display):
    cam = camera.FakeCamera("yuyv", size="4096x3072", fps=5)
    app = launch(prefs=PREFS, env=cam.env(), wrapper=cam.wrapper)
    before = camera.rss_mib(app.pid)
    since = assert_camera_shows_in_the_bubble(app, x, display, cam, "bubble-4096x3072.png")
    rss = camera.rss_mib(app.pid)
    print(f"4096x3072: {before:.0f} MiB resident before, {rss:.0f} MiB with the camera on")
    # The driver's buffers are the fake's (4 of 24 MiB, in the program); no picture is
    # made at its own size (which would be 48 MiB each, at 5 a second). A sanitizer's
    # shadow of what the program touches is resident too.
    assert rss - before < 250 * {None: 1, "asan": 2, "tsan": 4}[camera.sanitizer()], (before, rss)
    assert not chrome.lines_since(app, since, lines.notice())


def test_a_format_list_that_never_ends_is_read_so_far_and_the_camera_runs(launch, x, display):
    cam = camera.FakeCamera("yuyv", mode="endless-formats")
    app = launch(prefs=PREFS, env=cam.env(), wrapper=cam.wrapper)
    since = assert_camera_shows_in_the_bubble(app, x, display, cam, "bubble-endless-formats.png")
    # Its thread reads pictures; it does not spin over the list (which would take all of
    # a processor).
    before = camera.threads_named(app.pid, "qn-camera")
    assert len(before) == 1, before
    start = time.time()
    time.sleep(1.5)  # the span measured, not a wait for the program
    after = camera.threads_named(app.pid, "qn-camera")
    assert after.keys() == before.keys(), (before, after)
    share = (sum(after.values()) - sum(before.values())) / (time.time() - start)
    print(f"endless-formats: the camera's thread used {share:.0%} of a processor while it ran")
    assert share < 0.5, share
    assert not chrome.lines_since(app, since, lines.notice())

"""Recording on a Wayland desktop (sway): the screen comes through the desktop's ScreenCast
portal and its PipeWire stream, cut to the recorded area; the movie holds the motion of a
Wayland window on the desktop and the microphone's sound. A portal that refuses, or none at
all, is told as the recording's error, and no movie (black or otherwise) is left."""
import os
import select
import struct
import subprocess
import threading
import time

import pytest

from harness import recorder
from harness.pipewire import PipeWire

# tools/colour_window.cpp paints these, one after another.
COLOURS = [(0xD0, 0x30, 0x30), (0x30, 0xD0, 0x30), (0x30, 0x30, 0xD0), (0xD0, 0xD0, 0x30)]
AREA = (100, 80, 640, 360)


def tool(name):
    path = os.environ.get(name)
    if not path:
        pytest.skip(f"{name} is not set (run the e2e tests through ctest)")
    return path


class Microphone:
    """The test's own sound server with a 440 Hz microphone (harness.pipewire, as the X11
    recordings have it), reached by the desktop's programs, which run as its test user.
    (A pipe source on the desktop's own PipeWire, beside the screen's video nodes, went
    silent after half a second here: the microphone is kept apart from the desktop.)"""

    def __init__(self):
        self.server = PipeWire()
        for folder in (self.server.home, self.server.runtime_dir, os.path.join(self.server.runtime_dir, "pulse")):
            os.chmod(folder, 0o755)
        self.address = "unix:" + os.path.join(self.server.runtime_dir, "pulse", "native")

    def close(self):
        self.server.close()


def colour_window(wayland):
    """A Wayland client's window changing colour ten times a second; sway tiles it over the
    whole output."""
    window = wayland.spawn([tool("QN_COLOUR_WINDOW")], env={"QT_QPA_PLATFORM": "wayland"},
                           stdout=subprocess.PIPE)
    ready, _, _ = select.select([window.stdout], [], [], 30)
    assert ready and window.stdout.readline().strip() == b"shown", wayland.log_text()
    return window


class Driver:
    """The recorder alone (tools/record_driver.cpp), as a program of the desktop, reading the
    screen through the portal."""

    def __init__(self, wayland, movie, microphone=None):
        env = {k: v for k, v in wayland.program_env().items() if v is not None}
        env["QT_QPA_PLATFORM"] = "wayland"
        if microphone:
            env["PULSE_SERVER"] = microphone.address
        args = [tool("QN_RECORD_DRIVER"), "--rect", ",".join(str(v) for v in AREA), "--out", movie,
                "--desktop-stream"]
        if microphone:
            args.append("--mic")
        self.proc = wayland.spawn(args, env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self.lines = []
        self.read = 0
        self.heard = threading.Condition()
        threading.Thread(target=self._listen, daemon=True).start()
        self.wait("ready")

    def _listen(self):
        for raw in self.proc.stdout:
            with self.heard:
                self.lines.append(raw.decode(errors="replace").strip())
                self.heard.notify_all()
        with self.heard:
            self.lines.append(None)
            self.heard.notify_all()

    def say(self, command):
        self.proc.stdin.write((command + "\n").encode())
        self.proc.stdin.flush()

    def wait(self, prefix, timeout=60):
        """The first line not yet waited for that starts with `prefix`."""
        deadline = time.time() + timeout
        with self.heard:
            while True:
                while self.read < len(self.lines):
                    line = self.lines[self.read]
                    self.read += 1
                    if line is None:
                        raise AssertionError(f"the driver ended before {prefix!r}: {self.lines}")
                    if line.startswith(prefix):
                        return line
                if not self.heard.wait(max(0.0, deadline - time.time())) and time.time() >= deadline:
                    raise AssertionError(f"no {prefix!r}; the driver said {self.lines}")

    def recorded_seconds(self):
        self.say("stats")
        line = self.wait("stats")
        return float(dict(p.split("=") for p in line.split()[1:])["time"])

    def close(self):
        if self.proc.poll() is None:
            self.say("quit")
            try:
                self.proc.wait(timeout=20)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()


def sound_level(movie, start, seconds):
    """The RMS of the movie's sound over [start, start + seconds), full scale 1.0."""
    raw = subprocess.run(["ffmpeg", "-v", "error", "-ss", str(start), "-t", str(seconds), "-i", movie, "-map",
                          "0:a", "-f", "s16le", "-ac", "1", "-ar", "48000", "-"], capture_output=True,
                         timeout=60).stdout
    samples = struct.unpack(f"<{len(raw) // 2}h", raw[:len(raw) // 2 * 2])
    if not samples:
        return 0.0
    return (sum(s * s for s in samples) / len(samples)) ** 0.5 / 32768


def nearest_colour(rgb):
    return min(COLOURS, key=lambda c: sum((a - b) ** 2 for a, b in zip(c, rgb)))


def test_a_recording_through_the_portal_holds_the_windows_motion_and_the_sound(wayland):
    microphone = Microphone()
    colour_window(wayland)
    movie = os.path.join(wayland.home, "wayland.mov")
    driver = Driver(wayland, movie, microphone)
    try:
        driver.wait("microphone ")
        driver.say("start")
        driver.wait("recording")
        deadline = time.time() + 60
        while driver.recorded_seconds() < 5.0:
            assert time.time() < deadline, driver.lines
            time.sleep(0.2)
        driver.say("stop")
        driver.wait("finished")
    finally:
        driver.close()
        microphone.close()

    assert recorder.decode_errors(movie) == ""
    video, audio = recorder.durations(movie)
    assert 4.8 <= video <= 7.0, video
    assert audio is not None and audio >= 4.5, audio
    size = (AREA[2], AREA[3])
    info = recorder.probe(movie)
    stream = next(s for s in info["streams"] if s["codec_type"] == "video")
    assert (stream["width"], stream["height"]) == size

    # The window's colours, never black, and the picture moving with the desktop in
    # each half of the movie (a loaded machine may hold the window's own changes back for
    # a while, so no faster rhythm is asked of it).
    seen = []
    t = 0.5
    while t < video - 0.4:
        frame = recorder.frame_at(movie, t, size)
        for px, py in ((10, 10), (size[0] // 2, size[1] // 2), (size[0] - 10, size[1] - 10)):
            rgb = recorder.pixel(frame, size, px, py)
            assert max(rgb) > 0x60, (t, px, py, rgb)
            nearest = nearest_colour(rgb)
            assert sum(abs(a - b) for a, b in zip(nearest, rgb)) < 60, (t, rgb)
        seen.append((t, nearest_colour(recorder.pixel(frame, size, size[0] // 2, size[1] // 2))))
        # Not a multiple of the window's 100 ms: a window that keeps its rhythm exactly
        # would otherwise show every other colour at each look, and only two of four.
        t += 0.13
    assert len({c for _, c in seen}) >= 3, seen
    half = video / 2
    for part in ([c for t, c in seen if t < half], [c for t, c in seen if t >= half]):
        assert len(set(part)) >= 2, seen
    # The microphone's tone is in the movie from its start to its end.
    assert sound_level(movie, 0.5, 1.0) > 0.1
    assert sound_level(movie, video - 1.5, 1.0) > 0.1


@pytest.mark.parametrize("told", [
    # A portal without the ScreenCast interface (as the refusing fake is).
    pytest.param("has no org.freedesktop.portal.ScreenCast", marks=pytest.mark.wayland_portal("refuses"),
                 id="refusing"),
    pytest.param("no desktop portal is running", marks=pytest.mark.wayland_portal("none"), id="none"),
])
def test_a_desktop_that_does_not_share_its_screen_is_told_and_nothing_is_recorded(wayland, told):
    movie = os.path.join(wayland.home, "refused.mov")
    driver = Driver(wayland, movie)
    try:
        driver.say("start")
        failed = driver.wait("failed")
    finally:
        driver.close()
    assert told in failed, failed
    assert "recording" not in driver.lines, driver.lines
    assert driver.lines[-1] is None or not driver.lines[-1].startswith("Recording started"), driver.lines
    assert not os.path.exists(movie)

"""Recording on a Wayland desktop (sway) through the program itself: the capture command, a
crop, the video tool's bar, record, pause, resume and the close that keeps the movie. The screen
comes through the desktop's ScreenCast portal and its PipeWire stream, cut to the recorded area;
the movie holds the motion of a Wayland window under the area (never the program's own bar or
cards) and the microphone's sound. A portal that refuses, or none at all, is told as the
recording's error, and no movie (black or otherwise) is left."""
import base64
import os
import re
import select
import struct
import subprocess
import threading
import time

import pytest

from harness import camera, chrome, lines, recorder, screen
from harness.app import OVERLAY_TITLE
from harness.pipewire import PipeWire
from harness.wayland import HEIGHT, WIDTH, open_capture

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
    screen through the portal: a desktop whose portal takes pictures but shares no screen
    cannot be made here, so the stream's refusals are met without the overlay."""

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


PREFS = {"localWatermark": False, "needOnboarding": False, "tool": "video"}


def click(wayland, point):
    wayland.pointer(*point)
    wayland.press()
    wayland.release()


def centre(frame):
    return (frame[0] + frame[2] // 2, frame[1] + frame[3] // 2)


def bar_control(app, name):
    """A control of the recording bar on the screen, once the bar stands where the program
    placed it (a part of the overlay there: a window of its own would be placed by the
    desktop, and go under the overlay at the first click on it)."""
    app.wait_for_line(lines.recording_controls_placed())
    deadline = time.time() + 15
    while True:
        placed = [tuple(int(v) for v in m.group(1).split(","))
                  for m in (lines.recording_controls_placed().match(l) for l in list(app.lines)) if m][-1]
        shown = recorder.controls(app)
        if shown["bar"] == placed:
            return shown[name]
        assert time.time() < deadline, (shown, placed)
        time.sleep(0.02)


def press_record(wayland, app, state):
    mark = app.mark()
    click(wayland, centre(bar_control(app, "record")))
    recorder.wait_bar(app, lambda s: s["state"] == state, timeout=30)
    return mark


def seconds(state):
    """The recorded time a state of the bar shows, in whole seconds."""
    return int(state["time"][:2]) * 60 + int(state["time"][3:])


def open_video_tool(wayland, app):
    """The capture command, a drag over AREA with the video tool (the user's last tool)."""
    mark = open_capture(wayland, app)
    x, y, w, h = AREA
    wayland.drag((x, y), (x + w, y + h))
    app.wait_after(mark, lines.crop_area())
    # The desktop shows beneath the area (sway draws nothing under a full-screen window).
    app.wait_after(mark, lines.overlay_see_through("lets the desktop through"))
    app.wait_after(mark, lines.recording_controls_shown())
    recorder.wait_bar(app, lambda s: s["state"] == "idle")


def wait_painted(wayland, before, point, timeout=15):
    """Waits until the desktop shows something else at `point` than in the picture `before`."""
    deadline = time.time() + timeout
    while True:
        now = screen.decode(open(wayland.screenshot(os.path.join(wayland.tmp, "painted.png")), "rb").read())
        if now.pixel(*point) != before.pixel(*point):
            return
        assert time.time() < deadline, (point, now.pixel(*point))
        time.sleep(0.05)


def close_keeping(wayland, app):
    """Closes the capture with Esc (the keys reach the overlay though the bar was clicked
    last); the question keeps the movie."""
    mark = app.mark()
    wayland.key("-k", "Escape")
    wayland.wait_focused("Quillnest")
    wayland.key("-k", "Return")
    app.wait_after(mark, recorder.FINISHED, timeout=60)
    app.wait_after(mark, lines.overlay_closed())


def finish(wayland, app):
    """Pauses, closes the capture with Esc and keeps the movie."""
    press_record(wayland, app, "paused")
    close_keeping(wayland, app)


def switch_on(wayland, app, switch, ready, running):
    """Turns a capture device on in the video tool's Options card, as the user does: the card's
    settings open, `ready(since)` waits for the device list, the switch is clicked, and
    `running` is the line of the device's session."""
    button = app.wait_for_line(lines.options_button())
    before = screen.decode(open(wayland.screenshot(os.path.join(wayland.tmp, "before-card.png")), "rb").read())
    since = chrome.mark(app)
    click(wayland, centre(tuple(int(v) for v in button.groups())))
    chrome.wait_line_since(app, since, lines.options_settings("open"))
    # A Wayland client knows no window's place on the screen: the settings, a window of
    # their own that the desktop places, report their controls in their own coordinates.
    app.wait_after(since, lines.popover_shown("recorderSettings"))
    card = wayland.wait_window("Quillnest")["rect"]
    px, py = card["x"], card["y"]
    panel = recorder.settings_controls(app, since)
    ready(since)
    since = chrome.mark(app)
    x, y, w, h = panel[switch]
    # The card takes the pointer once the desktop shows it: a click before that is lost.
    wait_painted(wayland, before, (px + card["width"] // 2, py + card["height"] // 2))
    click(wayland, centre((px + x, py + y, w, h)))
    chrome.wait_line_since(app, since, running)
    # A click on the dimmed part of the overlay closes the settings.
    click(wayland, (1500, 1000))
    chrome.wait_line_since(app, since, lines.options_settings("closed"))


def microphone_on(wayland, app):
    switch_on(wayland, app, "microphoneSwitch",
              lambda since: recorder.wait_microphones(
                  app, since, lambda names, chosen: recorder.SINE in names and chosen == recorder.SINE),
              lines.microphone_session("running", recorder.SINE))


def shown_colours(picture, x0, y0, width, height, step=40):
    """The colours of the window seen at points `step` apart in a rectangle of `picture`, each
    checked to be one of the window's (the bar, a card or black would be none of them)."""
    seen = set()
    for y in range(y0 + 2, y0 + height - 2, step):
        for x in range(x0 + 2, x0 + width - 2, step):
            rgb = picture(x, y)
            nearest = nearest_colour(rgb)
            assert sum(abs(a - b) for a, b in zip(nearest, rgb)) < 60, (x, y, rgb)
            seen.add(nearest)
    return seen


def test_the_user_records_a_wayland_window_under_the_area_with_sound_pause_and_resume(launch, wayland):
    microphone = Microphone()
    try:
        app = launch(prefs=PREFS, env={"PULSE_SERVER": microphone.address})
        app.wait_for_line(lines.started())
        # This desktop binds no hot key, which a notice says at start: once it stands, it
        # no longer comes up (and takes the keyboard) in the middle of the steps below.
        app.wait_for_line(lines.notice(lines.rx(".*lets no program bind a hot key.*")), timeout=30)
        app.wait_for_line(lines.notice_placed(), timeout=30)
        colour_window(wayland)
        open_video_tool(wayland, app)
        microphone_on(wayland, app)

        mark = press_record(wayland, app, "recording")
        movie = app.wait_after(mark, recorder.STARTED, timeout=30).group(1)
        recorder.wait_bar(app, lambda s: seconds(s) >= 2, timeout=30)
        # What the user sees in the area while recording: the desktop's window, not the
        # frozen picture's dimmed copy nor the program's own cards.
        x, y, w, h = AREA
        shot = screen.decode(open(wayland.screenshot(os.path.join(wayland.tmp, "recording.png")), "rb").read())
        if os.environ.get("QN_E2E_SHOTS"):
            wayland.screenshot(os.path.join(os.environ["QN_E2E_SHOTS"], "wayland-recording.png"))
        shown_colours(shot.pixel, x, y, w, h)

        # Paused for a known span, which the movie must not hold.
        press_record(wayland, app, "paused")
        held = time.time()
        time.sleep(2)
        press_record(wayland, app, "recording")
        assert time.time() - held >= 2
        recorder.wait_bar(app, lambda s: seconds(s) >= 6, timeout=40)
        press_record(wayland, app, "paused")
        recorded = seconds(recorder.bar_states(app)[-1])
        close_keeping(wayland, app)
    finally:
        microphone.close()

    # The next capture is the overlay as ever: full-screen on its output, with the keyboard.
    mark = open_capture(wayland, app)
    overlay = wayland.wait_focused(OVERLAY_TITLE)
    assert overlay.get("fullscreen_mode") == 1, overlay
    assert (overlay["rect"]["width"], overlay["rect"]["height"]) == (WIDTH, HEIGHT), overlay["rect"]
    wayland.key("-k", "Escape")
    app.wait_after(mark, lines.overlay_closed())

    # Kept in the recordings folder, the default place, whole.
    folder = recorder.recordings_folder(app)
    assert os.path.dirname(movie) == folder, movie
    assert recorder.user_files(folder) == [os.path.basename(movie)]
    assert recorder.decode_errors(movie) == ""
    video, audio = recorder.durations(movie)
    # The recorded time the bar showed, give or take its whole seconds: the pause left out.
    assert recorded - 0.5 <= video <= recorded + 1.5, (video, recorded)
    assert audio is not None and audio >= video - 1.0, (audio, video)
    size = (AREA[2], AREA[3])
    stream = next(s for s in recorder.probe(movie)["streams"] if s["codec_type"] == "video")
    assert (stream["width"], stream["height"]) == size

    # The microphone's tone is in the movie from its start to its end.
    assert sound_level(movie, 0.5, 1.0) > 0.1
    assert sound_level(movie, video - 1.5, 1.0) > 0.1

    # Every frame looked at holds the window's colours over the whole area: never black,
    # never the bar or a card.
    seen = []
    t = 0.5
    while t < video - 0.4:
        frame = recorder.frame_at(movie, t, size)
        if os.environ.get("QN_E2E_SHOTS") and not seen:
            subprocess.run(["ffmpeg", "-v", "error", "-y", "-ss", str(t), "-i", movie, "-frames:v", "1",
                            os.path.join(os.environ["QN_E2E_SHOTS"], "wayland-movie-frame.png")], timeout=60)
        shown_colours(lambda px, py: recorder.pixel(frame, size, px, py), 0, 0, size[0], size[1], step=80)
        seen.append((t, nearest_colour(recorder.pixel(frame, size, size[0] // 2, size[1] // 2))))
        # Not a multiple of the window's 100 ms: a window that keeps its rhythm exactly
        # would otherwise show every other colour at each look, and only two of four.
        t += 0.13
    # The window's motion, in each half of the movie.
    assert len({c for _, c in seen}) >= 3, seen
    half = video / 2
    for part in ([c for t, c in seen if t < half], [c for t, c in seen if t >= half]):
        assert len(set(part)) >= 2, seen


# Strokes in white, which the window under the area never shows.
WHITE = b'{"color":"' + base64.b64encode(b'"FFFFFF"') + b'","mask":false}'
PATTERN_CAMERA = "Test pattern camera"
BUBBLE = 95


def whitish(rgb):
    return min(rgb) > 225


class Frame:
    """A decoded frame of the movie, read as a picture."""

    def __init__(self, movie, t, size):
        self.size = size
        self.data = recorder.frame_at(movie, t, size)

    def pixel(self, x, y):
        return recorder.pixel(self.data, self.size, x, y)


def bubbles(app, since):
    """The bubble's places (x, y, w, h, or None when not shown) in the stream's shape lines."""
    return [lines.frame(m.group(4)) for m in (lines.stream_shape().match(l) for l in list(app.lines)[since:]) if m]


def camera_shown(picture, bubble):
    """The test camera's blue and orange halves in the bubble, looked at on two rows: its
    moving white square covers one of them at most."""
    x, y, w, h = bubble
    return any(camera.shows_picture(picture, (x, y + dy, w, h)) for dy in (-h // 5, h // 5))


def wait_bubble(app, predicate, since, timeout=15):
    deadline = time.time() + timeout
    while True:
        found = bubbles(app, since)
        if found and predicate(found[-1]):
            return found[-1]
        assert time.time() < deadline, found[-3:]
        time.sleep(0.02)


def wait_shown(wayland, look, name, timeout=15):
    """Takes pictures of the desktop until look(picture) holds; returns that picture."""
    deadline = time.time() + timeout
    while True:
        shot = screen.decode(open(wayland.screenshot(os.path.join(wayland.tmp, name)), "rb").read())
        if look(shot):
            if os.environ.get("QN_E2E_SHOTS"):
                wayland.screenshot(os.path.join(os.environ["QN_E2E_SHOTS"], "wayland-" + name))
            return shot
        assert time.time() < deadline, name
        time.sleep(0.05)


def test_strokes_and_the_camera_bubble_over_a_wayland_recording_show_and_reach_the_movie(launch, wayland):
    app = launch(prefs=dict(PREFS, color=WHITE), env={"QUILLNEST_TEST_CAMERA": "1"})
    app.wait_for_line(lines.started())
    app.wait_for_line(lines.notice(lines.rx(".*lets no program bind a hot key.*")), timeout=30)
    app.wait_for_line(lines.notice_placed(), timeout=30)
    colour_window(wayland)
    open_video_tool(wayland, app)
    x, y, w, h = AREA

    # The camera from the Options card: its bubble at the area's bottom-left corner, showing
    # the camera's picture over the live window.
    since = chrome.mark(app)
    switch_on(wayland, app, "cameraSwitch",
              lambda mark: app.wait_after(mark, lines.recorder_devices("cameras", PATTERN_CAMERA, PATTERN_CAMERA)),
              lines.camera_session("running", PATTERN_CAMERA))
    bubble = wait_bubble(app, lambda b: b is not None, since)
    assert bubble == (x + 10, y + h - 10 - BUBBLE, BUBBLE, BUBBLE), bubble
    wait_shown(wayland, lambda shot: camera_shown(shot, bubble), "bubble.png")

    # The bubble takes the mouse though the desktop shows around it: dropped beyond the
    # area's right edge near the top, it slides to the top-right anchor.
    since = chrome.mark(app)
    wayland.drag((bubble[0] + BUBBLE // 2, bubble[1] + BUBBLE // 2), (x + w + 40, y + 60), steps=10)
    corner = (x + w - 10 - BUBBLE, y + 10)
    chrome.wait_line_since(app, since, lines.bubble_dropped(snaps_to="%d,%d" % corner))
    bubble = wait_bubble(app, lambda b: b is not None and b[:2] == corner, since)
    wait_shown(wayland, lambda shot: camera_shown(shot, bubble), "bubble-moved.png")

    mark = press_record(wayland, app, "recording")
    movie = app.wait_after(mark, recorder.STARTED, timeout=30).group(1)
    recorder.wait_bar(app, lambda s: seconds(s) >= 1, timeout=30)

    # The pencil: a drag over the area draws, over the live window, at once.
    click(wayland, centre(bar_control(app, "pencil")))
    recorder.wait_bar(app, lambda s: s["drawing"] == "on")
    app.wait_for_line(lines.drawing_surface("%d,%d,%d,%d" % AREA))
    since = chrome.mark(app)
    start, end = (x + 100, y + 150), (x + 400, y + 250)
    # Drawn, the button still held: the stroke stays whole until the release (it fades from
    # then on, and a loaded machine's pictures may come too late for it).
    wayland.pointer(*start)
    wayland.press()
    for i in range(1, 13):
        wayland.pointer(start[0] + (end[0] - start[0]) * i // 12, start[1] + (end[1] - start[1]) * i // 12)
    # Points on the stroke's line, about its middle.
    middle = ((start[0] + end[0]) // 2, (start[1] + end[1]) // 2)
    on_line = [(middle[0] + d, middle[1] + d // 3) for d in range(-6, 7)]

    def stroke_shown(shot):
        return any(whitish(shot.pixel(px, py)) for px, py in on_line)

    try:
        wait_shown(wayland, stroke_shown, "stroke.png")
    finally:
        wayland.release()
    chrome.wait_line_since(app, since, lines.stream_shape(strokes=1, opacity=1))
    # The window beneath went on changing under the stroke: the desktop still shows there.
    shown_colours(wait_shown(wayland, lambda shot: True, "beside-stroke.png").pixel, x, y, 80, 80)

    # Gone 4 s after the release, on the screen as in the movie.
    chrome.wait_line_since(app, since, lines.stream_shape(strokes=0), timeout=15)
    wait_shown(wayland, lambda shot: not stroke_shown(shot), "stroke-gone.png")
    recorder.wait_bar(app, lambda s: seconds(s) >= 8, timeout=30)
    finish(wayland, app)

    assert recorder.decode_errors(movie) == ""
    video, _ = recorder.durations(movie)
    size = (w, h)
    inside = [(px - x, py - y) for px, py in on_line]
    in_movie = (bubble[0] - x, bubble[1] - y, BUBBLE, BUBBLE)
    with_stroke = []
    t = 0.3
    while t < video - 0.2:
        frame = Frame(movie, t, size)
        # The camera's picture in its bubble, in every frame.
        assert camera_shown(frame, in_movie), (t, camera.halves(frame, in_movie))
        if any(whitish(frame.pixel(px, py)) for px, py in inside):
            with_stroke.append(round(t, 2))
        t += 0.25
    # The stroke was recorded, for a few seconds, and the movie's end holds none of it.
    assert len(with_stroke) >= 4, with_stroke
    assert with_stroke[-1] < video - 1.0, (with_stroke, video)


@pytest.mark.parametrize("told", [
    # A portal without the ScreenCast interface (as the refusing fake is).
    pytest.param("the desktop's portal cannot share the screen", marks=pytest.mark.wayland_portal("refuses"),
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


@pytest.mark.wayland_portal("shortcuts")
def test_a_desktop_that_gives_pictures_but_shares_no_screen_is_told_at_record_and_keeps_no_movie(launch, wayland):
    """Its Screenshot portal gives the capture its picture; its ScreenCast portal is missing, which
    the user learns when pressing record, in the capture, with nothing recorded."""
    app = launch(prefs=PREFS)
    app.wait_for_line(lines.started())
    app.wait_for_line(lines.keyboard_rules(), timeout=30)
    open_video_tool(wayland, app)
    mark = app.mark()
    click(wayland, centre(bar_control(app, "record")))
    # The start's own notices (no tray here) may come meanwhile: the one that names the
    # missing portal is waited for.
    app.wait_after(mark, lines.notice(lines.rx(".*the desktop's portal cannot share the screen.*")), timeout=30)
    assert not [l for l in app.lines[mark:] if recorder.STARTED.match(l)]
    # The capture stays open, ready for another try, and closes as ever: the notice, once
    # the desktop shows it, left it the keyboard.
    recorder.wait_bar(app, lambda s: s["state"] == "idle")
    app.wait_after(mark, lines.notice_placed())
    wayland.wait_window("Quillnest - Notification")
    wayland.wait_focused(OVERLAY_TITLE)
    mark = app.mark()
    wayland.key("-k", "Escape")
    app.wait_after(mark, lines.overlay_closed())
    folder = recorder.recordings_folder(app)
    assert recorder.user_files(folder) == [], os.listdir(folder)
    assert app.alive()


@pytest.mark.wayland_portal("crashing")
def test_a_portal_backend_that_crashes_at_the_start_is_told_as_a_crash_not_a_refusal(launch, wayland):
    """The desktop's portal backend goes as the recording starts (as KDE's did), and its portal
    answers "ended": the user reads that it stopped, never that the desktop did not let
    Quillnest record."""
    app = launch(prefs=PREFS)
    app.wait_for_line(lines.started())
    # The frozen picture's own sharing met the same crash and left it to the Screenshot portal.
    open_video_tool(wayland, app)
    mark = app.mark()
    click(wayland, centre(bar_control(app, "record")))
    # The start's own notices (no tray here, no key bound) may stand meanwhile: the one that
    # tells the recording's end is waited for, and no notice calls it a refusal.
    app.wait_after(mark, lines.notice(lines.rx(".*" + re.escape(
        "The desktop's portal (org.freedesktop.impl.portal.desktop.quillnesttest) stopped while Quillnest asked "
        "to share the screen; it may have crashed. Try again.") + ".*")), timeout=30)
    told = [l for l in app.lines[mark:] if lines.notice().match(l)]
    assert not [l for l in told if "did not let" in l], told
    assert not [l for l in app.lines[mark:] if recorder.STARTED.match(l)]
    recorder.wait_bar(app, lambda s: s["state"] == "idle")
    assert app.alive()


def test_a_whole_screen_recording_shows_the_live_window_around_the_bar(launch, wayland):
    """The whole output recorded: from the start on, where the options card, the action bar and
    the tool column stood, the window beneath shows, changing colour (an overlay left dormant
    held them frozen there, the bar with them)."""
    app = launch(prefs=PREFS)
    colour_window(wayland)
    mark = open_capture(wayland, app)
    wayland.drag((0, 0), (WIDTH - 1, HEIGHT - 1))
    app.wait_after(mark, lines.crop_area())
    app.wait_after(mark, lines.overlay_see_through("lets the desktop through"))
    recorder.wait_bar(app, lambda s: s["state"] == "idle")
    _, card = recorder.wait_hole(app, lambda h, c: h is not None and c is not None, timeout=30)
    placed = [m for m in (lines.chrome_placement().search(line) for line in list(app.lines)) if m][-1]
    ours = [card] + [tuple(int(v) for v in g.split(",")) for g in placed.groups() if g and "," in g]

    press_record(wayland, app, "recording")
    recorder.wait_bar(app, lambda s: seconds(s) >= 2, timeout=30)
    bar = bar_control(app, "bar")
    # Shots until the window has changed colour under them (it does ten times a second).
    seen, n, deadline = set(), 0, time.time() + 15
    while len(seen) < 2:
        assert time.time() < deadline, f"the same colour in every shot where ours stood: {seen}"
        n += 1
        shot = screen.decode(open(wayland.screenshot(os.path.join(wayland.tmp, f"whole-{n}.png")), "rb").read())
        if os.environ.get("QN_E2E_SHOTS"):
            wayland.screenshot(os.path.join(os.environ["QN_E2E_SHOTS"], f"wayland-whole-{n}.png"))
        for fx, fy, fw, fh in ours:
            # Clear of the bar, which stays.
            for y in range(fy + 2, fy + fh - 2, 8):
                for x in range(fx + 2, fx + fw - 2, 8):
                    if bar[0] - 4 <= x < bar[0] + bar[2] + 4 and bar[1] - 4 <= y < bar[1] + bar[3] + 4:
                        continue
                    rgb = shot.pixel(x, y)
                    assert sum(abs(a - b) for a, b in zip(nearest_colour(rgb), rgb)) < 60, (n, (x, y), rgb)
                    seen.add(nearest_colour(rgb))
    press_record(wayland, app, "paused")
    close_keeping(wayland, app)

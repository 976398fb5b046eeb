"""Strokes drawn during a recording: shown at once over the live screen, in the movie,
faded and gone 4 s after release."""
import os
import time

from harness import chrome, lines, recorder, screen
from harness.app import open_capture, wait_capture_closed

# Strokes in plain green (the default colour is the inversion mark).
GREEN_COLOR = b'{"color":"IjMzRjEwMyI=","mask":false}'
PREFS = {"localWatermark": False, "needOnboarding": False, "color": GREEN_COLOR}
CROP = (300, 200, 400, 300)
GREEN = (0x33, 0xF1, 0x03)


def greenish(p):
    r, g, b = p
    return g > 180 and r < 140 and b < 120


def start_recording(app, x):
    open_capture(app, x)
    return recorder.record_crop(app, x, (CROP[0], CROP[1]), (CROP[0] + CROP[2], CROP[1] + CROP[3]))


def overlaps_rect(a, b):
    return a[0] < b[0] + b[2] and b[0] < a[0] + a[2] and a[1] < b[1] + b[3] and b[1] < a[1] + a[3]


def shape_lines(app, since):
    rx = lines.stream_shape()
    out = []
    for line in list(app.lines)[since:]:
        m = rx.match(line)
        if m:
            out.append((m.group(1), int(m.group(2)), float(m.group(3))))
    return out


def test_a_stroke_shows_at_once_is_recorded_and_is_gone_4_s_after_release(launch, x, display):
    window = screen.TestWindow(display, x, "recsource", at=(250, 150), size=(600, 450))
    try:
        app = launch(prefs=PREFS)
        save = start_recording(app, x)
        recorder.click(app, x, "pencil")
        recorder.wait_bar(app, lambda s: s["drawing"] == "on")
        app.wait_for_line(lines.drawing_surface("%d,%d,%d,%d" % CROP))

        since = chrome.mark(app)
        x.drag((400, 300), (600, 400), steps=12)
        # The program's clock for the stroke starts when it takes the release, which on
        # a busy machine is later than the moment xdotool sent it.
        released = chrome.wait_line_since(app, since, lines.stream_shape(strokes=1, opacity=1))
        # On screen over the live window, at once. The line comes as the stroke is made;
        # the X server shows it a moment later.
        def stroke_shown(picture):
            # The area around (500, 350), on the stroke's line.
            return any(greenish(picture.pixel(10 + d, 10 + d // 2)) for d in range(-4, 5))

        # Timed from the start of the grab that found it.
        seen_at = None
        deadline = time.time() + 5
        while seen_at is None and time.time() < deadline:
            grabbed_at = time.time()
            if stroke_shown(screen.grab_area(display, 490, 340, 20, 20)):
                seen_at = grabbed_at - released
        assert seen_at is not None, screen.grab_area(display, 490, 340, 20, 20).pixel(10, 10)
        # Faded out and removed 4 s after the release, not before 2 s.
        gone_at = chrome.wait_line_since(app, since, lines.stream_shape("none", 0), timeout=10)
        gone_after = gone_at - released
        fading = [s for s in shape_lines(app, since) if 0 < s[2] < 1]
        assert fading, shape_lines(app, since)
        assert 3.6 <= gone_after <= 5.5, gone_after
        assert seen_at < 1.5, seen_at
        picture = screen.grab(display)
        assert not any(greenish(picture.pixel(400 + i * 10, 300 + i * 5)) for i in range(21))

        # The movie goes on for a second past the removal, so that its last frames are
        # taken after it; then pause, save, and find the stroke in the movie's frames (and
        # gone at the end).
        removed_in_movie = gone_at - app.time_of(0, recorder.STARTED)

        def bar_seconds(state):
            minutes, secs = state["time"].split(":")
            return int(minutes) * 60 + int(secs)

        recorder.wait_bar(app, lambda s: bar_seconds(s) >= int(removed_in_movie) + 2, timeout=10)
        recorder.click(app, x, "record")
        recorder.wait_bar(app, lambda s: s["state"] == "paused")
        target = os.path.join(app.home, "strokes.mov")
        recorder.save_movie(app, x, save, target)
        info = recorder.probe(target)
        duration = float(info["format"]["duration"])
        size = (CROP[2], CROP[3])
        # The stroke is in the movie from the moment of its release on the recording's
        # time line, and stays there for the 2 s hold at least.
        at = released - app.time_of(0, recorder.STARTED)
        found = False
        t = max(0.2, at - 0.5)
        while t < min(duration, at + 2.0) and not found:
            frame = recorder.frame_at(target, t, size)
            found = any(greenish(recorder.pixel(frame, size, 200 + d, 150 + d // 2)) for d in range(-6, 7))
            t += 0.4
        assert found, f"no stroke in the movie around {at:.2f} s"
        last = recorder.frame_at(target, max(0.0, duration - 0.3), size)
        assert not any(greenish(recorder.pixel(last, size, 100 + i * 10, 100 + i * 5)) for i in range(21))
    finally:
        window.close()


def test_the_palette_chooses_the_tool_and_the_pointer_ends_drawing(launch, x, display):
    app = launch(prefs=dict(PREFS, appearance=b'"dark"'))
    start_recording(app, x)
    state = recorder.wait_bar(app, lambda s: s["state"] == "recording")
    assert state["scheme"] == "dark"
    if os.environ.get("QN_E2E_SHOTS"):
        display.screenshot(os.path.join(os.environ["QN_E2E_SHOTS"], "recording-dark.png"))
    # Hovering the pencil while recording opens the palette beside it.
    since = chrome.mark(app)
    pencil = recorder.controls(app)["pencil"]
    before = screen.grab(display)
    x.move(pencil[0] + 18, pencil[1] + 18)
    chrome.wait_line_since(app, since, lines.recorder_tools())
    line = chrome.lines_since(app, since, lines.recorder_tools())[-1]
    frames = {k: tuple(int(v) for v in f.split(",")) for k, f in (p.split("=") for p in line.split()[2:])}
    assert set(frames) == {"pen", "arrow", "rectangle", "oval"}
    # The line comes as the palette is shown; a click before it is on the screen falls through.
    oval = frames["oval"]
    assert screen.wait_until(display, lambda pic: pic.crop(*oval) != before.crop(*oval)), "the palette never showed"
    x.click(*chrome.centre(oval))
    chrome.wait_line_since(app, since, lines.recording_tool("oval"))
    # The palette chose the tool only; the pencil turns drawing on.
    recorder.click(app, x, "pencil")
    recorder.wait_bar(app, lambda s: s["drawing"] == "on")
    app.wait_for_line(lines.drawing_surface("%d,%d,%d,%d" % CROP))
    since = chrome.mark(app)
    x.drag((400, 260), (560, 380), steps=8)
    chrome.wait_line_since(app, since, lines.stream_shape(strokes=1, opacity=1))
    # An oval: its outline passes the middle of the box's sides, its centre stays clear.
    def oval_shown(picture):
        return (any(greenish(picture.pixel(400 + d, 320)) for d in range(-4, 5))
                and any(greenish(picture.pixel(480, 260 + d)) for d in range(-4, 5)) and picture)

    picture = screen.wait_until(display, oval_shown)
    assert picture, "the oval never showed"
    assert not greenish(picture.pixel(480, 320))
    # The pointer button ends drawing: the crop area lets the mouse through again.
    since = chrome.mark(app)
    recorder.click(app, x, "pointer")
    recorder.wait_bar(app, lambda s: s["drawing"] == "off")
    chrome.wait_line_since(app, since, lines.drawing_surface_none())
    # The palette gave the keyboard back to the window that had it: Esc still reaches
    # the overlay, which asks before ending the recording.
    x.key("Escape")
    x.wait_window("^Quillnest$")
    x.key("Return")
    wait_capture_closed(app, x)


def test_the_bar_keeps_its_clicks_over_a_crop_area_that_holds_it(launch, x, display):
    app = launch(prefs=PREFS)
    open_capture(app, x)
    x.drag((10, 10), (1900, 1070))
    chrome.wait_placement(app)
    save = chrome.controls(app)["save"]
    x.key("v")
    recorder.wait_bar(app, lambda s: s["state"] == "idle")
    bar = recorder.controls(app)["bar"]
    assert 10 < bar[0] and bar[0] + bar[2] < 1900  # the bar stands inside the crop area
    recorder.click(app, x, "record")
    recorder.wait_bar(app, lambda s: s["state"] == "recording")
    recorder.click(app, x, "pencil")
    recorder.wait_bar(app, lambda s: s["drawing"] == "on")
    app.wait_for_line(lines.drawing_surface("10,10,1890,1060"))
    # Drawing works around the bar, and the bar's buttons still answer.
    since = chrome.mark(app)
    x.drag((200, 200), (500, 300), steps=6)
    chrome.wait_line_since(app, since, lines.stream_shape(strokes=1))
    recorder.click(app, x, "record")
    recorder.wait_bar(app, lambda s: s["state"] == "paused" and s["drawing"] == "off")
    app.wait_for_line(lines.drawing_surface_none())
    # The action bar had to go inside the crop area: paused, it shows and saves.
    hole, _ = recorder.hole(app)
    assert overlaps_rect(save, hole)
    x.click(*chrome.centre(save))
    x.wait_window("^Save$")
    x.key("Escape")
    x.wait_window("^Save$", present=False)


def test_many_long_strokes_fading_together_keep_the_program_running(launch, x, display):
    # A fading shape of many small parts once overran the X request size and ended the program.
    app = launch(prefs=PREFS)
    open_capture(app, x)
    recorder.record_crop(app, x, (0, 0), (1600, 900))
    recorder.click(app, x, "pencil")
    recorder.wait_bar(app, lambda s: s["drawing"] == "on")
    since = chrome.mark(app)
    for i in range(50):
        y = 20 + (i * 19) % 820
        x0 = 20 + (i * 37) % 533
        x.drag((x0, y), (x0 + 800, y + 40), steps=4)
    # A busy machine leaves the program some strokes behind the drags: the fade
    # comes once it has caught up. Its steps follow the time since the release, so
    # a window held up for longer than a step goes past that step: any of them
    # shows the fading shape of every part.
    chrome.wait_line_since(app, since, lines.stream_shape(opacity=lines.rx(r"0\.\d+")), timeout=60)
    chrome.wait_line_since(app, since, lines.stream_shape("none", 0), timeout=20)
    recorder.click(app, x, "record")
    recorder.wait_bar(app, lambda s: s["state"] == "paused")
    assert app.proc.poll() is None


def test_with_a_compositing_manager_strokes_fade_as_a_blend(launch, x, display):
    display.start_compositor()
    window = screen.TestWindow(display, x, "recsource", at=(250, 150), size=(600, 450))
    try:
        app = launch(prefs=PREFS)
        start_recording(app, x)
        app.wait_for_line(lines.stream_fade("linear"))
        recorder.click(app, x, "pencil")
        recorder.wait_bar(app, lambda s: s["drawing"] == "on")
        app.wait_for_line(lines.drawing_surface("%d,%d,%d,%d" % CROP))
        since = chrome.mark(app)
        x.drag((400, 300), (600, 300), steps=12)
        # Mid-fade: every pixel of the line is green over white in part, none all green
        # and none gone (a dissolve would leave some of each).
        deadline = time.time() + 10
        while not any(0.5 <= s[2] <= 0.8 for s in shape_lines(app, since)):
            assert time.time() < deadline, shape_lines(app, since)
            time.sleep(0.02)
        picture = screen.grab(display)
        if os.environ.get("QN_E2E_SHOTS"):
            display.screenshot(os.path.join(os.environ["QN_E2E_SHOTS"], "strokes-blended.png"))
        # The bluest channel tells green from white: 3 all green, 255 white.
        blues = [min(picture.pixel(px, 300 + d)[2] for d in range(-2, 3)) for px in range(430, 571, 2)]
        assert all(30 < b < 235 for b in blues), blues
        # And the fade runs on down to nothing in many small steps, not four.
        chrome.wait_line_since(app, since, lines.stream_shape("none", 0), timeout=10)
        levels = {s[2] for s in shape_lines(app, since) if 0 < s[2] < 1}
        assert len(levels) > 8, sorted(levels)
    finally:
        window.close()

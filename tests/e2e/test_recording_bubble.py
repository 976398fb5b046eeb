"""The camera bubble: the live camera (a pattern camera, or a camera the kernel lists:
harness.camera's fake V4L2 device) in a circle at the crop area's bottom-left corner,
dragged by mouse, snapping to the nearest anchor; a camera another program holds, or
one pulled out while it runs, says so and is off."""
import os
import time

import pytest

from harness import camera, chrome, lines, recorder, screen
from test_recording_devices import centre, open_settings

PREFS = {"localWatermark": False, "needOnboarding": False}
CROP = (300, 200, 400, 300)


def bubbles(app, since=0):
    rx = lines.stream_shape()
    out = []
    for line in list(app.lines)[since:]:
        m = rx.match(line)
        if m:
            out.append(lines.frame(m.group(4)))
    return out


def wait_bubble(app, predicate, since=0, timeout=10):
    deadline = time.time() + timeout
    while time.time() < deadline:
        found = bubbles(app, since)
        if found and predicate(found[-1]):
            return found[-1]
        time.sleep(0.02)
    raise AssertionError("the bubble never matched; last: %r" % (bubbles(app, since)[-3:],))


def assert_shows_picture(display, bubble, shot):
    picture = screen.wait_until(display, lambda pic: pic if camera.shows_picture(pic, bubble) else None)
    if os.environ.get("QN_E2E_SHOTS"):
        display.screenshot(os.path.join(os.environ["QN_E2E_SHOTS"], shot))
    picture = picture or screen.grab(display)
    assert camera.shows_picture(picture, bubble), camera.halves(picture, bubble)


def switch_camera_on(app, x, cam=None):
    """Opens the video tool's Options card, waits for the camera list and clicks the
    camera's switch. Returns the mark taken just before the click and the card's
    controls."""
    panel, _ = open_settings(app, x)
    name = camera.NAME if cam else "Test pattern camera"
    app.wait_for_line(lines.recorder_devices("cameras", name, name))
    since = chrome.mark(app)
    x.click(*centre(panel["cameraSwitch"]))
    return since, panel


def assert_camera_shows_in_the_bubble(app, x, display, cam, shot):
    """Switches the fake camera on and checks its picture in the bubble once the card
    is closed; returns the mark taken before the switch."""
    since, _ = switch_camera_on(app, x, cam)
    chrome.wait_line_since(app, since, lines.camera_session("running", camera.NAME))
    bubble = wait_bubble(app, lambda b: b is not None, since)
    x.click(100, 900)  # closes the settings popover
    chrome.wait_line_since(app, since, lines.options_settings("closed"))
    assert_shows_picture(display, bubble, shot)
    return since


def test_the_bubble_shows_the_camera_and_snaps_to_an_anchor_after_a_drag(launch, x, display):
    app = launch(prefs=PREFS, env={"QUILLNEST_TEST_CAMERA": "1"})
    since, _ = switch_camera_on(app, x)
    chrome.wait_line_since(app, since, lines.camera_session("running", "Test pattern camera"))
    # At the crop area's bottom-left corner, 10 in from its edges.
    start = wait_bubble(app, lambda b: b is not None, since)
    assert start == (CROP[0] + 10, CROP[1] + CROP[3] - 10 - 95, 95, 95), start
    recorder.wait_bar(app, lambda s: s["camera"].startswith("camera@recorder"))
    x.click(100, 900)  # closes the settings popover
    chrome.wait_line_since(app, since, lines.options_settings("closed"))

    # The live picture shows in the circle (the pattern's blue and orange halves).
    bx, by = start[0], start[1]
    assert_shows_picture(display, start, "bubble.png")

    # Dropped beyond the right edge near the top: slides to the top-right anchor.
    since = chrome.mark(app)
    x.drag((bx + 47, by + 47), (CROP[0] + CROP[2] + 40, CROP[1] + 60), steps=10)
    chrome.wait_line_since(app, since, lines.bubble_dropped(snaps_to="595,210"))
    wait_bubble(app, lambda b: b[:2] == (595, 210), since)

    # Dropped well inside: stays where it was let go.
    since = chrome.mark(app)
    x.drag((595 + 47, 210 + 47), (500, 330), steps=10)
    line = chrome.wait_line_since(app, since, lines.bubble_dropped())
    dropped = chrome.lines_since(app, since, lines.bubble_dropped())[-1]
    assert "snaps" not in dropped, dropped

    # Muting the camera hides it; unmuting shows it where it was.
    where = bubbles(app)[-1]
    recorder.click(app, x, "camera")
    wait_bubble(app, lambda b: b is None)
    recorder.click(app, x, "camera")
    assert wait_bubble(app, lambda b: b is not None) == where


@pytest.mark.parametrize("fmt", ["yuyv", "mjpeg"])
def test_a_camera_the_kernel_lists_shows_its_picture_in_the_bubble(launch, x, display, fmt):
    cam = camera.FakeCamera(fmt)
    app = launch(prefs=PREFS, env=cam.env(), wrapper=cam.wrapper)
    since = assert_camera_shows_in_the_bubble(app, x, display, cam, f"bubble-{fmt}.png")
    assert not chrome.lines_since(app, since, lines.notice())


@pytest.mark.parametrize("busy", ["open", "streamon"])
def test_a_camera_another_program_holds_says_so_and_is_off(launch, x, busy):
    cam = camera.FakeCamera(busy=busy)
    app = launch(prefs=PREFS, env=cam.env(), wrapper=cam.wrapper)
    since, panel = switch_camera_on(app, x, cam)
    app.wait_after(since, lines.notice(f"The camera \u201c{camera.NAME}\u201d did not start: another program is "
                                       "using it; it is off.  |  Close"))
    # The switch and the bar show it off; no session ran and no bubble showed.
    recorder.wait_bar(app, lambda s: s["camera"].startswith("camera-mute@recorder"))
    assert not chrome.lines_since(app, since, lines.camera_session("running"))
    assert all(b is None for b in bubbles(app, since))
    assert app.alive()


def test_a_camera_pulled_out_while_running_is_told_and_the_program_goes_on(launch, x, display):
    # Pulled out a second after it starts.
    cam = camera.FakeCamera(gone_after=30)
    app = launch(prefs=PREFS, env=cam.env(), wrapper=cam.wrapper)
    since, panel = switch_camera_on(app, x, cam)
    chrome.wait_line_since(app, since, lines.camera_session("running", camera.NAME))
    wait_bubble(app, lambda b: b is not None, since)
    app.wait_after(since, lines.notice(f"The camera \u201c{camera.NAME}\u201d stopped: it was disconnected; it is "
                                       "off.  |  Close"))
    chrome.wait_line_since(app, since, lines.camera_session("stopped", camera.NAME))
    wait_bubble(app, lambda b: b is None, since)
    recorder.wait_bar(app, lambda s: s["camera"].startswith("camera-mute@recorder"))

    # The program goes on: the switch answers, and says the camera is not there now.
    mark = chrome.mark(app)
    x.click(*centre(panel["cameraSwitch"]))
    app.wait_after(mark, lines.notice(f"The camera \u201c{camera.NAME}\u201d did not start: it is not connected; "
                                      "it is off.  |  Close"))
    assert app.alive()

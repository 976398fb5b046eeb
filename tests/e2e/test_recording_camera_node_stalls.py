"""A camera node whose driver does not answer (harness.camera's fake: VIDIOC_QUERYCAP
taking 15 s, as a wedged USB camera does, or an open that never returns), the program
on one processor: the window takes a crop drag at once while the node hangs, the
Options card lists the camera as not answering and does not choose it, asking again
holds no second thread on the node, and the program quits at once however long the
driver keeps its thread.

The window's thread is watched by the program itself: with diagnostics on, it prints
"window blocked N ms" whenever a short timer came back late (WindowLateness)."""
import os
import time

import pytest

from harness import camera, lines
from harness.app import open_capture, wait_capture_closed
from harness.lateness import assert_never_held
from test_recording_devices import open_settings

PREFS = {"localWatermark": False, "needOnboarding": False}
ASK = "qn-camera-ask"
# Nothing on the window's thread waits on the node; a lone processor shared with the
# test's own tools still makes it a little late now and then, and its round trips to a
# busy X server are not counted (harness.lateness).
HELD = 1000


def stuck_asks(app):
    return len(camera.threads_named(app.pid, ASK))


def close_capture(app, x):
    """Escape until the capture is closed (the Options card, the video tool, the
    overlay each take one)."""
    for _ in range(3):
        x.key("Escape")
        try:
            wait_capture_closed(app, x, timeout=3)
            return
        except AssertionError:
            pass
    wait_capture_closed(app, x)


@pytest.mark.parametrize("mode", ["slow-querycap", "open-never-returns"])
def test_a_node_that_does_not_answer_holds_neither_the_window_nor_the_end(launch, x, display, x_server, mode):
    cam = camera.FakeCamera(mode=mode, cores="0")
    app = launch(prefs=PREFS, env=cam.env(), wrapper=cam.wrapper)

    # The Options card asks for the camera list: the node's driver does not answer, and
    # the card lists it as not answering once the list's patience is out.
    mark = first = app.mark()
    opened = time.time()
    open_settings(app, x)
    app.wait_after(mark, lines.recorder_devices("cameras", "video0 (not answering)", ""), timeout=15)
    print(f"{mode}: listed as not answering {time.time() - opened:.2f} s after the card was asked for")
    if os.environ.get("QN_E2E_SHOTS"):
        display.screenshot(os.path.join(os.environ["QN_E2E_SHOTS"], f"options-{mode}.png"))
    assert stuck_asks(app) == 1
    close_capture(app, x)

    # Asked again while the first ask still waits in the driver: listed at once, the
    # node not asked a second time.
    mark = app.mark()
    open_settings(app, x)
    app.wait_after(mark, lines.recorder_devices("cameras", "video0 (not answering)", ""), timeout=15)
    assert stuck_asks(app) == 1
    close_capture(app, x)

    # A crop drag is taken at once while the node hangs.
    mark = app.mark()
    open_capture(app, x)
    x.drag((300, 200), (700, 500))
    released = time.time()
    crop = lines.crop_area(300, 200, 400, 300)
    app.wait_after(mark, crop, timeout=30)
    took = app.time_of(mark, crop) - released
    assert stuck_asks(app) == 1
    print(f"{mode}: crop taken {took:.3f} s after the release")
    assert took < 1.0, took
    close_capture(app, x)
    # From the first ask on: the start's own round trips are not this test's.
    assert_never_held(app, first, x_server, HELD)

    # Quitting does not wait for the driver.
    app.choose(x, "Quit")
    asked = time.time()
    app.proc.wait(timeout=10)
    print(f"{mode}: ended {time.time() - asked:.2f} s after Quit")
    assert app.proc.returncode == 0
    assert time.time() - asked < 5

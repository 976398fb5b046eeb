"""A crop area that fills the screen records the live desktop at the full frame rate,
also while strokes are drawn over it and fade, through the real overlay."""
import os
import subprocess

import pytest

from harness import chrome, lines, recorder
from harness.app import open_capture

PREFS = {"localWatermark": False, "needOnboarding": False}
SCREEN = (1920, 1080)
FPS = 30


def animation_count(moving_screen):
    """(pictures the moving screen has drawn so far, when it counted them)."""
    with open(moving_screen.counter) as f:
        step, at = f.read().split()
    return int(step), float(at)


def distinct_frames(path):
    """How many frames of the movie differ from the one before them."""
    out = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-map", "0:v", "-f", "framemd5", "-"],
                         capture_output=True, text=True, check=True, timeout=120).stdout
    sums = [line.rsplit(",", 1)[1].strip() for line in out.splitlines() if line and not line.startswith("#")]
    return sum(1 for i, s in enumerate(sums) if i == 0 or s != sums[i - 1]), len(sums)


def save_movie(app, x, save, path):
    """Pauses and saves through the action bar's save and its dialog."""
    recorder.click(app, x, "record")
    recorder.wait_bar(app, lambda s: s["state"] == "paused")
    recorder.save_movie(app, x, save, path)
    return recorder.probe(path)


@pytest.mark.parametrize("strokes", [0, 6], ids=["plain", "strokes fading"])
def test_a_full_screen_crop_records_every_change(launch, x, display, moving_screen, strokes):
    app = launch(prefs=PREFS)
    open_capture(app, x)
    save = recorder.record_crop(app, x, (0, 0), (SCREEN[0] - 1, SCREEN[1] - 1))
    drawn_from = animation_count(moving_screen)
    recorder.wait_hole(app, lambda h, c: h == (0, 0) + SCREEN and c is None)
    if strokes:
        recorder.click(app, x, "pencil")
        recorder.wait_bar(app, lambda s: s["drawing"] == "on")
        since = chrome.mark(app)
        for i in range(strokes):
            y = 100 + i * 120
            x.drag((200, y), (1200, y + 60), steps=4)
        chrome.wait_line_since(app, since, lines.stream_shape(strokes=strokes))
        chrome.wait_line_since(app, since, lines.stream_shape("none", 0), timeout=15)
        recorder.click(app, x, "pointer")
        recorder.wait_bar(app, lambda s: s["drawing"] == "off")
    recorder.wait_bar(app, lambda s: s["time"] >= "00:04", timeout=30)
    drawn_to = animation_count(moving_screen)
    path = os.path.join(app.home, "full screen.mov")
    info = save_movie(app, x, save, path)
    video = [s for s in info["streams"] if s["codec_type"] == "video"][0]
    assert (video["width"], video["height"]) == SCREEN
    duration = float(info["format"]["duration"])
    assert duration >= 3.5, duration
    distinct, total = distinct_frames(path)
    # The screen changes at every one of the recorder's ticks. A stalled stream gives a
    # handful of pictures a second; the bound only tells that apart from a flowing one,
    # on a machine as busy as a test run on two cores makes it. How close the program
    # comes to the full rate is measured beside ffmpeg in bench/recording_bench.py.
    # The screen changed at this rate while the recording ran; the recorder can catch
    # no more than that.
    shown_rate = (drawn_to[0] - drawn_from[0]) / (drawn_to[1] - drawn_from[1])
    expected = duration * min(FPS, shown_rate)
    assert distinct >= expected / 3, (distinct, total, duration, shown_rate)

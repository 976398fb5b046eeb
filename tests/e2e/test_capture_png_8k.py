"""A whole 8K screen of grain, saved and copied: the PNG is read whole by libpng with
benign errors as errors (as libpng 1.6.32 to 1.6.38 read every file) and holds exactly
the screen's pixels. Grain is what deflate cannot shrink: its stream is larger than
libpng allows one IDAT chunk of the picture to be."""
import os
import subprocess
import time

import pytest

from harness import lines, screen
from harness.app import drag_crop, open_capture, wait_capture_closed, wait_focus_in
from harness.display import Display

PREFS = {"localWatermark": False, "needOnboarding": False}


@pytest.fixture
def display():
    d = Display(width=7680, height=4320)
    yield d
    d.close()


def strict_reader():
    path = os.environ.get("QN_PNG_STRICT_READ")
    if not path:
        pytest.skip("QN_PNG_STRICT_READ is not set (run the e2e tests through ctest)")
    return path


def read_strictly(reader, data, path):
    """The file's pixels as the strict reader gives them, or the test fails with its
    reason for refusing the file."""
    with open(path, "wb") as f:
        f.write(data)
    r = subprocess.run([reader, path], capture_output=True, timeout=120)
    assert r.returncode == 0, r.stderr.decode()
    return screen._parse_ppm(r.stdout)


def settled_screen(display):
    before = screen.grab(display)
    while (now := screen.grab(display)) != before:
        before = now
    return before


def test_an_8k_screen_of_grain_saved_and_copied_is_read_whole_by_a_strict_libpng(launch, x, display):
    reader = strict_reader()
    w, h = display.width, display.height
    noise = os.path.join(display.tmp, "noise.ppm")
    with open(noise, "wb") as f:
        f.write(f"P6 {w} {h} 255\n".encode() + os.urandom(w * h * 3))
    display.run(["display", "-window", "root", noise], check=False, timeout=120)
    app = launch(prefs=PREFS)
    before = settled_screen(display)

    # Saved first: the copy's confirmation would be on the screen after it.
    target = os.path.join(app.home, "grain.png")
    open_capture(app, x)
    drag_crop(app, x, (0, 0), (w - 1, h - 1))
    x.key("ctrl+s")
    wait_focus_in(x, x.wait_window("^Save$"), time.time() + 10)
    x.key("ctrl+a")
    x.type(target)
    x.key("Return")
    app.wait_for_line(lines.saved(lines.ending("grain.png")), timeout=60)
    wait_capture_closed(app, x)
    with open(target, "rb") as f:
        saved = f.read()
    assert read_strictly(reader, saved, os.path.join(display.tmp, "saved.png")) == before

    before = settled_screen(display)
    open_capture(app, x)
    drag_crop(app, x, (0, 0), (w - 1, h - 1))
    x.set_clipboard_text("waiting for the capture")
    x.key("ctrl+c")
    copied = x.wait_clipboard(lambda v: v.startswith(b"\x89PNG"), target="image/png", timeout=60)
    wait_capture_closed(app, x)
    # Grain: the file is the size of the screen's bytes, a hundred megabytes.
    assert len(copied) > w * h * 3, len(copied)
    assert read_strictly(reader, copied, os.path.join(display.tmp, "copied.png")) == before

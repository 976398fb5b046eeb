"""A whole 8K screen of grain, saved and copied: the PNG is read whole by libpng with
benign errors as errors (as libpng 1.6.32 to 1.6.38 read every file) and holds exactly
the screen's pixels. Grain is what deflate cannot shrink: its stream is larger than
libpng allows one IDAT chunk of the picture to be."""
import os
import subprocess

import pytest

from harness import screen
from harness.app import capture_whole_screen, copied_png, saved_png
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


def test_an_8k_screen_of_grain_saved_and_copied_is_read_whole_by_a_strict_libpng(launch, x, display):
    reader = strict_reader()
    w, h = display.width, display.height
    screen.paint_noise(display, timeout=120)
    app = launch(prefs=PREFS)
    before = screen.settled(display)

    # Saved first: the copy's confirmation would be on the screen after it.
    capture_whole_screen(app, x, display)
    saved = saved_png(app, x, os.path.join(app.home, "grain.png"))
    assert read_strictly(reader, saved, os.path.join(display.tmp, "saved.png")) == before

    before = screen.settled(display)
    capture_whole_screen(app, x, display)
    copied = copied_png(app, x, timeout=60)
    # Grain: the file is the size of the screen's bytes, a hundred megabytes.
    assert len(copied) > w * h * 3, len(copied)
    assert read_strictly(reader, copied, os.path.join(display.tmp, "copied.png")) == before

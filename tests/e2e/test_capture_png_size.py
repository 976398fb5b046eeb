"""PNG files as small as other tools make them: a whole screen of text, of a user
interface and of a photograph, copied and saved, each exact to the screen, valid to
pngcheck and within 1.15 times the size ImageMagick (libpng) writes at zlib level 6
with its adaptive row filters."""
import os
import subprocess
import time

import pytest

from harness import pictures, screen
from harness.app import capture_whole_screen, copied_png, saved_png

PREFS = {"localWatermark": False, "needOnboarding": False}
BOUND = 1.15


def differences(a, b):
    """Where two pictures of one size differ: the box around the pixels and how many."""
    if (a.width, a.height) != (b.width, b.height):
        return f"{a.width}x{a.height} against {b.width}x{b.height}"
    xs, ys = [], []
    for i in range(0, len(a.data), 3):
        if a.data[i:i + 3] != b.data[i:i + 3]:
            ys.append(i // 3 // a.width)
            xs.append(i // 3 % a.width)
    return f"{len(xs)} pixels differ in {min(xs)},{min(ys)} - {max(xs)},{max(ys)}" if xs else "same"


def check_png(display, data, expected, name):
    """Exact pixels, a clean pngcheck, and the size against libpng's level 6 on the same
    pixels. RGB is asked of ImageMagick as well, so that both files hold the same kind
    of pixels and only the compression differs."""
    assert data.startswith(b"\x89PNG"), data[:16]
    path = os.path.join(display.tmp, name)
    with open(path, "wb") as f:
        f.write(data)
    check = subprocess.run(["pngcheck", path], capture_output=True, text=True)
    assert check.returncode == 0, check.stdout + check.stderr
    picture = screen.decode(data, display)
    assert picture == expected, differences(picture, expected)
    reference = path + ".level6.png"
    display.run(["convert", path, "-define", "png:compression-level=6", "PNG24:" + reference], timeout=120)
    ratio = len(data) / os.path.getsize(reference)
    print(f"{name}: {len(data)} bytes, libpng level 6: {os.path.getsize(reference)} bytes, ratio {ratio:.3f}")
    assert ratio <= BOUND, (name, len(data), os.path.getsize(reference))


def wait_file(path, expected, timeout=30):
    """Waits until `path` holds `expected` (it is written behind the copy)."""
    deadline = time.time() + timeout
    while time.time() < deadline:
        if os.path.exists(path):
            with open(path, "rb") as f:
                if f.read() == expected:
                    return
        time.sleep(0.05)
    raise AssertionError(f"{path} never held the copied picture")


@pytest.mark.parametrize("kind", sorted(pictures.KINDS))
def test_a_whole_screen_copied_and_saved_is_exact_valid_and_as_small_as_libpng_makes_it(launch, x, display, kind):
    shown = pictures.make(kind, display.tmp, display.width, display.height)
    display.run(["display", "-window", "root", shown], check=False, timeout=90)
    app = launch(prefs=PREFS)
    before = screen.settled(display)

    # Saved through the dialog (first: a copy's notice would be on the screen after it).
    capture_whole_screen(app, x, display)
    saved = saved_png(app, x, os.path.join(app.home, f"{kind} saved.png"))
    check_png(display, saved, before, f"{kind}-saved.png")

    # Copied: the clipboard's PNG, and the same file kept as the last screenshot. The
    # screen as it is now: the save dialog is gone, the tray may have moved on.
    before = screen.settled(display)
    capture_whole_screen(app, x, display)
    copied = copied_png(app, x, timeout=60)
    check_png(display, copied, before, f"{kind}-copied.png")
    wait_file(os.path.join(app.home, ".cache", "Quillnest", "last-screenshot.png"), copied)

"""The video tool's Options panel as the user sees it: in the appearance chosen in the
preferences, light or dark, and saying so when there is no camera or microphone."""
import os
import re
import subprocess
import time

import pytest

from conftest import ARTIFACTS
from harness import lines, recorder, screen
from harness.pulse import PulseAudio

PREFS = {"localWatermark": False, "needOnboarding": False}
CROP = (300, 200, 400, 300)
SINE = "Sine source at 440 Hz"
CAMERA = "Test pattern camera"

# The panel's bubble and, inside it, the card of each group of rows.
LOOKS = {"light": {"bubble": (0xF6, 0xF6, 0xF6), "card": (0xF2, 0xF2, 0xF2)},
         "dark": {"bubble": (0x31, 0x31, 0x31), "card": (0x37, 0x37, 0x37)}}


def open_options(app, x):
    """Draws the crop, chooses the video tool and opens its Options; the panel's controls
    (global frames) once it is painted."""
    since, _ = recorder.open_options(app, x, CROP)
    return recorder.settings_controls(app, since)


def listed(app, kind):
    """The names the last filling of a chooser listed."""
    found = [m for m in (lines.recorder_devices(kind).match(l) for l in list(app.lines)) if m]
    return found[-1].group(1).split("|") if found and found[-1].group(1) else []


def read_text(display, area, dark):
    """What tesseract reads in `area` of the screen, dark text on light made of either."""
    x, y, w, h = area
    shot = os.path.join(display.tmp, "chooser.png")
    big = os.path.join(display.tmp, "chooser-big.png")
    display.run(["import", "-window", "root", "-crop", f"{w}x{h}+{x}+{y}", shot])
    display.run(["convert", shot, "-colorspace", "Gray"] + (["-negate"] if dark else [])
                + ["-resize", "400%", "-normalize", big])
    out = subprocess.run(["tesseract", big, "stdout", "--psm", "7"], capture_output=True, timeout=60)
    return " ".join(out.stdout.decode(errors="replace").split())


def near(colour, expected, tolerance=3):
    return all(abs(a - b) <= tolerance for a, b in zip(colour, expected))


@pytest.mark.parametrize("appearance", ["light", "dark"])
@pytest.mark.parametrize("devices", ["none", "camera and microphone"])
def test_options_panel_wears_the_appearance_and_names_what_it_found(launch, x, display, appearance, devices):
    env = {}
    pulse = None
    if devices != "none":
        pulse = PulseAudio()
        env = dict(recorder.pulse_env(pulse), QUILLNEST_TEST_CAMERA="1")
    try:
        app = launch(prefs=dict(PREFS, appearance=('"%s"' % appearance).encode()), env=env)
        panel = open_options(app, x)
        want = {"cameras": [CAMERA] if pulse else [], "microphones": [SINE] if pulse else []}
        deadline = time.time() + 10
        while any(name not in listed(app, kind) for kind, names in want.items() for name in names):
            assert time.time() < deadline, {kind: listed(app, kind) for kind in want}
            time.sleep(0.05)

        look = LOOKS[appearance]
        cx, cy, cw, ch = panel["cameraChooser"]
        sx, sy, sw, sh = panel["microphoneSwitch"]
        # Around the groups lies the bubble; beside a chooser, inside its group, the card.
        points = {"bubble": (sx + sw + 12 + 8, sy + sh // 2), "card": (cx - 6, cy + ch // 2)}

        def painted(picture):
            seen = {name: picture.pixel(*at) for name, at in points.items()}
            return seen if all(near(seen[name], look[name]) for name in seen) else None

        seen = screen.wait_until(display, painted, timeout=10)
        os.makedirs(ARTIFACTS, exist_ok=True)
        display.screenshot(os.path.join(ARTIFACTS, "options-panel-%s-%s.png" % (appearance, devices.split()[0])))
        last = screen.grab(display)
        assert seen, {name: last.pixel(*at) for name, at in points.items()}

        # Each chooser shows its device, or says that none was found.
        expected = {"cameraChooser": CAMERA if pulse else "No camera found",
                    "microphoneChooser": SINE if pulse else "No microphone found"}
        for name, text in expected.items():
            area = panel[name]
            deadline = time.time() + 10
            while True:
                read = read_text(display, area, appearance == "dark")
                if re.sub(r"\W", "", text) in re.sub(r"\W", "", read):
                    break
                assert time.time() < deadline, (name, read)
    finally:
        if pulse:
            pulse.close()

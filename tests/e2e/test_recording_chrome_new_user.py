"""What a new user meets around the video tool, under openbox: Esc closes the Options
card first and the capture next; the card and the crop's size label keep clear of the
bars beside them; the proposed screenshot name and the movie's name both come from
the program the user was in when the capture opened."""
import os
import re
import subprocess
import time

import pytest

from conftest import ARTIFACTS
from harness import chrome, lines, recorder, screen
from harness.app import OVERLAY_TITLE, open_capture, wait_capture_closed, wait_focus_in

PREFS = {"localWatermark": False, "needOnboarding": False}
# A crop whose recording bar stands right of it, level with the Options button: the
# side where the Options card opens first.
CROP = (880, 140, 620, 660)


def overlap(a, b):
    ax, ay, aw, ah = a
    bx, by, bw, bh = b
    return max(0, min(ax + aw, bx + bw) - max(ax, bx)) * max(0, min(ay + ah, by + bh) - max(ay, by))


def shot(display, name):
    os.makedirs(ARTIFACTS, exist_ok=True)
    return display.screenshot(os.path.join(ARTIFACTS, name))


def read_text(display, area):
    """What tesseract reads in `area` of the screen (light text on a dark ground)."""
    x, y, w, h = area
    part = os.path.join(display.tmp, "part.png")
    big = os.path.join(display.tmp, "part-big.png")
    display.run(["import", "-window", "root", "-crop", f"{w}x{h}+{x}+{y}", part])
    display.run(["convert", part, "-colorspace", "Gray", "-negate", "-resize", "400%", "-normalize", big])
    out = subprocess.run(["tesseract", big, "stdout", "--psm", "7"], capture_output=True, timeout=60,
                         env=dict(os.environ, OMP_THREAD_LIMIT="1"))
    return " ".join(out.stdout.decode(errors="replace").split())


def last_frame(app, pattern, group=1):
    found = [m for m in (pattern.match(l) for l in list(app.lines)) if m]
    return lines.frame(found[-1].group(group)) if found else None


def test_esc_closes_the_options_card_and_then_the_capture(launch, x, display):
    app = launch(prefs=PREFS)
    since, _ = recorder.open_options(app, x, CROP)
    recorder.settings_controls(app, since)
    # The window manager gives the card the keyboard as it opens.
    deadline = time.time() + 10
    while True:
        focused = x._xdo("getwindowfocus", "-f", check=False).strip()
        if focused.isdigit() and int(focused) not in x.windows(name=OVERLAY_TITLE):
            break
        assert time.time() < deadline, "the card never took the keyboard"
        time.sleep(0.02)

    mark = chrome.mark(app)
    x.key("Escape")
    chrome.wait_line_since(app, mark, lines.options_settings("closed"))
    # The keyboard is back with the overlay, which is still open.
    wait_focus_in(x, lambda: x.windows(name=OVERLAY_TITLE), time.time() + 10)
    shot(display, "new-user-esc-card-closed.png")
    assert chrome.lines_since(app, mark, lines.overlay_closed()) == []
    assert x.windows(name=OVERLAY_TITLE)

    x.key("Escape")
    chrome.wait_line_since(app, mark, lines.overlay_closed())
    wait_capture_closed(app, x)


def test_the_options_card_leaves_the_recording_bar_in_sight(launch, x, display):
    app = launch(prefs=PREFS)
    since, _ = recorder.open_options(app, x, CROP)
    action_bar, column = chrome.placements(app)[-1]
    recorder.settings_controls(app, since)
    chrome.wait_line_since(app, since, lines.popover_shown("recorderSettings"))
    card = last_frame(app, lines.popover_shown("recorderSettings"))
    bar = last_frame(app, lines.recording_controls_placed())
    shot(display, "new-user-options-card.png")
    assert overlap(card, bar) == 0, (card, bar)
    # Nor over the action bar and the tool column, where the screen leaves room.
    assert overlap(card, action_bar) == 0 and overlap(card, column) == 0, (card, action_bar, column)
    # Wholly on the screen, beside its button.
    assert 0 <= card[0] and card[0] + card[2] <= display.width, card
    assert 0 <= card[1] and card[1] + card[3] <= display.height, card
    # And the bar's time is there to read.
    bx, by, bw, bh = bar
    assert re.search(r"[0O]{2}:[0O]{2}", read_text(display, (bx + 10, by + 10, bw - 20, 60)))


# Crops on the 1920x1080 screen, and whether the action bar stands above them.
LABEL_CASES = [
    ("bar below", (600, 300), (1000, 700), "400", "400", False),
    ("bar above", (600, 700), (1200, 1000), "600", "300", True),
]


@pytest.mark.parametrize("name,start,end,width,height,above", LABEL_CASES, ids=[c[0] for c in LABEL_CASES])
def test_the_size_label_stays_clear_of_the_bars(launch, x, display, name, start, end, width, height, above):
    app = launch(prefs=PREFS)
    open_capture(app, x)
    x.drag(start, end)
    bar, column = chrome.wait_placement(app)
    assert (bar[1] < start[1]) == above, bar
    pattern = lines.size_label(lines.rx(rf"{width} \S {height}"))
    deadline = time.time() + 10
    while True:
        label = last_frame(app, pattern)
        if label and overlap(label, bar) == 0 and overlap(label, column) == 0:
            break
        assert time.time() < deadline, (label, bar, column)
        time.sleep(0.02)
    shot(display, f"new-user-size-label-{name.replace(' ', '-')}.png")
    # Near the crop's top edge, above it.
    lx, ly, lw, lh = label
    assert ly + lh <= start[1] and start[1] - (ly + lh) <= (48 + 6 + 16 + 6 if above else 6) + 1, label
    read = read_text(display, (lx - 6, ly - 2, lw + 12, lh + 4))
    # The sign between the numbers reads as anything.
    numbers = re.findall(r"\d+", read)
    assert numbers[:1] == [width] and numbers[-1:] == [height], read


def active_window(x):
    out = x._xdo("getactivewindow", check=False).strip()
    return int(out) if out.isdigit() else None


def test_the_screenshot_and_the_movie_take_the_name_of_the_program_in_use(launch, x, display):
    app = launch(prefs=PREFS)
    viewer = screen.TestWindow(display, x, "notes", at=(200, 200), size=(400, 200))
    try:
        deadline = time.time() + 10
        while active_window(x) != viewer.wid:
            assert time.time() < deadline, "the viewer never became the active window"
            time.sleep(0.02)
        klass = x.xprop(viewer.wid, "WM_CLASS").split(",")[-1].strip().strip('"')
        assert klass, x.xprop(viewer.wid, "WM_CLASS")

        # The screenshot: Ctrl+S and Return take the name the dialog proposes.
        open_capture(app, x)
        x.drag((700, 400), (1000, 600))
        mark = app.mark()
        x.key("ctrl+s")
        wait_focus_in(x, x.wait_window("^Save$"), time.time() + 10)
        x.key("Return")
        saved = app.wait_after(mark, lines.saved()).group(1)
        wait_capture_closed(app, x)
        stamp = r"\d{4}-\d\d-\d\d \d\d\.\d\d\.\d\d"
        assert re.fullmatch(re.escape(klass) + " " + stamp + r"\.png", os.path.basename(saved)), saved

        # The movie, with the overlay active by the time the recording starts.
        deadline = time.time() + 10
        while active_window(x) != viewer.wid:
            assert time.time() < deadline, "the viewer did not get the keyboard back"
            time.sleep(0.02)
        open_capture(app, x)
        mark = app.mark()
        recorder.record_crop(app, x, (700, 400), (1000, 600))
        movie = app.wait_after(mark, lines.recording_started()).group(1)
        assert re.fullmatch(re.escape(klass) + " " + stamp + r"\.mov", os.path.basename(movie)), movie
    finally:
        viewer.close()

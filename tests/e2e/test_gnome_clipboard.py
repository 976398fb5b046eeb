"""Copies on GNOME, whose compositor (mutter) keeps a selection only from the program that has
the keyboard when it is set: before every capture another program's window holds the keyboard,
and gets it back as the overlay closes. Every copy the program reports is on the clipboard,
read back with wl-paste: pictures and texts in a row, each replacing the one before."""
import time

import pytest

from harness import lines, screen
from harness.wayland import capture_command

PREFS = {"localWatermark": False, "needOnboarding": False}
# Crops of sizes no two of which are alike, so that each picture read back is told from the one
# before it.
PICTURE_CROPS = [((200, 300), (520, 540)), ((240, 320), (641, 521)), ((300, 400), (530, 770)),
                 ((150, 250), (911, 462)), ((400, 500), (677, 613))]
TEXTS = ["Apples 314", "Orchard 2718", "Lantern 1618"]


def open_capture(gnome, app, probe):
    """With the probe holding the keyboard (and white), the command opens the capture, which
    takes it."""
    gnome.show_in_probe(probe, probe.text)
    gnome.wait_probe_focus(probe, True)
    mark = app.mark()
    assert capture_command(gnome, app).returncode == 0
    app.wait_after(mark, lines.overlay_opened(1), timeout=40)
    app.wait_after(mark, lines.overlay_painted())
    gnome.wait_probe_focus(probe, False)
    return mark


def drag_crop(gnome, app, probe, start, end):
    mark = app.mark()
    gnome.drag_in_overlay(app, probe, start, end)
    app.wait_after(mark, lines.crop_area())


def reported(app, mark, copied, timeout=60):
    """The program's word on the copy: True for copied, False for refused."""
    either = f"(?:{copied.pattern})|(?:{lines.clipboard_refused().pattern})"
    found = app.wait_after(mark, either, timeout=timeout)
    return bool(copied.search(found.group(0)))


def wait_clipboard(gnome, mime, good, timeout=10):
    """What the clipboard holds of `mime` once `good(data)` holds, or the last thing read."""
    deadline = time.time() + timeout
    data = None
    while time.time() < deadline:
        data = gnome.clipboard(mime)
        if data is not None and good(data):
            break
        time.sleep(0.1)
    return data


# The screen's picture from the Screenshot portal: what is copied, not where the picture came
# from, is at stake here.
@pytest.mark.gnome_no_screen_sharing
def test_each_copy_in_a_row_is_on_the_clipboard_after_another_window_gets_the_keyboard_back(launch, gnome):
    probe = gnome.start_probe()
    app = launch(prefs=PREFS)
    # Whatever the program showed at its start, the probe is the window the user works in.
    gnome.click(960, 700)
    for start, end in PICTURE_CROPS:
        size = (end[0] - start[0], end[1] - start[1])
        open_capture(gnome, app, probe)
        drag_crop(gnome, app, probe, start, end)
        mark = app.mark()
        gnome.key("-M", "ctrl", "c", "-m", "ctrl")
        assert reported(app, mark, lines.copied_png()), f"the copy of a {size} crop was refused"
        app.wait_after(mark, lines.overlay_closed())
        gnome.wait_probe_focus(probe, True)

        def this_picture(data):
            if not data.startswith(b"\x89PNG"):
                return False
            picture = screen.decode(data)
            return (picture.width, picture.height) == size

        data = wait_clipboard(gnome, "image/png", this_picture)
        assert data is not None and this_picture(data), \
            f"copied a {size} crop, the clipboard offers {gnome.clipboard_types()}"

    for text in TEXTS:
        gnome.show_in_probe(probe, text)
        open_capture(gnome, app, probe)
        drag_crop(gnome, app, probe, (20, 120), (900, 260))
        mark = app.mark()
        gnome.key("-M", "ctrl", "t", "-m", "ctrl")
        assert reported(app, mark, lines.copied_text(), timeout=90), f"the copy of {text!r} was refused"
        app.wait_after(mark, lines.overlay_closed())
        gnome.wait_probe_focus(probe, True)
        word = text.split()[0]
        data = wait_clipboard(gnome, "text/plain", lambda d: word.encode() in d)
        assert data is not None and word.encode() in data, f"copied {text!r}, the clipboard holds {data!r}"
    assert app.alive()

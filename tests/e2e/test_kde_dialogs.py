"""The capture's dialogs on KDE Plasma: KWin places a window the program marks as belonging to
the overlay over it, so the close question ("Are you sure?") stays a window of its own there,
over the capture; the save dialog is KDE's own, its portal's file chooser, in the middle of the
screen, and closing it leaves the capture open. (Given no parent for it on Wayland, KWin shows the
desktop beneath the chooser while it is open, the capture again once it has closed.)"""
import os
import time

import pytest

from harness import lines
from harness.kde import desktop_for
from harness.wayland import open_capture
from test_gnome_dialogs import PREFS, SAVE_TITLE, assert_over_capture

AREA = (500, 300, 600, 400)


@pytest.fixture
def wayland(request):
    with desktop_for(request, panel=True) as d:
        yield d


def crop(kde, app):
    mark = app.mark()
    kde.drag(AREA[:2], (AREA[0] + AREA[2], AREA[1] + AREA[3]))
    app.wait_after(mark, lines.crop_area())


def window_of(kde, app, title, timeout=20):
    """The window titled `title` (KWin adds " — " and the program's name to some)."""
    deadline = time.time() + timeout
    while time.time() < deadline:
        found = [w for w in kde.windows() if w.get("name", "").split(" \u2014 ")[0] == title and
                 w["rect"]["width"] > 0]
        if found:
            return found[0]
        time.sleep(0.1)
    raise AssertionError(f"no window {title!r}: {kde.windows()}")


def test_the_question_and_the_save_dialog_stand_over_the_capture(launch, wayland):
    kde = wayland
    app = launch(prefs=PREFS)
    open_capture(kde, app)
    crop(kde, app)
    kde.tap("r")
    mark = app.mark()
    kde.drag((650, 400), (800, 500))
    kde.tap("esc")
    app.wait_after(mark, lines.close_question_buttons())
    question = window_of(kde, app, "Quillnest")
    assert question["pid"] == app.pid
    assert_over_capture(question["rect"], AREA, "the close question")
    closed = app.mark()
    kde.tap("enter")
    app.wait_after(closed, lines.overlay_closed())

    open_capture(kde, app)
    crop(kde, app)
    mark = app.mark()
    kde.chord("ctrl", "s")
    app.wait_after(mark, lines.save_dialog("the desktop's"))
    dialog = window_of(kde, app, SAVE_TITLE, timeout=40)
    assert dialog["pid"] != app.pid, "the desktop's chooser is its portal's window"
    assert_over_capture(dialog["rect"], AREA, "the save dialog")
    if os.environ.get("QN_E2E_SHOTS"):
        kde.screenshot(os.path.join(os.environ["QN_E2E_SHOTS"], "kde-save.png"))
    kde.tap("esc")
    deadline = time.time() + 20
    while [w for w in kde.windows() if w.get("id") == dialog["id"]] and time.time() < deadline:
        time.sleep(0.1)
    assert not [w for w in kde.windows() if w.get("id") == dialog["id"]]
    assert not [l for l in app.lines[mark:] if lines.overlay_closed().match(l)], "the capture stays open"
    assert app.alive()

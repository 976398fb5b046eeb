"""Recording on KDE Plasma (KWin, Wayland) with Plasma's panel along the bottom: KWin composes
the windows beneath a translucent full-screen window, so the see-through overlay stays
full-screen over the whole output, panel included, where KWin puts a full-screen window. Mapped
again at the screen's size but not full-screen, KWin would keep it out of the panel's room,
centred above it: its hole, and the movie, half the panel's height off the area drawn. The
recording bar is a part of the overlay, beside the area. Where things stand is read from the
program's lines and from KWin itself (its window list and its own picture of the screen).

KDE's screen sharing gives no picture on this headless desktop: what a recording's movie holds
is checked on sway (test_wayland_recording*.py), not here."""
import re
import select
import subprocess
import time

import pytest

from harness import lines, recorder
from harness.app import OVERLAY_TITLE
from harness.kde import desktop_for
from harness.wayland import HEIGHT, WIDTH, open_capture
from test_wayland_recording import PREFS, bar_control, click, centre, tool
from test_wayland_recording_place import assert_bar_beside, assert_hole_shown, bar_frame, shot

# Rows 150-449: a place where an overlay put half the panel's height higher shows what is off it.
AREA = (300, 150, 640, 300)


@pytest.fixture
def wayland(request):
    """The KDE desktop, under the name the harness's fixtures take a Wayland desktop by, so
    that `launch` starts the program there."""
    with desktop_for(request, panel=True) as d:
        yield d


def colour_window(kde):
    """A Wayland client's window changing colour ten times a second, full-screen (KWin gives a
    new window its own size: the user makes it fill the screen)."""
    window = kde.spawn([tool("QN_COLOUR_WINDOW")], env={"QT_QPA_PLATFORM": "wayland"}, stdout=subprocess.PIPE)
    ready, _, _ = select.select([window.stdout], [], [], 30)
    assert ready and window.stdout.readline().strip() == b"shown", kde.log_text()
    kde.fill_screen("colours")
    return window


def our_overlays(windows, app):
    return [w for w in windows if w.get("pid") == app.pid and w.get("name") == OVERLAY_TITLE]


def assert_overlay_full_screen(kde, app, made_again_from=None, timeout=30):
    """KWin shows one overlay of ours, full-screen over the whole output; returns it.
    made_again_from: the overlay KWin listed before the program made it again to let the
    desktop through. The program says so as it shows the new window; KWin lists it only
    once it has mapped it, and the old one until it has taken it down: until then the list
    holds the old one, or none of ours at all."""
    deadline = time.time() + timeout
    while True:
        windows = kde.windows()
        overlays = our_overlays(windows, app)
        if overlays and all(o["id"] != made_again_from for o in overlays):
            break
        assert time.time() < deadline, ("no overlay of ours listed" if made_again_from is None else
                                        "no overlay of ours made again", windows)
        time.sleep(0.05)
    assert len(overlays) == 1, windows
    o = overlays[0]
    assert o["fullscreen"] and o["rect"] == {"x": 0, "y": 0, "width": WIDTH, "height": HEIGHT}, o
    return o


def assert_bar_on_screen(frame):
    bx, by, bw, bh = frame
    assert bx >= 0 and by >= 0 and bx + bw <= WIDTH and by + bh <= HEIGHT, frame


def bright(rgb):
    return min(rgb) > 200


def assert_bar_shown(kde, app, name):
    """KWin's picture shows the bar where the program placed it: its record button (white, its
    words dark in the middle) where the bar says it is, and the dimmed picture (nothing bright)
    right beside the bar."""
    frame = bar_frame(app)
    # The bar's own report of its controls follows its place.
    record = bar_control(app, "record")
    bx, by, bw, bh = frame
    rx, ry, rw, rh = record
    assert bx <= rx and rx + rw <= bx + bw and by <= ry and ry + rh <= by + bh, (record, frame)
    cx, cy = rx + 6, ry + rh // 2
    beside = [(bx - 12, cy), (bx + bw + 12, cy)]
    deadline = time.time() + 15
    while True:
        picture = shot(kde, name)
        seen = [picture.pixel(cx, cy)] + [picture.pixel(*p) for p in beside if 0 <= p[0] < WIDTH]
        if bright(seen[0]) and not any(bright(rgb) for rgb in seen[1:]):
            return frame
        assert time.time() < deadline, (frame, record, seen)
        time.sleep(0.1)


def test_with_plasmas_panel_the_area_and_the_bar_stay_where_drawn_through_the_recording(launch, wayland):
    kde = wayland
    # Plasma's default panel, as a new user has it.
    assert kde.panel_height() == 44
    # The frozen pictures through the Screenshot portal (KDE's screen sharing gives none
    # here), which the user has allowed before.
    kde.allow_screenshots()
    app = launch(prefs=PREFS, env={"QUILLNEST_SCREEN_PICTURES": "screenshot"})
    colour_window(kde)

    mark = open_capture(kde, app)
    # The opaque overlay the capture opened in, which KWin gave the keyboard.
    opened = assert_overlay_full_screen(kde, app)
    x, y, w, h = AREA
    kde.drag((x, y), (x + w, y + h))
    app.wait_after(mark, lines.crop_area())
    app.wait_after(mark, lines.overlay_see_through("lets the desktop through"))
    app.wait_after(mark, lines.see_through_full_screen())
    assert not any(lines.see_through_placed().match(l) or lines.see_through_not_placed().match(l)
                   for l in app.lines[mark:])
    app.wait_after(mark, lines.recording_controls_shown())
    recorder.wait_bar(app, lambda s: s["state"] == "idle")
    see_through = assert_overlay_full_screen(kde, app, made_again_from=opened["id"])
    assert_hole_shown(kde, app, AREA, "kde-hole.png")
    before = assert_bar_shown(kde, app, "kde-bar.png")
    assert_bar_beside(before, AREA)
    assert_bar_on_screen(before)

    # Record. KDE asks which screen to share; the user picks the one there is. Its backend
    # then finds no stream for this headless desktop's virtual output: the recording does
    # not start, and the program says so. The area and the bar stay where they were drawn.
    mark = app.mark()
    click(kde, centre(bar_control(app, "record")))
    kde.answer_screen_sharing()
    error = app.wait_after(mark, lines.recorder_error(), timeout=60)
    assert error.group(1), error.group(0)
    # Another notice of the start may stand meanwhile: the one that tells the error is waited for.
    app.wait_after(mark, lines.notice(lines.rx(".*" + re.escape(error.group(1)) + ".*")), timeout=30)
    assert not any(recorder.STARTED.match(l) for l in app.lines[mark:])
    # The same window: one made again would be KWin's to place anew.
    assert assert_overlay_full_screen(kde, app)["id"] == see_through["id"], kde.windows()
    recorder.wait_hole(app, lambda hole, card: hole == AREA)
    assert_hole_shown(kde, app, AREA, "kde-hole-after.png")
    assert bar_frame(app) == before
    assert_bar_shown(kde, app, "kde-bar-after.png")
    # The recording left no movie behind.
    assert recorder.user_files(recorder.recordings_folder(app)) == []


WAITING = "Waiting for desktop\u2026"
VIRTUAL_OUTPUT = ("The desktop could not share what was chosen. Record again and choose the screen, not a new "
                  "virtual output.")
NO_PICTURE = ("The desktop's screen sharing sent no picture in 10 s. Record again to retry; if no picture comes "
              "again, this desktop cannot share its screen for recording.")
# KDE's backend may crash as it begins to share what was chosen, the screen or a new virtual
# output (its PipeWire finds no DMA-BUF formats): told as a crash, with what to do. The bus
# starts the backend again at the portal's next request, which asks KDE's question anew.
BACKEND_CRASHED = ("The desktop's portal (org.freedesktop.impl.portal.desktop.kde) stopped while Quillnest asked "
                   "to share the screen; it may have crashed. Try again.")


def waiting_bar():
    return r'^recorder: bar state=idle title="%s" ' % WAITING


def record_and_see_the_wait(app, kde, record):
    """Clicks Record: the bar says within a second of taking the click (the options card over
    the area goes as it does) that it waits on the desktop. Returns the mark."""
    mark = app.mark()
    click(kde, record)
    app.wait_after(mark, waiting_bar())
    taken = app.time_of(mark, r"^recorder: overlay hole \S+ card none$")
    assert taken is not None and app.time_of(mark, waiting_bar()) - taken < 1.0, app.lines[mark:]
    return mark


def test_a_start_that_waits_on_kdes_sharing_says_so_and_its_failures_say_what_to_do(launch, wayland):
    """KDE asks which screen to share: the bar says from the click on that the start waits on the
    desktop, through the question and the wait for the sharing's first picture, until the start
    fails; each failure says what the user can do. KDE's new virtual output, which KWin cannot
    make here, is told as a choice to make again; its sharing of this headless desktop's screen
    sends no picture."""
    kde = wayland
    kde.allow_screenshots()
    app = launch(prefs=PREFS, env={"QUILLNEST_SCREEN_PICTURES": "screenshot"})
    mark = open_capture(kde, app)
    x, y, w, h = AREA
    kde.drag((x, y), (x + w, y + h))
    # The overlay made again to let the desktop through, as the user sees it settled.
    app.wait_after(mark, lines.overlay_see_through("lets the desktop through"))
    app.wait_after(mark, lines.see_through_full_screen())
    app.wait_after(mark, lines.recording_controls_shown())
    recorder.wait_bar(app, lambda s: s["state"] == "idle" and s["title"] == "Record Video")
    record = centre(bar_control(app, "record"))

    mark = record_and_see_the_wait(app, kde, record)
    kde.answer_screen_sharing(choice="virtual output")
    error = app.wait_after(mark, lines.recorder_error(), timeout=60).group(1)
    assert error in (VIRTUAL_OUTPUT, BACKEND_CRASHED), error
    app.wait_after(mark, lines.notice(lines.rx(".*" + re.escape(error) + ".*")), timeout=30)
    recorder.wait_bar(app, lambda s: s["state"] == "idle" and s["title"] == "Record Video")

    # KDE asks again (its backend started anew where it crashed); the user picks the screen.
    mark = record_and_see_the_wait(app, kde, record)
    kde.answer_screen_sharing()
    # Answered, the sharing's first picture is waited for, and the bar says so on the screen.
    shot(kde, "kde-bar-waiting.png")
    error = app.wait_after(mark, lines.recorder_error(), timeout=60).group(1)
    assert error in (NO_PICTURE, BACKEND_CRASHED), error
    app.wait_after(mark, lines.notice(lines.rx(".*" + re.escape(error) + ".*")), timeout=30)
    recorder.wait_bar(app, lambda s: s["state"] == "idle" and s["title"] == "Record Video")
    assert not any(recorder.STARTED.match(l) for l in app.lines[mark:])
    assert recorder.user_files(recorder.recordings_folder(app)) == []

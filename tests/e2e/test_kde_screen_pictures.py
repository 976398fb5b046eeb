"""The frozen picture on KDE Plasma comes from KWin's own screenshots (ScreenShot2), which KWin
gives only to a program whose desktop entry names that interface for the program's executable:
the one scripts/desktop-entry.sh writes (as scripts/run.sh does for a user). KWin checks its
callers here as on a user's Plasma. Where KWin refuses (no such entry), the program says so once
and takes the Screenshot portal's picture; where that gives none either, the user reads that the
entry is missing and how to write it. KWin is asked again at every capture: an entry written
while the program runs serves the next one.

What is copied is read back with wl-paste and set against KWin's own picture of the screen,
Plasma's wallpaper and panel on it."""

import os

import pytest

from harness import lines, screen
from harness.app import binary
from harness.kde import ROOT, desktop_for
from harness.wayland import HEIGHT, WIDTH, capture_command, open_capture, wait_clipboard_png

PREFS = {"localWatermark": False, "needOnboarding": False}
# Away from the panel's clock along the bottom, which may turn between two pictures.
CROP = ((260, 140), (900, 460))


@pytest.fixture
def wayland(request):
    """The KDE desktop with KWin's checks on: `request.param` says whether the program's desktop
    entry is written before KWin starts, and whether the Screenshot portal can give a picture."""
    vouched, portal = request.param
    with desktop_for(request, panel=True, screenshot_checks=True, vouched=[binary()] if vouched else [],
                     portal_stand_in=portal) as d:
        yield d


def copy_crop(kde, app):
    """Draws CROP on the open capture and copies it; returns the copied picture."""
    mark = app.mark()
    kde.drag(*CROP)
    app.wait_after(mark, lines.crop_area())
    mark = app.mark()
    kde.chord("ctrl", "c")
    app.wait_after(mark, lines.copied_png(), timeout=30)
    app.wait_after(mark, lines.overlay_closed())
    return screen.decode(wait_clipboard_png(kde))


@pytest.mark.parametrize("wayland, picture_line, set_aside", [
    # Vouched for, with no portal that could give a picture: only KWin could have.
    pytest.param((True, False), lines.screen_picture_from_kwin(WIDTH, HEIGHT, 1), None, id="vouched"),
    # Not vouched for: KWin refuses, said once; the portal gives every capture's picture.
    pytest.param((False, True), lines.screen_picture_from_portal(WIDTH, HEIGHT),
                 lines.kwin_screenshots_set_aside(
                     "this time", lines.rx("KWin does not let .* take screenshots.*NoAuthorized.*")),
                 id="refused"),
], indirect=["wayland"])
def test_the_frozen_picture_is_kwins_own_or_the_portals_where_kwin_refuses(launch, wayland, picture_line, set_aside):
    kde = wayland
    # The user allowed screenshots before, where the portal asks.
    kde.allow_screenshots()
    app = launch(prefs=PREFS)
    app.wait_for_line(lines.desktop_chosen("wayland", "KWin's screenshots"))
    # KWin's own picture of the screen as it stands (the tests' tool is vouched for likewise).
    desktop = screen.decode(open(kde.screenshot(kde.tmp + "/before.png"), "rb").read())
    x0, y0 = CROP[0]
    w, h = CROP[1][0] - x0, CROP[1][1] - y0
    want = desktop.crop(x0, y0, w, h)
    # Plasma's wallpaper: a picture of many colours, not one a black or blank screen gives.
    assert len({want.pixel(x, y) for x in range(0, w, 16) for y in range(0, h, 16)}) > 20

    for capture in range(2):
        mark = open_capture(kde, app)
        app.wait_after(mark, picture_line, timeout=30)
        copied = copy_crop(kde, app)
        assert (copied.width, copied.height) == (w, h)
        assert copied == want, f"capture {capture}: the copy is not KWin's picture of the area"
        assert not any(lines.no_screen_picture().search(line) for line in app.lines[mark:])

    told = [line for line in app.lines if lines.kwin_screenshots_set_aside().search(line)]
    if set_aside is None:
        assert told == [], told
        assert not any(lines.screen_picture_from_portal().search(line) for line in app.lines)
    else:
        # Once, at the first capture, though KWin was asked again at the second.
        assert len(told) == 1 and set_aside.search(told[0]), told
        assert not any(lines.screen_picture_from_kwin().search(line) for line in app.lines)
    assert app.alive()


def desktop(kde, name):
    """KWin's own picture of the screen as it stands now."""
    return screen.decode(open(kde.screenshot(os.path.join(kde.tmp, name)), "rb").read())


@pytest.mark.parametrize("wayland", [pytest.param((False, False), id="no_entry")], indirect=True)
def test_without_the_entry_the_capture_names_it_and_its_mend_and_an_entry_written_then_serves_the_next(
        launch, wayland):
    """KDE's own Screenshot backend, behind the portal, asks KWin too and answers at once with
    nothing: the user reads that the desktop entry is missing and the command that writes it,
    not of a question declined that was never shown. The user runs that command while the
    program runs; the next capture is KWin's picture, with no restart."""
    kde = wayland
    kde.allow_screenshots()
    app = launch(prefs=PREFS)
    app.wait_for_line(lines.desktop_chosen("wayland", "KWin's screenshots"))
    mark = app.mark()
    assert capture_command(kde, app).returncode == 0
    app.wait_after(mark, lines.kwin_screenshots_set_aside("this time", lines.rx("KWin does not let .*")), timeout=30)
    told = app.wait_after(mark, lines.notice(lines.rx(".*desktop entry is missing.*")), timeout=30).string
    launcher = os.path.join(os.path.dirname(os.path.realpath(binary())), "quillnest")
    assert f"run scripts/desktop-entry.sh {launcher} in Quillnest's source folder" in told, told
    assert "scripts/run.sh" in told and "question" not in told, told
    assert not any(lines.overlay_opened().search(line) for line in app.lines[mark:])
    # The mend, as the notice words it, run by the user in the source folder.
    kde.run([os.path.join(ROOT, "scripts", "desktop-entry.sh"), launcher])
    want = desktop(kde, "before.png")
    x0, y0 = CROP[0]
    w, h = CROP[1][0] - x0, CROP[1][1] - y0
    mark = open_capture(kde, app)
    app.wait_after(mark, lines.screen_picture_from_kwin(WIDTH, HEIGHT, 1), timeout=30)
    copied = copy_crop(kde, app)
    assert copied == want.crop(x0, y0, w, h), "the copy is not KWin's picture of the area"
    assert not any(lines.no_screen_picture().search(line) for line in app.lines[mark:])
    assert app.alive()

"""The frozen picture on KDE Plasma comes from KWin's own screenshots (ScreenShot2), which KWin
gives only to a program whose desktop entry names that interface for the program's executable:
the one scripts/desktop-entry.sh writes (as scripts/run.sh does for a user). KWin checks its
callers here as on a user's Plasma. Where KWin refuses (no such entry), the program says so once
and takes the Screenshot portal's picture, then and at every later capture.

What is copied is read back with wl-paste and set against KWin's own picture of the screen,
Plasma's wallpaper and panel on it."""

import pytest

from harness import lines, screen
from harness.app import binary
from harness.kde import KdeDesktop
from harness.wayland import HEIGHT, WIDTH, open_capture, wait_clipboard_png

PREFS = {"localWatermark": False, "needOnboarding": False}
# Away from the panel's clock along the bottom, which may turn between two pictures.
CROP = ((260, 140), (900, 460))


@pytest.fixture
def wayland(request):
    """The KDE desktop with KWin's checks on: `request.param` says whether the program's desktop
    entry is written before KWin starts, and whether the Screenshot portal can give a picture."""
    vouched, portal = request.param
    d = KdeDesktop(panel=True, screenshot_checks=True, vouched=[binary()] if vouched else [],
                   portal_stand_in=portal)
    yield d
    rep = getattr(request.node, "rep_call", None)
    if rep is not None and rep.failed:
        print("--- the KDE desktop's log ---\n" + d.log_text())
    d.close()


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
                     "for good", lines.rx("KWin does not let .* take screenshots.*NoAuthorized.*")),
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
        # Once, at the first capture; the second went to the portal without asking KWin again.
        assert len(told) == 1 and set_aside.search(told[0]), told
        assert not any(lines.screen_picture_from_kwin().search(line) for line in app.lines)
    assert app.alive()

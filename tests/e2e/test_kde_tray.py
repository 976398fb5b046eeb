"""The tray on KDE Plasma (Wayland): Plasma draws the program's icon in its panel itself
(StatusNotifierItem) and tells no program where. A right click shows Plasma's own rendering of
the menu at the icon; a left click asks the program, whose menu is a window of its own that KWin
would put in the middle of the screen. It opens at the icon instead, as the right click's does.
Where things stand is read from KWin's own picture of the screen and its list of windows."""
import os
import time

import pytest

from harness import lines, screen
from harness.kde import desktop_for
from harness.wayland import HEIGHT, WIDTH

PREFS = {"localWatermark": False, "needOnboarding": False}
MENU_TITLE = "Quillnest menu"
# The icon's blue (assets/icons/default@tray-logo.svg), which nothing else on the panel shows.
ICON_BLUE = (0x1C, 0x6A, 0xFF)


@pytest.fixture
def wayland(request):
    """The KDE desktop with Plasma's panel and its tray along the bottom."""
    with desktop_for(request, panel=True) as d:
        yield d


def near(colour, want, tolerance=24):
    return all(abs(a - b) <= tolerance for a, b in zip(colour, want))


def find_icon(kde, panel, timeout=60):
    """Where Plasma draws the program's icon in its panel: the box of the icon's blue there."""
    deadline = time.time() + timeout
    while True:
        shot = screen.decode(open(kde.screenshot(os.path.join(kde.tmp, "panel.png")), "rb").read())
        found = [(x, y) for y in range(HEIGHT - panel, HEIGHT) for x in range(0, WIDTH, 2)
                 if near(shot.pixel(x, y), ICON_BLUE)]
        if len(found) >= 20:
            xs, ys = [p[0] for p in found], [p[1] for p in found]
            return min(xs), min(ys), max(xs), max(ys)
        assert time.time() < deadline, "Plasma shows no icon of the program in its panel"
        time.sleep(0.5)


def wait_menu(kde, app, timeout=15):
    deadline = time.time() + timeout
    while True:
        menus = [w for w in kde.windows() if w.get("pid") == app.pid and w.get("name") == MENU_TITLE]
        if menus:
            return menus[0]
        assert time.time() < deadline, kde.windows()
        time.sleep(0.1)


def test_a_left_click_on_the_icon_opens_the_menu_at_the_icon(launch, wayland):
    kde = wayland
    panel = kde.panel_height()
    app = launch(prefs=PREFS)
    left, top, right, bottom = find_icon(kde, panel)
    cx, cy = (left + right) // 2, (top + bottom) // 2
    mark = app.mark()
    kde.pointer(cx, cy)
    kde.press()
    kde.release()
    app.wait_after(mark, lines.menu())
    menu = wait_menu(kde, app)
    r = menu["rect"]
    # KWin moves the menu once it has mapped it: what it lists settles at the icon.
    deadline = time.time() + 10
    while not (r["y"] + r["height"] <= HEIGHT - panel and r["x"] <= cx <= r["x"] + r["width"]):
        assert time.time() < deadline, (menu, (left, top, right, bottom))
        r = wait_menu(kde, app)["rect"]
    # At the icon: above the panel it stands in, beside the icon's column, within the screen;
    # not in the screen's middle.
    assert HEIGHT - panel - 4 <= r["y"] + r["height"] <= HEIGHT - panel, (r, panel)
    assert r["x"] + r["width"] <= WIDTH and r["x"] >= 0, r
    assert abs(r["x"] - cx) < 400, (r, cx)
    shot = kde.screenshot(os.path.join(kde.tmp, "menu.png"))
    pictured = screen.decode(open(shot, "rb").read())
    # The menu is drawn there: its face differs from the wallpaper beneath within its rectangle.
    assert pictured.pixel(r["x"] + r["width"] // 2, r["y"] + 10) != (0, 0, 0), r
    print("the menu at the icon:", shot, r)
    assert app.alive()

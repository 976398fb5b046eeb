"""The tray on KDE Plasma (Wayland): Plasma draws the program's icon in its panel itself
(StatusNotifierItem) and tells no program where. A right click shows Plasma's own rendering of
the menu at the icon; a left click asks the program, whose menu is a window of its own that KWin
would put in the middle of the screen. It opens at the icon instead, as the right click's does; so too for Quillnest as an X11 program
(Xwayland), whose menu is an X11 popup it places itself, where KWin tells it the pointer is.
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
    """The KDE desktop with Plasma's panel and its tray along the bottom, and KWin's Xwayland."""
    with desktop_for(request, panel=True, xwayland=True) as d:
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


class _OnXwayland:
    """KWin's Xwayland as the X11 harness sees a display: its tools run as the desktop's user,
    whom Xwayland lets in."""

    def __init__(self, kde):
        self.kde = kde
        self.env = dict(kde.env, DISPLAY=kde.xwayland_display())

    def run(self, argv, check=True, input=None, timeout=15):
        return self.kde.run(argv, check=check, input=input, timeout=timeout, env={"DISPLAY": self.env["DISPLAY"]})


def test_a_left_click_opens_the_menu_at_the_icon_for_quillnest_as_an_x11_program(launch, wayland):
    """As an X11 program the menu is a popup of X's own, placed by the program: the pointer
    Xwayland knows is wherever it last crossed an X11 window, not on Plasma's panel."""
    from harness.x import X
    kde = wayland
    panel = kde.panel_height()
    app = launch(prefs=PREFS, env={"DISPLAY": kde.xwayland_display(), "QT_QPA_PLATFORM": "xcb"})
    app.wait_for_line(lines.xwayland_server())
    x = X(_OnXwayland(kde))
    left, top, right, bottom = find_icon(kde, panel)
    cx, cy = (left + right) // 2, (top + bottom) // 2
    # The pointer last crossed X11 windows far from the icon.
    kde.pointer(200, 200)
    mark = app.mark()
    kde.pointer(cx, cy)
    kde.press()
    kde.release()
    app.wait_after(mark, lines.menu())
    deadline = time.time() + 15
    while not x.popups(app.pid):
        assert time.time() < deadline, "no menu"
        time.sleep(0.1)
    mx, my, mw, mh = x.geometry(x.popups(app.pid)[0])
    shot = kde.screenshot(os.path.join(kde.tmp, "menu-x11.png"))
    if os.environ.get("QN_E2E_SHOTS"):
        kde.screenshot(os.path.join(os.environ["QN_E2E_SHOTS"], "kde-tray-menu-x11.png"))
    print("the menu:", (mx, my, mw, mh), "the icon:", (left, top, right, bottom), shot)
    assert HEIGHT - panel - 4 <= my + mh <= HEIGHT - panel, ((mx, my, mw, mh), panel)
    assert 0 <= mx and mx + mw <= WIDTH, (mx, mw)
    assert abs(mx - cx) < 400, (mx, cx)
    assert app.alive()

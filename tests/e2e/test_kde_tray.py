"""The tray on KDE Plasma (Wayland): Plasma draws the program's icon in its panel itself
(StatusNotifierItem) and tells no program where. A left click, like a right click, has Plasma
open the menu itself: its own popup at the icon, above its notices, which no task manager lists
(a menu the program opened itself would be a window of its own, beneath the notices). Quillnest
as an X11 program (Xwayland) opens its menu as an X11 popup it places itself, where KWin tells
it the pointer is. Where things stand is read from KWin's own picture of the screen and its
list of windows."""
import os
import time

import pytest

from harness import lines, screen
from harness.kde import desktop_for
from harness.app import OVERLAY_TITLE
from harness.wayland import HEIGHT, WIDTH

PREFS = {"localWatermark": False, "needOnboarding": False}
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


def wait_window(kde, wanted, timeout=15):
    """The first of KWin's windows `wanted` takes, once there is one."""
    deadline = time.time() + timeout
    while True:
        found = [w for w in kde.windows() if wanted(w)]
        if found:
            return found[0]
        assert time.time() < deadline, kde.windows()
        time.sleep(0.1)


def overlap(a, b):
    x0, y0 = max(a["x"], b["x"]), max(a["y"], b["y"])
    x1, y1 = min(a["x"] + a["width"], b["x"] + b["width"]), min(a["y"] + a["height"], b["y"] + b["height"])
    return (x0, y0, x1 - x0, y1 - y0) if x1 > x0 and y1 > y0 else None


def changed_share(before, after, area, by=12):
    """The share of `area`'s pixels (every second one) that changed by more than `by` (a notice's
    grey and a menu's face differ by some 20 steps)."""
    x0, y0, w, h = area
    samples = [(x, y) for y in range(y0, y0 + h, 2) for x in range(x0, x0 + w, 2)]
    changed = sum(1 for x, y in samples
                  if max(abs(a - b) for a, b in zip(before.pixel(x, y)[:3], after.pixel(x, y)[:3])) > by)
    return changed / max(1, len(samples))


def test_a_left_click_has_plasma_open_the_menu_at_the_icon_above_its_notices(launch, wayland, tmp_path):
    kde = wayland
    kde.allow_screenshots()
    panel = kde.panel_height()
    app = launch(prefs=PREFS)
    # The start's notice that stays (no hot key is bound here): Plasma shows it above the tray,
    # where the menu opens.
    app.wait_for_line(lines.notice_on_desktop(), timeout=60)
    notice = wait_window(kde, lambda w: w["notification"], timeout=30)
    left, top, right, bottom = find_icon(kde, panel)
    cx, cy = (left + right) // 2, (top + bottom) // 2
    known = {w["id"] for w in kde.windows()}
    before = screen.decode(open(kde.screenshot(str(tmp_path / "before.png")), "rb").read())
    mark = app.mark()
    kde.pointer(cx, cy)
    kde.press()
    kde.release()
    app.wait_after(mark, lines.tray_menu_left_to_desktop())
    app.wait_after(mark, lines.menu())
    menu = wait_window(kde, lambda w: w["popup"] and w["id"] not in known)
    r = menu["rect"]
    # Plasma's own popup, no window of the program's; nothing new the task manager would list.
    assert menu["pid"] != app.pid, menu
    windows = kde.windows()
    assert not [w for w in windows if w["pid"] == app.pid], windows
    assert not [w for w in windows if w["id"] not in known and not w["popup"] and not w["skip_taskbar"]], windows
    # At the icon: on the panel's top edge, over the icon's column, within the screen.
    assert HEIGHT - panel - 4 <= r["y"] + r["height"] <= HEIGHT - panel + 4, (r, panel)
    assert r["x"] <= cx <= r["x"] + r["width"] and r["x"] >= 0 and r["x"] + r["width"] <= WIDTH, (r, cx)
    # Above the notice: where the two overlap, the screen shows the menu, no longer the notice.
    notice = wait_window(kde, lambda w: w["id"] == notice["id"])
    shared = overlap(r, notice["rect"])
    assert shared, (r, notice)
    deadline = time.time() + 10
    while True:
        shot = kde.screenshot(str(tmp_path / "menu.png"))
        share = changed_share(before, screen.decode(open(shot, "rb").read()), shared)
        if share > 0.5:
            break
        assert time.time() < deadline, (share, r, notice, shot)
    if os.environ.get("QN_E2E_SHOTS"):
        kde.screenshot(os.path.join(os.environ["QN_E2E_SHOTS"], "kde-tray-menu-over-notice.png"))
    print("the menu over the notice:", shot, r, notice["rect"])

    # Its first row, Take Screenshot, opens a capture.
    mark = app.mark()
    kde.pointer(r["x"] + r["width"] // 2, r["y"] + 16)
    kde.press()
    kde.release()
    app.wait_after(mark, lines.overlay_opened(1), timeout=40)
    app.wait_after(mark, lines.overlay_painted())
    kde.wait_focused(OVERLAY_TITLE)
    assert not [w for w in kde.windows() if w["id"] == menu["id"]]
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

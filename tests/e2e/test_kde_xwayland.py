"""Quillnest as an X11 program of KDE Plasma (KWin's Xwayland). KWin carries an X11 program's
clipboard over to its own, where the desktop's Wayland programs read it, only while an X11 window
is active: the overlay stays open until the picture is offered, and the program says it copied
only once KWin has asked for the picture. What a Wayland program (wl-paste) reads is the very
PNG the program made, and the screen as KWin shows it. The onboarding says what KWin asks, and an
X11 program's windows carry its icon for KWin's title bar."""
import os

import pytest

from harness import lines, screen
from harness.app import OVERLAY_TITLE
from harness.kde import desktop_for
from harness.wayland import open_capture, wait_clipboard_png
from harness.windows import ONBOARDING
from harness.x import net_wm_icons
from test_launch import check_our_icon

PREFS = {"localWatermark": False, "needOnboarding": False}
# Much of Plasma's wallpaper (many colours: a PNG larger than one X request, sent in
# increments), clear of the panel along the bottom.
CROP = ((100, 80), (1800, 980))


@pytest.fixture
def wayland(request):
    with desktop_for(request, panel=True, xwayland=True) as d:
        yield d


def test_an_x11_programs_copy_reaches_the_desktops_wayland_programs_whole(launch, wayland):
    kde = wayland
    # Something else on the clipboard before: text a Wayland program copied.
    kde.run(["sh", "-c", "printf before | wl-copy >/dev/null 2>&1"], timeout=20)
    assert kde.clipboard("text/plain") == b"before"
    app = launch(prefs=PREFS, env={"DISPLAY": kde.xwayland_display(), "QT_QPA_PLATFORM": "xcb"})
    app.wait_for_line(lines.xwayland_server())
    desktop = screen.decode(open(kde.screenshot(kde.tmp + "/before.png"), "rb").read())
    (x0, y0), (x1, y1) = CROP
    want = desktop.crop(x0, y0, x1 - x0, y1 - y0)

    app.wait_for_line(lines.notice(lines.rx(".*keyboard settings.*")), timeout=60)
    mark = open_capture(kde, app)
    # Painted is the program's word; the pointer reaches the overlay once KWin has it on top.
    kde.wait_focused(OVERLAY_TITLE)
    kde.drag(*CROP)
    app.wait_after(mark, lines.crop_area(x0, y0, x1 - x0, y1 - y0))
    mark = app.mark()
    kde.chord("ctrl", "c")
    copied = app.wait_after(mark, lines.copied_png(), timeout=30)
    app.wait_after(mark, lines.overlay_closed())
    assert not any(lines.clipboard_refused().search(line) for line in app.lines[mark:])

    png = wait_clipboard_png(kde)
    assert len(png) == int(copied.group(1)), "the Wayland clipboard's PNG is not the one the program made"
    # Larger than one X request: the bridge read it in increments.
    assert len(png) > 1 << 20, len(png)
    picture = screen.decode(png)
    assert (picture.width, picture.height) == (want.width, want.height)
    assert picture == want, "the copy is not the screen as KWin shows it"
    assert "image/png" in kde.clipboard_types()
    assert app.alive()


# KWin gives its own pictures to a program its desktop entry vouches for (the test desktop
# vouches for the program), asking nothing; its portal asks which screen to share before a
# recording.
KWIN_WORDS = ("Quillnest captures your screen right away: once its desktop entry is installed, your desktop asks "
              "nothing. The first time Quillnest records, your desktop asks which screen to share: choose it there.")


def test_the_onboarding_says_what_kwin_asks_and_an_x11_programs_windows_carry_its_icon(launch, wayland):
    kde = wayland
    x11 = {"DISPLAY": kde.xwayland_display(), "QT_QPA_PLATFORM": "xcb"}
    app = launch(prefs={"localWatermark": False, "needOnboarding": True}, env=x11)
    app.wait_for_line(lines.xwayland_server())
    app.wait_for_line(lines.onboarding_permission_words(KWIN_WORDS), timeout=30)
    found = kde.run(["xdotool", "search", "--sync", "--onlyvisible", "--name", "^" + ONBOARDING + "$"], env=x11,
                    timeout=20, text=True).stdout.split()
    assert len(found) == 1, found
    check_our_icon(net_wm_icons(kde.run(["xprop", "-id", found[0], "-f", "_NET_WM_ICON", "32c", "_NET_WM_ICON"],
                                        env=x11, text=True).stdout))
    if os.environ.get("QN_E2E_SHOTS"):
        kde.screenshot(os.path.join(os.environ["QN_E2E_SHOTS"], "kde-x11-onboarding.png"))
    app.stop()

    # As a Wayland client the same.
    app = launch(prefs={"localWatermark": False, "needOnboarding": True}, home=app.home)
    app.wait_for_line(lines.onboarding_permission_words(KWIN_WORDS), timeout=30)

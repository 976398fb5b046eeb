"""Notices on KDE Plasma, which keeps the overlay above Plasma's own popups: a notice given while a
capture is open (Copy as Text over an area without text) stands inside the capture, where KWin's
own picture of the screen shows it, and the desktop's notification service is not asked for it."""
import os
import shutil
import time

import pytest

from harness import lines, screen
from harness.kde import desktop_for
from harness.wayland import open_capture

PREFS = {"localWatermark": False, "needOnboarding": False}
# A small piece of the wallpaper, which holds no text.
AREA_START, AREA_END = (900, 500), (960, 540)


@pytest.fixture
def wayland(request):
    """The KDE desktop, under the name the harness's fixtures take a Wayland desktop by."""
    with desktop_for(request, panel=True) as d:
        yield d


def changed_share(before, after, area):
    """The share of `area`'s pixels (every second one) that changed markedly."""
    x0, y0, w, h = area
    samples = [(x, y) for y in range(y0, y0 + h, 2) for x in range(x0, x0 + w, 2)]
    changed = sum(1 for x, y in samples
                  if max(abs(a - b) for a, b in zip(before.pixel(x, y)[:3], after.pixel(x, y)[:3])) > 40)
    return changed / max(1, len(samples))


def test_a_notice_given_in_a_capture_stands_in_it(launch, wayland, tmp_path):
    kde = wayland
    kde.allow_screenshots()
    app = launch(prefs=PREFS)
    app.wait_for_line(lines.started(), timeout=60)
    # The start's hot-key words first (KDE binds no key here): given in the capture, they
    # would stand where the notice under test is looked for, in the picture taken before it.
    app.wait_for_line(lines.notice(lines.rx(".*keyboard settings.*")), timeout=60)
    mark = open_capture(kde, app)
    kde.drag(AREA_START, AREA_END)
    app.wait_after(mark, lines.crop_area())
    before = screen.decode(open(kde.screenshot(str(tmp_path / "before.png")), "rb").read())

    mark = app.mark()
    kde.chord("ctrl", "t")
    app.wait_after(mark, lines.notice("No text found in the selected area."), timeout=60)
    said = app.time_of(mark, lines.notice("No text found in the selected area."))
    app.wait_after(mark, lines.notice_in_capture())
    x, y, w, h = (int(v) for v in app.wait_after(mark, lines.notice_placed()).group(1).split(","))
    assert not [line for line in app.lines[mark:] if lines.notice_on_desktop().match(line)]
    seen = None
    while time.time() < said + 5:
        taken = time.time()
        shot = screen.decode(open(kde.screenshot(str(tmp_path / "notice.png")), "rb").read())
        if changed_share(before, shot, (x + 10, y + 10, w - 20, h - 20)) > 0.5:
            seen = taken
            break
    if os.environ.get("QN_E2E_SHOTS"):
        shutil.copy(tmp_path / "notice.png", os.path.join(os.environ["QN_E2E_SHOTS"], "kde-notice-in-capture.png"))
    assert seen is not None, "the notice never showed on the screen"
    assert seen - said <= 2.0, f"the notice showed {seen - said:.2f} s after it was given"
    assert app.alive()

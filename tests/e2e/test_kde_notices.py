"""Notices on KDE Plasma, which keeps the overlay above Plasma's own popups: a notice given while a
capture is open (Copy as Text over an area without text) stands inside the capture, where KWin's
own picture of the screen shows it, and the desktop's notification service is not asked for it.
A notice set aside for a capture goes back to Plasma's history, not to a popup, so later
captures have nothing to set aside; the missing desktop entry's notice goes once a capture's
pictures come. What the program asks of Plasma is read on the session bus."""
import os
import re
import shutil
import time

import pytest

from harness import lines, screen
from harness.app import binary
from harness.kde import ROOT, desktop_for
from harness.wayland import capture_command, open_capture
from test_gnome_notices import BusMonitor

PREFS = {"localWatermark": False, "needOnboarding": False}
# A small piece of the wallpaper, which holds no text.
AREA_START, AREA_END = (900, 500), (960, 540)


@pytest.fixture
def wayland(request):
    """The KDE desktop, under the name the harness's fixtures take a Wayland desktop by; with
    `request.param` {"entry_missing": True}, KWin checks its screenshots' callers and the
    program's desktop entry is not written, nor can the Screenshot portal give a picture."""
    options = {}
    if getattr(request, "param", {}).get("entry_missing"):
        options = {"screenshot_checks": True, "vouched": [], "portal_stand_in": False}
    with desktop_for(request, panel=True, **options) as d:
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


def notifies(monitor, text):
    """The Notify calls that say `text`, each as (the number it replaces, its expiry in ms)."""
    out = []
    for call in monitor.calls("Notify"):
        if text in call:
            numbers = re.findall(r"^\s*(?:uint32|int32) (-?\d+)$", call, re.M)
            out.append((int(numbers[0]), int(numbers[-1])))
    return out


def desktop_id(app, mark, text):
    """The number Plasma gave the notice saying `text`, said after `mark`."""
    for i in range(mark, len(app.lines) - 1):
        if lines.notice(text).search(app.lines[i]):
            for later in app.lines[i + 1:]:
                found = lines.notice_on_desktop().search(later)
                if found:
                    return int(found.group(1))
    return None


@pytest.mark.parametrize("wayland", [{"entry_missing": True}], indirect=True)
def test_a_notice_set_aside_goes_to_plasmas_history_and_the_entrys_goes_once_mended(launch, wayland):
    kde = wayland
    kde.allow_screenshots()
    monitor = BusMonitor(kde)
    app = launch(prefs=PREFS)
    app.wait_for_line(lines.desktop_chosen("wayland", "KWin's screenshots"))
    hot_key = app.wait_for_line(lines.notice(lines.rx("(.*keyboard settings.*)")), timeout=60).group(1)
    app.wait_for_line(lines.notice_on_desktop())
    # Its first sentence, which Plasma shows as its title.
    title = hot_key.split(".")[0]

    # Without the entry: the start's popup is set aside, no picture comes, and the user reads
    # what is missing; the start's notice goes back to Plasma's history, with a popup that
    # expires at once.
    mark = app.mark()
    assert capture_command(kde, app).returncode == 0
    assert app.wait_after(mark, lines.notice_set_aside(), timeout=30).group(1).startswith(hot_key[:40])
    entry = app.wait_after(mark, lines.notice(lines.rx("(.*desktop entry is missing.*)")), timeout=30).group(1)
    app.wait_after(mark, lines.notice_on_desktop())
    deadline = time.time() + 30
    while (listed := desktop_id(app, mark, hot_key)) is None:
        assert time.time() < deadline, "the start's notice was not said again:\n" + "\n".join(app.lines[mark:])
        time.sleep(0.05)
    assert (0, 1) in notifies(monitor, title), monitor.calls("Notify")
    # Plasma tells that its popup expired: it stays in the history, off the screen.
    deadline = time.time() + 30
    while not [c for c in monitor.calls("NotificationClosed") if re.search(rf"uint32 {listed}\s+uint32 1\b", c)]:
        assert time.time() < deadline, monitor.text()[-3000:]
        time.sleep(0.05)

    # The mend, as the notice words it; the next capture is KWin's picture: the entry's notice
    # goes with its fault, and the start's, in the history, is not set aside.
    launcher = os.path.join(os.path.dirname(os.path.realpath(binary())), "quillnest")
    kde.run([os.path.join(ROOT, "scripts", "desktop-entry.sh"), launcher])
    notified = len(monitor.calls("Notify"))
    mark = open_capture(kde, app)
    app.wait_after(mark, lines.screen_picture_from_kwin(), timeout=30)
    aside = [m.group(1) for line in app.lines[mark:] if (m := lines.notice_set_aside().search(line))]
    assert [text[:40] for text in aside] == [entry[:40]], aside
    kde.tap("esc")
    app.wait_after(mark, lines.overlay_closed())

    # And the next has nothing to set aside: nothing of the program's is on the screen.
    mark = open_capture(kde, app)
    assert not [line for line in app.lines[mark:] if lines.notice_withdrawn().search(line)], app.lines[mark:]
    kde.tap("esc")
    app.wait_after(mark, lines.overlay_closed())
    # Neither notice was given again as a popup: the entry's not at all, the start's only as its
    # buttons came back in its place in the history.
    later = monitor.calls("Notify")[notified:]
    assert not [c for c in later if entry[:40] in c], later
    again = [n for n in notifies(monitor, title)[1:] if n != (0, 1)]
    assert again and all(replaced == listed and expiry == 0 for replaced, expiry in again), again
    assert app.alive()

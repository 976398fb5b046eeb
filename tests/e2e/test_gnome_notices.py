"""Notices on GNOME, which lets no program place its windows: the program's notices go through
the desktop's notification service (org.freedesktop.Notifications), as every other program's do,
read back from the desktop's session bus; no notice window of the program floats over the screen;
and the capture taken while the start notice's banner is up holds no notice in its picture."""
import os
import re
import time

import pytest

from harness import lines, screen
from harness.wayland import capture_command

PREFS = {"localWatermark": False, "needOnboarding": False}
# Where GNOME's banner comes down, under the top bar in the screen's middle.
BANNER_AREA = (660, 36, 600, 140)


class BusMonitor:
    """dbus-monitor on the desktop's session bus: the calls to the notification service and its
    signals, as the bus carries them."""

    def __init__(self, gnome):
        self.path = os.path.join(gnome.tmp, "notifications-monitor.log")
        out = open(self.path, "wb")
        gnome.spawn(["dbus-monitor", "--session", "interface='org.freedesktop.Notifications'"], stdout=out,
                    stderr=out)
        deadline = time.time() + 15
        # It says it has become a monitor (the bus's NameLost) once it watches.
        while time.time() < deadline and "NameLost" not in self.text():
            time.sleep(0.05)
        assert "NameLost" in self.text(), "dbus-monitor did not start:\n" + self.text()

    def text(self):
        return open(self.path, errors="replace").read()

    def calls(self, member):
        """The messages of `member`, each as the monitor printed it (its header and arguments)."""
        blocks = re.split(r"\n(?=\S)", self.text())
        return [b for b in blocks if f"member={member}" in b.split("\n", 1)[0]]

    def wait_call(self, member, count=1, timeout=30):
        deadline = time.time() + timeout
        while time.time() < deadline and len(self.calls(member)) < count:
            time.sleep(0.05)
        found = self.calls(member)
        assert len(found) >= count, f"no {member} on the bus:\n" + self.text()[-3000:]
        return found


def banner_pixels(picture, area):
    """How many pixels of `area` (every second one) have the grey of GNOME's banner: neither the
    probe's white, its title bar's light grey, nor its title's black."""
    x0, y0, w, h = area

    def banner_grey(p):
        r, g, b = p[:3]
        return 35 <= r <= 85 and max(r, g, b) - min(r, g, b) <= 8

    return sum(1 for y in range(y0, y0 + h, 2) for x in range(x0, x0 + w, 2) if banner_grey(picture.pixel(x, y)))


# A banner covers a few thousand of the area's samples; the probe's title's edges a few dozen.
BANNER = 2000
NO_BANNER = 300


def banner_shown(gnome, tmp_path):
    """How many dark pixels the banner area of the desktop's picture holds now."""
    shot = gnome.screenshot(str(tmp_path / "now.png"))
    return banner_pixels(screen.decode(open(shot, "rb").read()), BANNER_AREA)


def clear_shells_own_banner(gnome, tmp_path, timeout=40):
    """A fresh GNOME shows a banner of its own ("Screen Lock disabled") that stays until it is
    clicked: clicked until the banner area shows the probe's white again."""
    deadline = time.time() + timeout
    while time.time() < deadline:
        if banner_shown(gnome, tmp_path) < NO_BANNER:
            return
        gnome.click(BANNER_AREA[0] + BANNER_AREA[2] // 2, 70)
    raise AssertionError("GNOME's own banner stayed")


def wait_user_idle(gnome, idle_ms=1500, timeout=20):
    """GNOME takes a banner down 4 s after it showed when the user was active just before (its
    idle monitor's last second); shown to a user who was not, it stays until the user acts.
    Waits until the desktop has seen no input for `idle_ms`."""
    deadline = time.time() + timeout
    while time.time() < deadline:
        out = gnome.run(["gdbus", "call", "--session", "--dest", "org.gnome.Mutter.IdleMonitor",
                         "--object-path", "/org/gnome/Mutter/IdleMonitor/Core",
                         "--method", "org.gnome.Mutter.IdleMonitor.GetIdletime"], check=False).stdout
        m = re.search(rb"uint64 (\d+)", out)
        if m and int(m.group(1)) >= idle_ms:
            return
        time.sleep(0.1)
    raise AssertionError(f"the desktop saw input all along: {out!r}")


# The screen's picture from the Screenshot portal: the notices, not where the picture came from,
# are at stake here.
@pytest.mark.gnome_no_screen_sharing
def test_start_notice_is_the_desktops_and_never_in_the_capture(launch, gnome, tmp_path):
    monitor = BusMonitor(gnome)
    probe = gnome.start_probe()
    clear_shells_own_banner(gnome, tmp_path)
    wait_user_idle(gnome)
    app = launch(prefs=PREFS)
    # GNOME shows no tray and binds no key for the program: the start notice says how to reach
    # it, through the desktop's own notices.
    app.wait_for_line(lines.notice_on_desktop(), timeout=60)
    notify = monitor.wait_call("Notify")[-1]
    assert 'string "Quillnest"' in notify, notify
    said = app.notices()[-1]
    assert said[:40] in notify, (said, notify)
    # No window of the program's own stands anywhere for it.
    assert not any(re.search(lines.notice_placed(), line) for line in app.lines), \
        "a notice window of the program was placed"

    # The banner is on the screen, over the probe's white.
    deadline = time.time() + 20
    while time.time() < deadline and banner_shown(gnome, tmp_path) < BANNER:
        pass
    (tmp_path / "bus.txt").write_text(monitor.text())
    assert banner_shown(gnome, tmp_path) >= BANNER, "no banner under the top bar; the bus:\n" + monitor.text()[-5000:]
    os.replace(tmp_path / "now.png", tmp_path / "banner.png")

    # A capture now: the notice is withdrawn first, and the frozen picture is the probe's
    # white where the banner was.
    mark = app.mark()
    assert capture_command(gnome, app).returncode == 0
    app.wait_after(mark, lines.notice_withdrawn())
    app.wait_after(mark, lines.overlay_opened(1), timeout=40)
    app.wait_after(mark, lines.overlay_painted())
    assert app.time_of(mark, lines.notice_withdrawn()) <= app.time_of(mark, lines.overlay_opened(1))
    assert monitor.calls("CloseNotification"), monitor.text()[-3000:]
    x, y, w, h = BANNER_AREA
    mark = app.mark()
    # From the probe's white, which the overlay's frozen picture shows.
    gnome.drag_in_overlay(app, probe, (x + w, y + h), (x, y))
    app.wait_after(mark, lines.crop_area())
    mark = app.mark()
    gnome.key("-M", "ctrl", "c", "-m", "ctrl")
    app.wait_after(mark, lines.copied_png(), timeout=60)
    deadline = time.time() + 10
    data = None
    while time.time() < deadline:
        data = gnome.clipboard("image/png")
        if data and data.startswith(b"\x89PNG"):
            break
        time.sleep(0.1)
    assert data and data.startswith(b"\x89PNG"), gnome.clipboard_types()
    copied = screen.decode(data)
    (tmp_path / "copied.png").write_bytes(data)
    assert banner_pixels(copied, (0, 0, copied.width, copied.height)) < NO_BANNER, \
        "the capture's picture holds the banner"
    assert app.alive()

"""Notices on GNOME, which lets no program place its windows: the program's notices go through
the desktop's notification service (org.freedesktop.Notifications), as every other program's do,
read back from the desktop's session bus; no notice window of the program floats over the screen;
and the capture taken while the start notice's banner is up holds no notice in its picture."""
import glob
import os
import shutil
import tempfile
import re
import time

import pytest

from harness import lines, screen
from harness.wayland import capture_command, wait_clipboard_png
from test_gnome_clipboard import open_capture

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


def copy_banner_area(gnome, app, probe, tmp_path):
    """Crops the open capture to where GNOME's banners stand (from the probe's white, which the
    overlay's frozen picture shows) and copies it: the picture copied, kept as copied.png."""
    x, y, w, h = BANNER_AREA
    mark = app.mark()
    gnome.drag_in_overlay(app, probe, (x + w, y + h), (x, y))
    app.wait_after(mark, lines.crop_area())
    mark = app.mark()
    gnome.key("-M", "ctrl", "c", "-m", "ctrl")
    app.wait_after(mark, lines.copied_png(), timeout=60)
    data = wait_clipboard_png(gnome, timeout=10)
    (tmp_path / "copied.png").write_bytes(data)
    return screen.decode(data)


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
    notified = len(monitor.calls("Notify"))
    mark = app.mark()
    assert capture_command(gnome, app).returncode == 0
    app.wait_after(mark, lines.notice_withdrawn())
    app.wait_after(mark, lines.overlay_opened(1), timeout=40)
    app.wait_after(mark, lines.overlay_painted())
    assert app.time_of(mark, lines.notice_withdrawn()) <= app.time_of(mark, lines.overlay_opened(1))
    assert monitor.calls("CloseNotification"), monitor.text()[-3000:]
    copied = copy_banner_area(gnome, app, probe, tmp_path)
    assert banner_pixels(copied, (0, 0, copied.width, copied.height)) < NO_BANNER, \
        "the capture's picture holds the banner"

    # Said again once the capture has closed, quietly: into GNOME's list with no banner (low
    # urgency), as the user has read it; so the next capture has nothing to set aside.
    app.wait_after(mark, lines.overlay_closed())
    deadline = time.time() + 30
    while True:
        again = [c for c in monitor.calls("Notify")[notified:] if said[:40] in c]
        if again or time.time() > deadline:
            break
        time.sleep(0.05)
    assert again, monitor.text()[-5000:]
    again = again[-1]
    assert re.search(r'string "urgency"\s*variant\s*byte 0', again), again
    mark = open_capture(gnome, app, probe)
    # (The copy's passing word may still be on the screen: that one is set aside.)
    aside = [m.group(1) for l in app.lines[mark:] if (m := lines.notice_set_aside().search(l))]
    assert not [t for t in aside if t.startswith(said[:40])], aside
    gnome.key("-k", "Escape")
    app.wait_after(mark, lines.overlay_closed())
    assert app.alive()


def light_share(picture, area):
    """The share of `area`'s pixels (every second one) that are light: a notice's bubble, not the
    overlay's dimmed picture nor the dark top bar it covers."""
    x0, y0, w, h = area
    samples = [picture.pixel(x, y) for y in range(y0, y0 + h, 2) for x in range(x0, x0 + w, 2)]
    return sum(1 for p in samples if min(p[:3]) >= 200) / max(1, len(samples))


def frame_of(match):
    return tuple(int(v) for v in match.group(1).split(","))


# Under the top bar, at the screen's right, where the notice's bubble comes down over it; no
# text in it, so Copy as Text finds none.
AREA_START, AREA_END = (1910, 40), (1300, 400)


@pytest.mark.gnome_no_screen_sharing
def test_a_notice_given_in_a_capture_stands_in_it_at_once_and_in_no_copied_picture(launch, gnome, tmp_path):
    monitor = BusMonitor(gnome)
    probe = gnome.start_probe()
    app = launch(prefs=PREFS)
    # The start's notices first (how to reach the program, the hot key's words): on the desktop.
    app.wait_for_line(lines.notice(lines.rx(".*keyboard settings.*")), timeout=60)
    app.wait_for_line(lines.notice_on_desktop(), timeout=30)
    start_notices = len(monitor.calls("Notify"))

    mark = app.mark()
    assert capture_command(gnome, app).returncode == 0
    app.wait_after(mark, lines.overlay_opened(1), timeout=40)
    app.wait_after(mark, lines.overlay_painted())
    gnome.drag_in_overlay(app, probe, AREA_START, AREA_END)
    app.wait_after(mark, lines.crop_area())
    before = screen.decode(open(gnome.screenshot(str(tmp_path / "before.png")), "rb").read())

    mark = app.mark()
    gnome.key("-M", "ctrl", "t", "-m", "ctrl")
    app.wait_after(mark, lines.notice("No text found in the selected area."), timeout=60)
    said = app.time_of(mark, lines.notice("No text found in the selected area."))
    app.wait_after(mark, lines.notice_in_capture())
    frame = frame_of(app.wait_after(mark, lines.notice_placed()))
    x, y, w, h = frame
    # Its bubble above the crop area, over the dimmed top bar: light where that was dark.
    bubble = (x + 10, y + 8, w - 20, 20)
    assert light_share(before, bubble) < 0.2, "the place was light before the notice"
    seen = None
    while time.time() < said + 5:
        taken = time.time()
        shot = screen.decode(open(gnome.screenshot(str(tmp_path / "notice.png")), "rb").read())
        if light_share(shot, bubble) > 0.6:
            seen = taken
            break
    assert seen is not None, "the notice never showed on the screen"
    if os.environ.get("QN_E2E_SHOTS"):
        shutil.copy(tmp_path / "notice.png", os.path.join(os.environ["QN_E2E_SHOTS"], "gnome-notice-in-capture.png"))
    assert seen - said <= 2.0, f"the notice showed {seen - said:.2f} s after it was given"
    # The desktop's service was not asked: the user would not have seen it.
    assert len(monitor.calls("Notify")) == start_notices, monitor.text()[-3000:]

    # A copy now holds the screen as it was: where the bubble covers the area, the frozen picture
    # the overlay showed there before the notice (the probe's title bar, its white).
    mark = app.mark()
    gnome.key("-M", "ctrl", "c", "-m", "ctrl")
    app.wait_after(mark, lines.copied_png(), timeout=60)
    data = wait_clipboard_png(gnome, timeout=10)
    (tmp_path / "copied.png").write_bytes(data)
    copied = screen.decode(data)
    left, top = AREA_END[0], AREA_START[1]
    # Off the crop's own frame, which the overlay draws on the area's edges.
    differ = [(px, py) for py in range(top + 3, min(y + h, top + copied.height - 3))
              for px in range(max(x, left + 3), min(x + w, left + copied.width - 3))
              if max(abs(a - b) for a, b in zip(copied.pixel(px - left, py - top)[:3], before.pixel(px, py)[:3])) > 8]
    assert y + h > top + 3, "the notice does not reach into the area"
    assert not differ, f"the copied picture holds the notice: {len(differ)} pixels, first {differ[:5]}"
    assert app.alive()


def plant_untold_movie(home, uid):
    """A movie in the recordings folder that a run finished as it ended, and never showed (its
    maker gone): the next start says where it is."""
    folder = os.path.join(home, ".cache", "Quillnest", "Recordings")
    os.makedirs(folder, mode=0o700)
    name = "Video 2026-12-11 10.26.05.mov"
    path = os.path.join(folder, name)
    with open(path, "wb") as f:
        f.write(b"\0\0\0\x08free")
    st = os.stat(path)
    now_ms = int(time.time() * 1000)
    with open(os.path.join(folder, ".quillnest-movies"), "w") as f:
        f.write("Quillnest movies 1\n")
        f.write(f"clock - 0 {now_ms} 0\n")
        f.write(f"0 {st.st_ino} {st.st_size} {st.st_mtime_ns} {name}\n")
        f.write(f"untold -:1:0 {name}\n")
    return path


def notify_calls(monitor):
    """Each Notify call on the bus, in order, once: (whether it names the movie, the number it
    replaces). The monitor sees no answers: the numbers the service gave are the program's lines."""
    out, seen = [], set()
    for block in re.split(r"\n(?=\S)", monitor.text()):
        head = block.split("\n", 1)[0]
        if "member=Notify" not in head:
            continue
        key = (re.search(r"sender=(\S+)", head).group(1), re.search(r" serial=(\d+)", head).group(1))
        if key in seen:
            continue
        seen.add(key)
        out.append(("never shown" in block, int(re.search(r"^\s+uint32 (\d+)", block, re.M).group(1))))
    return out


def desktop_ids(app, since=0):
    """The notices the desktop's service showed, as the program says: (its text, its number)."""
    out = []
    for i in range(since + 1, len(app.lines)):
        m = lines.notice_on_desktop().match(app.lines[i])
        if m:
            said = next((lines.notice().match(l) for l in reversed(app.lines[since:i]) if lines.notice().match(l)))
            out.append((said.group(1), int(m.group(1))))
    return out


def closed_ids(monitor):
    return [int(m) for b in monitor.calls("CloseNotification") for m in re.findall(r"uint32 (\d+)", b)]


def bus_blocks(monitor):
    """The messages on the bus as the monitor printed them, in order."""
    return re.split(r"\n(?=\S)", monitor.text())


@pytest.mark.gnome_no_screen_sharing
def test_the_movies_notice_stands_beside_the_starts_and_a_killed_runs_leave_before_the_next_runs_first_picture(
        launch, gnome, tmp_path):
    monitor = BusMonitor(gnome)
    probe = gnome.start_probe()
    clear_shells_own_banner(gnome, tmp_path)
    wait_user_idle(gnome)
    home = tempfile.mkdtemp(prefix="qn-home-")
    movie = plant_untold_movie(home, gnome.uid)
    app = launch(prefs=PREFS, home=home)
    told = re.escape("A movie finished as Quillnest ended was never shown: it is at " + movie)
    app.wait_for_line(lines.notice(lines.rx(told + ".*")), timeout=60)
    # The start's own notice: the hot key's words, which say how to reach the program too, in the
    # place of the notice that said only that.
    app.wait_for_line(lines.notice(lines.rx(".*keyboard settings.*")), timeout=60)
    app.wait_for_line(lines.notice_emoji(), timeout=30)
    shown = desktop_ids(app)
    [movie_id] = [n for text, n in shown if "never shown" in text]
    start_ids = {n for text, n in shown if "keyboard settings" in text or "No tray here" in text}
    assert len(start_ids) == 1, shown
    [start_id] = start_ids
    assert start_id != movie_id
    calls = notify_calls(monitor)
    (tmp_path / "bus.txt").write_text(monitor.text())
    # No later notice took the movie's place, nor was it closed: it stands.
    assert movie_id not in [replaces for _, replaces in calls], calls
    assert movie_id not in closed_ids(monitor), monitor.text()[-3000:]
    assert not [b for b in monitor.calls("NotificationClosed") if re.search(rf"uint32 {movie_id}\n", b + "\n")]

    # Killed: its notices stay behind, a banner on the screen (the user is idle). (Once the
    # program has written down their numbers, which it does as the desktop gives them.)
    # (One file for the desktop session, named as the program's lock is.)
    memories = os.path.join(app.env["XDG_RUNTIME_DIR"], "Quillnest", "*.desktop-notices")
    deadline = time.time() + 15
    while not (len(glob.glob(memories)) == 1 and {movie_id, start_id} <= {int(n) for n in re.findall(
            r" (\d+)$", open(glob.glob(memories)[0]).read(), re.M)}):
        assert time.time() < deadline, "the notices' numbers were not written down"
        time.sleep(0.05)
    app.proc.kill()
    app.proc.wait()
    assert banner_shown(gnome, tmp_path) >= BANNER, "no banner stayed after the kill"
    seen = len(bus_blocks(monitor))

    # The next start opens a capture at once (a key bound to `quillnest --capture`): what the
    # killed run left goes first, and its banner is in no picture.
    again = launch(home=home, args=("--capture",))
    again.wait_for_line(lines.overlay_opened(1), timeout=60)
    again.wait_for_line(lines.overlay_painted())
    mark = again.mark()
    copied = copy_banner_area(gnome, again, probe, tmp_path)
    assert banner_pixels(copied, (0, 0, copied.width, copied.height)) < NO_BANNER, \
        "the first capture's picture holds the killed run's banner"
    (tmp_path / "bus.txt").write_text(monitor.text())
    later = bus_blocks(monitor)[seen:]
    closing = [i for i, b in enumerate(later) if "member=CloseNotification" in b.split("\n", 1)[0]
               and {movie_id, start_id} & {int(n) for n in re.findall(r"uint32 (\d+)", b)}]
    closed = {int(n) for i in closing for n in re.findall(r"uint32 (\d+)", later[i])}
    assert closed == {movie_id, start_id}, later
    # Closed before this run said anything; its start notice is a new one, once the capture
    # has closed.
    again.wait_after(mark, lines.overlay_closed())
    again.wait_for_line(lines.notice_on_desktop(), timeout=30)
    later = bus_blocks(monitor)[seen:]
    said = [i for i, b in enumerate(later) if "member=Notify" in b.split("\n", 1)[0]]
    assert said and max(closing) < said[0], later
    [now_id] = {n for text, n in desktop_ids(again) if "keyboard settings" in text or "No tray here" in text}
    assert now_id not in (start_id, movie_id)

    # A normal end takes the run's notices off the desktop.
    again.stop()
    deadline = time.time() + 15
    while time.time() < deadline and now_id not in closed_ids(monitor):
        time.sleep(0.1)
    assert now_id in closed_ids(monitor), monitor.text()[-3000:]

    # Neither run's user closed the movie's notice: the movie was never seen, and each start
    # names it again (the one after the kill did too).
    assert [l for l in again.lines if lines.notice(lines.rx(told + ".*")).match(l)], again.lines
    third = launch(prefs=PREFS, home=home)
    third.wait_for_line(lines.notice(lines.rx(told + ".*")), timeout=60)


@pytest.mark.gnome_no_screen_sharing
def test_a_notices_memory_that_cannot_be_written_or_is_garbage_holds_back_no_notice_and_no_capture(
        launch, gnome, tmp_path):
    probe = gnome.start_probe()
    home = tempfile.mkdtemp(prefix="qn-home-")
    runtime = os.path.join(home, "runtime")
    os.makedirs(runtime, mode=0o700)
    # A file where the program's runtime folder would be: it can write nothing down there.
    folder = os.path.join(runtime, "Quillnest")
    open(folder, "w").close()
    app = launch(prefs=PREFS, home=home)
    app.wait_for_line(lines.notice(lines.rx(".*keyboard settings.*")), timeout=60)
    app.wait_for_line(lines.notice_on_desktop(), timeout=30)
    told = app.wait_for_line(lines.desktop_notices_not_remembered(), timeout=30)
    memory = told.group(1)
    assert os.path.dirname(memory) == folder and memory.endswith(".desktop-notices"), told.group(0)
    # The run goes on: a capture opens, and the notice it set aside is said again after.
    mark = open_capture(gnome, app, probe)
    gnome.key("-k", "Escape")
    app.wait_after(mark, lines.overlay_closed())
    app.wait_after(mark, lines.notice_on_desktop(), timeout=30)
    assert len([l for l in app.lines if lines.desktop_notices_not_remembered().match(l)]) == 1, app.lines
    app.stop()

    # Garbage far beyond what is read, with no line of its own: the next start reads what it
    # reads, closes nothing, opens its first capture and writes down its own notices.
    os.unlink(folder)
    os.makedirs(folder, mode=0o700)
    with open(memory, "wb") as f:
        f.write(b"\0\xff garbage\n:1.2 :1.3\n" + b"x" * (1 << 20) + b"\n:bus :1.9 12\n")
    os.chmod(memory, 0o666)
    os.chmod(folder, 0o777)
    gnome.show_in_probe(probe, probe.text)
    gnome.wait_probe_focus(probe, True)
    again = launch(home=home, args=("--capture",))
    again.wait_for_line(lines.overlay_opened(1), timeout=60)
    again.wait_for_line(lines.overlay_painted())
    gnome.wait_probe_focus(probe, False)
    gnome.key("-k", "Escape")
    again.wait_for_line(lines.overlay_closed())
    shown = int(again.wait_for_line(lines.notice_on_desktop(), timeout=30).group(1))
    deadline = time.time() + 15
    while re.findall(rb" (\d+)\n", open(memory, "rb").read()) != [str(shown).encode()]:
        assert time.time() < deadline, open(memory, "rb").read()[:200]
        time.sleep(0.05)
    assert not [l for l in again.lines if lines.earlier_desktop_notices_not_gone().match(l)], again.lines
    assert again.alive()

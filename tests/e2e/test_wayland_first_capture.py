"""The first capture after the program starts, on a Wayland desktop (sway): what the first
overlay's window needs of the window system is made while the screen's picture is on its way,
off the window's thread and unseen (no window of ours appears and the keyboard stays where it
was), and the first overlay then shows the desktop's frozen picture as later ones do. What the
screen sharing's reading needs is made at start, asking the desktop nothing: the sharing is
asked for only by the first capture. No graphics driver is loaded for the overlay's window."""
import os
import re
import time

from harness import lines, screen
from harness.wayland import HEIGHT, WIDTH, open_capture

PREFS = {"localWatermark": False, "needOnboarding": False, "showNotifications": False}
TEXT_AT = (300, 300)
NOTICE_TITLE = "Quillnest - Notification"


def ours(wayland, app):
    """The program's windows on the desktop but its notices (the start notice may stand)."""
    return [w for w in wayland.windows() if w.get("pid") == app.pid() and w.get("name") != NOTICE_TITLE]


def shows_frozen(before, shown, area):
    """Whether `shown` is `before` in `area` (x, y, w, h), each channel scaled by one factor
    (the overlay's dim, where it has one), the text's white and the background's green alike."""
    factors = [s / b for s, b in zip(shown.pixel(0, 0), before.pixel(0, 0)) if b >= 40]
    if not factors or not all(abs(f - factors[0]) < 0.03 for f in factors):
        return False
    f = factors[0]
    x0, y0, w, h = area
    for y in range(y0, y0 + h):
        for x in range(x0, x0 + w):
            if any(abs(s - b * f) > 4 for s, b in zip(shown.pixel(x, y), before.pixel(x, y))):
                return False
    return True


def test_the_first_overlay_is_made_ready_unseen_and_shows_the_frozen_desktop(launch, wayland):
    before = wayland.show_text("first capture", at=TEXT_AT)
    focused = [w.get("name") for w in wayland.windows() if w.get("focused")]
    app = launch(prefs=PREFS, env={"QUILLNEST_SCREEN_PICTURES": "screenshot"})
    assert [w.get("name") for w in ours(wayland, app)] == [], wayland.windows()
    assert [w.get("name") for w in wayland.windows() if w.get("focused")] == focused

    mark = open_capture(wayland, app)
    # Made as the capture was asked, and before its overlay opened: the overlay waited for
    # it rather than the window's thread.
    warmed = [i for i in range(mark, len(app.lines)) if lines.window_system_warmed_up().search(app.lines[i])]
    opened = next(i for i in range(mark, len(app.lines)) if lines.overlay_opened().search(app.lines[i]))
    assert len(warmed) == 1 and warmed[0] < opened, app.lines[mark:]
    shown = screen.decode(open(wayland.screenshot(wayland.tmp + "/first.png"), "rb").read())
    assert (shown.width, shown.height) == (WIDTH, HEIGHT)
    assert shown.pixel(0, 0) != (0, 0, 0)
    assert shows_frozen(before, shown, (TEXT_AT[0] - 10, TEXT_AT[1] - 45, 300, 60))
    # It has the keyboard: the first Esc closes it.
    close = app.mark()
    wayland.key("-k", "Escape")
    app.wait_after(close, lines.overlay_closed())

    # A later capture makes nothing more ready, and shows the same.
    mark = open_capture(wayland, app)
    assert not any(lines.window_system_warmed_up().search(line) for line in app.lines[mark:])
    shown = screen.decode(open(wayland.screenshot(wayland.tmp + "/later.png"), "rb").read())
    assert shows_frozen(before, shown, (TEXT_AT[0] - 10, TEXT_AT[1] - 45, 300, 60))
    assert app.alive()


def portal_calls(wayland):
    """Watches the session bus for the program's requests of the desktop's pictures (the
    Screenshot portal's, and each step of a screen sharing); returns a function that lists the
    methods called so far."""
    log = os.path.join(wayland.runtime_dir, "picture-calls.log")
    with open(log, "wb") as out:
        watcher = wayland.spawn(["dbus-monitor", "--session",
                                 "type='method_call',interface='org.freedesktop.portal.ScreenCast'",
                                 "type='method_call',interface='org.freedesktop.portal.Screenshot'"], stdout=out)
    # The watcher is listening once its own name shows in its output.
    deadline = time.time() + 10
    while b"NameAcquired" not in open(log, "rb").read():
        assert watcher.poll() is None and time.time() < deadline, "dbus-monitor did not start"
        time.sleep(0.05)
    called = re.compile(rb"^method call .* member=(\w+)", re.M)
    return lambda: [m.decode() for m in called.findall(open(log, "rb").read())]


def graphics_drivers(app):
    """The graphics drivers' libraries mapped into the program (EGL's vendor libraries, Mesa's
    drivers, the LLVM a software driver compiles with)."""
    with open(f"/proc/{app.pid}/maps") as f:
        names = {os.path.basename(line.split()[-1]) for line in f if "/" in line}
    return sorted(n for n in names if n.startswith(("libEGL_", "libGLX_", "libgallium", "libLLVM")) or "_dri" in n)


def test_the_sharing_is_made_ready_at_start_and_asked_for_by_the_first_capture_alone(launch, wayland):
    calls = portal_calls(wayland)
    app = launch(prefs=PREFS)
    app.wait_for_line(lines.desktop_chosen("wayland", "the desktop's screen sharing"))
    app.wait_for_line(lines.screen_pictures_prepared(), timeout=30)
    # Made unseen (the start's notices aside), the desktop asked nothing: no sharing's
    # question, no indicator.
    assert calls() == []
    assert [w.get("name") for w in ours(wayland, app)] == [], wayland.windows()

    mark = open_capture(wayland, app)
    app.wait_after(mark, lines.screen_picture_from_screen_cast(WIDTH, HEIGHT, 1))
    assert calls()[:3] == ["CreateSession", "SelectSources", "Start"], calls()
    assert "Screenshot" not in calls()
    # The overlay's window is drawn in shared memory: no driver was loaded for it.
    assert graphics_drivers(app) == []
    # Qt was told no driver by a name it knows: nothing to warn of.
    assert [l for l in app.lines if "buffer integration" in l] == []
    close = app.mark()
    wayland.key("-k", "Escape")
    app.wait_after(close, lines.overlay_closed())
    assert app.alive()

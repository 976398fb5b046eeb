"""The capture's frozen picture on a Wayland desktop (sway) from a screen sharing session the
program keeps once the desktop allowed it: the overlay shows what the compositor shows, also
after the desktop changed between captures; a later capture does not ask the desktop again; a
sharing the desktop ended, or a portal without screen sharing, leaves the picture to the
desktop's Screenshot portal, with the same pixels."""
import os
import signal
import time

import pytest

from harness import lines, screen
from harness.wayland import HEIGHT, WIDTH, open_capture

PREFS = {"localWatermark": False, "needOnboarding": False}
SHARING = "the desktop's screen sharing"


def copied_crop(wayland, app, start, end):
    """Crops from `start` to `end`, copies with Ctrl+C and returns the clipboard's picture."""
    mark = app.mark()
    wayland.drag(start, end)
    app.wait_after(mark, lines.crop_area())
    mark = app.mark()
    wayland.key("-M", "ctrl", "c", "-m", "ctrl")
    app.wait_after(mark, lines.copied_png())
    app.wait_after(mark, lines.overlay_closed())
    deadline = time.time() + 30
    while time.time() < deadline:
        data = wayland.clipboard("image/png")
        if data and data.startswith(b"\x89PNG"):
            return screen.decode(data)
        time.sleep(0.1)
    raise AssertionError("no PNG on the clipboard; it offers " + repr(wayland.clipboard_types()))


def screen_cast_questions(wayland):
    """Watches the session bus for the program's choices of what the desktop shares (each one
    is the desktop's question where it asks); returns a function that counts them so far."""
    log = os.path.join(wayland.runtime_dir, "screencast-calls.log")
    with open(log, "wb") as out:
        watcher = wayland.spawn(["dbus-monitor", "--session",
                                 "type='method_call',interface='org.freedesktop.portal.ScreenCast'"], stdout=out)
    # The watcher is listening once its own name shows in its output.
    deadline = time.time() + 10
    while b"NameAcquired" not in open(log, "rb").read():
        assert watcher.poll() is None and time.time() < deadline, "dbus-monitor did not start"
        time.sleep(0.05)
    return lambda: open(log, "rb").read().count(b"member=SelectSources")


def test_the_kept_sharing_shows_the_desktop_as_it_is_at_each_capture_and_asks_once(launch, wayland):
    questions = screen_cast_questions(wayland)
    first = wayland.show_text("First picture 1", at=(260, 300), size=44)
    app = launch(prefs=PREFS)
    app.wait_for_line(lines.desktop_chosen("wayland", SHARING))

    mark = open_capture(wayland, app)
    app.wait_after(mark, lines.screen_picture_from_screen_cast(WIDTH, HEIGHT, 1))
    assert questions() == 1
    # The overlay's picture is the compositor's: a crop of it holds grim's pixels.
    assert copied_crop(wayland, app, (200, 220), (760, 380)) == first.crop(200, 220, 560, 160)
    # The desktop's choice is kept for the next start.
    deadline = time.time() + 10
    while not app.prefs().get("ScreenCastPictureRestoreToken"):
        assert time.time() < deadline, app.prefs()
        time.sleep(0.1)

    # The desktop changes while the sharing rests: the next capture shows the change, and
    # the desktop is not asked again.
    second = wayland.show_text("Second, other 22", at=(260, 300), size=44)
    mark = open_capture(wayland, app)
    # Woken, the sharing gives the picture. A desktop too busy to send one within the
    # program's limit (a loaded test machine) leaves this one capture to the Screenshot
    # portal, and the sharing is kept: either way the picture is the desktop as it is now.
    woken = lines.screen_picture_from_screen_cast(WIDTH, HEIGHT, 1)
    this_time = lines.screen_cast_pictures_set_aside("this time")
    came = app.wait_after(mark, f"(?:{woken.pattern})|(?:{this_time.pattern})")
    if lines.screen_cast_pictures_set_aside().match(came.group(0)):
        print("woken too late:", came.group(0))
        app.wait_after(mark, lines.screen_picture_from_portal(WIDTH, HEIGHT))
    assert copied_crop(wayland, app, (200, 220), (760, 380)) == second.crop(200, 220, 560, 160)
    assert questions() == 1
    assert not [l for l in app.lines if lines.screen_cast_pictures_set_aside("for good").match(l)]
    assert app.alive()


def test_a_sharing_the_desktop_ended_leaves_the_picture_to_the_screenshot_portal(launch, wayland):
    # Above the middle of the screen, where the program's own notices do not come.
    shown = wayland.show_text("Still right 7", at=(400, 300), size=48)
    app = launch(prefs=PREFS)
    mark = open_capture(wayland, app)
    app.wait_after(mark, lines.screen_picture_from_screen_cast(WIDTH, HEIGHT, 1))
    wayland.key("-k", "Escape")
    app.wait_after(mark, lines.overlay_closed())

    # The desktop's screen sharing goes (its backend ends, and with it the shared stream);
    # the bus starts the backend again when the Screenshot portal needs it.
    backends = [p for p in wayland.procs if "xdg-desktop-portal-wlr" in " ".join(map(str, p.args))]
    assert backends
    for p in backends:
        p.send_signal(signal.SIGTERM)
        p.wait(timeout=10)

    mark = open_capture(wayland, app)
    app.wait_after(mark, lines.screen_cast_pictures_set_aside("for good"))
    app.wait_after(mark, lines.screen_picture_from_portal(WIDTH, HEIGHT))
    assert copied_crop(wayland, app, (350, 220), (900, 340)) == shown.crop(350, 220, 550, 120)
    # From then on the Screenshot portal alone.
    mark = open_capture(wayland, app)
    app.wait_after(mark, lines.screen_picture_from_portal(WIDTH, HEIGHT))
    assert not [l for l in app.lines[mark:] if lines.screen_picture_from_screen_cast().match(l)]
    wayland.key("-k", "Escape")
    app.wait_after(mark, lines.overlay_closed())
    assert app.alive()


@pytest.mark.wayland_portal("shortcuts")
def test_a_portal_without_screen_sharing_gives_the_picture_through_screenshot(launch, wayland):
    shown = wayland.show_text("Screenshot only 5", at=(300, 300), size=40)
    app = launch(prefs=PREFS)
    mark = open_capture(wayland, app)
    app.wait_after(mark, lines.screen_cast_pictures_set_aside("for good"))
    app.wait_after(mark, lines.screen_picture_from_portal(WIDTH, HEIGHT))
    assert copied_crop(wayland, app, (250, 240), (800, 360)) == shown.crop(250, 240, 550, 120)
    # Nothing told the user: the fallback worked.
    told = [l for l in app.lines if lines.notice(lines.rx(".*(see the screen|take pictures of the screen|shar).*")).match(l)]
    assert not told, told


def test_an_x11_program_on_xwayland_takes_the_kept_sharing_never_black(launch, wayland):
    shown = wayland.show_text("Xwayland 3", at=(300, 300), size=40)
    app = launch(prefs=PREFS, env={"DISPLAY": wayland.xwayland_display(), "QT_QPA_PLATFORM": "xcb"})
    app.wait_for_line(lines.desktop_chosen("xcb", SHARING))
    mark = open_capture(wayland, app)
    app.wait_after(mark, lines.screen_picture_from_screen_cast(WIDTH, HEIGHT, 1))
    assert copied_crop(wayland, app, (250, 240), (800, 360)) == shown.crop(250, 240, 550, 120)

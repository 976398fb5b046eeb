"""The capture on a Wayland desktop (sway): the program is a Wayland client, the screen's
picture comes from the desktop's portal, `quillnest --capture` opens the capture, and the copy
goes through the Wayland clipboard. A portal that refuses, or none at all, is told in a notice,
and an X11 program on Xwayland never offers a black picture."""
import os
import re
import time

import pytest

from harness import lines, screen
from harness.memory import memory_tells, settled_rss_kb
from harness.app import OVERLAY_TITLE
from harness.wayland import BACKGROUND, HEIGHT, WIDTH, capture_command, open_capture, wait_clipboard_png

PREFS = {"localWatermark": False, "needOnboarding": False}
NOTICE_TITLE = "Quillnest - Notification"


def drag_crop(wayland, app, start, end):
    mark = app.mark()
    wayland.drag(start, end)
    app.wait_after(mark, lines.crop_area())


def uniform(picture, colour, apart=None):
    """Whether every pixel of the picture is `colour`, but those in `apart` (x, y, w, h)."""
    if apart is None:
        return picture.data == bytes(colour) * (picture.width * picture.height)
    x0, y0 = max(apart[0], 0), max(apart[1], 0)
    x1, y1 = min(apart[0] + apart[2], picture.width), min(apart[1] + apart[3], picture.height)
    row = picture.width * 3
    for y in range(picture.height):
        line = picture.data[y * row:(y + 1) * row]
        if y0 <= y < y1 and x0 < x1:
            if line[:x0 * 3] != bytes(colour) * x0 or line[x1 * 3:] != bytes(colour) * (picture.width - x1):
                return False
        elif line != bytes(colour) * picture.width:
            return False
    return True


def frozen_from(app, mark):
    """Which of the desktop's copies the capture opened after `mark` froze: its screen
    sharing's, or the Screenshot portal's once the program set the sharing aside because no
    picture came in its time. How soon sway's sharing sends its first picture is the load's
    (seconds late on a busy machine), not the program's: either is the desktop's own."""
    either = re.compile("|".join(p.pattern for p in (
        lines.screen_picture_from_screen_cast(WIDTH, HEIGHT, 1), lines.screen_picture_from_portal(WIDTH, HEIGHT))))
    if lines.screen_picture_from_screen_cast().match(app.wait_after(mark, either, timeout=40).group(0)):
        return "sharing"
    late = [l for l in app.lines[mark:] if lines.screen_cast_pictures_set_aside(why=lines.rx(".*no picture.*")).match(l)]
    assert late, app.lines[mark:]
    return "portal"


def test_the_command_opens_the_capture_on_the_desktops_own_picture_and_a_crop_is_copied(launch, wayland):
    app = launch(prefs=PREFS)
    # A Wayland client, whose screen picture comes from the desktop's portal; no crash.
    app.wait_for_line(lines.desktop_chosen("wayland", "the desktop's screen sharing"))
    # The desktop as the compositor shows it before the capture.
    desktop = screen.decode(open(wayland.screenshot(wayland.tmp + "/before.png"), "rb").read())

    frozen_from(app, open_capture(wayland, app))
    # The overlay covers the desktop with its frozen picture: never black.
    shown = screen.decode(open(wayland.screenshot(wayland.tmp + "/overlay.png"), "rb").read())
    middle = shown.pixel(WIDTH // 2, HEIGHT // 2)
    assert middle != (0, 0, 0), middle

    drag_crop(wayland, app, (200, 150), (520, 390))
    mark = app.mark()
    wayland.key("-M", "ctrl", "c", "-m", "ctrl")
    app.wait_after(mark, lines.copied_png())
    app.wait_after(mark, lines.overlay_closed())
    # Read after the overlay has closed: the program still offers it.
    picture = screen.decode(wait_clipboard_png(wayland))
    assert (picture.width, picture.height) == (320, 240)
    # The desktop's own pixels, as the compositor showed them.
    assert uniform(picture, BACKGROUND), picture.pixel(0, 0)
    assert picture == desktop.crop(200, 150, 320, 240)
    assert "image/png" in wayland.clipboard_types()
    assert app.alive()

    # A second command while the program runs: another capture, the same program.
    open_capture(wayland, app)
    mark = app.mark()
    wayland.key("-k", "Escape")
    app.wait_after(mark, lines.overlay_closed())
    assert app.alive()


def copy_whole_screen(wayland, app):
    open_capture(wayland, app)
    drag_crop(wayland, app, (0, 0), (WIDTH - 1, HEIGHT - 1))
    mark = app.mark()
    wayland.key("-M", "ctrl", "c", "-m", "ctrl")
    app.wait_after(mark, lines.copied_png())
    app.wait_after(mark, lines.overlay_closed())
    return wait_clipboard_png(wayland)


@pytest.mark.skipif(not memory_tells(), reason="a sanitizer's allocator keeps what was freed resident")
def test_copy_after_copy_of_the_whole_screen_holds_only_the_last_picture(launch, wayland):
    """A tray program copies all day: each copy's picture goes once a later copy replaces
    it, on a Wayland clipboard as on X11."""
    wayland.noise_background()
    app = launch(prefs=PREFS)
    app.wait_for_line(lines.keyboard_rules(), timeout=30)
    # Past the first copies, whatever a first use keeps is kept.
    copy_whole_screen(wayland, app)
    png = copy_whole_screen(wayland, app)
    assert len(png) > 4_000_000, len(png)
    before = settled_rss_kb(app)
    # Copies some seconds apart, as a user makes them. The allocator keeps freed room for
    # later in steps of a raw picture of the screen, a few of them over the first copies
    # (how many is the machine's: its threads, its cores). So the growth is judged where it
    # must have stopped: the last five copies add at most one such step, where a picture
    # kept by each copy would add its PNG five times over.
    raw = WIDTH * HEIGHT * 4
    grown = []
    for _ in range(10):
        last = copy_whole_screen(wayland, app)
        grown.append(settled_rss_kb(app) - before)
    print("grown (kB) after each copy:", grown, "PNG:", len(png))
    assert (grown[-1] - grown[-6]) * 1024 < raw + 2 * 1024 * 1024 < 5 * len(png), (grown, len(png))
    assert screen.decode(last).width == WIDTH
    assert app.alive()


def test_the_activation_token_of_the_launch_goes_with_the_overlay_it_opens(launch, wayland):
    """A launch from a desktop's key binding carries the desktop's activation token: the
    running program is handed it with the request, and the overlay asks for the keyboard
    with it, once. A launch without one asks with none."""
    app = launch(prefs=PREFS)
    mark = open_capture(wayland, app, token="quillnest-e2e-token")
    app.wait_after(mark, lines.window_activated_with_launch_token(OVERLAY_TITLE))
    # Used once: the keyboard's next press reaches the overlay it was asked for.
    closed = app.mark()
    wayland.key("-k", "Escape")
    app.wait_after(closed, lines.overlay_closed())

    mark = open_capture(wayland, app)
    closed = app.mark()
    wayland.key("-k", "Escape")
    app.wait_after(closed, lines.overlay_closed())
    assert app.time_of(mark, lines.window_activated_with_launch_token()) is None, app.lines[mark:]
    assert app.alive()


def test_a_crop_is_saved_through_the_dialog_and_its_text_copied(launch, wayland):
    shown = wayland.show_text("Hello Quillnest 42", at=(300, 340), size=40)
    app = launch(prefs=PREFS)
    app.wait_for_line(lines.keyboard_rules(), timeout=30)

    # Saved as a PNG of the crop's pixels, where the user typed.
    open_capture(wayland, app)
    drag_crop(wayland, app, (100, 100), (700, 400))
    target = os.path.join(app.home, "saved on wayland.png")
    wayland.key("-M", "ctrl", "s", "-m", "ctrl")
    # The dialog has the keyboard as it comes up (sway would leave it with the full-screen
    # overlay but for the program's rule): its file name field is a key away.
    wayland.wait_focused("Save")
    wayland.key("-M", "alt", "n", "-m", "alt")
    wayland.key("-M", "ctrl", "a", "-m", "ctrl")
    wayland.type(target)
    wayland.key("-k", "Return")
    app.wait_for_line(lines.saved(lines.ending(os.path.basename(target))), timeout=60)
    with open(target, "rb") as f:
        saved = screen.decode(f.read())
    assert saved == shown.crop(100, 100, 600, 300)

    # The text the desktop shows, read from the crop onto the clipboard.
    open_capture(wayland, app)
    drag_crop(wayland, app, (280, 280), (760, 370))
    mark = app.mark()
    wayland.key("-M", "ctrl", "t", "-m", "ctrl")
    app.wait_after(mark, lines.copied_text(), timeout=60)
    deadline = time.time() + 10
    while (text := wayland.clipboard("text/plain")) is None or text.strip() != b"Hello Quillnest 42":
        assert time.time() < deadline, text
        time.sleep(0.1)


def open_capture_on_two(wayland, app, scale):
    mark = app.mark()
    assert capture_command(wayland, app).returncode == 0
    app.wait_after(mark, lines.overlay_opened(2), timeout=40)
    # One picture of the whole layout, cut at each output's place.
    app.wait_after(mark, lines.screen_picture_from_portal((WIDTH + 1280 // scale) * scale, HEIGHT * scale))
    wayland.wait_focused(OVERLAY_TITLE)
    deadline = time.time() + 15
    while len([w for w in wayland.windows() if w.get("name") == OVERLAY_TITLE and w.get("visible")]) < 2:
        assert time.time() < deadline, wayland.windows()
        time.sleep(0.05)


def wait_shown(wayland, looks_right, timeout=20):
    """The compositor's copy of the desktop (at the scale of its finest output), read until
    `looks_right` holds of it: each overlay paints in its own time."""
    deadline = time.time() + timeout
    while True:
        shown = screen.decode(open(wayland.screenshot(wayland.tmp + "/shown.png"), "rb").read())
        if looks_right(shown) or time.time() > deadline:
            return shown


# The second output stands right of the first, 1280x720 pixels, at scale 1 or 2 (where it
# takes 640x360 of the layout and shows every pixel of its own).
@pytest.mark.parametrize("scale", [1, 2], ids=["same_scale", "second_output_at_scale_2"])
def test_each_output_shows_its_own_part_of_the_desktop_and_a_crop_on_either_is_copied(launch, wayland, scale):
    red = (0xAA, 0x22, 0x22)
    wayland.add_output(1280, 720, WIDTH, 0, red, scale=scale)
    fine = wayland.fine_background("HEADLESS-2", 1280, 720)
    # The compositor's copy has the finest output's scale: the first output's pixels are
    # `scale` wide in it, the second's are its own.
    where = (WIDTH * scale, 0, 1280, 720)
    assert wait_shown(wayland, lambda shown: shown.crop(*where) == fine).crop(*where) == fine
    app = launch(prefs=PREFS)
    open_capture_on_two(wayland, app, scale)
    # The second output's desktop changes under its overlay, which keeps the frozen part,
    # pixel for pixel.
    wayland.swaymsg("output", "HEADLESS-2", "bg", "#2222aa", "solid_color")
    shown = wait_shown(wayland, lambda shown: shown.crop(*where) == fine and
                       shown.pixel(960 * scale, 900 * scale) == BACKGROUND)
    assert shown.pixel(960 * scale, 900 * scale) == BACKGROUND
    assert shown.crop(*where) == fine, "the second output's overlay does not show its frozen part"

    # A crop on the second output holds that output's own pixels, at its scale.
    drag_crop(wayland, app, (WIDTH + 40, 60), (WIDTH + 240, 160))
    copy = app.mark()
    wayland.key("-M", "ctrl", "c", "-m", "ctrl")
    app.wait_after(copy, lines.copied_png())
    app.wait_after(copy, lines.overlay_closed())
    picture = screen.decode(wait_clipboard_png(wayland))
    assert (picture.width, picture.height) == (200 * scale, 100 * scale)
    assert picture == fine.crop(40 * scale, 60 * scale, 200 * scale, 100 * scale)

    # And one on the first output, in the next capture, that output's.
    before = wayland.clipboard("image/png")
    open_capture_on_two(wayland, app, scale)
    drag_crop(wayland, app, (100, 500), (300, 600))
    copy = app.mark()
    wayland.key("-M", "ctrl", "c", "-m", "ctrl")
    app.wait_after(copy, lines.copied_png())
    deadline = time.time() + 10
    while wayland.clipboard("image/png") == before:
        assert time.time() < deadline, "the second copy never reached the clipboard"
        time.sleep(0.1)
    picture = screen.decode(wait_clipboard_png(wayland))
    assert (picture.width, picture.height) == (200, 100)
    assert uniform(picture, BACKGROUND), picture.pixel(0, 0)


def test_the_command_starts_the_program_when_none_runs_and_opens_the_capture(launch, wayland):
    # This launch is itself the command's: no program was running.
    app = launch(prefs=PREFS, wait=False, args=("--capture",))
    app.wait_for_line(lines.started())
    app.wait_for_line(lines.capture_command())
    app.wait_for_line(lines.overlay_opened(1), timeout=40)
    app.wait_for_line(lines.overlay_painted())
    assert app.alive()


@pytest.mark.parametrize("why, notice", [
    # The portal's "ended" (2) with no denial kept anywhere is the desktop's own failure,
    # not a refusal.
    pytest.param(".*ended the request without a picture.*", ".*can't see the screen.*",
                 marks=pytest.mark.wayland_portal("refuses"), id="portal_refuses"),
    pytest.param(".*no desktop portal is running.*", ".*can't see the screen.*",
                 marks=pytest.mark.wayland_portal("none"), id="no_portal_at_all"),
])
def test_a_portal_that_refuses_or_none_at_all_is_told_and_no_overlay_opens(launch, wayland, why, notice):
    app = launch(prefs=PREFS)
    mark = app.mark()
    assert capture_command(wayland, app).returncode == 0
    app.wait_after(mark, lines.no_screen_picture(lines.rx(why)))
    app.wait_after(mark, lines.notice(lines.rx(notice)))
    assert not [l for l in app.lines[mark:] if lines.overlay_opened().match(l)]
    assert app.alive()


# However the X11 program was started: beside a Wayland client's environment, or with the
# X display alone (an X11-only launcher, ssh -X, a session script that sets DISPLAY only),
# where only the X server itself says it is Xwayland.
XWAYLAND_STARTS = [
    pytest.param({"QT_QPA_PLATFORM": "xcb"}, id="wayland_environment"),
    pytest.param({"WAYLAND_DISPLAY": None, "XDG_SESSION_TYPE": None, "QT_QPA_PLATFORM": None}, id="display_only"),
]


@pytest.mark.parametrize("env", XWAYLAND_STARTS)
def test_an_x11_program_on_xwayland_takes_the_picture_from_the_portal_never_black(launch, wayland, env):
    app = launch(prefs=PREFS, env={"DISPLAY": wayland.xwayland_display(), **env})
    app.wait_for_line(lines.xwayland_server())
    app.wait_for_line(lines.desktop_chosen("xcb", "the desktop's screen sharing"))
    frozen_from(app, open_capture(wayland, app))
    drag_crop(wayland, app, (300, 300), (400, 380))
    mark = app.mark()
    wayland.key("-M", "ctrl", "c", "-m", "ctrl")
    app.wait_after(mark, lines.copied_png())
    picture = screen.decode(wait_clipboard_png(wayland))
    assert (picture.width, picture.height) == (100, 80)
    assert uniform(picture, BACKGROUND), picture.pixel(0, 0)


# Where the X11 program on Xwayland reaches no portal, the X server's black root is no
# way round: the notice says why there is no capture, and nothing is offered.
@pytest.mark.parametrize("env, why", [
    pytest.param({}, ".*no desktop portal is running.*",
                 marks=pytest.mark.wayland_portal("none"), id="no_portal_service"),
    pytest.param({"DBUS_SESSION_BUS_ADDRESS": "unix:path=/nonexistent/bus"}, ".*no connection to the session's message bus.*",
                 id="no_session_bus"),
])
def test_an_x11_program_on_xwayland_without_a_portal_says_why_and_copies_nothing(launch, wayland, env, why):
    app = launch(prefs=PREFS, env={"DISPLAY": wayland.xwayland_display(), "WAYLAND_DISPLAY": None,
                                   "XDG_SESSION_TYPE": None, "QT_QPA_PLATFORM": None, **env})
    app.wait_for_line(lines.xwayland_server())
    mark = app.mark()
    assert capture_command(wayland, app).returncode == 0
    app.wait_after(mark, lines.no_screen_picture(lines.rx(why)))
    app.wait_after(mark, lines.notice(lines.rx(".*can't see the screen.*an X11 program sees only a black screen.*")))
    assert not [l for l in app.lines[mark:] if lines.overlay_opened().match(l)]
    assert not [l for l in app.lines[mark:] if lines.copied_png().match(l)]
    assert app.alive()


def test_under_sway_a_click_on_a_window_takes_its_frame_as_the_crop(launch, wayland):
    """Sway tells programs its windows' places through its control socket: the capture snaps to
    them as on X11. Two windows side by side; Space, then a click on the right one, crops to it."""
    from test_wayland_recording import COLOURS, colour_window, nearest_colour
    colour_window(wayland)
    colour_window(wayland)
    app = launch(prefs=PREFS)
    app.wait_for_line(lines.started())
    # This desktop binds no hot key for a program: a notice says so a second after the start
    # and stands until the next one, where the desktop places it (sway: mid-screen, over both
    # windows). A capture shows the screen as it is, the notice too once it stands: it comes
    # once the notice does, on a busy machine as on an idle one.
    app.wait_for_line(lines.notice(lines.rx(".*lets no program bind a hot key.*")), timeout=30)
    notice = wayland.wait_window(NOTICE_TITLE, timeout=30)["rect"]
    mark = open_capture(wayland, app)
    app.wait_after(mark, lines.snap_windows("2"))
    assert not [l for l in app.lines if lines.steps_aside("Snapping to windows").match(l)]
    # Space before any crop: the next click chooses a window.
    wayland.tap("space")
    wayland.pointer(WIDTH * 3 // 4, HEIGHT // 2)
    mark = app.mark()
    wayland.press()
    wayland.release()
    app.wait_after(mark, lines.crop_area(WIDTH // 2, 0, WIDTH // 2, HEIGHT))
    mark = app.mark()
    wayland.key("-M", "ctrl", "c", "-m", "ctrl")
    app.wait_after(mark, lines.copied_png())
    picture = screen.decode(wait_clipboard_png(wayland))
    assert (picture.width, picture.height) == (WIDTH // 2, HEIGHT)
    # The right window's one colour at that moment, edge to edge: nothing of its neighbour,
    # and only the program's own notice over it.
    colour = picture.pixel(0, 0)
    over = (notice["x"] - WIDTH // 2, notice["y"], notice["width"], notice["height"])
    assert nearest_colour(colour) in COLOURS and uniform(picture, colour, over), (colour, over)


"""Quillnest as an X11 program of GNOME's Xwayland, a new user's onboarding window and the start
notice up. mutter draws its top bar above every X11 window and hides it only while a full-screen
window stands on its monitor; it keeps a program's floating tool windows (its notices) above all
the program's other windows; and it maximizes, beneath the top bar, an ordinary window of the
screen's size. The overlay stands above all of it, on the first capture and on the next (whose
window is kept from the first), takes Esc and Ctrl+C, and a crop from the screen's first row
holds the top bar's rows as they were. The start notice leaves the screen before the desktop's
picture is taken: the overlay shows the desktop where it stood, and it stands again once the
overlay closed."""
import glob
import os
import re
import time

import pytest

from harness import lines, screen
from harness.app import binary
from harness.wayland import HEIGHT, WIDTH, capture_command
from test_shell_desktop_entry import run_action, write_entry

ARTIFACTS = os.environ.get("QN_E2E_ARTIFACTS", "/tmp/quillnest-e2e")
# GNOME 43's top bar, in the virtual monitor's pixels.
TOP_BAR = 32
# Beside a crop the overlay dims the frozen picture to three tenths: nothing there is brighter
# than this, while the live top bar's text and the onboarding window's white are.
DIMMED_AT_MOST = 110
# The crop dragged from the screen's first row (beside the top left corner, where GNOME opens its
# overview): the top bar's left part and the desktop below it.
CROP = ((200, 0), (620, 140))
# The desktop's colour once each capture is open.
COLOURS = [(40, 40, 160), (160, 40, 40)]
# The onboarding window's white page, where the program centres it.
ONBOARDING = (WIDTH // 2, HEIGHT // 2 - 100, 300, 200)
# Part of the start notice (light, across the screen under the top bar), right of the crop.
NOTICE = (1300, 45, 500, 30)


def brightest(picture, x, y, w, h):
    return max(picture.crop(x, y, w, h).data)


def overlay_over_everything(picture, before):
    """What stands out of the overlay's dim beside the crop: the live top bar (its clock), the
    live onboarding window or the live start notice. Empty when the overlay covers it all."""
    faults = []
    clock = (WIDTH // 2 - 120, 0, 240, TOP_BAR)
    if brightest(picture, *clock) > DIMMED_AT_MOST:
        faults.append(f"the top bar shows above the overlay (its clock at {brightest(picture, *clock)} of "
                      f"{brightest(before, *clock)})")
    if brightest(picture, *ONBOARDING) > DIMMED_AT_MOST:
        faults.append("the onboarding window shows above the overlay")
    if brightest(picture, *NOTICE) > DIMMED_AT_MOST:
        faults.append("the start notice shows above the overlay")
    return faults


def x11_env(gnome, start):
    """An X11 program of GNOME's Xwayland. mutter's Xwayland takes clients that bring its key,
    which mutter keeps beside its runtime files and names in XAUTHORITY for what it starts."""
    keys = glob.glob(os.path.join(gnome.runtime_dir, ".mutter-Xwaylandauth.*"))
    assert keys, "mutter made no key for its Xwayland"
    return {"DISPLAY": gnome.xwayland_display(), "XAUTHORITY": keys[0], **start}


# However the X11 program was started: beside a Wayland client's environment, or with the X
# display alone (an X11-only launcher).
STARTS = [
    pytest.param({"QT_QPA_PLATFORM": "xcb"}, id="wayland_environment"),
    pytest.param({"WAYLAND_DISPLAY": None, "XDG_SESSION_TYPE": None, "QT_QPA_PLATFORM": None}, id="display_only"),
]


def wait_until(what, ready, timeout=30):
    deadline = time.time() + timeout
    while not ready():
        if time.time() > deadline:
            raise AssertionError(f"no {what} within {timeout} s")
        time.sleep(0.1)


def wait_clipboard_png(gnome, size, timeout=10):
    deadline = time.time() + timeout
    while time.time() < deadline:
        data = gnome.clipboard("image/png")
        if data and data.startswith(b"\x89PNG"):
            picture = screen.decode(data)
            if (picture.width, picture.height) == size:
                return picture
        time.sleep(0.1)
    raise AssertionError(f"the clipboard offers {gnome.clipboard_types()}, not a {size} picture")


def open_capture(gnome, app, frozen, colour):
    """Opens the capture and waits until it shows: the desktop changes colour beneath the
    overlay, which shows the frozen one (mutter gives the keyboard to a window before it shows
    it, and a press until then goes to what is beneath)."""
    mark = app.mark()
    assert capture_command(gnome, app).returncode == 0
    app.wait_after(mark, lines.overlay_opened(1), timeout=40)
    app.wait_after(mark, lines.overlay_painted())
    gnome.run(["gsettings", "set", "org.gnome.desktop.background", "primary-color", "'#%02x%02x%02x'" % colour])
    at = (WIDTH // 4, HEIGHT * 3 // 4)
    wait_until("overlay showing the frozen desktop",
               lambda: desktop_picture(gnome, os.path.join(ARTIFACTS, "shown.png")).pixel(*at) == frozen)
    return mark


def desktop_picture(gnome, path):
    return screen.decode(open(gnome.screenshot(path), "rb").read())


# The GNOME portal's picture: what stands above the overlay is at stake, not where the
# picture came from.
@pytest.mark.gnome_no_screen_sharing
@pytest.mark.parametrize("start", STARTS)
def test_an_x11_overlay_covers_the_top_bar_and_our_windows_and_crops_from_the_first_row(launch, gnome, start, request):
    app = launch(prefs={"localWatermark": False, "needOnboarding": True}, env=x11_env(gnome, start))
    app.wait_for_line(lines.xwayland_server())
    app.wait_for_line(lines.onboarding_step(0))
    # GNOME asks its Screen Share question before the first picture, of an X11 program too.
    app.wait_for_line(lines.onboarding_permission_words(
        "The first time Quillnest captures or records, your desktop asks whether Quillnest may take a picture of "
        "the screen or share it. Allow it there: Quillnest sees the screen only through your desktop."))
    # The start notice stands too, where it was placed.
    app.wait_for_line(lines.notice_placed())
    os.makedirs(ARTIFACTS, exist_ok=True)
    name = request.node.name
    before_path = os.path.join(ARTIFACTS, f"{name}-before.png")
    # The onboarding window shows, white, over the desktop.
    wait_until("onboarding window", lambda: brightest(desktop_picture(gnome, before_path), *ONBOARDING) > 250)
    before = desktop_picture(gnome, before_path)

    # The first capture ends with Esc; the second (its window kept from the first) copies.
    frozen = before.pixel(WIDTH // 4, HEIGHT * 3 // 4)
    for round, colour in enumerate(COLOURS):
        mark = open_capture(gnome, app, frozen, colour)
        frozen = colour
        start_at, end = CROP
        size = (end[0] - start_at[0], end[1] - start_at[1])
        gnome.pointer(*start_at)
        gnome.press()
        for i in range(1, 9):
            gnome.pointer(start_at[0] + (end[0] - start_at[0]) * i // 8, start_at[1] + (end[1] - start_at[1]) * i // 8)
        gnome.release()
        app.wait_after(mark, lines.crop_area(*start_at, *size))
        # With the crop drawn the overlay dims the rest of the screen: whatever shows there
        # undimmed stands above the overlay.
        shot_path = os.path.join(ARTIFACTS, f"{name}-overlay-{round}.png")
        seen = []

        def covered():
            seen[:] = overlay_over_everything(desktop_picture(gnome, shot_path), before)
            return not seen

        try:
            wait_until("overlay over everything", covered, timeout=15)
        except AssertionError:
            raise AssertionError(f"capture {round + 1}: {seen} (the desktop's picture: {shot_path})") from None
        if round == 0:
            # The notice was in no picture: where it stood the overlay shows the desktop,
            # dimmed as it is beside the crop.
            app.wait_after(mark, lines.floating_windows_aside(1))
            shot = desktop_picture(gnome, shot_path)
            desktop = shot.pixel(WIDTH // 4, HEIGHT * 3 // 4)
            x0, y0, w, h = NOTICE
            others = {shot.pixel(x0 + i, y0 + j) for i in range(w) for j in range(h)} - {desktop}
            assert not others, f"the frozen picture shows the start notice ({shot_path})"
            mark = app.mark()
            gnome.key("-k", "Escape")
            app.wait_after(mark, lines.overlay_closed())
            # The start notice, hidden while the overlay was up, stands again.
            wait_until("start notice again", lambda: brightest(
                desktop_picture(gnome, os.path.join(ARTIFACTS, "shown.png")), *NOTICE) > 230)
            continue
        mark = app.mark()
        gnome.key("-M", "ctrl", "c", "-m", "ctrl")
        app.wait_after(mark, lines.copied_png(), timeout=30)
        app.wait_after(mark, lines.overlay_closed())
        picture = wait_clipboard_png(gnome, size)
        # The copy is the screen as it was, from its first row: the top bar's rows are the top
        # bar's (the frozen picture stands 1:1 on the screen).
        assert picture.crop(0, 0, size[0], TOP_BAR) == before.crop(start_at[0], start_at[1], size[0], TOP_BAR), \
            "the crop's first rows are not the top bar's"
    assert app.alive()


def show_settings_page(gnome, app, page):
    """Clicks Settings' sidebar row of `page`, where the X server has the window (an X11
    program's window stands on the screen where its root coordinates say). mutter places a
    new window after it maps, and a click before it stands still goes beside the row: the
    click is made again, at the window's place then, until the page shows."""
    import subprocess
    from harness.windows import SETTINGS, page_prefix, wait_report
    frames = wait_report(app, lines.settings_window(), lambda f: f"sidebar:{page}" in f, timeout=20)
    env = dict(os.environ, DISPLAY=app.env["DISPLAY"], XAUTHORITY=app.env["XAUTHORITY"])
    wid = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name", "^" + SETTINGS + "$"], env=env,
                         capture_output=True, text=True, timeout=20).stdout.split()[0]

    def place():
        info = subprocess.run(["xwininfo", "-id", wid], env=env, capture_output=True, text=True, timeout=20).stdout
        return (int(re.search(r"Absolute upper-left X:\s+(-?\d+)", info).group(1)),
                int(re.search(r"Absolute upper-left Y:\s+(-?\d+)", info).group(1)))

    fx, fy, fw, fh = frames[f"sidebar:{page}"]
    mark = app.mark()
    deadline = time.time() + 30
    while True:
        before = place()
        time.sleep(0.2)
        ox, oy = place()
        if (ox, oy) != before:
            continue
        gnome.click(ox + fx + fw // 2, oy + fy + fh // 2)
        try:
            return wait_report(app, page_prefix(page), since=mark, timeout=3)
        except AssertionError:
            if time.time() > deadline:
                raise


def other_programs(app):
    """The processes of the program (by the command's folder) with `app`'s home, other than `app`
    (other tests may run the program beside this one)."""
    folder = os.path.dirname(os.path.realpath(binary()))
    home = ("HOME=" + app.home).encode()
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit() or int(entry) == app.pid:
            continue
        try:
            exe = os.path.realpath(f"/proc/{entry}/exe")
            with open(f"/proc/{entry}/environ", "rb") as f:
                environ = f.read().split(b"\0")
        except OSError:
            continue
        if os.path.dirname(exe) == folder and os.path.basename(exe).startswith("quillnest") and home in environ:
            found.append(int(entry))
    return found


# An X11 program sees a key only while an X11 window has the keyboard: its grab is told as
# what it is, with the command to bind in GNOME's keyboard settings (GNOME binds no key for a
# program), in the start notice and on Settings' hot key row.
X11_ONLY = "only while an X11 program's window has the keyboard"


def test_an_x11_program_tells_its_hot_key_as_it_is_and_the_entrys_actions_reach_it(launch, gnome):
    # Started with the X display alone (an X11-only launcher, a session script).
    app = launch(prefs={"localWatermark": False, "needOnboarding": False},
                 env=x11_env(gnome, {"WAYLAND_DISPLAY": None, "XDG_SESSION_TYPE": None, "QT_QPA_PLATFORM": None}))
    app.wait_for_line(lines.xwayland_server())
    command = binary() + " --capture"
    app.wait_for_line(lines.hot_key_not_offered("Alt+Shift+S", "openScreenshot", command), timeout=30)
    app.wait_for_line(lines.hot_key_in_x11_windows_only("Alt+Shift+S", "openScreenshot"))
    assert not any(lines.hot_key_registered().search(line) for line in app.lines)
    notice = app.wait_for_line(lines.notice(lines.rx(".*" + re.escape(X11_ONLY) + ".*")), timeout=30).group(0)
    assert "Alt+Shift+S works " + X11_ONLY in notice and "\u201c" + command + "\u201d" in notice, notice

    # The desktop entry's actions run as GNOME runs them: as a Wayland program of the session
    # (WAYLAND_DISPLAY set, the X display too). They reach the running program; none starts.
    data_home = os.path.join(gnome.tmp, "data")
    entry = write_entry(data_home, binary())
    desktop_env = dict(app.env, WAYLAND_DISPLAY=os.path.join(gnome.runtime_dir, gnome.wayland_display),
                       XDG_SESSION_TYPE="wayland")
    desktop_env.pop("QT_QPA_PLATFORM", None)
    mark = app.mark()
    run_action(entry, "Settings", desktop_env, wrapper=gnome.as_user())
    app.wait_after(mark, lines.settings_command())
    # Settings' hot key row says the same, with the command to bind.
    show_settings_page(gnome, app, "Settings")
    note = app.wait_after(mark, lines.shortcut_desktop_note(lines.rx(".*" + re.escape(X11_ONLY) + ".*"), command),
                          timeout=20)
    assert "bind Alt+Shift+S to this command" in note.group(0), note.group(0)
    os.makedirs(ARTIFACTS, exist_ok=True)
    gnome.screenshot(os.path.join(ARTIFACTS, "gnome-xwayland-hot-key-row.png"))
    # The launch that handed over has ended, and no other program runs beside the first.
    wait_until("the launch's end", lambda: not other_programs(app), timeout=15)

    mark = app.mark()
    run_action(entry, "Quit", desktop_env, wrapper=gnome.as_user())
    app.wait_after(mark, lines.quit_command())
    assert app.proc.wait(timeout=30) == 0

"""The program's ordinary windows on GNOME, whose compositor (mutter) draws no title bar for a
Wayland program: Settings stands with a title bar of its own that names it, moves the window
when dragged and has a close button that closes it, as the desktop's does on KDE Plasma, sway
and X11, and Esc closes it too. Its
window carries the desktop entry's id (its app id), by which GNOME shows Quillnest's name and
icon."""
import os
import time

from harness import lines, screen
from harness.app import binary
from harness.wayland import HEIGHT, WIDTH
from harness.windows import SETTINGS

PREFS = {"localWatermark": False, "needOnboarding": False, "showNotifications": False}
ENTRY_ID = "com.orvalen.QuillnestSnap"
# The settings page's own size; the window adds its title bar above it.
PAGE = (716, 468)
# The window's own title bar: its height, and its close button's middle from the window's top
# right corner.
TITLE_BAR = 34
CLOSE_BUTTON = (-18, 17)
ARTIFACTS = os.environ.get("QN_E2E_ARTIFACTS", "/tmp/quillnest-e2e")


def settings_window(gnome, app, shown=True, timeout=30):
    """Waits until the program's Settings window is on the desktop, mapped at its size (and
    returns it), or with shown=False until it is gone."""
    def found():
        return next((w for w in gnome.windows() if w["name"] == SETTINGS and w["pid"] == app.pid
                     and not w["hidden"] and w["rect"]["width"] > 0), None)

    deadline = time.time() + timeout
    while time.time() < deadline:
        window = found()
        if shown and window and window["focused"]:
            return window
        if not shown and window is None:
            return None
        time.sleep(0.05)
    raise AssertionError(f"Settings {'never stood with the keyboard' if shown else 'stayed'}: {gnome.windows()}")


def clear_shells_own_banner(gnome, tmp_path, timeout=40):
    """A fresh GNOME shows a banner of its own ("Screen Lock disabled") under the top bar's
    middle, over where a window's title bar may stand, until it is clicked: clicked until the
    desktop's background shows there again."""
    at = (WIDTH // 2, 70)
    deadline = time.time() + timeout
    while time.time() < deadline:
        shot = gnome.screenshot(str(tmp_path / "banner.png"))
        if screen.decode(open(shot, "rb").read()).pixel(*at) == gnome.background:
            return
        gnome.click(*at)
    raise AssertionError("GNOME's own banner stayed")


def wait_uncovered(gnome, tmp_path, at, timeout=30):
    """Waits until the desktop shows the title bar's light grey at `at`: the start notice's
    banner, which GNOME brings down over the screen's top middle, is gone. GNOME takes a banner
    down a few seconds after it showed to a user who is active: the pointer moves meanwhile,
    away from the windows."""
    deadline = time.time() + timeout
    step = 0
    while time.time() < deadline:
        shot = gnome.screenshot(str(tmp_path / "uncovered.png"))
        if min(screen.decode(open(shot, "rb").read()).pixel(*at)) > 180:
            return
        step += 1
        gnome.pointer(WIDTH - 100 - step % 2 * 20, HEIGHT - 100)
    raise AssertionError(f"the title bar stayed covered at {at}")


def settings_command(gnome, app):
    """`quillnest --settings`, as the desktop entry's action runs it."""
    import subprocess
    result = subprocess.run([*gnome.as_user(), binary(), "--settings"], env=app.env, capture_output=True, timeout=30)
    assert result.returncode == 0, result


def test_settings_has_a_title_bar_whose_close_button_closes_it_and_esc_closes_it(launch, gnome, tmp_path):
    clear_shells_own_banner(gnome, tmp_path)
    app = launch(prefs=PREFS, args=("--settings",))
    window = settings_window(gnome, app)
    # Known by the desktop entry's id.
    assert window["wm_class"] == ENTRY_ID, window
    frame = window["rect"]
    assert (frame["width"], frame["height"]) == (PAGE[0], PAGE[1] + TITLE_BAR), frame

    # The title bar as the desktop shows it: above the page's white, its title written on it.
    shot = gnome.screenshot(str(tmp_path / "settings.png"))
    os.makedirs(ARTIFACTS, exist_ok=True)
    with open(shot, "rb") as f, open(os.path.join(ARTIFACTS, "gnome-settings-title-bar.png"), "wb") as out:
        out.write(f.read())
    picture = screen.decode(open(shot, "rb").read())
    assert (picture.width, picture.height) == (WIDTH, HEIGHT)
    # The title's letters, dark on the bar's light grey, left of the start notice's banner.
    bar = picture.crop(frame["x"] + 100, frame["y"] + 4, 300, TITLE_BAR - 8)
    assert picture.pixel(frame["x"] + 40, frame["y"] + TITLE_BAR // 2) != (255, 255, 255), "no title bar"
    dark = sum(1 for i in range(0, len(bar.data), 3) if sum(bar.data[i:i + 3]) < 200)
    assert dark > 40, f"no title written in the title bar ({dark} dark pixels)"

    # A drag on its title bar moves it, as the desktop moves it.
    grab = (frame["x"] + 60, frame["y"] + TITLE_BAR // 2)
    # The desktop takes the move over once the program has asked it to, some steps into the
    # drag: the pointer goes on in small steps until the window follows it.
    gnome.pointer(*grab)
    gnome.press()
    deadline = time.time() + 15
    step = 0
    while (frame["x"], frame["y"]) == (window["rect"]["x"], window["rect"]["y"]) and time.time() < deadline:
        step = min(step + 1, 20)
        gnome.pointer(grab[0] + step * 5, grab[1] + step * 3)
        frame = settings_window(gnome, app)["rect"]
    gnome.pointer(grab[0] + 300, grab[1] + 200)
    gnome.release()
    deadline = time.time() + 15
    while frame["x"] - window["rect"]["x"] < 200 and time.time() < deadline:
        frame = settings_window(gnome, app)["rect"]
    moved = (frame["x"] - window["rect"]["x"], frame["y"] - window["rect"]["y"])
    assert 200 <= moved[0] <= 300 and 120 <= moved[1] <= 200, (window, frame)

    # Its close button closes it; the program goes on.
    close = (frame["x"] + frame["width"] + CLOSE_BUTTON[0], frame["y"] + CLOSE_BUTTON[1])
    wait_uncovered(gnome, tmp_path, (close[0], frame["y"] + TITLE_BAR - 3))
    gnome.click(*close)
    settings_window(gnome, app, shown=False)
    assert app.alive()

    # Opened again, Esc closes it.
    mark = app.mark()
    settings_command(gnome, app)
    app.wait_after(mark, lines.settings_command())
    settings_window(gnome, app)
    gnome.key("-k", "Escape")
    settings_window(gnome, app, shown=False)
    assert app.alive()

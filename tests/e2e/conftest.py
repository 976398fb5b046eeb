import os
import re
import shutil
import subprocess
import sys
import tempfile

import pytest

sys.path.insert(0, os.path.dirname(__file__))

from harness import lines, screen  # noqa: E402
from harness.app import Quillnest  # noqa: E402
from harness.display import TWO_SCREENS, Display  # noqa: E402
from harness.fakecloud import FakeCloud  # noqa: E402
from harness.lateness import XServerTime  # noqa: E402
from harness.pipewire import PipeWire  # noqa: E402
from harness.pulse import PulseAudio  # noqa: E402
from harness.x import X  # noqa: E402

ARTIFACTS = os.environ.get("QN_E2E_ARTIFACTS", "/tmp/quillnest-e2e")
ANIMATE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "tools", "animate.py")


@pytest.fixture
def two_screens():
    """A display with two monitors side by side (harness.display.TWO_SCREENS), which Qt sees as
    two screens. A test that asks for it gets it as `display` too, so `x` and `launch` use it."""
    d = Display(monitors=TWO_SCREENS)
    yield d
    d.close()


@pytest.fixture
def display(request):
    if "gnome" in request.fixturenames:
        yield request.getfixturevalue("gnome")
        return
    if "wayland" in request.fixturenames:
        yield request.getfixturevalue("wayland")
        return
    if "two_screens" in request.fixturenames:
        yield request.getfixturevalue("two_screens")
        return
    d = Display()
    yield d
    d.close()


@pytest.fixture
def moving_screen(display):
    """The whole of the test's display changing every frame, stacked under the overlay
    (the moving window is override-redirect, so it starts above every managed window).
    Its `counter` file holds how many pictures it has drawn, and when it counted them."""
    from Xlib import X as XL
    from Xlib import display as xdisplay
    size = (display.width, display.height)
    counter = os.path.join(display.tmp, "animation-count")
    proc = subprocess.Popen(["/usr/bin/python3", ANIMATE, "0", "0", *(str(v) for v in size), "60"],
                            env=dict(display.env, ANIMATE_COUNT=counter), stdout=subprocess.PIPE, text=True)
    proc.counter = counter
    assert proc.stdout.readline().strip() == "animating"
    conn = xdisplay.Display(display.env["DISPLAY"])
    for child in conn.screen().root.query_tree().children:
        geo = child.get_geometry()
        if child.get_attributes().override_redirect and (geo.width, geo.height) == size:
            child.configure(stack_mode=XL.Below)
    conn.sync()
    conn.close()
    yield proc
    proc.terminate()
    proc.wait()


@pytest.fixture
def wayland(request):
    """A headless Wayland desktop of its own (harness.wayland.WaylandDesktop); a test marked
    @pytest.mark.wayland_portal("refuses") or ("none") gets that portal instead of the
    desktop's own; one marked @pytest.mark.wayland_tray gets sway's bar with its tray. A test
    that asks for it gets it as `display` too, so `launch` starts the program there, as its
    test user."""
    from harness.wayland import WaylandDesktop
    marker = request.node.get_closest_marker("wayland_portal")
    d = WaylandDesktop(portal=marker.args[0] if marker else "desktop",
                       tray=request.node.get_closest_marker("wayland_tray") is not None)
    yield d
    rep = getattr(request.node, "rep_call", None)
    if rep is not None and rep.failed:
        os.makedirs(ARTIFACTS, exist_ok=True)
        try:
            d.screenshot(artifact(request.node.name, ".png"))
        except Exception:
            pass
        print("--- the Wayland desktop's log ---\n" + d.log_text())
    d.close()


@pytest.fixture
def gnome(request):
    """A headless GNOME desktop of its own (harness.gnome.GnomeDesktop); a test marked
    @pytest.mark.gnome_no_screen_sharing gets one whose portal offers no ScreenCast. A test that
    asks for it gets it as `display` too, so `launch` starts the program there, as its test user."""
    from harness.gnome import GnomeDesktop
    d = GnomeDesktop(screen_sharing=request.node.get_closest_marker("gnome_no_screen_sharing") is None)
    yield d
    rep = getattr(request.node, "rep_call", None)
    if rep is not None and rep.failed:
        print("--- the GNOME desktop's log ---\n" + d.log_text())
    d.close()


def artifact(test, suffix):
    """Where a failed test's screenshot goes. A parametrized test's name has brackets,
    which ImageMagick reads as a frame selection: written under such a name, the picture
    went to a file named by a control character in the folder the tests ran from."""
    return os.path.join(ARTIFACTS, re.sub(r"[^\w.-]+", "_", test) + suffix)


def pytest_configure(config):
    config.addinivalue_line("markers",
                            "wayland_portal(kind): the Wayland desktop's portal: desktop, refuses, denies, unanswered, "
                            "shortcuts, crashing, none")
    config.addinivalue_line("markers", "wayland_tray: the Wayland desktop has sway's bar, with its tray")
    config.addinivalue_line("markers", "gnome_no_screen_sharing: the GNOME desktop's portal offers no ScreenCast")


@pytest.fixture
def x_server(display):
    """The time the display's X server works or waits for a processor, sampled as the test goes."""
    # The display's first process is its X server.
    watch = XServerTime(display.procs[0].pid)
    yield watch
    watch.close()


@pytest.fixture
def x(display):
    return X(display)


@pytest.fixture
def source(display, x):
    """A window under a recording's crop, so that the movie shows something."""
    window = screen.TestWindow(display, x, "recsource", at=(250, 150), size=(600, 450))
    yield window
    window.close()


@pytest.fixture
def fuse_folder():
    """A folder on a FUSE file system (bindfs): no unnamed files, so a save there goes
    through a named part file, and no swap of two names."""
    if not shutil.which("bindfs"):
        pytest.skip("bindfs is not installed (scripts/deps.sh test)")
    source = tempfile.mkdtemp(prefix="qn-fuse-source-")
    mounted = tempfile.mkdtemp(prefix="qn-fuse-")
    run = subprocess.run(["bindfs", source, mounted], capture_output=True, text=True)
    if run.returncode:
        pytest.skip("cannot mount a FUSE file system here: " + run.stderr)
    yield mounted
    subprocess.run(["umount", "-l", mounted], capture_output=True)
    shutil.rmtree(source, ignore_errors=True)
    os.rmdir(mounted)


@pytest.fixture
def cloud():
    c = FakeCloud()
    yield c
    c.close()


SOUND_SERVERS = {"pulseaudio": PulseAudio, "pipewire": PipeWire}


@pytest.fixture(params=list(SOUND_SERVERS))
def sound_server(request):
    """sound_server(frequency=440, others=()) starts a private sound server, once under
    PulseAudio and once under PipeWire (through pipewire-pulse): a test that asks for it
    runs on both. Both kinds have the face of harness.pulse.PulseAudio. Every server
    started is closed after the test."""
    started = []

    def _start(*args, **kwargs):
        server = SOUND_SERVERS[request.param](*args, **kwargs)
        started.append(server)
        return server

    yield _start
    for server in started:
        server.close()


@pytest.fixture
def launch(display, request):
    """launch(prefs=None, env=None, wrapper=()) starts quillnest on the test's display and waits
    until its launch sequence has run. Screenshots the display when a test fails."""
    started = []

    def _launch(prefs=None, env=None, wait=True, home=None, wrapper=(), args=()):
        app = Quillnest(display, prefs=prefs, env=env, home=home, wrapper=wrapper, args=args)
        started.append(app)
        if wait:
            app.wait_for_line(lines.started())
        return app

    yield _launch
    rep = getattr(request.node, "rep_call", None)
    if rep is not None and rep.failed:
        os.makedirs(ARTIFACTS, exist_ok=True)
        name = request.node.name
        try:
            display.screenshot(artifact(name, ".png"))
        except Exception:
            pass
        for app in started:
            print(f"--- output of quillnest ({name}) ---\n" + "\n".join(app.lines[-80:]))
    for app in started:
        app.cleanup()


@pytest.hookimpl(hookwrapper=True, tryfirst=True)
def pytest_runtest_makereport(item, call):
    outcome = yield
    rep = outcome.get_result()
    setattr(item, "rep_" + rep.when, rep)

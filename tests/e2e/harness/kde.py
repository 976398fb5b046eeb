"""A headless KDE Plasma Wayland desktop of its own for one test: KWin (its virtual backend, no
GPU) on a private session bus, with PipeWire and WirePlumber, the desktop portal with KDE's
backend, and, where the test asks for it, Plasma's shell with its panel along the bottom and its
tray. It speaks the words of harness.wayland.WaylandDesktop (sway), whose folders, test user and
processes it shares, so that the program and the tests' drivers run on it alike.

KWin and the shell refuse to run as root: like sway, they run as the unprivileged test user.
The tests' own pointer and keys (tools/kwin_input.py, through org_kde_kwin_fake_input) and
pictures of the screen (tools/kwin_screenshot.py, KWin's ScreenShot2) are interfaces KWin keeps
for programs it trusts: the desktop is started with KWin's permission checks off. The program
takes its frozen pictures from KWin's ScreenShot2 too, behind it the Screenshot portal.

With `screenshot_checks`, KWin checks its screenshots' callers as on a user's Plasma: it gives
them to a process whose executable a desktop entry in the user's data folder names with
X-KDE-DBUS-Restricted-Interfaces=org.kde.KWin.ScreenShot2. The harness vouches so for the
tests' tools and for the programs in `vouched` (each through scripts/desktop-entry.sh, as
scripts/run.sh writes a user's entry). KWin takes the first entry whose Exec names the
executable, and Debian's own entry for Python names /usr/bin/python3.11 without the interface:
the tools that take KWin's pictures run on a copy of Python of the desktop's own
(`tools_python`), which the harness's entry names alone."""
import contextlib
import glob
import json
import os
import shutil
import subprocess
import tempfile
import time

from . import wayland
from .wayland import HEIGHT, WIDTH, WaylandDesktop

TOOLS = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "tools")
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
KWIN = "/usr/bin/kwin_wayland"
SOCKET = "wayland-kde"
# The evdev codes of the keys tests press on this desktop.
KEY_CODES = dict(wayland.KEY_CODES, ctrl=29, c=46, s=31, t=20, enter=28, r=19)


class KdeDesktop(WaylandDesktop):
    def __init__(self, panel=True, screenshot_checks=False, vouched=(), portal_stand_in=True, xwayland=False):
        """panel: Plasma's shell with its panel (44 pixels along the bottom, with the tray),
        as a Plasma user has it; the windows' room ends above it.
        screenshot_checks, vouched: see above.
        portal_stand_in: the Screenshot portal's backend (a stand-in giving KWin's picture:
        KDE's own gives none here); without it KDE's own backend answers, with no picture.
        xwayland: KWin runs Xwayland for X11 programs, as on a user's Plasma."""
        self.panel = panel
        self.xwayland = xwayland
        self.x_display = None
        self.screenshot_checks = screenshot_checks
        self.vouched = list(vouched)
        self.portal_stand_in = portal_stand_in
        self.tools_python = "/usr/bin/python3"
        super().__init__(portal="desktop")

    # --- set-up ---------------------------------------------------------------
    def _write_configs(self, config):
        self.env.update({"XDG_CURRENT_DESKTOP": "KDE", "KDE_FULL_SESSION": "true", "KDE_SESSION_VERSION": "5",
                         "XDG_SESSION_DESKTOP": "KDE"})
        self._write_session_bus_config()
        self._own_path(config)
        if self.screenshot_checks:
            self._vouch()

    def _vouch(self):
        """The desktop entries KWin reads before it gives its screenshots, written before it
        starts (it reads the user's entries once, into its cache)."""
        data = self.env["XDG_DATA_HOME"]
        apps = self._own_path(os.path.join(data, "applications"))
        self.tools_python = os.path.join(self._own_dir("bin", 0o755), "tools-python")
        shutil.copyfile(os.path.realpath("/usr/bin/python3"), self.tools_python)
        os.chmod(self.tools_python, 0o755)
        with open(os.path.join(apps, "quillnest-test-tools.desktop"), "w") as f:
            f.write(f"[Desktop Entry]\nType=Application\nName=Test tools\nExec={self.tools_python}\nNoDisplay=true\n"
                    "X-KDE-DBUS-Restricted-Interfaces=org.kde.KWin.ScreenShot2\n")
        for k, program in enumerate(self.vouched):
            # The script writes its entries under one name: each program past the first gets
            # them under names of their own.
            into = data if k == 0 else tempfile.mkdtemp(prefix="qn-vouched-")
            subprocess.run([os.path.join(ROOT, "scripts", "desktop-entry.sh"), program], check=True,
                           env=dict(os.environ, XDG_DATA_HOME=into), capture_output=True)
            if k:
                made = os.path.join(into, "applications")
                for name in os.listdir(made):
                    shutil.move(os.path.join(made, name), os.path.join(apps, f"vouched{k}-{name}"))
                shutil.rmtree(into)
        for top, dirs, files in os.walk(data):
            for name in dirs + files:
                os.chown(os.path.join(top, name), self.uid, self.gid)

    def _start(self):
        self.bound = None
        self._start_session_bus()
        self.pipewire = self.spawn(["pipewire"])
        self._wait("pipewire", lambda: self.run(["pw-cli", "info", "0"], check=False).returncode == 0,
                   watched=[self.pipewire])
        self.wireplumber = self.spawn(["wireplumber"])

        # KWin's binary carries a file capability (to raise its own limits) that this
        # container may not grant: exec fails. A copy without it runs the same.
        kwin = os.path.join(self._own_dir("bin", 0o755), "kwin_wayland")
        shutil.copyfile(KWIN, kwin)
        os.chmod(kwin, 0o755)
        # With Xwayland, the program KWin starts once both are up tells Xwayland's display.
        x_file = os.path.join(self.runtime_dir, "x-display")
        xwayland = ["--xwayland", f"sh -c 'echo $DISPLAY > {x_file}'"] if self.xwayland else []
        self.kwin = self.spawn([kwin, "--virtual", "--no-lockscreen", "--width", str(WIDTH), "--height", str(HEIGHT),
                                "--socket", SOCKET, *xwayland],
                               env={"KWIN_WAYLAND_NO_PERMISSION_CHECKS": "1",
                                    **({} if self.screenshot_checks else {"KWIN_SCREENSHOT_NO_PERMISSION_CHECKS": "1"}),
                                    "QT_LOGGING_RULES": "kwin_scripting.debug=true;KWIN_UTILS.debug=true"})
        self._wait("KWin", lambda: os.path.exists(os.path.join(self.runtime_dir, SOCKET)) and
                   self._has_name("org.kde.KWin"), watched=[self.kwin], timeout=60)
        self.wayland_display = SOCKET
        self.env["WAYLAND_DISPLAY"] = SOCKET
        if self.xwayland:
            self.x_display = self._wait("Xwayland's display", lambda: os.path.exists(x_file) and
                                        open(x_file).read().strip(), watched=[self.kwin], timeout=60)
            self.env["DISPLAY"] = self.x_display
        self.env["QT_QPA_PLATFORM"] = "wayland"
        self.run(["dbus-update-activation-environment", "WAYLAND_DISPLAY", "XDG_CURRENT_DESKTOP", "XDG_RUNTIME_DIR",
                  "XDG_CONFIG_HOME", "QT_QPA_PLATFORM", "KDE_FULL_SESSION", "KDE_SESSION_VERSION"])

        # Its log tells each request and how it went.
        # Debian keeps it in the folder of the machine's architecture.
        kde_backend = (glob.glob("/usr/lib/*/libexec/xdg-desktop-portal-kde") +
                       glob.glob("/usr/libexec/xdg-desktop-portal-kde"))[0]
        backend = self.spawn([kde_backend], env={"QT_LOGGING_RULES": "xdp-kde*=true"})
        self._wait("the portal's KDE backend", lambda: self._has_name("org.freedesktop.impl.portal.desktop.kde"),
                   watched=[backend])
        # Only KDE's backend (other desktops' backends installed here stay out of it), but for
        # its Screenshot, which gives no picture here: a stand-in gives KWin's own.
        folder = self._own_dir("screenshots", 0o700)
        if self.portal_stand_in:
            stand_in = self.spawn([self.tools_python, os.path.join(TOOLS, "kde_screenshot_backend.py"), folder],
                                  stdout=subprocess.PIPE)
            if stand_in.stdout.readline().strip() != b"ready":
                raise RuntimeError("the stand-in Screenshot backend did not start:\n" + self.log_text())
        portals = os.path.join(self.tmp, "portals")
        os.makedirs(portals)
        with open("/usr/share/xdg-desktop-portal/portals/kde.portal") as f:
            kde = f.read()
        with open(os.path.join(portals, "kde.portal"), "w") as f:
            f.write(kde.replace("org.freedesktop.impl.portal.Screenshot;", "") if self.portal_stand_in else kde)
        if self.portal_stand_in:
            with open(os.path.join(portals, "quillnesttest.portal"), "w") as f:
                f.write("[portal]\nDBusName=org.freedesktop.impl.portal.desktop.quillnesttest\n"
                        "Interfaces=org.freedesktop.impl.portal.Screenshot;\nUseIn=KDE;\n")
        portal = self.spawn(["/usr/libexec/xdg-desktop-portal"], env={"XDG_DESKTOP_PORTAL_DIR": portals})
        self._wait("the desktop portal", lambda: self._has_name("org.freedesktop.portal.Desktop"), watched=[portal])
        self._pointer_tool()
        if self.panel:
            shell = self.spawn(["plasmashell", "--no-respawn"])
            self._wait("Plasma's panel", lambda: self.panel_height() > 0, watched=[shell], timeout=90)

    def allow_screenshots(self):
        """What the desktop keeps once its user allowed programs to take pictures of the screen:
        the portal's question before the first one is not asked again."""
        self.run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.impl.portal.PermissionStore",
                  "/org/freedesktop/impl/portal/PermissionStore",
                  "org.freedesktop.impl.portal.PermissionStore.SetPermission", "string:screenshot", "boolean:true",
                  "string:screenshot", "string:", "array:string:yes"])

    # Where the question has its choices' tiles, from its top-left corner (a negative x from
    # its right edge): KDE lists a new virtual output first, then the one screen.
    SHARING_CHOICES = {"virtual output": (174, 251), "screen": (-174, 251)}

    def answer_screen_sharing(self, timeout=60, choice="screen"):
        """Answers KDE's question before a program shares the screen as its user does: picks
        the one screen (or another of SHARING_CHOICES) and Share. Returns the question's place."""
        def question():
            return [w for w in self.windows() if w["name"].startswith("Screen Sharing")]

        deadline = time.time() + timeout
        while not (asked := question()):
            assert time.time() < deadline, self.windows()
        r = None
        # The chosen tile, then the Share button, where the question has them at its size;
        # again while the question stays (a click before it took the pointer is lost). KWin
        # may list the question before it has its size and place: a click goes only where it
        # stood at two looks in a row, else it could pick a neighbouring tile.
        while asked:
            assert time.time() < deadline, self.windows()
            settled = r == asked[0]["rect"]
            r = asked[0]["rect"]
            if not settled:
                asked = question()
                continue
            tx, ty = self.SHARING_CHOICES[choice]
            for dx, dy in ((tx if tx >= 0 else r["width"] + tx, ty), (r["width"] - 137, r["height"] - 24)):
                self.pointer(r["x"] + dx, r["y"] + dy)
                self.press()
                self.release()
            asked = question()
        return r

    # --- KWin's own words about its windows -------------------------------------
    def kwin_script(self, source, timeout=15):
        """Runs a KWin script (JavaScript) and returns the lines it printed (each through
        `print`), from KWin's log."""
        mark = "qnmark%d" % time.monotonic_ns()
        script = os.path.join(self.tmp, mark + ".js")
        with open(script, "w") as f:
            f.write(source.replace("print(", f"print('{mark}', ") + f"\nprint('{mark}', 'end');\n")
        os.chmod(script, 0o644)
        loaded = self.run(["dbus-send", "--session", "--print-reply", "--dest=org.kde.KWin", "/Scripting",
                           "org.kde.kwin.Scripting.loadScript", f"string:{script}", f"string:{mark}"])
        assert int(loaded.stdout.decode().split()[-1]) >= 0, loaded
        # Runs the scripts loaded and not yet running: this one.
        self.run(["dbus-send", "--session", "--print-reply", "--dest=org.kde.KWin", "/Scripting",
                  "org.kde.kwin.Scripting.start"])
        deadline = time.time() + timeout
        while True:
            # KWin logs each print as "js: " and its words, joined by spaces.
            printed = [line.split(f"js: {mark} ", 1)[1] for line in self.log_text_all().splitlines()
                       if f"js: {mark} " in line]
            if printed and printed[-1] == "end":
                self.run(["dbus-send", "--session", "--print-reply", "--dest=org.kde.KWin", "/Scripting",
                          "org.kde.kwin.Scripting.unloadScript", f"string:{mark}"], check=False)
                return printed[:-1]
            if time.time() > deadline:
                raise AssertionError("KWin's script printed nothing:\n" + self.log_text())
            time.sleep(0.05)

    def log_text_all(self):
        self.log.flush()
        return open(self.log.name, errors="replace").read()

    def windows(self):
        """KWin's windows: each a dict of its title ("name"), its process ("pid"), its place
        ("rect": x, y, width, height), whether it is full-screen, whether it has the keyboard
        ("focused"), whether it is a popup (a menu), one of Plasma's notices ("notification"), or kept
        out of the task manager ("skip_taskbar"), and KWin's own name for it ("id"): a window a program
        makes again, hidden and shown, is another window to KWin, listed once KWin has mapped it."""
        printed = self.kwin_script("""
var all = workspace.clientList();
for (var i = 0; i < all.length; ++i) {
    var c = all[i], g = c.frameGeometry;
    print(JSON.stringify({name: c.caption, pid: c.pid, fullscreen: c.fullScreen, focused: c.active,
                          rect: {x: g.x, y: g.y, width: g.width, height: g.height}, dock: c.dock,
                          popup: c.popupWindow, notification: c.notification, skip_taskbar: c.skipTaskbar,
                          id: String(c.internalId)}));
}""")
        return [json.loads(p) for p in printed]

    def panel_height(self):
        """How much of the screen's bottom Plasma's panel takes: the windows' room ends above it."""
        printed = self.kwin_script("""
var area = workspace.clientArea(KWin.MaximizeArea, workspace.activeScreen, workspace.currentDesktop);
print(JSON.stringify({y: area.y, height: area.height}));""")
        area = json.loads(printed[0])
        return HEIGHT - (area["y"] + area["height"])

    def wait_focused(self, name, timeout=15):
        deadline = time.time() + timeout
        while time.time() < deadline:
            for w in self.windows():
                if w.get("name") == name and w.get("focused"):
                    return w
            time.sleep(0.1)
        raise AssertionError(f"no focused window {name!r}; windows: {self.windows()!r}")

    def fill_screen(self, name):
        """Makes the window titled `name` full-screen, as its user would."""
        self.kwin_script(f"""
var all = workspace.clientList();
for (var i = 0; i < all.length; ++i)
    if (all[i].caption == {json.dumps(name)}) {{ all[i].fullScreen = true; print("done"); }}""")

    # --- the program's place ------------------------------------------------------
    def program_env(self):
        return {
            "WAYLAND_DISPLAY": os.path.join(self.runtime_dir, self.wayland_display),
            "DBUS_SESSION_BUS_ADDRESS": self.env["DBUS_SESSION_BUS_ADDRESS"],
            "PIPEWIRE_RUNTIME_DIR": self.runtime_dir,
            "XDG_CURRENT_DESKTOP": "KDE",
            "XDG_SESSION_TYPE": "wayland",
            "KDE_FULL_SESSION": "true",
            "SWAYSOCK": None,
            "DISPLAY": None,
            "QT_QPA_PLATFORM": None,
        }

    def xwayland_display(self):
        if not self.x_display:
            raise NotImplementedError("this KDE test desktop runs no Xwayland (KdeDesktop(xwayland=True))")
        return self.x_display

    # --- input --------------------------------------------------------------------
    def _input_tool(self):
        return [os.path.join(TOOLS, "kwin_input.py")], "KWin's fake input"

    def tap(self, name):
        self._pointer_command(f"key {KEY_CODES[name]}")

    def chord(self, modifier, name):
        """Holds `modifier` ("ctrl") while tapping `name`."""
        self._pointer_command(f"down {KEY_CODES[modifier]}")
        self._pointer_command(f"key {KEY_CODES[name]}")
        self._pointer_command(f"up {KEY_CODES[modifier]}")

    def add_output(self, *args, **kwargs):
        raise NotImplementedError("the KDE test desktop has one output")

    # --- what the user sees -------------------------------------------------------
    def screenshot(self, path):
        mine = os.path.join(self.runtime_dir, "kwin-%d.png" % time.monotonic_ns())
        self.run([self.tools_python, os.path.join(TOOLS, "kwin_screenshot.py"), mine], timeout=30)
        shutil.copyfile(mine, path)
        os.unlink(mine)
        return path


@contextlib.contextmanager
def desktop_for(request, **options):
    """A KDE desktop for one test (KdeDesktop's options), its log printed where the test failed;
    a test file's `wayland` fixture yields it, the name the harness's fixtures take a Wayland
    desktop by, so that `launch` starts the program there."""
    d = KdeDesktop(**options)
    yield d
    rep = getattr(request.node, "rep_call", None)
    if rep is not None and rep.failed:
        print("--- the KDE desktop's log ---\n" + d.log_text())
    d.close()

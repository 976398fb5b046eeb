"""A headless Wayland desktop of its own for one test: sway (wlroots, headless output, pixman
renderer) on a private session bus, with PipeWire and WirePlumber, the desktop portal with its
wlr backend, and Xwayland for X11 programs.

Sway refuses to run as root, so the desktop and the program under test run as an unprivileged
test user (made here when it is missing). Everything lives in a private folder of that user; the
harness itself stays root and reaches the desktop through its sockets.

The portal can be the desktop's own ("desktop"), a small fake that refuses every request
("refuses"; "denies": the same, with the user's "Deny" kept in the desktop's permission store;
"unanswered": one that never answers a screenshot, as GNOME's whose question was left open), a stand-in for a desktop whose portal has GlobalShortcuts ("shortcuts":
tests/e2e/tools/fake_global_shortcuts.py, which answers Screenshot with grim too), the same
stand-in without GlobalShortcuts and with a ScreenCast whose backend crashes at every start
("crashing"), or absent with nothing on the bus that could start one ("none").
"""
import fcntl
import json
import glob
import os
import pwd
import shutil
import signal
import subprocess
import tempfile
import time

from . import lines, procs
from .app import OVERLAY_TITLE, binary

USER = "qnwayland"
# The tests' own tools, which the desktop's user runs.
TOOLS = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "tools")
FAKE_SHORTCUTS = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "tools",
                              "fake_global_shortcuts.py")
WIDTH, HEIGHT = 1920, 1080
OUTPUT = "HEADLESS-1"
# A colour no window of the program paints, to check pixels against.
BACKGROUND = (0x2E, 0x8B, 0x57)
# The bar's colour where the desktop has one (tray=True).
TRAY_BAR = "#000000"

# Its Screenshot answers 2 ("ended"), as a desktop's portal does that refuses (or keeps a
# "Deny" from the user), or never answers ("never": as GNOME's, whose question went
# unanswered, says nothing).
REFUSING_PORTAL = r'''
import sys
from gi.repository import Gio, GLib
NEVER = sys.argv[1:] == ["never"]
XML = """<node><interface name="org.freedesktop.portal.Screenshot">
<method name="Screenshot"><arg type="s" direction="in"/><arg type="a{sv}" direction="in"/>
<arg type="o" direction="out"/></method>
<property name="version" type="u" access="read"/></interface></node>"""
def call(conn, sender, path, iface, method, params, inv):
    token = params.unpack()[1].get("handle_token", "t")
    handle = "/org/freedesktop/portal/desktop/request/%s/%s" % (sender[1:].replace(".", "_"), token)
    inv.return_value(GLib.Variant("(o)", (handle,)))
    print("asked", flush=True)
    if NEVER:
        return
    conn.emit_signal(None, handle, "org.freedesktop.portal.Request", "Response",
                     GLib.Variant("(ua{sv})", (2, {})))
def prop(conn, sender, path, iface, name):
    return GLib.Variant("u", 1)
def acquired(conn, name):
    conn.register_object("/org/freedesktop/portal/desktop", Gio.DBusNodeInfo.new_for_xml(XML).interfaces[0],
                         call, prop, None)
def named(conn, name):
    print("ready", flush=True)
Gio.bus_own_name(Gio.BusType.SESSION, "org.freedesktop.portal.Desktop", 0, acquired, named, None)
GLib.MainLoop().run()
'''


# The desktop's question before a program takes the screen ("Allow … to take
# screenshots?"): Debian's portal offers its Screenshot interface only beside a backend for
# such questions, which sway's own backend lacks. This one answers as the user would, with
# the answer the test asked for (0 yes, 2 no).
ACCESS_BACKEND = r'''
import sys
from gi.repository import Gio, GLib
ANSWER = int(sys.argv[1])
XML = """<node><interface name="org.freedesktop.impl.portal.Access">
<method name="AccessDialog"><arg type="o" direction="in"/><arg type="s" direction="in"/>
<arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="s" direction="in"/>
<arg type="s" direction="in"/><arg type="a{sv}" direction="in"/>
<arg type="u" direction="out"/><arg type="a{sv}" direction="out"/></method></interface></node>"""
def call(conn, sender, path, iface, method, params, inv):
    print("asked", params.unpack()[3], flush=True)
    inv.return_value(GLib.Variant("(ua{sv})", (ANSWER, {})))
def acquired(conn, name):
    conn.register_object("/org/freedesktop/portal/desktop", Gio.DBusNodeInfo.new_for_xml(XML).interfaces[0],
                         call, None, None)
def named(conn, name):
    print("ready", flush=True)
Gio.bus_own_name(Gio.BusType.SESSION, "org.freedesktop.impl.portal.desktop.quillnesttest", 0, acquired, named, None)
GLib.MainLoop().run()
'''
ACCESS_PORTAL_FILE = """[portal]
DBusName=org.freedesktop.impl.portal.desktop.quillnesttest
Interfaces=org.freedesktop.impl.portal.Access;
UseIn=sway;
"""


def test_user():
    """The unprivileged user the desktop runs as: (uid, gid, home). Made once per machine; test
    files running side by side take turns at making it."""
    with open("/tmp/.quillnest-wayland-user.lock", "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        try:
            entry = pwd.getpwnam(USER)
        except KeyError:
            subprocess.run(["useradd", "--create-home", "--shell", "/usr/sbin/nologin", USER], check=True,
                           capture_output=True)
            entry = pwd.getpwnam(USER)
    return entry.pw_uid, entry.pw_gid, entry.pw_dir


def _readable_to_all(path):
    """The program is started from the build folder: the test user must reach it."""
    path = os.path.abspath(path)
    while path != "/":
        mode = os.stat(path).st_mode
        if mode & 0o005 != 0o005:
            os.chmod(path, mode | 0o005)
        path = os.path.dirname(path)


# The evdev codes (linux/input-event-codes.h) of the keys tests tap by their place.
KEY_CODES = {"esc": 1, "space": 57, "v": 47}

class WaylandDesktop:
    def __init__(self, portal="desktop", background=BACKGROUND, access_answer=0, tray=False):
        """portal: "desktop" (the desktop's own, whose question before a screenshot is answered
        `access_answer`: 0 yes, 2 no), "refuses" (a fake that refuses every request) or "none".
        tray: sway's own bar along the top, with its tray (StatusNotifierItem hosts), as a
        sway user has it; it takes its height from the windows' room."""
        self.access_answer = access_answer
        self.tray = tray
        self.uid, self.gid, _ = test_user()
        self.portal_kind = portal
        self.background = background
        self.width, self.height = WIDTH, HEIGHT
        self.procs = []
        self.tmp = tempfile.mkdtemp(prefix="qn-wayland-")
        os.chmod(self.tmp, 0o755)
        # A checkout in a private folder (a fresh clone in a new temporary one) keeps the
        # tools from the desktop's user until something opens the way to them.
        _readable_to_all(TOOLS)
        self.runtime_dir = self._own_dir("runtime", 0o700)
        self.home = self._own_dir("home", 0o700)
        self.log = open(os.path.join(self.tmp, "desktop.log"), "ab")
        config = os.path.join(self.home, ".config")
        self.env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": self.home,
            "USER": USER,
            "LOGNAME": USER,
            "XDG_RUNTIME_DIR": self.runtime_dir,
            "XDG_CONFIG_HOME": config,
            "XDG_STATE_HOME": os.path.join(self.home, ".local", "state"),
            "XDG_DATA_HOME": os.path.join(self.home, ".local", "share"),
            "XDG_CACHE_HOME": os.path.join(self.home, ".cache"),
            "XDG_CURRENT_DESKTOP": "sway",
            "XDG_SESSION_TYPE": "wayland",
            "LANG": os.environ.get("LANG", "C.UTF-8"),
        }
        for var in ("XDG_STATE_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"):
            self._own_path(self.env[var])
        self._write_configs(config)
        try:
            self._start()
        except Exception:
            self.close()
            raise

    def _write_session_bus_config(self, services=True):
        """The desktop's session bus, in its runtime folder, that lets the tests watch every
        message; `services`: whether it starts the session's services when asked."""
        started = "<standard_session_servicedirs/>" if services else ""
        self.bus_config = os.path.join(self.tmp, "bus.conf")
        with open(self.bus_config, "w") as f:
            f.write(f"""<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig><type>session</type><keep_umask/>
<listen>unix:dir={self.runtime_dir}</listen>
<auth>EXTERNAL</auth>{started}
<policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/>
<allow own="*"/></policy></busconfig>
""")

    def _start_session_bus(self):
        bus = self.spawn(["dbus-daemon", f"--config-file={self.bus_config}", "--nofork", "--print-address=1"],
                         stdout=subprocess.PIPE)
        address = bus.stdout.readline().decode().strip()
        if not address:
            raise RuntimeError("the session bus did not start:\n" + self.log_text())
        self.env["DBUS_SESSION_BUS_ADDRESS"] = address

    # --- folders of the test user ----------------------------------------
    def _own_path(self, path, mode=0o755):
        os.makedirs(path, exist_ok=True)
        # Every folder from the private one down belongs to the user.
        p = path
        while p.startswith(self.tmp) and p != self.tmp:
            os.chown(p, self.uid, self.gid)
            p = os.path.dirname(p)
        os.chmod(path, mode)
        return path

    def _own_dir(self, name, mode):
        return self._own_path(os.path.join(self.tmp, name), mode)

    def give(self, path):
        """Hands a folder (and all in it) to the test user."""
        for root, dirs, files in os.walk(path):
            os.chown(root, self.uid, self.gid)
            for f in files:
                os.lchown(os.path.join(root, f), self.uid, self.gid)
        os.chown(path, self.uid, self.gid)

    def _write_configs(self, config):
        sway = self._own_path(os.path.join(config, "sway"))
        colour = "#%02x%02x%02x" % self.background
        with open(os.path.join(sway, "config"), "w") as f:
            f.write(f"output {OUTPUT} resolution {WIDTH}x{HEIGHT} position 0 0 scale 1\n"
                    f"output * bg {colour} solid_color\n"
                    "xwayland enable\n"
                    "default_border none\n"
                    "focus_follows_mouse no\n"
                    "seat seat0 hide_cursor 0\n")
            if self.tray:
                # Black, so that the icons stand out from it.
                f.write("bar {\n  position top\n  font monospace 10\n  tray_output *\n"
                        f"  colors {{\n    background {TRAY_BAR}\n    statusline #ffffff\n  }}\n}}\n")
        wlr = self._own_path(os.path.join(config, "xdg-desktop-portal-wlr"))
        with open(os.path.join(wlr, "config"), "w") as f:
            f.write(f"[screencast]\nchooser_type=none\noutput_name={OUTPUT}\n")
        # The bus starts nothing on its own: a desktop without a portal stays without one.
        self._write_session_bus_config(services=self.portal_kind == "desktop")
        for root, _, files in os.walk(config):
            os.chown(root, self.uid, self.gid)
            for name in files:
                os.chown(os.path.join(root, name), self.uid, self.gid)

    # --- processes --------------------------------------------------------
    def as_user(self):
        """The command prefix that runs the rest as the test user (it execs, so the process is
        the command's)."""
        return ["setpriv", f"--reuid={self.uid}", f"--regid={self.gid}", "--clear-groups", "--"]

    def _env_of(self, env):
        # A test tool built here runs with the sanitizer too: its reports go where the run
        # reads them, never into what the test reads of its output.
        merged = dict(self.env)
        merged.update(procs.sanitizer_settings())
        merged.update(env or {})
        return merged

    def spawn(self, args, env=None, **kwargs):
        kwargs.setdefault("stdout", self.log)
        kwargs.setdefault("stderr", subprocess.STDOUT)
        p = subprocess.Popen([*self.as_user(), *args], env=self._env_of(env), cwd=self.tmp, **kwargs)
        self.procs.append(p)
        return p

    def run(self, args, check=True, timeout=20, env=None, **kwargs):
        kwargs.setdefault("capture_output", True)
        return subprocess.run([*self.as_user(), *args], env=self._env_of(env), cwd=self.tmp,
                              check=check, timeout=timeout, **kwargs)

    def _wait(self, what, ready, timeout=30, watched=()):
        deadline = time.time() + timeout
        while time.time() < deadline:
            for p in watched:
                if p.poll() is not None:
                    raise RuntimeError(f"{p.args[len(self.as_user())]} exited while waiting for {what}:\n"
                                       + self.log_text())
            result = ready()
            if result:
                return result
            time.sleep(0.05)
        raise RuntimeError(f"Wayland desktop: no {what}:\n" + self.log_text())

    def log_text(self):
        self.log.flush()
        text = open(self.log.name, errors="replace").read()
        # QN_WL_FULL_LOG=1: the whole log, where a failure needs the desktop's story.
        return text if os.environ.get("QN_WL_FULL_LOG") else text[-4000:]

    def _has_name(self, name):
        r = self.run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                      "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner", f"string:{name}"], check=False)
        return r.returncode == 0 and b"boolean true" in r.stdout

    def _private_portal_file(self):
        """xdg-desktop-portal-wlr writes every screenshot to the one file /tmp/out.png: the
        desktops of test files running side by side would read each other's pictures. In a
        test file's own mount namespace (run_e2e.sh) a file of this desktop is bound over it."""
        self.bound = None
        # run_e2e.sh's namespace is the one with a folder of X sockets of its own.
        with open("/proc/self/mountinfo") as f:
            if not any(line.split()[4] == "/tmp/.X11-unix" for line in f):
                return
        target = "/tmp/out.png"
        # The file to bind over must be there; made as the test user, whose portals
        # outside such a namespace write it too.
        if not os.path.exists(target):
            try:
                fd = os.open(target, os.O_CREAT | os.O_EXCL | os.O_WRONLY, 0o644)
                os.close(fd)
                os.chown(target, self.uid, self.gid)
            except OSError:
                pass
        private = os.path.join(self.tmp, "portal-out.png")
        open(private, "wb").close()
        os.chown(private, self.uid, self.gid)
        if subprocess.run(["mount", "--bind", private, target], capture_output=True).returncode == 0:
            self.bound = target

    def _start(self):
        self._private_portal_file()
        self._start_session_bus()

        # A full-screen window whose frame fits its output is handed to the output as it is
        # (direct scan-out), in place of a composed frame. A headless output takes any frame
        # so, a window's shared-memory one too, which no real screen could show; the
        # compositor's own copy of that output (grim, the portal) then reads grey or what
        # the output showed before, not the window. Composed, every output is copied as shown.
        sway = self.spawn(["sway", "-D", "noscanout", "-c",
                           os.path.join(self.env["XDG_CONFIG_HOME"], "sway", "config")],
                          env={"WLR_BACKENDS": "headless", "WLR_RENDERER": "pixman", "WLR_LIBINPUT_NO_DEVICES": "1"})
        self.sway = sway

        def sockets():
            wl = [p for p in glob.glob(os.path.join(self.runtime_dir, "wayland-*")) if not p.endswith(".lock")]
            ipc = glob.glob(os.path.join(self.runtime_dir, "sway-ipc.*.sock"))
            return (wl[0], ipc[0]) if wl and ipc else None

        wayland, ipc = self._wait("sway", sockets, watched=[sway])
        self.wayland_display = os.path.basename(wayland)
        self.env["WAYLAND_DISPLAY"] = self.wayland_display
        self.env["SWAYSOCK"] = ipc
        self._wait("sway's answer", lambda: self.swaymsg("-t", "get_outputs", check=False).returncode == 0,
                   watched=[sway])
        if self.tray:
            # The bar's tray watches for icons once it is on the bus; a program that starts
            # before would find no tray.
            self._wait("the bar's tray", lambda: self._has_name("org.kde.StatusNotifierWatcher"), watched=[sway])

        self.pipewire = self.spawn(["pipewire"])
        self._wait("pipewire", lambda: self.run(["pw-cli", "info", "0"], check=False).returncode == 0,
                   watched=[self.pipewire])
        self.wireplumber = self.spawn(["wireplumber"])
        self.run(["dbus-update-activation-environment", "WAYLAND_DISPLAY", "XDG_CURRENT_DESKTOP", "XDG_RUNTIME_DIR",
                  "SWAYSOCK", "XDG_CONFIG_HOME"])
        if self.portal_kind == "desktop":
            # Without a GPU the backend starts no ScreenCast unless told a frame format it
            # accepts (tools/xdpw_shm_frames.cpp); its Screenshot is the same either way.
            shim = os.environ.get("QN_XDPW_SHM_FRAMES")
            if shim:
                _readable_to_all(os.path.dirname(shim))
            # QN_XDPW_LOG=DEBUG tells what the backend does with each session and node.
            backend = self.spawn(["/usr/libexec/xdg-desktop-portal-wlr", "-l", os.environ.get("QN_XDPW_LOG", "ERROR")],
                                 env={"LD_PRELOAD": shim} if shim else None)
            self._wait("the portal's wlr backend", lambda: self._has_name("org.freedesktop.impl.portal.desktop.wlr"),
                       watched=[backend, self.wireplumber])
            portals = os.path.join(self.tmp, "portals")
            os.makedirs(portals)
            shutil.copy("/usr/share/xdg-desktop-portal/portals/wlr.portal", portals)
            with open(os.path.join(portals, "quillnesttest.portal"), "w") as f:
                f.write(ACCESS_PORTAL_FILE)
            script = os.path.join(self.tmp, "access_backend.py")
            with open(script, "w") as f:
                f.write(ACCESS_BACKEND)
            self.access = self.spawn(["/usr/bin/python3", script, str(self.access_answer)], stdout=subprocess.PIPE)
            if self.access.stdout.readline().strip() != b"ready":
                raise RuntimeError("the desktop's question did not start:\n" + self.log_text())
            portal = self.spawn(["/usr/libexec/xdg-desktop-portal"], env={"XDG_DESKTOP_PORTAL_DIR": portals})
            self._wait("the desktop portal", lambda: self._has_name("org.freedesktop.portal.Desktop"),
                       watched=[portal])
        # The seat has a pointer and a keyboard before any program starts: a device that
        # comes later is taken up by clients a while after it appears, and its first
        # events are lost. A wtype that sleeps keeps its keyboard on the seat.
        self._pointer_tool()
        self.spawn(["wtype", "-s", "2000000000"])
        if self.portal_kind in ("shortcuts", "crashing"):
            folder = self._own_dir("shortcuts", 0o755)
            self.shortcuts_log = os.path.join(folder, "calls.log")
            extra = ["--without-shortcuts", "--screencast-backend-crashes"] if self.portal_kind == "crashing" else []
            portal = self.spawn(["/usr/bin/python3", FAKE_SHORTCUTS, "serve", "--log", self.shortcuts_log,
                                 "--dir", folder, *extra], stdout=subprocess.PIPE)
            if portal.stdout.readline().strip() != b"ready":
                raise RuntimeError("the GlobalShortcuts portal did not start:\n" + self.log_text())
        if self.portal_kind in ("refuses", "denies", "unanswered"):
            if self.portal_kind == "denies":
                # The desktop's permission store keeps the user's "Deny" to this program
                # (no application id: a program outside a sandbox), as the desktop's
                # portal stores it when the user denies its question.
                store = self.spawn(["/usr/libexec/xdg-permission-store", "--replace"])
                self._wait("the permission store", lambda: self._has_name(
                    "org.freedesktop.impl.portal.PermissionStore"), watched=[store])
                self.run(["busctl", "--user", "call", "org.freedesktop.impl.portal.PermissionStore",
                          "/org/freedesktop/impl/portal/PermissionStore", "org.freedesktop.impl.portal.PermissionStore",
                          "SetPermission", "sbssas", "screenshot", "true", "screenshot", "", "1", "no"])
            script = os.path.join(self.tmp, "refusing_portal.py")
            with open(script, "w") as f:
                f.write(REFUSING_PORTAL)
            self.refusing = self.spawn(["/usr/bin/python3", script, *(["never"] if self.portal_kind == "unanswered"
                                                                      else [])], stdout=subprocess.PIPE)
            if self.refusing.stdout.readline().strip() != b"ready":
                raise RuntimeError("the refusing portal did not start:\n" + self.log_text())

    def wait_screenshot_asked(self, count=1, timeout=30):
        """Waits until the refusing portal ("refuses", "denies", "unanswered") was asked for a
        screenshot `count` times."""
        import select
        asked = getattr(self, "_screenshot_asked", [])
        self._screenshot_asked = asked
        deadline = time.time() + timeout
        while len(asked) < count:
            left = deadline - time.time()
            assert left > 0, f"the portal was asked {len(asked)} times, not {count}"
            ready, _, _ = select.select([self.refusing.stdout], [], [], left)
            if ready:
                line = self.refusing.stdout.readline()
                assert line, "the portal ended"
                if line.startswith(b"asked"):
                    asked.append(line.decode().strip())
        return list(asked)

    def permission_store(self, table, entry):
        """What the desktop's permission store keeps for `entry` of `table`: busctl's words
        for it, or its error."""
        done = self.run(["busctl", "--user", "call", "org.freedesktop.impl.portal.PermissionStore",
                         "/org/freedesktop/impl/portal/PermissionStore", "org.freedesktop.impl.portal.PermissionStore",
                         "Lookup", "ss", table, entry], check=False)
        return (done.stdout + done.stderr).decode(errors="replace").strip()

    # --- the stand-in GlobalShortcuts portal ("shortcuts") ------------------
    def shortcut_calls(self, call=None):
        """What programs asked the stand-in portal, oldest first (one dict per call)."""
        if not os.path.exists(self.shortcuts_log):
            return []
        with open(self.shortcuts_log) as f:
            calls = [json.loads(line) for line in f if line.strip()]
        return [c for c in calls if call is None or c["call"] == call]

    def wait_shortcut_call(self, call, count=1, timeout=15):
        deadline = time.time() + timeout
        while time.time() < deadline:
            found = self.shortcut_calls(call)
            if len(found) >= count:
                return found
            time.sleep(0.05)
        raise AssertionError(f"no {call} #{count} at the portal; it was asked: {self.shortcut_calls()}")

    def press_shortcut(self, shortcut_id):
        """The user presses the key the desktop bound for `shortcut_id`: Activated goes to every
        session holding it. Returns how many did."""
        out = self.run(["/usr/bin/python3", FAKE_SHORTCUTS, "activate", shortcut_id]).stdout
        return int(out.decode().strip())

    def press_keys(self, trigger):
        """The user presses the keys `trigger` ("Ctrl+Alt+P", in the desktop's words): whatever
        shortcut the desktop bound to them fires. Returns how many sessions were told."""
        out = self.run(["/usr/bin/python3", FAKE_SHORTCUTS, "press", trigger]).stdout
        return int(out.decode().strip())

    def change_shortcut(self, shortcut_id, trigger):
        """The user binds `shortcut_id` to `trigger` in the desktop's own settings (in the
        desktop's words): ShortcutsChanged goes to every session holding it."""
        self.run(["/usr/bin/python3", FAKE_SHORTCUTS, "change", shortcut_id, trigger])

    # --- the bar's tray (tray=True) -------------------------------------------
    def bar_height(self):
        """How much of the output's top the bar takes: the windows' room starts below it."""
        workspaces = json.loads(self.swaymsg("-t", "get_workspaces").stdout)
        return min(w["rect"]["y"] for w in workspaces)

    def tray_icon(self, timeout=15):
        """The centre of the icon in the bar's tray, once the bar shows one. The tray is at the
        bar's right end, the workspace buttons at its left: whatever is not the bar's colour on
        its right half is the icon."""
        from . import screen
        bar = tuple(int(TRAY_BAR[i:i + 2], 16) for i in (1, 3, 5))
        height = self.bar_height()
        deadline = time.time() + timeout
        while True:
            shot = screen.decode(open(self.screenshot(os.path.join(self.tmp, "tray.png")), "rb").read())
            drawn = [(x, y) for x in range(WIDTH // 2, WIDTH) for y in range(height) if shot.pixel(x, y) != bar]
            if drawn:
                xs, ys = [p[0] for p in drawn], [p[1] for p in drawn]
                return (min(xs) + max(xs)) // 2, (min(ys) + max(ys)) // 2
            if time.time() > deadline:
                raise AssertionError("no icon in the bar's tray")
            time.sleep(0.1)

    def open_tray_menu(self, app, button="right", timeout=10):
        """Clicks the program's icon in the tray and waits until the program shows its menu;
        returns the menu as the program printed it then. The menu hangs from no window of the
        program's: it is a window of its own, or, while a window of the program has had the
        keyboard, a popup of that window, which sway lists nowhere. Either way it takes the
        keyboard (choose_from_tray waits on that)."""
        x, y = self.tray_icon()
        shown = len(app.menus())
        self.pointer(x, y)
        self.press(button)
        self.release(button)
        deadline = time.time() + timeout
        while time.time() < deadline:
            if len(app.menus()) > shown:
                return app.menu()
            time.sleep(0.05)
        raise AssertionError("the tray menu did not open")

    def choose_from_tray(self, app, title, button="right"):
        """Opens the tray menu and picks the item `title` from the keyboard, each Down waited
        for in the program's lines (a key sent before the menu held the keyboard is lost, and
        is sent again)."""
        mark = app.mark()
        items = self.open_tray_menu(app, button)
        titles = [i["title"] for i in items if not i.get("separator") and i["enabled"]]
        if title not in titles:
            raise AssertionError(f"no enabled item {title!r} in {titles}")
        rx = lines.menu_highlighted()
        for _ in range(60):
            found = [m.group(1) for l in list(app.lines)[mark:] if (m := rx.match(l))]
            if found and found[-1] == title:
                self.key("-k", "Return")
                return
            seen = len(app.lines)
            self.key("-k", "Down")
            deadline = time.time() + 1.5
            while time.time() < deadline and not any(rx.match(l) for l in list(app.lines)[seen:]):
                time.sleep(0.02)
        raise AssertionError(f"the tray menu never highlighted {title!r}; windows: " +
                             repr([(w.get("name"), w.get("focused")) for w in self.windows()]))

    def hands(self):
        """This desktop in the words harness.windows speaks to an X display (windows by
        title, their places, clicks and keys), so that its drivers work here too."""
        return _Hands(self)

    # --- the program's place ----------------------------------------------
    def program_env(self):
        """What a program of this desktop finds in its environment (beside its own HOME). The
        Wayland socket is named by its full path: the program has a runtime folder of its own."""
        return {
            "WAYLAND_DISPLAY": os.path.join(self.runtime_dir, self.wayland_display),
            "DBUS_SESSION_BUS_ADDRESS": self.env["DBUS_SESSION_BUS_ADDRESS"],
            "PIPEWIRE_RUNTIME_DIR": self.runtime_dir,
            "XDG_CURRENT_DESKTOP": "sway",
            "XDG_SESSION_TYPE": "wayland",
            "SWAYSOCK": self.env["SWAYSOCK"],
            "DISPLAY": None,
            "QT_QPA_PLATFORM": None,
        }

    def prepare_home(self, home):
        """A program's HOME made by the harness, handed to the test user before the program
        starts in it."""
        os.chmod(home, 0o700)
        self.give(home)

    def wrapper(self):
        return self.as_user()

    def xwayland_display(self):
        """The X display sway's Xwayland serves (started on first use)."""
        out = os.path.join(self.runtime_dir, "x-display")
        self.swaymsg("exec", f"echo $DISPLAY > {out}")
        self._wait("Xwayland's display", lambda: os.path.exists(out) and open(out).read().strip())
        return open(out).read().strip()

    def show_text(self, text, at=(300, 300), size=40):
        """Puts `text` (white, DejaVu Sans) on the desktop's background at `at`."""
        picture = os.path.join(self.runtime_dir, "background-%d.png" % time.monotonic_ns())
        subprocess.run(["convert", "-size", f"{WIDTH}x{HEIGHT}", "xc:#%02x%02x%02x" % self.background,
                        "-font", "DejaVu-Sans", "-pointsize", str(size), "-fill", "white",
                        "-annotate", f"+{at[0]}+{at[1]}", text, picture], check=True, capture_output=True)
        os.chown(picture, self.uid, self.gid)
        self.swaymsg("output", "*", "bg", picture, "stretch")
        # Shown once the compositor's own copy has it.
        from . import screen
        deadline = time.time() + 10
        while time.time() < deadline:
            shot = screen.decode(open(self.screenshot(os.path.join(self.tmp, "text.png")), "rb").read())
            if shot.pixel(0, 0) == self.background and shot != screen.Picture(
                    shot.width, shot.height, bytes(self.background) * (shot.width * shot.height)):
                return shot
            time.sleep(0.1)
        raise AssertionError("the desktop never showed the text")

    def fine_background(self, output, width, height):
        """Gives `output` (of `width`x`height` pixels) a background of one-pixel detail (a checker
        of two colours, with the output's name on it), so that a picture shown a pixel off or
        scaled is told from it. Returns that picture."""
        picture = os.path.join(self.runtime_dir, "fine-%d.png" % time.monotonic_ns())
        subprocess.run(["convert", "-size", f"{width}x{height}", "pattern:gray50", "+level-colors",
                        "#aa2222,#2222aa", "-font", "DejaVu-Sans", "-pointsize", "60", "-fill", "white",
                        "-annotate", "+80+200", output, "-type", "TrueColor", "-depth", "8", picture],
                       check=True, capture_output=True)
        os.chown(picture, self.uid, self.gid)
        self.swaymsg("output", output, "bg", picture, "stretch")
        from . import screen
        with open(picture, "rb") as f:
            return screen.decode(f.read())

    def noise_background(self):
        """Gives every output a background of random pixels, whose PNG no compression makes
        small (about 3 bytes a pixel)."""
        picture = os.path.join(self.runtime_dir, "noise-%d.png" % time.monotonic_ns())
        subprocess.run(["convert", "-size", f"{WIDTH}x{HEIGHT}", "xc:", "+noise", "Random", "-type", "TrueColor",
                        "-depth", "8", picture], check=True, capture_output=True)
        os.chown(picture, self.uid, self.gid)
        self.swaymsg("output", "*", "bg", picture, "stretch")

    def type(self, text):
        self.run(["wtype", text])

    # --- input --------------------------------------------------------------
    def swaymsg(self, *args, check=True):
        return self.run(["swaymsg", *args], check=check)

    def _input_tool(self):
        """The tool that gives the desktop its input, with its arguments, and what it is
        called in a failure: under sway a virtual pointer of our own (tools/wl_pointer.py)."""
        return [os.path.join(TOOLS, "wl_pointer.py"), str(WIDTH), str(HEIGHT)], "the virtual pointer"

    def _pointer_tool(self):
        """The desktop has no input devices: the input tool, started on first use and kept
        for the test."""
        if getattr(self, "_pointer", None) is None:
            argv, what = self._input_tool()
            self._pointer = self.spawn(["/usr/bin/python3", *argv], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
            said = self._pointer.stdout.readline()
            if said.strip() != b"ready":
                # What the tool said instead (its error goes to the same pipe) names the fault.
                try:
                    rest, _ = self._pointer.communicate(timeout=5)
                except subprocess.TimeoutExpired:
                    self._pointer.kill()
                    rest, _ = self._pointer.communicate()
                self._pointer = None
                raise RuntimeError(f"{what} did not start; it said:\n" + (said + rest).decode(errors="replace") +
                                   "\n--- the desktop ---\n" + self.log_text())
        return self._pointer

    def _pointer_command(self, command):
        tool = self._pointer_tool()
        tool.stdin.write(command.encode() + b"\n")
        tool.stdin.flush()
        if tool.stdout.readline().strip() != b"ok":
            raise RuntimeError(f"the virtual pointer failed at {command!r}:\n" + self.log_text())

    def pointer(self, x, y):
        self._pointer_command(f"move {x} {y}")

    def add_output(self, width, height, x, y, colour, scale=1):
        """A second output (HEADLESS-2) of `width`x`height` pixels at (x, y) of the layout, its
        background `colour`; at `scale` it takes width/scale of the layout."""
        self.swaymsg("create_output")
        self.swaymsg("output", "HEADLESS-2", "resolution", f"{width}x{height}", "position", str(x), str(y),
                     "scale", str(scale), "bg", "#%02x%02x%02x" % colour, "solid_color")
        outputs = [o for o in json.loads(self.swaymsg("-t", "get_outputs").stdout) if o.get("active")]
        right = max(o["rect"]["x"] + o["rect"]["width"] for o in outputs)
        bottom = max(o["rect"]["y"] + o["rect"]["height"] for o in outputs)
        self._pointer_command(f"extent {right} {bottom}")

    def press(self, button="left"):
        self._pointer_command(f"press {button}")

    def release(self, button="left"):
        self._pointer_command(f"release {button}")

    def drag(self, start, end, steps=8):
        """Presses at `start`, moves in steps to `end`, releases there."""
        self.pointer(*start)
        self.press()
        for i in range(1, steps + 1):
            self.pointer(start[0] + (end[0] - start[0]) * i // steps, start[1] + (end[1] - start[1]) * i // steps)
        self.release()

    def tap(self, name):
        """Taps the key `name` where a US keyboard has it: the program reads Space, Esc and the
        tool keys by their place, and wtype's keys have places of wtype's own making."""
        self._pointer_command(f"key {KEY_CODES[name]}")

    def key(self, *wtype_args):
        """wtype's own arguments: ("-M", "ctrl", "c", "-m", "ctrl") is Ctrl+C; ("-k", "Escape")."""
        self.run(["wtype", *wtype_args])

    # --- what the user sees ---------------------------------------------------
    def screenshot(self, path):
        """The compositor's own copy of the whole desktop, as a PNG at `path`."""
        mine = os.path.join(self.runtime_dir, "grim-%d.png" % time.monotonic_ns())
        self.run(["grim", "-t", "png", mine], timeout=30)
        shutil.copyfile(mine, path)
        os.unlink(mine)
        return path

    def clipboard_types(self):
        r = self.run(["wl-paste", "--list-types"], check=False, timeout=10)
        return r.stdout.decode(errors="replace").split() if r.returncode == 0 else []

    def clipboard(self, mime):
        """The clipboard's content of type `mime` (bytes), or None."""
        r = self.run(["wl-paste", "--no-newline", "-t", mime], check=False, timeout=10)
        return r.stdout if r.returncode == 0 else None

    def windows(self):
        """Sway's tree of windows (the views of every client), each with the name of the output
        its workspace is on as "on_output"."""
        import json
        tree = json.loads(self.swaymsg("-t", "get_tree").stdout)
        out = []

        def walk(node, output):
            if node.get("type") == "output":
                output = node.get("name")
            if node.get("pid") is not None:
                out.append(dict(node, on_output=output))
            for child in node.get("nodes", []) + node.get("floating_nodes", []):
                walk(child, output)

        walk(tree, None)
        return out

    def wait_window(self, name, timeout=15):
        """Waits until a window titled `name` is on the desktop and returns it."""
        deadline = time.time() + timeout
        while time.time() < deadline:
            for w in self.windows():
                if w.get("name") == name:
                    return w
            time.sleep(0.05)
        raise AssertionError(f"no window {name!r}; windows: " + repr([w.get("name") for w in self.windows()]))

    def wait_focused(self, name, timeout=15):
        """Waits until the desktop has given the keyboard to a window titled `name`, at its
        full size (the overlay), and returns that window."""
        deadline = time.time() + timeout
        while time.time() < deadline:
            for w in self.windows():
                if w.get("name") == name and w.get("focused") and w.get("visible", True):
                    return w
            time.sleep(0.05)
        raise AssertionError(f"no focused window {name!r}; windows: " +
                             repr([(w.get("name"), w.get("focused"), w.get("rect")) for w in self.windows()]))

    def close(self):
        for p in reversed(self.procs):
            if p.poll() is None:
                p.send_signal(signal.SIGCONT)
            procs.stop(p, timeout=5)
        self.log.close()
        if getattr(self, "bound", None):
            subprocess.run(["umount", self.bound], capture_output=True)
        shutil.rmtree(self.tmp, ignore_errors=True)


class _Hands:
    def __init__(self, desktop):
        self.d = desktop

    def wait_window(self, title):
        return [self.d.wait_window(title)]

    def geometry(self, window, timeout=10):
        """Where the window's own area is on the desktop: (x, y, width, height), once sway
        has settled its frame. A floating window's border is set after it maps (to the title
        bar once the client asks the desktop to decorate it); until then sway's tree gives
        the container the room of one frame and the window's place in it of another, and a
        click there lands a title bar's height off."""
        deadline = time.time() + timeout
        while True:
            outer, inner = window["rect"], window["window_rect"]
            # The frame's bottom is as wide as its sides: what the tree says of the window adds up.
            if outer["height"] - inner["height"] - inner["y"] == inner["x"] or time.time() >= deadline:
                return outer["x"] + inner["x"], outer["y"] + inner["y"], inner["width"], inner["height"]
            time.sleep(0.05)
            window = next((w for w in self.d.windows() if w.get("id") == window.get("id")), window)

    def wait_uncovered(self, title, x, y, timeout=10):
        """Waits until no other floating window stands over the point (x, y) of the window
        titled `title`: a window that maps floats in the middle of the screen until its
        program moves it (a notice of ours does at once)."""
        deadline = time.time() + timeout
        while True:
            over = [w for w in self.d.windows() if w.get("type") == "floating_con" and w.get("name") != title
                    and w.get("visible", True) and w["rect"]["x"] <= x < w["rect"]["x"] + w["rect"]["width"]
                    and w["rect"]["y"] <= y < w["rect"]["y"] + w["rect"]["height"]]
            if not over or time.time() >= deadline:
                return over
            time.sleep(0.05)

    def click(self, x, y, button="left"):
        self.d.pointer(x, y)
        self.d.press(button)
        self.d.release(button)

    def key(self, *names):
        for name in names:
            self.d.key("-k", name)


def wait_clipboard_png(desktop, timeout=30):
    """The PNG the Wayland clipboard of `desktop` (sway, GNOME or KDE) offers, once it offers one."""
    deadline = time.time() + timeout
    while time.time() < deadline:
        data = desktop.clipboard("image/png")
        if data and data.startswith(b"\x89PNG"):
            return data
        time.sleep(0.1)
    raise AssertionError("no PNG on the clipboard; it offers " + repr(desktop.clipboard_types()))


def capture_command(wayland, app, timeout=30, token=None):
    """`quillnest --capture` as the user would run it from a key binding of the desktop;
    `token`: the activation token such a binding's launch carries."""
    env = dict(app.env, XDG_ACTIVATION_TOKEN=token) if token else app.env
    return subprocess.run([*wayland.as_user(), binary(), "--capture"], env=env, capture_output=True,
                          timeout=timeout)


def open_capture(wayland, app, token=None):
    """Runs the command and waits until the overlay has opened and painted and has the
    keyboard; returns the mark before the command."""
    mark = app.mark()
    result = capture_command(wayland, app, token=token)
    assert result.returncode == 0, result
    app.wait_after(mark, lines.capture_command())
    # The desktop's picture comes at the pace of a loaded machine's compositor.
    app.wait_after(mark, lines.overlay_opened(1), timeout=40)
    app.wait_after(mark, lines.overlay_painted())
    # Until the desktop has put it in front and given it the keyboard, the pointer and
    # the keys go to what stood there before.
    wayland.wait_focused(OVERLAY_TITLE)
    return mark

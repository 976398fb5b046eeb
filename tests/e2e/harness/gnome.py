"""A headless GNOME desktop of its own for one test: gnome-shell 43 (mutter) with a virtual
1920x1080 monitor on a private session bus, PipeWire and WirePlumber, the desktop portal with
its GNOME backend, and Xwayland on demand. It runs as the Wayland desktop's test user
(harness.wayland), and speaks to the test in the same words: the program starts on it through
`launch`, the clipboard is read with wl-paste, and the pointer and keys come through mutter's
remote-desktop API (tools/gnome_input.py).

What gnome-shell needs of a machine that is no login session:
- it takes logind to be there when /run/systemd/seats exists (this machine has an empty one,
  without systemd), and dies on the system bus it then finds missing; and its top bar needs a
  system bus all the same. The shell runs in a mount namespace of its own, where /run/systemd is
  empty and /run/dbus holds a system bus of its own, with no services on it;
- WirePlumber's Bluetooth part needs logind too, and quits WirePlumber without it: a
  configuration of its own leaves Bluetooth out.
"""
import ast
import json
import os
import re
import shutil
import signal
import subprocess
import time

from . import procs
from .wayland import HEIGHT, WIDTH, WaylandDesktop

# The probe's background.
PROBE_WHITE = (255, 255, 255)
TOOLS = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "tools")
# Another program's window: a GTK one, which logs the keyboard's focus as it comes and goes.
# Another program's window (GTK), over the whole work area: it shows the text its file holds
# (read again whenever the file changes) in black on white, and logs the keyboard's focus as it
# comes and goes.
PROBE = r'''
import sys, time
import gi
gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, GLib, Gtk
log = open(sys.argv[1], "a", buffering=1)
text_file = sys.argv[3]
def say(what): log.write("%.3f %s\n" % (time.time(), what))
win = Gtk.Window(title=sys.argv[2])
css = Gtk.CssProvider()
css.load_from_data(b"window { background-color: white; } label { color: black; font-size: 48px; }")
Gtk.StyleContext.add_provider_for_screen(Gdk.Screen.get_default(), css, Gtk.STYLE_PROVIDER_PRIORITY_USER)
label = Gtk.Label(label="")
label.set_halign(Gtk.Align.START)
label.set_valign(Gtk.Align.START)
label.set_margin_start(60)
label.set_margin_top(60)
win.add(label)
colour = ["white"]
def reread():
    try:
        text = open(text_file).read().strip()
    except OSError:
        return True
    # A first line "#rrggbb" is the window's colour.
    want = "white"
    if text.startswith("#"):
        want, _, text = text.partition("\n")
    if want != colour[0]:
        colour[0] = want
        css.load_from_data(("window { background-color: %s; } label { color: black; font-size: 48px; }"
                            % want).encode())
        say("colour " + want)
    if text != label.get_text():
        label.set_text(text)
        say("text " + text)
    return True
reread()
GLib.timeout_add(100, reread)
win.connect("button-press-event", lambda _w, e: say("button %d at %.0f,%.0f" % (e.button, e.x_root, e.y_root)))
win.connect("focus-in-event", lambda *_: say("focus-in"))
win.connect("focus-out-event", lambda *_: say("focus-out"))
win.connect("destroy", Gtk.main_quit)
win.maximize()
win.show_all()
say("shown")
Gtk.main()
'''


# The shell's own list of its windows and its own picture of the screen, for the tests: GNOME
# gives them to its own programs only (its Introspect and Screenshot APIs answer no other), so a
# shell extension of the tests' own offers them on the session bus. The list is JSON: each
# window's title, its program's pid, its frame on the screen, whether it has the keyboard. The
# picture is the shell's, as its own screenshot key takes it, written to a PNG file; a
# program's Screenshot portal request asks no question for it.
WINDOWS_EXTENSION = "quillnest-test-windows@quillnest"
WINDOWS_EXTENSION_JS = r'''
const { Gio, Shell, St } = imports.gi;
const Main = imports.ui.main;
const IFACE = `<node><interface name="org.quillnest.test.Windows">
<method name="List"><arg type="s" direction="out"/></method>
<method name="Dialogs"><arg type="s" direction="out"/></method>
<method name="Attention"><arg type="s" direction="out"/></method>
<method name="Screenshot"><arg type="s" direction="in"/></method></interface></node>`;
class Windows {
    enable() {
        this._object = Gio.DBusExportedObject.wrapJSObject(IFACE, this);
        this._object.export(Gio.DBus.session, "/org/quillnest/test/Windows");
        this._name = Gio.bus_own_name(Gio.BusType.SESSION, "org.quillnest.test.Windows",
                                      Gio.BusNameOwnerFlags.NONE, null, null, null);
        // The windows that asked for the keyboard and were refused: the shell says so in a
        // banner ("“…” is ready").
        this._attention = [];
        this._asked = ["window-demands-attention", "window-marked-urgent"].map(name =>
            global.display.connect(name, (display, w) => this._attention.push(w.get_title())));
    }
    disable() {
        this._asked.forEach(id => global.display.disconnect(id));
        this._object.unexport();
        Gio.bus_unown_name(this._name);
    }
    List() {
        return JSON.stringify(global.get_window_actors().map(actor => {
            const w = actor.get_meta_window();
            const r = w.get_frame_rect();
            return {name: w.get_title(), pid: w.get_pid(), wm_class: w.get_wm_class(),
                    focused: w.has_focus(), hidden: w.is_hidden(), fullscreen: w.is_fullscreen(),
                    rect: {x: r.x, y: r.y, width: r.width, height: r.height}};
        }));
    }
    Attention() {
        return JSON.stringify(this._attention);
    }
    Dialogs() {
        // The shell's own questions (such as the portal's "Allow Applications to Take
        // Screenshots?"), which are no windows: the words of each one shown.
        const words = actor => (actor instanceof St.Label ? [actor.get_text()] : [])
            .concat(...actor.get_children().map(words));
        return JSON.stringify(Main.layoutManager.modalDialogGroup.get_children()
            .filter(dialog => dialog.visible).map(words));
    }
    ScreenshotAsync([path], invocation) {
        try {
            const stream = Gio.File.new_for_path(path).replace(null, false, Gio.FileCreateFlags.NONE, null);
            new Shell.Screenshot().screenshot(false, stream, (shot, result) => {
                try {
                    shot.screenshot_finish(result);
                    stream.close(null);
                    invocation.return_value(null);
                } catch (e) {
                    invocation.return_error_literal(Gio.DBusError, Gio.DBusError.FAILED, String(e));
                }
            });
        } catch (e) {
            invocation.return_error_literal(Gio.DBusError, Gio.DBusError.FAILED, String(e));
        }
    }
}
function init() { return new Windows(); }
'''


# The title of GNOME's question before a program shares the screen.
SHARE_QUESTION = "Screen Share"


class Probe:
    def __init__(self, log, text_file):
        self.log, self.text_file = log, text_file


class GnomeDesktop(WaylandDesktop):
    def __init__(self, screen_sharing=True, screenshots_allowed=True):
        """screen_sharing: whether the portal offers GNOME's ScreenCast (see _start).
        screenshots_allowed: whether the user has let programs take screenshots before; a fresh
        GNOME without it asks "Allow Applications to Take Screenshots?" at a program's first
        screenshot through the portal."""
        self.screen_sharing = screen_sharing
        self.screenshots_allowed = screenshots_allowed
        self.system_bus = None
        super().__init__(portal="desktop")

    # --- set-up ---------------------------------------------------------------
    def _write_configs(self, config):
        self.env.update({
            "XDG_CURRENT_DESKTOP": "GNOME",
            "XDG_SESSION_DESKTOP": "gnome",
            "GSETTINGS_BACKEND": "dconf",
            "NO_AT_BRIDGE": "1",
            # Software rendering, on two threads: the machine's cores are the tests'.
            "LP_NUM_THREADS": "2",
        })
        self._own_path(config)
        self._write_session_bus_config()


    def _gsettings(self, schema, key, value):
        self.run(["gsettings", "set", schema, key, value])

    def _call(self, dest, path, method, *args, check=True):
        return self.run(["gdbus", "call", "--session", "--dest", dest, "--object-path", path, "--method", method,
                         *args], check=check)

    def _start(self):
        self._start_session_bus()

        # One colour and no picture, so that a real screen picture is told from a black one;
        # no animations, which only make the tests wait.
        colour = "#%02x%02x%02x" % self.background
        for key, value in (("picture-uri", "''"), ("picture-uri-dark", "''"), ("picture-options", "none"),
                           ("color-shading-type", "solid"), ("primary-color", colour)):
            self._gsettings("org.gnome.desktop.background", key, value)
        self._gsettings("org.gnome.desktop.interface", "enable-animations", "false")
        self._install_windows_extension()
        self._gsettings("org.gnome.shell", "enabled-extensions", f"['{WINDOWS_EXTENSION}']")

        self.pipewire = self.spawn(["pipewire"])
        self._wait("pipewire", lambda: self.run(["pw-cli", "info", "0"], check=False).returncode == 0,
                   watched=[self.pipewire])
        wpconf = self._own_path(os.path.join(self.tmp, "wireplumber", "wireplumber", "bluetooth.lua.d"))
        with open(os.path.join(wpconf, "60-no-bluez.lua"), "w") as f:
            f.write("bluez_monitor.enabled = false\n")
        self.wireplumber = self.spawn(["wireplumber"], env={"XDG_CONFIG_HOME": os.path.join(self.tmp, "wireplumber")})

        self._start_shell()
        # The portal finds the GNOME backends only (others installed on this machine for
        # other tests would add their interfaces). Without screen sharing, GNOME's backend
        # offers no ScreenCast: its first request asks the user to choose a screen in a dialog
        # of its own, and the program's pictures then come from the Screenshot portal.
        portals = os.path.join(self.tmp, "portals")
        os.makedirs(portals)
        for name in ("gnome", "gtk", "gnome-shell"):
            source = f"/usr/share/xdg-desktop-portal/portals/{name}.portal"
            if not os.path.exists(source):
                continue
            text = open(source).read()
            if not self.screen_sharing:
                text = text.replace("org.freedesktop.impl.portal.ScreenCast;", "")
            with open(os.path.join(portals, f"{name}.portal"), "w") as f:
                f.write(text)
        self.env["XDG_DESKTOP_PORTAL_DIR"] = portals
        self.run(["dbus-update-activation-environment", "WAYLAND_DISPLAY", "XDG_CURRENT_DESKTOP", "XDG_RUNTIME_DIR",
                  "XDG_SESSION_TYPE", "XDG_SESSION_DESKTOP", "XDG_DESKTOP_PORTAL_DIR", "DISPLAY"])
        # The shell opens its overview at start, and sometimes again once it has finished
        # starting: closed until it stays closed, so that the desktop shows.
        self._close_overview()
        self._wait("the desktop portal", lambda: self._call("org.freedesktop.portal.Desktop",
                                                            "/org/freedesktop/portal/desktop",
                                                            "org.freedesktop.DBus.Peer.Ping",
                                                            check=False).returncode == 0, timeout=60)
        # A user who has let programs take screenshots before (GNOME asks once, then keeps
        # the answer in its permission store).
        if self.screenshots_allowed:
            self._call("org.freedesktop.impl.portal.PermissionStore", "/org/freedesktop/impl/portal/PermissionStore",
                       "org.freedesktop.impl.portal.PermissionStore.SetPermission", "'screenshot'", "true",
                       "'screenshot'", "''", "['yes']")
        self._close_overview()
        self._wait("the shell's window list", lambda: self._call(
            "org.quillnest.test.Windows", "/org/quillnest/test/Windows", "org.quillnest.test.Windows.List",
            check=False).returncode == 0, timeout=30)
        self._pointer_tool()

    def _install_windows_extension(self):
        folder = self._own_path(os.path.join(self.env["XDG_DATA_HOME"], "gnome-shell", "extensions",
                                             WINDOWS_EXTENSION))
        with open(os.path.join(folder, "metadata.json"), "w") as f:
            f.write(json.dumps({"uuid": WINDOWS_EXTENSION, "name": "The tests' window list",
                                "description": "Lists the shell's windows on the session bus",
                                "shell-version": ["43"]}))
        with open(os.path.join(folder, "extension.js"), "w") as f:
            f.write(WINDOWS_EXTENSION_JS)

    def _start_shell(self):
        inner = (
            "set -e; [ -d /run/systemd ] && mount -t tmpfs -o size=1m,mode=755 none /run/systemd; "
            "mkdir -p /run/dbus; mount -t tmpfs -o size=1m,mode=755 none /run/dbus; "
            f"dbus-daemon --system --fork --print-pid=1 > '{self.tmp}/system-bus.pid'; "
            f"exec {' '.join(self.as_user())} gnome-shell --headless --wayland "
            f"--virtual-monitor {WIDTH}x{HEIGHT}")
        shell_log = open(os.path.join(self.tmp, "shell.log"), "ab")
        # As root (the mounts), the shell itself as the test user.
        self.shell = subprocess.Popen(["unshare", "-m", "--propagation", "private", "/bin/sh", "-c", inner],
                                      env=dict(self.env), cwd=self.tmp, stdout=shell_log, stderr=subprocess.STDOUT,
                                      start_new_session=True)
        self.procs.append(self.shell)
        socket = os.path.join(self.runtime_dir, "wayland-0")
        self._wait("gnome-shell", lambda: os.path.exists(socket) and self._call(
            "org.gnome.Mutter.DisplayConfig", "/org/gnome/Mutter/DisplayConfig",
            "org.freedesktop.DBus.Peer.Ping", check=False).returncode == 0, timeout=90, watched=[self.shell])
        self.wayland_display = "wayland-0"
        self.env["WAYLAND_DISPLAY"] = self.wayland_display

        def x_display():
            m = re.search(r"Using public X11 display (:\d+)", open(shell_log.name, errors="replace").read())
            return m.group(1) if m else None

        self.x_display = self._wait("Xwayland's display name", x_display, timeout=30, watched=[self.shell])
        self.env["DISPLAY"] = self.x_display

    def _close_overview(self):
        args = ["org.gnome.Shell", "/org/gnome/Shell", "org.freedesktop.DBus.Properties.Set", "org.gnome.Shell",
                "OverviewActive", "<false>"]
        self._wait("the shell's answer", lambda: self._call(*args, check=False).returncode == 0, timeout=30)
        for _ in range(12):
            shown = self._call("org.gnome.Shell", "/org/gnome/Shell", "org.freedesktop.DBus.Properties.Get",
                               "org.gnome.Shell", "OverviewActive", check=False)
            if b"true" in shown.stdout:
                self._call(*args, check=False)
            time.sleep(0.25)

    def _started_by_the_bus(self):
        mine = []
        for entry in os.listdir("/proc"):
            if not entry.isdigit() or int(entry) == os.getpid():
                continue
            try:
                with open(f"/proc/{entry}/environ", "rb") as f:
                    if self.runtime_dir.encode() + b"\0" in f.read().replace(b"=", b"\0"):
                        mine.append(int(entry))
            except OSError:
                pass
        return mine

    def log_text(self):
        text = super().log_text()
        probe = os.path.join(self.tmp, "probe.log")
        if os.path.exists(probe):
            text += "\n--- the probe ---\n" + open(probe, errors="replace").read()[-2000:]
        path = os.path.join(self.tmp, "shell.log")
        if os.path.exists(path):
            text += "\n--- gnome-shell ---\n" + open(path, errors="replace").read()[-3000:]
        return text

    # --- input ----------------------------------------------------------------
    def _input_tool(self):
        return [os.path.join(TOOLS, "gnome_input.py")], "mutter's remote desktop"

    def tap(self, name):
        self._pointer_command(f"key {name}")

    def key(self, *wtype_args):
        """wtype's words, as the sway desktop takes them: ("-M", "ctrl", "c", "-m", "ctrl") is
        Ctrl+C; ("-k", "Escape")."""
        held, chords, args = [], [], list(wtype_args)
        while args:
            word = args.pop(0)
            if word == "-M":
                held.append(args.pop(0))
            elif word == "-m":
                held.remove(args.pop(0))
            elif word == "-k":
                chords.append("+".join(held + [args.pop(0)]))
            else:
                chords.append("+".join(held + [word]))
        for chord in chords:
            self._pointer_command(f"key {chord}")

    def press_in_overlay(self, app, probe, at):
        """Presses the left button at `at` on the program's overlay, opened over the probe.
        mutter gives a new window the keyboard before it shows, and a press until it shows goes
        to the window beneath (which then comes to the front). The overlay shows the frozen
        picture of the probe's white: the probe turns black, and the press waits until the
        desktop's picture is white at `at` again, the overlay's."""
        from . import lines
        self.show_in_probe(probe, probe.text, "#000000")
        self.wait_shown(at, (0, 0, 0))
        mark = app.mark()
        self.pointer(at[0] + 1, at[1] + 1)
        self.pointer(*at)
        self.press()
        app.wait_after(mark, lines.press())

    def drag_in_overlay(self, app, probe, start, end, steps=8):
        """A drag on the program's overlay (press_in_overlay, then as drag does)."""
        self.press_in_overlay(app, probe, start)
        for i in range(1, steps + 1):
            self.pointer(start[0] + (end[0] - start[0]) * i // steps, start[1] + (end[1] - start[1]) * i // steps)
        self.release()

    def click(self, x, y, button="left"):
        self.pointer(x, y)
        self.press(button)
        self.release(button)

    def add_output(self, *args, **kwargs):
        raise NotImplementedError("one monitor on this desktop")

    # --- the desktop's questions --------------------------------------------------
    def wait_question(self, title, timeout=60):
        """Waits until the desktop's portal shows its question titled `title` (a window of
        xdg-desktop-portal-gnome, mapped at its size) and returns that window."""
        def shown():
            return next((w for w in self.windows() if w["name"] == title and w["wm_class"] ==
                         "xdg-desktop-portal-gnome" and not w["hidden"] and w["rect"]["width"] > 0), None)

        return self._wait(f"the desktop's question {title!r}", shown, timeout=timeout)

    def wait_share_question(self, timeout=60):
        """Waits until GNOME asks which screen to share ("Screen Share": a list of the monitors,
        Cancel and Share in its title bar) and returns its window; left so, it stays unanswered."""
        return self.wait_question(SHARE_QUESTION, timeout=timeout)

    def shell_dialogs(self):
        """The shell's own questions shown (no windows: its modal dialogs), each as the list of
        its words."""
        r = self._call("org.quillnest.test.Windows", "/org/quillnest/test/Windows",
                       "org.quillnest.test.Windows.Dialogs", check=False)
        return json.loads(ast.literal_eval(r.stdout.decode().strip())[0]) if r.returncode == 0 else []

    def attention(self):
        """The titles of the windows that asked the shell for the keyboard and did not get it
        (the shell shows "“title” is ready" for each), in order, since the desktop started."""
        r = self._call("org.quillnest.test.Windows", "/org/quillnest/test/Windows",
                       "org.quillnest.test.Windows.Attention")
        return json.loads(ast.literal_eval(r.stdout.decode().strip())[0])

    def wait_shell_dialog(self, title, shown=True, timeout=30):
        """Waits until the shell shows (or no longer shows) its question whose words include
        `title`, such as "Allow Applications to Take Screenshots?"; returns its words."""
        def found():
            asked = next((d for d in self.shell_dialogs() if title in d), None)
            return asked if shown else asked is None

        return self._wait(f"the shell's question {title!r}" + ("" if shown else " gone"), found, timeout=timeout)

    def wait_question_gone(self, title, timeout=30):
        self._wait(f"the question {title!r} gone", lambda: not any(
            w["name"] == title and w["wm_class"] == "xdg-desktop-portal-gnome" for w in self.windows()),
            timeout=timeout)

    def answer_share_question(self, allow=True, timeout=60):
        """Answers GNOME's question before a program shares the screen as its user does: with
        `allow`, a click on the one monitor in its list, then on Share once it can be pressed;
        without, a click on Cancel. Waits until the question is gone; returns its window.

        The places come from the desktop's picture of the question: the monitor's row is the
        white band under the window's middle, Share the blue button at the right end of its
        title bar (pale until a monitor is chosen)."""
        from . import screen
        question = self.wait_share_question(timeout=timeout)
        r = question["rect"]
        x0, y0, w, h = r["x"], r["y"], r["width"], r["height"]
        bar_y = y0 + 22
        shot = os.path.join(self.tmp, "share-question.png")
        deadline = time.time() + timeout

        def picture():
            return screen.decode(open(self.screenshot(shot), "rb").read())

        def share_button(p):
            """Where to click the Share button (blue, pale until a monitor is chosen) and a
            point of its blue beside its word."""
            for x in range(x0 + w - 8, x0 + w // 2, -1):
                red, green, blue = p.pixel(x, bar_y)
                if blue > red + 40:
                    # Its right edge: its middle is half its width to the left.
                    return (x - 30, bar_y), (x - 3, bar_y)
            return None, None

        def chosen(p, blue):
            return p.pixel(*blue)[0] < 100

        def still_asked():
            return any(q["name"] == SHARE_QUESTION and q["wm_class"] == "xdg-desktop-portal-gnome"
                       for q in self.windows())

        if not allow:
            # Cancel: the grey button at the title bar's left end.
            while still_asked():
                assert time.time() < deadline, "the screen-sharing question stayed after Cancel"
                self.click(x0 + 38, bar_y)
                self._wait_a_little(still_asked)
            return question
        while still_asked():
            assert time.time() < deadline, "the screen-sharing question stayed"
            p = picture()
            button, blue = share_button(p)
            if button is None:
                # Not painted yet.
                continue
            # Share turns from pale to full blue once a monitor is chosen (a click before the
            # window took the pointer is lost: each is made again while the question stays).
            if not chosen(p, blue):
                rows = [y for y in range(y0 + 60, y0 + h) if p.pixel(x0 + w // 2, y) == (255, 255, 255)]
                if not rows:
                    continue
                # The row's click makes Share pressable at once: both go in a row.
                self.click(x0 + w // 2, (rows[0] + rows[-1]) // 2)
            self.click(*button)
            self._wait_a_little(still_asked)
        return question

    def _wait_a_little(self, holds, timeout=2):
        """Waits up to `timeout` while `holds()` does (a click that the window had not taken
        yet is then made again)."""
        deadline = time.time() + timeout
        while holds() and time.time() < deadline:
            time.sleep(0.05)

    # --- another program --------------------------------------------------------
    def start_probe(self, title="probe"):
        """Another program's window (PROBE), which takes the keyboard as it maps. Returns the
        probe: `log` (its focus, its texts) and `text_file` (what it shows)."""
        script = os.path.join(self.tmp, "probe.py")
        with open(script, "w") as f:
            f.write(PROBE)
        probe = Probe(os.path.join(self.tmp, f"{title}.log"), os.path.join(self.tmp, f"{title}.txt"))
        probe.text, probe.colour = "", "white"
        for path in (probe.log, probe.text_file):
            open(path, "w").close()
            os.chown(path, self.uid, self.gid)
        self.spawn(["/usr/bin/python3", script, probe.log, title, probe.text_file], env={"GDK_BACKEND": "wayland"})
        self.wait_probe_focus(probe, True)
        return probe

    def show_in_probe(self, probe, text, colour="white"):
        """Has the probe show `text` on `colour` ("#rrggbb" or "white") and waits until it says so."""
        with open(probe.text_file, "w") as f:
            f.write(text if colour == "white" else f"{colour}\n{text}")
        probe.text, probe.colour = text, colour

        def shown():
            said = [line.split(None, 1)[1].strip() for line in open(probe.log)]
            colours = [w for w in said if w.startswith("colour ")]
            return (colours[-1] if colours else "colour white") == "colour " + colour and \
                (not text or "text " + text in said)

        self._wait(f"the probe's {text!r} on {colour}", shown)

    def wait_probe_focus(self, probe, focused, timeout=20):
        """Waits until the probe's last focus event says it has (or lacks) the keyboard."""
        want = "focus-in" if focused else "focus-out"

        def last():
            events = [line.split()[1] for line in open(probe.log)
                      if line.split()[1:2] in (["focus-in"], ["focus-out"])]
            return events and events[-1] == want

        self._wait(f"the probe's {want}", last, timeout=timeout)

    # --- the program's place ----------------------------------------------------
    def program_env(self):
        return {
            "WAYLAND_DISPLAY": os.path.join(self.runtime_dir, self.wayland_display),
            "DBUS_SESSION_BUS_ADDRESS": self.env["DBUS_SESSION_BUS_ADDRESS"],
            "PIPEWIRE_RUNTIME_DIR": self.runtime_dir,
            "XDG_CURRENT_DESKTOP": "GNOME",
            "XDG_SESSION_TYPE": "wayland",
            "SWAYSOCK": None,
            "DISPLAY": None,
            "QT_QPA_PLATFORM": None,
        }

    def xwayland_display(self):
        return self.x_display

    # --- what the user sees -------------------------------------------------------
    def screenshot(self, path):
        """The desktop as the shell shows it (its own picture, through WINDOWS_EXTENSION), as a
        PNG at `path`."""
        mine = os.path.join(self.runtime_dir, "shot-%d.png" % time.monotonic_ns())
        self._call("org.quillnest.test.Windows", "/org/quillnest/test/Windows",
                   "org.quillnest.test.Windows.Screenshot", mine)
        shutil.copyfile(mine, path)
        os.unlink(mine)
        return path

    def wait_shown(self, at, covered, timeout=30):
        """Waits until the desktop's picture at `at` is no longer the colour `covered` (a window
        over it shows, such as the program's dimmed overlay)."""
        from . import screen
        shot = os.path.join(self.tmp, "shown.png")
        self._wait(f"a window over {at}",
                   lambda: screen.decode(open(self.screenshot(shot), "rb").read()).pixel(*at) != covered,
                   timeout=timeout)

    def windows(self):
        """The shell's windows, as its extension of the tests' own lists them (WINDOWS_EXTENSION):
        each a dict with "name" (its title), "pid", "wm_class", "focused", "hidden",
        "fullscreen" and "rect" (its frame on the screen)."""
        r = self._call("org.quillnest.test.Windows", "/org/quillnest/test/Windows", "org.quillnest.test.Windows.List",
                       check=False)
        if r.returncode != 0:
            return []
        # gdbus prints the string as a GVariant: ('[...]',)
        text = r.stdout.decode().strip()
        return json.loads(ast.literal_eval(text)[0])

    def close(self):
        for p in reversed(self.procs):
            if p is getattr(self, "shell", None):
                # Started as root, in a session of its own: the shell and whatever it
                # started (Xwayland) end with the group.
                try:
                    os.killpg(p.pid, signal.SIGTERM)
                except ProcessLookupError:
                    pass
                try:
                    p.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    os.killpg(p.pid, signal.SIGKILL)
                    p.wait()
                continue
            if p.poll() is None:
                p.send_signal(signal.SIGCONT)
            procs.stop(p, timeout=5)
        pid_file = os.path.join(self.tmp, "system-bus.pid")
        if os.path.exists(pid_file):
            try:
                os.kill(int(open(pid_file).read().split()[0]), signal.SIGTERM)
            except (ValueError, IndexError, ProcessLookupError):
                pass
        # What the session bus started when first asked (the portal and its backends, the
        # permission store, dconf) has this desktop's folders in its environment.
        for pid in self._started_by_the_bus():
            try:
                os.kill(pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
        deadline = time.time() + 5
        while self._started_by_the_bus() and time.time() < deadline:
            time.sleep(0.1)
        self.log.close()
        shutil.rmtree(self.tmp, ignore_errors=True)

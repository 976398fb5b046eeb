#!/usr/bin/python3
"""Command (or hot key) -> overlay painted on the headless Wayland desktops of the end-to-end
harness (sway, GNOME, KDE Plasma), for each source of the frozen picture the desktop offers,
beside the desktop's own screenshot call; and on X11 (Xvfb, the hot key).

The program: `quillnest --capture` run as the user would bind it; the time runs from the
command's start to the program's "overlay painted" line, split where the program reports its
steps:
  hand-over   the command starts, finds the running program and hands the request over
  picture     Screenshot portal: the desktop copies the screen, writes a PNG, and the program
              reads it back (ends at "screen picture from the desktop's portal"); split into the
              program's time until it asks the portal ("screen picture asked of the desktop's
              portal"), the portal's round trip, and the file's reading (the ms that line gives);
              kept sharing: the rested stream is woken, its next picture taken and converted
              (ends at "screen picture from the desktop's screen sharing"), or, where none
              came in time, the Screenshot portal after it;
              KWin's screenshots (KDE): KWin's ScreenShot2 writes each screen's pixels into a
              pipe, read and converted (ends at "screen picture from KWin")
  overlay     the overlay window is made, mapped and painted
The first capture after each launch is reported apart (the program's first overlay, and with
the sharing its session opened, where the desktop asks its question): the program is launched
--launches times on the same desktop and home, and each launch takes --runs later captures.

The desktop's own screenshot call, timed the same way (from the request to the picture in
hand), after each capture, by a client that stays connected (the desktop answers a key of its
own without starting a process):
  sway    `grim -t ppm` (no PNG encoding) and `grim` (PNG, as the portal's backend writes it),
          each a process started as `quillnest --capture` is
  GNOME   org.gnome.Shell.Screenshot.Screenshot to a PNG file, as gnome-screenshot calls it
          (the shell answers it only to the desktop's own callers, known by their bus names:
          the client takes gnome-screenshot's); and the Screenshot portal's call
  KDE     org.kde.KWin.ScreenShot2.CaptureActiveScreen, its pixels read from the pipe, as
          Spectacle calls it; and the Screenshot portal's call (on the test desktop a stand-in
          backend, tests/e2e/tools/kde_screenshot_backend.py, that gives KWin's picture)
The target: the program's median, the first capture's and the later ones', within 1.5 times the
desktop's own call (grim's PNG on sway; the shell's and KWin's call); printed as met or missed.

Sources: sway's portal and kept sharing; GNOME's Screenshot portal (the harness's desktop
without ScreenCast) and its kept sharing, whose question ("Screen Share") GNOME asks as the
first launch's sharing starts (later launches restore the choice from the token the program
kept): the harness answers it as a user does, and a capture that waited on it is counted apart,
not timed; KDE's Screenshot portal (KDE's screen sharing gives no picture on this headless
desktop), and KWin's own screenshots, which the program takes where KWin lets it:
there KWin checks its callers as on a user's Plasma (the harness's desktop with
screenshot_checks), the program vouched for by the desktop entry scripts/desktop-entry.sh writes,
so that KWin's look-up of the caller's entry is in the figures.
Each desktop's list of windows (GNOME's through the harness's shell extension) tells how many
overlays had not got the keyboard 3 s after they were painted; the bench tells that, and how
many took more than one Esc (the pointer is then moved over the overlay, later pressed on it). With the sharing kept, the idle cost:
processor time of the program, the compositor and (sway) the portal's backend over 10 s while
no capture is open.

Each figure is the time the harness received the program's line; the program's own threads
flush each line as it is made. The line is printed as the overlay's first frame is painted,
before the desktop has composed it. Prints median and 90th percentile.

With --base (a build of main before a change), each launch runs both builds in turn on the same
desktop and home, the order swapped every launch, and each build's figures and ratios are
printed apart: one desktop's start runs faster or slower than the next one's as a whole (the
shell's own call with it), more than a change moves a figure, so builds measured on desktops
of their own are not comparable.

Usage (as root, on the machine's cores kept for tests):
  taskset -c 2-7 bench/wayland_overlay_latency.py --build build/dev [--base DIR] [--runs 10]
      [--launches 3] [--desktops sway,gnome,kde] [--sources screenshot,sharing] [--no-x11]
"""
import argparse
import os
import re
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
from harness import lines  # noqa: E402
from harness.app import HOT_KEY, Quillnest, binary  # noqa: E402
from harness.display import Display  # noqa: E402
from harness.wayland import HEIGHT, WIDTH, WaylandDesktop  # noqa: E402
from harness.x import X  # noqa: E402

PREFS = {"localWatermark": False, "needOnboarding": False, "showNotifications": False, "playSounds": False}
TARGET = 1.5
# --lines: where each capture's program lines go, timed from its command's start.
LINES_TO = None
# The programs measured: {name: path}; KWin gives its screenshots to each.
BUILDS = {}

# The desktop's own screenshot calls, from one client that stays on the session bus: it reads a
# call's name per line ("shell", "kwin", "portal") and answers "ok" once the picture is in hand.
DESKTOP_CALLS = r'''
import os, sys, time, urllib.parse
from gi.repository import Gio, GLib
bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
folder = sys.argv[1]
if "shell" in sys.argv[2:]:
    # gnome-screenshot's name: gnome-shell answers its screenshot call to it.
    got = bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                        GLib.Variant("(su)", ("org.gnome.Screenshot", 4)), GLib.VariantType("(u)"),
                        Gio.DBusCallFlags.NONE, 5000, None).unpack()[0]
    assert got == 1, got
count = 0

def shell():
    path = os.path.join(folder, "shell-%d.png" % count)
    ok, used = bus.call_sync("org.gnome.Shell.Screenshot", "/org/gnome/Shell/Screenshot", "org.gnome.Shell.Screenshot",
                             "Screenshot", GLib.Variant("(bbs)", (False, False, path)), GLib.VariantType("(bs)"),
                             Gio.DBusCallFlags.NONE, 30000, None).unpack()
    assert ok, used
    os.unlink(used)

def kwin():
    read, write = os.pipe()
    fds = Gio.UnixFDList.new()
    index = fds.append(write)
    os.close(write)
    bus.call_with_unix_fd_list_sync(
        "org.kde.KWin", "/org/kde/KWin/ScreenShot2", "org.kde.KWin.ScreenShot2", "CaptureActiveScreen",
        GLib.Variant("(a{sv}h)", ({"include-cursor": GLib.Variant("b", False),
                                   "native-resolution": GLib.Variant("b", True)}, index)),
        GLib.VariantType("(a{sv})"), Gio.DBusCallFlags.NONE, 30000, fds, None)
    for fd in fds.steal_fds():
        os.close(fd)
    with os.fdopen(read, "rb") as f:
        size = len(f.read())
    assert size > 0

def portal():
    token = "qnbench%d_%d" % (os.getpid(), count)
    handle = "/org/freedesktop/portal/desktop/request/%s/%s" % (bus.get_unique_name()[1:].replace(".", "_"), token)
    loop, answer = GLib.MainLoop(), {}
    def response(conn, sender, path, iface, signal, params):
        answer["code"], answer["results"] = params.unpack()
        loop.quit()
    sub = bus.signal_subscribe("org.freedesktop.portal.Desktop", "org.freedesktop.portal.Request", "Response", handle,
                               None, Gio.DBusSignalFlags.NONE, response)
    bus.call_sync("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                  "org.freedesktop.portal.Screenshot", "Screenshot",
                  GLib.Variant("(sa{sv})", ("", {"handle_token": GLib.Variant("s", token),
                                                 "interactive": GLib.Variant("b", False)})),
                  GLib.VariantType("(o)"), Gio.DBusCallFlags.NONE, 30000, None)
    timer = GLib.timeout_add_seconds(30, loop.quit)
    loop.run()
    GLib.source_remove(timer) if "code" in answer else None
    bus.signal_unsubscribe(sub)
    assert answer.get("code") == 0, answer
    os.unlink(urllib.parse.unquote(urllib.parse.urlparse(answer["results"]["uri"]).path))

calls = {"shell": shell, "kwin": kwin, "portal": portal}
print("ready", flush=True)
for line in sys.stdin:
    count += 1
    try:
        calls[line.strip()]()
        print("ok", flush=True)
    except Exception as e:
        print("failed %s" % str(e).replace("\n", " "), flush=True)
'''


class DesktopCalls:
    """The desktop's own screenshot calls (DESKTOP_CALLS), made on `d`'s session bus as its user."""

    def __init__(self, d, names):
        script = os.path.join(d.tmp, "bench-desktop-calls.py")
        with open(script, "w") as f:
            f.write(DESKTOP_CALLS)
        os.chmod(script, 0o644)
        folder = os.path.join(d.runtime_dir, "bench-shots")
        os.makedirs(folder, exist_ok=True)
        os.chown(folder, d.uid, d.gid)
        # Where KWin checks its callers, on the Python it vouches for.
        python = getattr(d, "tools_python", "/usr/bin/python3")
        self.proc = d.spawn([python, script, folder, *names], stdin=subprocess.PIPE,
                            stdout=subprocess.PIPE)
        said = self.proc.stdout.readline().strip()
        if said != b"ready":
            raise RuntimeError(f"the desktop's screenshot client did not start: {said!r}\n" + d.log_text())

    def time(self, name, tries=1):
        """Seconds from the request to the picture in hand; tries again (untimed warm-up calls:
        the shell learns the client's name a moment after it took it)."""
        for attempt in range(tries):
            start = time.time()
            self.proc.stdin.write(name.encode() + b"\n")
            self.proc.stdin.flush()
            said = self.proc.stdout.readline().decode().strip()
            took = time.time() - start
            if said == "ok":
                return took
            if attempt + 1 == tries:
                raise RuntimeError(f"the desktop's {name} screenshot call: {said}")
            time.sleep(0.5)


def p90(values):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(0.9 * (len(ordered) - 1))))]


def report(name, values):
    if not values:
        print(f"{name:<44} (none)")
        return
    ms = [v * 1000 for v in values]
    print(f"{name:<44} median {statistics.median(ms):7.1f} ms   p90 {p90(ms):7.1f} ms   (n={len(ms)})")


def close_overlay(app, key, tries=10):
    """Esc until the overlay closes (key(attempt) presses it): GNOME tells no program which
    window has the keyboard, and its overlay sometimes gets it only once the pointer moved."""
    mark = app.mark()
    for attempt in range(tries):
        key(attempt)
        try:
            app.wait_after(mark, lines.overlay_closed(), timeout=2 if attempt + 1 < tries else 15)
            return attempt
        except AssertionError:
            if attempt + 1 == tries:
                raise


SOURCES = {"screenshot": "Screenshot portal", "sharing": "kept sharing", "kwin": "KWin's screenshots"}


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def idle_cpu(pids, seconds=10.0):
    """Share of one processor each process used over `seconds` while nothing happens."""
    before = {name: cpu_seconds(pid) for name, pid in pids.items()}
    time.sleep(seconds)
    return {name: (cpu_seconds(pid) - before[name]) / seconds for name, pid in pids.items()}


class Desktop:
    """What differs between the harness's desktops for this bench."""
    name = "sway"

    def make(self, source):
        return WaylandDesktop()

    def program_env(self, source):
        return {"QUILLNEST_SCREEN_PICTURES": "screenshot"} if source == "screenshot" else {}

    def prepare(self, d):
        pass

    def escape(self, d, attempt):
        # An overlay without the keyboard (another window of the program's took it, or the
        # desktop gave it none) gets it once the pointer moved over it, or pressed on it.
        if attempt:
            d.pointer(900 + attempt, 600)
            d.pointer(905 + attempt, 605)
        if attempt >= 3:
            d.press()
            d.release()
        self.esc(d)

    def esc(self, d):
        d.key("-k", "Escape")

    def wait_focused(self, d):
        """Whether the overlay has the keyboard within 3 s (told, not waited on: see escape)."""
        deadline = time.time() + 3
        while time.time() < deadline:
            if any(w.get("name") == "Quillnest capture" and w.get("focused") for w in d.windows()):
                return True
            time.sleep(0.1)
        return False

    def compositor_pids(self, d):
        pids = {"sway": d.sway.pid}
        backend = [p.pid for p in d.procs if "xdg-desktop-portal-wlr" in " ".join(map(str, p.args))]
        if backend:
            pids["portal backend"] = backend[0]
        return pids

    def question(self, d, source):
        """Whether the desktop asked a question as the capture started, answered as its user
        does (then the capture is not timed: it waited on the harness's answer)."""
        return False

    def own_calls(self, d, round_index, out):
        for kind, args in (("grim ppm", ["-t", "ppm"]), ("grim png", [])):
            target = os.path.join(d.runtime_dir, "bench-grim")
            t0 = time.time()
            d.run(["grim", *args, target])
            out.setdefault(kind, []).append(time.time() - t0)

    def own_labels(self):
        return ["grim ppm", "grim png"]

    def reference_label(self):
        return "grim png"

    def start_calls(self, d):
        pass


class Sway(Desktop):
    pass


class CallsDesktop(Desktop):
    """A desktop whose own calls go through DesktopCalls."""
    call_names = ()  # (label, call name)

    def start_calls(self, d):
        self.client = DesktopCalls(d, [name for _, name in self.call_names])
        for _, name in self.call_names:  # untimed: the first of each warms it up
            self.client.time(name, tries=10)

    def own_calls(self, d, round_index, out):
        for label, name in self.call_names:
            out.setdefault(label, []).append(self.client.time(name))

    def own_labels(self):
        return [label for label, _ in self.call_names]

    def reference_label(self):
        return self.call_names[0][0]


class Gnome(CallsDesktop):
    name = "GNOME"
    call_names = (("gnome-shell Screenshot to PNG", "shell"), ("GNOME Screenshot portal", "portal"))

    def make(self, source):
        from harness.gnome import GnomeDesktop
        return GnomeDesktop(screen_sharing=source == "sharing")

    def compositor_pids(self, d):
        return {"gnome-shell": d.shell.pid}

    def question(self, d, source):
        """GNOME asks which screen to share as a sharing starts: answered as its user does."""
        if source != "sharing":
            return False
        from harness.gnome import SHARE_QUESTION
        if not any(w.get("name") == SHARE_QUESTION for w in d.windows()):
            return False
        d.answer_share_question()
        return True


class Kde(CallsDesktop):
    name = "KDE"
    call_names = (("KWin ScreenShot2 CaptureActiveScreen", "kwin"), ("KDE Screenshot portal (stand-in)", "portal"))

    def make(self, source):
        from harness.kde import KdeDesktop
        if source == "kwin":
            return KdeDesktop(panel=True, screenshot_checks=True, vouched=list(BUILDS.values()))
        return KdeDesktop(panel=True)

    def program_env(self, source):
        # KDE's screen sharing gives no picture on this headless desktop.
        return {} if source == "kwin" else {"QUILLNEST_SCREEN_PICTURES": "screenshot"}

    def prepare(self, d):
        d.allow_screenshots()

    def esc(self, d):
        d.tap("esc")

    def compositor_pids(self, d):
        return {"kwin": d.kwin.pid}


DESKTOPS = {"sway": Sway, "gnome": Gnome, "kde": Kde}
# What each desktop offers the program here.
DESKTOP_SOURCES = {"sway": ("screenshot", "sharing"), "gnome": ("screenshot", "sharing"), "kde": ("screenshot", "kwin")}


def wayland_runs(kind, runs, launches, source, builds):
    """`builds`: {name: program}; each launch runs every build in turn on the same desktop (one
    desktop's speed differs from the next one's more than a change does)."""
    desk = DESKTOPS[kind]()
    label = SOURCES[source]
    # With the sharing kept, the Screenshot portal gives the picture where a woken stream
    # sent none in time.
    own_line = lines.screen_picture_from_kwin() if source == "kwin" else lines.screen_picture_from_screen_cast()
    picture_line = (lines.screen_picture_from_portal() if source == "screenshot" else re.compile(
        own_line.pattern + "|" + lines.screen_picture_from_portal().pattern))
    outs, firsts = {}, {}
    for build in builds:
        out = outs[build] = {f"{label}: total": [], f"{label}: hand-over": [], f"{label}: picture": [],
                             f"{label}: overlay": []}
        first = firsts[build] = {"total": [], "hand-over": [], "picture": [], "overlay": []}
        if source == "screenshot":
            # The picture step split: the program's time before it asks the portal, the
            # portal's round trip, and the reading of its file (as the program measured it).
            for steps, prefix in ((out, f"{label}: picture: "), (first, "picture: ")):
                for step in ("until asked", "portal", "file read"):
                    steps[prefix + step] = []
        if source == "sharing":
            out[f"{label}: stream woken -> picture"] = []
    own = {}
    idle = None
    wins = [0, 0]  # the sharing's, the portal's
    lost_esc = 0  # overlays that had not the keyboard for the first Esc
    unfocused = 0  # overlays the desktop did not give the keyboard within 3 s
    questions = 0  # captures that waited on the desktop's question, answered
    d = desk.make(source)
    try:
        desk.prepare(d)
        desk.start_calls(d)
        home = None
        order = list(builds)
        for launch, build in [(n, b) for n in range(launches) for b in (order if n % 2 == 0 else order[::-1])]:
            os.environ["QUILLNEST_BIN"] = builds[build]
            out, first = outs[build], firsts[build]
            # The preferences are written once: a later launch keeps what the program kept
            # there, the desktop's token of the user's sharing choice among it (written again,
            # it was lost, and GNOME asked its question at each launch).
            app = Quillnest(d, prefs=PREFS if home is None else None, env=desk.program_env(source), home=home)
            home = app.home
            app.wait_for_line(lines.started(), timeout=60)
            for i in range(runs + 1):
                mark = app.mark()
                start = time.time()
                subprocess.run([*d.as_user(), binary(), "--capture"], env=app.env, check=True, capture_output=True)
                # The program paints an overlay of its own once at start (to warm it up): the
                # lines that count come after the request reached it.
                app.wait_after(mark, lines.capture_command(), timeout=30)
                asked = next(k for k in range(mark, len(app.lines)) if lines.capture_command().search(app.lines[k]))
                answered = False
                deadline = time.time() + 90
                while app.time_of(asked, picture_line.pattern) is None:
                    assert time.time() < deadline, "no picture:\n" + "\n".join(app.lines[asked:])
                    # Looked for only once the picture is late: the look itself takes the
                    # processor the capture needs.
                    if time.time() - start > 3 and desk.question(d, source):
                        answered = True
                    else:
                        time.sleep(0.1)
                app.wait_after(asked, lines.overlay_painted(), timeout=30)
                if not desk.wait_focused(d):
                    unfocused += 1
                told = app.line_times[asked]
                picture = app.time_of(asked, picture_line.pattern)
                painted = app.time_of(asked, lines.overlay_painted().pattern)
                woken = next((lines.screen_picture_from_screen_cast().search(app.lines[k])
                              for k in range(asked, len(app.lines))
                              if lines.screen_picture_from_screen_cast().search(app.lines[k])), None)
                portal_asked = app.time_of(asked, lines.screen_picture_asked().pattern)
                read = next((lines.screen_picture_from_portal().search(app.lines[k])
                             for k in range(asked, len(app.lines))
                             if lines.screen_picture_from_portal().search(app.lines[k])), None)
                split = {}
                if source == "screenshot" and portal_asked is not None and read:
                    read_s = int(read.group(3)) / 1000
                    split = {"until asked": portal_asked - told, "portal": picture - portal_asked - read_s,
                             "file read": read_s}
                if answered:  # waited on the harness's answer: not timed
                    questions += 1
                elif i == 0:  # the first after launch apart
                    first["total"].append(painted - start)
                    first["hand-over"].append(told - start)
                    first["picture"].append(picture - told)
                    first["overlay"].append(painted - picture)
                    for step, value in split.items():
                        first["picture: " + step].append(value)
                else:
                    out[f"{label}: total"].append(painted - start)
                    out[f"{label}: hand-over"].append(told - start)
                    out[f"{label}: picture"].append(picture - told)
                    out[f"{label}: overlay"].append(painted - picture)
                    for step, value in split.items():
                        out[f"{label}: picture: {step}"].append(value)
                    if source == "sharing":
                        wins[0 if woken else 1] += 1
                    if source == "kwin":
                        from_kwin = any(lines.screen_picture_from_kwin().search(app.lines[k])
                                        for k in range(asked, len(app.lines)))
                        wins[0 if from_kwin else 1] += 1
                    if woken:
                        out[f"{label}: stream woken -> picture"].append(int(woken.group(4)) / 1000)
                if LINES_TO:
                    with open(LINES_TO, "a") as f:
                        f.write(f"=== {desk.name} {label}{build} launch {launch} capture {i}\n")
                        for k in range(mark, len(app.lines)):
                            f.write(f"{(app.line_times[k] - start) * 1000:8.1f} {app.lines[k]}\n")
                if close_overlay(app, lambda attempt: desk.escape(d, attempt)):
                    lost_esc += 1
                desk.own_calls(d, i, own)
            if launch == launches - 1 and build == order[0]:
                pids = {"program": app.proc.pid, **desk.compositor_pids(d)}
                idle = idle_cpu(pids)
            app.stop()
        if home:
            import shutil
            shutil.rmtree(home, ignore_errors=True)
    finally:
        d.close()
    print(f"{desk.name}, {label}: of {launches * (runs + 1)} overlays, {unfocused} had not the keyboard 3 s "
          f"after they were painted, and the first Esc closed {launches * (runs + 1) - lost_esc}")
    if questions:
        print(f"{desk.name}, {label}: the desktop asked its question at {questions} captures (not timed)")
    if source in ("sharing", "kwin"):
        print(f"{desk.name} {label}: the picture came from {'the sharing' if source == 'sharing' else 'KWin'} "
              f"{wins[0]} times, from the portal {wins[1]} times")
    return desk, outs, firsts, own, idle


def print_target(desk, label, out, first, own, source_label=None):
    ref = own.get(desk.reference_label())
    if not ref:
        return
    ref_median = statistics.median(ref)
    total = f"{source_label or label}: total"
    for which, values in (("later", out[total]), ("first after launch", first["total"])):
        if not values:
            continue
        ratio = statistics.median(values) / ref_median
        ratio90 = p90(values) / p90(ref)
        verdict = "met" if ratio <= TARGET else "MISSED"
        print(f"{desk.name} {label}, {which}: {ratio:4.2f}x {desk.reference_label()} (median; p90 {ratio90:4.2f}x)"
              f" -- within {TARGET}x: {verdict}")


def x11_runs(runs):
    display = Display()
    x = X(display)
    out = {"x11 hot key -> painted": []}
    try:
        app = Quillnest(display, prefs=PREFS)
        app.wait_for_line(lines.started(), timeout=60)
        for i in range(runs + 1):
            mark = app.mark()
            start = time.time()
            x.key(HOT_KEY)
            app.wait_after(mark, lines.overlay_painted(), timeout=30)
            painted = app.time_of(mark, lines.overlay_painted().pattern)
            if i > 0:
                out["x11 hot key -> painted"].append(painted - start)
            close_overlay(app, lambda attempt: x.key("Escape"))
        app.cleanup()
    finally:
        display.close()
    return out


def load():
    return "load average " + " ".join(f"{v:.1f}" for v in os.getloadavg())


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(HERE, "..", "build", "dev"))
    parser.add_argument("--runs", type=int, default=10, help="later captures per launch")
    parser.add_argument("--launches", type=int, default=3, help="launches of the program per desktop and source")
    parser.add_argument("--desktops", default="sway,gnome,kde")
    parser.add_argument("--sources", default="screenshot,sharing")
    parser.add_argument("--no-x11", action="store_true")
    parser.add_argument("--lines", help="a file each capture's program lines are added to, in ms from its command")
    parser.add_argument("--base", help="another build (main before a change), its launches alternated with --build's "
                                       "on the same desktops (Wayland only)")
    args = parser.parse_args()
    global LINES_TO
    LINES_TO = args.lines
    build = os.path.abspath(args.build)
    os.environ.setdefault("QUILLNEST_BIN", os.path.join(build, "bin", "quillnest"))
    builds = {"": os.environ["QUILLNEST_BIN"]}
    if args.base:
        builds = {" (this build)": builds[""], " (base)": os.path.join(os.path.abspath(args.base), "bin", "quillnest")}
    BUILDS.update(builds)
    # The desktop's portal backend starts a screen sharing without a GPU only with this
    # (tests/e2e/tools/xdpw_shm_frames.cpp); its Screenshot is the same either way.
    shim = os.path.join(build, "tests", "e2e", "libqn_xdpw_shm_frames.so")
    if os.path.exists(shim):
        os.environ.setdefault("QN_XDPW_SHM_FRAMES", shim)
    print(f"{WIDTH}x{HEIGHT}; {args.launches} launches, each its first capture and {args.runs} later ones; "
          f"{os.cpu_count()} processors here, this process on {len(os.sched_getaffinity(0))}", flush=True)
    for kind in args.desktops.split(","):
        for source in args.sources.split(","):
            if source not in DESKTOP_SOURCES[kind]:
                continue
            print(f"--- {kind}, {SOURCES[source]} ({load()})", flush=True)
            try:
                desk, outs, firsts, own, idle = wayland_runs(kind, args.runs, args.launches, source, builds)
            except RuntimeError as e:
                print(f"{kind}, {SOURCES[source]}: not measured: {str(e).splitlines()[0]}", flush=True)
                continue
            label = SOURCES[source]
            for build in builds:
                for name, values in outs[build].items():
                    report(name + build, values)
                for name, values in firsts[build].items():
                    report(f"{label}: first after launch: {name}{build}", values)
            for name in desk.own_labels():
                report(name, own.get(name, []))
            for build in builds:
                print_target(desk, label + build, outs[build], firsts[build], own, label)
            print(f"{label + ': idle processor, 10 s':<44} " +
                  "   ".join(f"{who} {share * 100:5.2f} %" for who, share in idle.items()), flush=True)
            print(f"({load()})", flush=True)
    if not args.no_x11:
        for name, values in x11_runs(args.runs).items():
            report(name, values)


if __name__ == "__main__":
    main()

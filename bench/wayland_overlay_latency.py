#!/usr/bin/python3
"""Command (or hot key) -> overlay painted on a headless Wayland desktop (sway), for each source
of the frozen picture: the desktop's Screenshot portal and a screen sharing (ScreenCast) session
kept from the first capture on; beside the compositor's own copy of the screen (`grim`) and
beside the X11 path (Xvfb, the hot key).

Wayland: `quillnest --capture` run as the user would bind it; the time runs from the command's
start to the program's "overlay painted" line, split where the program reports its steps:
  hand-over   the command starts, finds the running program and hands the request over
  picture     Screenshot portal: the desktop copies the screen, writes a PNG, and the program
              reads it back (ends at "screen picture from the desktop's portal");
              kept sharing: the rested stream is woken, its next picture taken and converted
              (ends at "screen picture from the desktop's screen sharing"), or, where none
              came in time, the Screenshot portal after it
  overlay     the overlay window is made, mapped and painted
The first capture after launch is reported apart (the sharing's session is opened then, and
the desktop asks where it asks). With the sharing kept, the idle cost: processor time of the
program, of sway and of the portal's backend over 10 s while no capture is open, beside the
same with the Screenshot portal.
grim: `grim -t ppm` (no PNG encoding) and `grim` (PNG, as the portal's backend writes it).
X11: xdotool's hot key press to "overlay painted" (the X server's picture is read directly).

Each figure is the time the harness received the program's line; the program's own threads
flush each line as it is made. Prints median and 90th percentile over --runs.

Usage: bench/wayland_overlay_latency.py --build build/dev [--runs 15]
"""
import argparse
import re
import os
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


def p90(values):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(0.9 * (len(ordered) - 1))))]


def report(name, values):
    ms = [v * 1000 for v in values]
    print(f"{name:<34} median {statistics.median(ms):7.1f} ms   p90 {p90(ms):7.1f} ms   (n={len(ms)})")


def close_overlay(app, key):
    mark = app.mark()
    key()
    app.wait_after(mark, lines.overlay_closed())


SOURCES = {"screenshot": "Screenshot portal", "sharing": "kept sharing"}


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def idle_cpu(pids, seconds=10.0):
    """Share of one processor each process used over `seconds` while nothing happens."""
    before = {name: cpu_seconds(pid) for name, pid in pids.items()}
    time.sleep(seconds)
    return {name: (cpu_seconds(pid) - before[name]) / seconds for name, pid in pids.items()}


def wayland_runs(runs, source):
    d = WaylandDesktop()
    label = SOURCES[source]
    env = {"QUILLNEST_SCREEN_PICTURES": "screenshot"} if source == "screenshot" else {}
    # With the sharing kept, the Screenshot portal gives the picture where a woken stream
    # sent none in time.
    picture_line = (lines.screen_picture_from_portal() if source == "screenshot" else re.compile(
        lines.screen_picture_from_screen_cast().pattern + "|" + lines.screen_picture_from_portal().pattern))
    out = {f"{label}: total": [], f"{label}: hand-over": [], f"{label}: picture": [], f"{label}: overlay": []}
    if source == "sharing":
        out[f"{label}: stream woken -> picture"] = []
    else:
        out["grim ppm"], out["grim png"] = [], []
    first, idle = None, None
    wins = [0, 0]  # the sharing's, the portal's
    try:
        app = Quillnest(d, prefs=PREFS, env=env)
        app.wait_for_line(lines.started(), timeout=60)
        for i in range(runs + 1):
            mark = app.mark()
            start = time.time()
            subprocess.run([*d.as_user(), binary(), "--capture"], env=app.env, check=True, capture_output=True)
            # The program paints an overlay of its own once at start (to warm it up): the
            # lines that count come after the request reached it.
            app.wait_after(mark, lines.capture_command(), timeout=30)
            asked = next(k for k in range(mark, len(app.lines)) if lines.capture_command().search(app.lines[k]))
            app.wait_after(asked, picture_line, timeout=30)
            app.wait_after(asked, lines.overlay_painted(), timeout=30)
            d.wait_focused("Quillnest capture")
            told = app.line_times[asked]
            picture = app.time_of(asked, picture_line.pattern)
            painted = app.time_of(asked, lines.overlay_painted().pattern)
            if i == 0:  # the first after launch apart
                first = painted - start
            else:
                out[f"{label}: total"].append(painted - start)
                out[f"{label}: hand-over"].append(told - start)
                out[f"{label}: picture"].append(picture - told)
                out[f"{label}: overlay"].append(painted - picture)
                woken = next((lines.screen_picture_from_screen_cast().search(app.lines[k])
                              for k in range(asked, len(app.lines))
                              if lines.screen_picture_from_screen_cast().search(app.lines[k])), None)
                if source == "sharing":
                    wins[0 if woken else 1] += 1
                if woken:
                    out[f"{label}: stream woken -> picture"].append(int(woken.group(4)) / 1000)
            close_overlay(app, lambda: d.key("-k", "Escape"))
            if source == "screenshot":
                for kind, args in (("grim ppm", ["-t", "ppm"]), ("grim png", [])):
                    target = os.path.join(d.runtime_dir, "bench-grim")
                    t0 = time.time()
                    d.run(["grim", *args, target])
                    if i > 0:
                        out[kind].append(time.time() - t0)
        backend = [p.pid for p in d.procs if "xdg-desktop-portal-wlr" in " ".join(map(str, p.args))]
        pids = {"program": app.proc.pid, "sway": d.sway.pid}
        if backend:
            pids["portal backend"] = backend[0]
        idle = idle_cpu(pids)
        app.cleanup()
    finally:
        d.close()
    if source == "sharing":
        print(f"kept sharing: the picture came from the sharing {wins[0]} times, from the portal {wins[1]} times")
    return out, first, idle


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
            close_overlay(app, lambda: x.key("Escape"))
        app.cleanup()
    finally:
        display.close()
    return out


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(HERE, "..", "build", "dev"))
    parser.add_argument("--runs", type=int, default=15)
    parser.add_argument("--sources", default="screenshot,sharing")
    parser.add_argument("--no-x11", action="store_true")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    os.environ.setdefault("QUILLNEST_BIN", os.path.join(build, "bin", "quillnest"))
    # The desktop's portal backend starts a screen sharing without a GPU only with this
    # (tests/e2e/tools/xdpw_shm_frames.cpp); its Screenshot is the same either way.
    shim = os.path.join(build, "tests", "e2e", "libqn_xdpw_shm_frames.so")
    if os.path.exists(shim):
        os.environ.setdefault("QN_XDPW_SHM_FRAMES", shim)
    print(f"{WIDTH}x{HEIGHT}, later captures (the first after launch apart)", flush=True)
    for source in args.sources.split(","):
        out, first, idle = wayland_runs(args.runs, source)
        for name, values in out.items():
            report(name, values)
        print(f"{SOURCES[source] + ': first capture after launch':<34} {first * 1000:7.1f} ms")
        print(f"{SOURCES[source] + ': idle processor, 10 s':<34} " +
              "   ".join(f"{who} {share * 100:5.2f} %" for who, share in idle.items()), flush=True)
    if not args.no_x11:
        for name, values in x11_runs(args.runs).items():
            report(name, values)


if __name__ == "__main__":
    main()

#!/usr/bin/python3
"""Command (or hot key) -> overlay painted on a headless Wayland desktop (sway), beside the
compositor's own copy of the screen (`grim`) and beside the X11 path (Xvfb, the hot key).

Wayland: `quillnest --capture` run as the user would bind it; the time runs from the command's
start to the program's "overlay painted" line, split where the program reports its steps:
  hand-over   the command starts, finds the running program and hands the request over
  portal      the Screenshot portal's round trip: the desktop copies the screen, writes a PNG,
              and the program reads it back (ends at "screen picture from the desktop's portal")
  overlay     the overlay window is made, mapped and painted
grim: `grim -t ppm` (no PNG encoding) and `grim` (PNG, as the portal's backend writes it).
X11: xdotool's hot key press to "overlay painted" (the X server's picture is read directly).

Each figure is the time the harness received the program's line; the program's own threads
flush each line as it is made. Prints median and 90th percentile over --runs.

Usage: bench/wayland_overlay_latency.py --build build/dev [--runs 15]
"""
import argparse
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
from harness.wayland import WaylandDesktop  # noqa: E402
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


def wayland_runs(runs):
    d = WaylandDesktop()
    out = {"total": [], "hand-over": [], "portal": [], "overlay": [], "grim ppm": [], "grim png": []}
    try:
        app = Quillnest(d, prefs=PREFS)
        app.wait_for_line(lines.started(), timeout=60)
        for i in range(runs + 1):
            mark = app.mark()
            start = time.time()
            subprocess.run([*d.as_user(), binary(), "--capture"], env=app.env, check=True, capture_output=True)
            app.wait_after(mark, lines.overlay_painted(), timeout=30)
            d.wait_focused("Quillnest capture")
            told = app.time_of(mark, lines.capture_command().pattern)
            picture = app.time_of(mark, lines.screen_picture_from_portal().pattern)
            painted = app.time_of(mark, lines.overlay_painted().pattern)
            if i > 0:  # the first after launch apart
                out["total"].append(painted - start)
                out["hand-over"].append(told - start)
                out["portal"].append(picture - told)
                out["overlay"].append(painted - picture)
            close_overlay(app, lambda: d.key("-k", "Escape"))
            for kind, args in (("grim ppm", ["-t", "ppm"]), ("grim png", [])):
                target = os.path.join(d.runtime_dir, "bench-grim")
                t0 = time.time()
                d.run(["grim", *args, target])
                if i > 0:
                    out[kind].append(time.time() - t0)
        app.cleanup()
    finally:
        d.close()
    return out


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
    args = parser.parse_args()
    os.environ.setdefault("QUILLNEST_BIN", os.path.abspath(os.path.join(args.build, "bin", "quillnest")))
    results = {}
    results.update(wayland_runs(args.runs))
    results.update(x11_runs(args.runs))
    print("1920x1080, later captures (the first after launch left out)")
    for name, values in results.items():
        report(name, values)


if __name__ == "__main__":
    main()

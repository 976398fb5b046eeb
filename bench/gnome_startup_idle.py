#!/usr/bin/python3
"""Start-up time and idle memory of Quillnest on the headless GNOME desktop of the end-to-end
harness (tests/e2e/harness/gnome.py). Mutter draws no title bars for a Wayland program, and Qt
draws them only with the graphics driver's client loaded (EGL, the driver, LLVM): what that
costs a build that loads it at start is seen here beside one that does not.

Each launch starts the program with a fresh home and times, from the process's start:
  started    the program's "launch sequence" line (on GNOME no tray shows: the start's work
             is done and the program waits for the user)
  warmed up  the window system made ready off the window's thread ("window system warmed
             up"), where the build does it at start
then waits --idle seconds and reads the resident memory from /proc/PID/smaps_rollup (Rss and
Pss). With --base, each launch runs both builds in turn on the same desktop, the order swapped
every launch. Prints median and 90th percentile.

Usage (as root, on the machine's cores kept for tests):
  taskset -c 2-7 bench/gnome_startup_idle.py --build build/dev [--base DIR] [--launches 6] [--idle 20]
"""
import argparse
import os
import statistics
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
from harness import lines  # noqa: E402
from harness.app import Quillnest  # noqa: E402
from harness.gnome import GnomeDesktop  # noqa: E402
from startup_idle import smaps_rollup  # noqa: E402

PREFS = {"localWatermark": False, "needOnboarding": False, "showNotifications": False}


def p90(values):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(0.9 * (len(ordered) - 1))))]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(HERE, "..", "build", "dev"))
    parser.add_argument("--base", help="another build, its launches alternated with --build's")
    parser.add_argument("--launches", type=int, default=6)
    parser.add_argument("--idle", type=float, default=20.0, help="seconds to wait before reading memory")
    args = parser.parse_args()
    builds = {"this build": os.path.join(os.path.abspath(args.build), "bin", "quillnest")}
    if args.base:
        builds["base"] = os.path.join(os.path.abspath(args.base), "bin", "quillnest")
    figures = {b: {"started ms": [], "warmed up ms": [], "idle Rss MB": [], "idle Pss MB": []} for b in builds}
    # Started as it is made.
    d = GnomeDesktop(screen_sharing=False)
    try:
        order = list(builds)
        for n in range(args.launches):
            for build in order if n % 2 == 0 else order[::-1]:
                os.environ["QUILLNEST_BIN"] = builds[build]
                app = Quillnest(d, prefs=PREFS)
                begun = time.time()
                try:
                    mark = 0
                    app.wait_for_line(lines.started(), timeout=60)
                    figures[build]["started ms"].append((app.time_of(mark, lines.started()) - begun) * 1000)
                    warmed = None
                    deadline = time.time() + 10
                    while warmed is None and time.time() < deadline:
                        warmed = app.time_of(mark, lines.window_system_warmed_up())
                        time.sleep(0.05)
                    if warmed is not None:
                        figures[build]["warmed up ms"].append((warmed - begun) * 1000)
                    time.sleep(args.idle)
                    memory = smaps_rollup(app.proc.pid)
                    figures[build]["idle Rss MB"].append(memory["Rss"] / 1024)
                    figures[build]["idle Pss MB"].append(memory["Pss"] / 1024)
                finally:
                    app.cleanup()
                print(f"launch {n} {build}: " + ", ".join(f"{k} {v[-1]:.1f}" for k, v in figures[build].items()
                                                          if v), flush=True)
    finally:
        d.close()
    for build, values in figures.items():
        for name, got in values.items():
            if got:
                print(f"{build:<11} {name:<13} median {statistics.median(got):8.1f}  p90 {p90(got):8.1f}  "
                      f"(n={len(got)})")
            else:
                print(f"{build:<11} {name:<13} none")


if __name__ == "__main__":
    main()

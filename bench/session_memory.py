#!/usr/bin/python3
"""Memory of a program that stays up: resident and proportional memory idle, then after
a mixed session (a whole-screen copy, Copy as Text, a recording saved through the
dialog, the settings window) and --idle s of nothing, with where it lies.

Each build named by --binary (NAME=PATH, several to set builds side by side; runs
interleaved, the order flips every round) starts fresh on a display of its own with a
detailed desktop and a window of text. Its idle memory is read once start-up has
settled (--settle s); then --sessions sessions run back to back, and the memory is read
5 s, 30 s and --idle s after the last action. Every figure is read from
/proc/PID/smaps, split into:

  main heap      the allocator's heap of the main thread ([heap])
  thread heaps   the allocator's heaps of the other threads (anonymous mappings at a
                 64 MB boundary, where glibc puts them); "n" counts those holding pages
  shared memory  the X server's shared screen memory (SYSV segments, /dev/shm, memfd)
  other anon     every other anonymous mapping: buffers of a megabyte or more mapped
                 on their own, thread stacks, Qt's and the libraries' own
  files          mapped files: libraries (their data and code), fonts, language data

RSS is what the process has resident; PSS shares each shared page among the processes
that map it (libraries used by other programs weigh less). The target is idle RSS +
40 MB, --idle s after the last action. Processor time idle is read over 20 s before the
sessions and from +30 s to --idle s after them, in percent of one core. Copy as Text is
timed (key to text copied) in the last session and once more after the idle minute, and
the start of each recording (the click on Record to the recording under way).

Usage: bench/session_memory.py [--binary after=build/release/bin/quillnest]
       [--binary before=/path/quillnest] [--rounds 2] [--sessions 3] [--idle 60]
"""
import argparse
import os
import re
import statistics
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import benchlib  # noqa: E402
from harness import chrome, lines, recorder  # noqa: E402
from harness.app import Quillnest, open_capture, drag_crop, wait_capture_closed  # noqa: E402
from harness.screen import TestWindow  # noqa: E402
from harness.windows import SETTINGS, SettingsWindow  # noqa: E402
from harness.x import X  # noqa: E402

TARGET_MB = 40
HEAP_ALIGN = 64 << 20  # glibc's HEAP_MAX_SIZE on 64-bit systems
PARTS = ("main heap", "thread heaps", "shared memory", "other anon", "files")
SHARED = re.compile(r"^/SYSV|^/dev/shm/|^/memfd:|^/dev/dri|^/drm")
MARKS = (5, 30)  # seconds after the last action, besides --idle
CPU_WINDOW = 20.0  # s of idle before the sessions over which processor time is read


def cpu_ms(pid):
    """Processor time of the whole process so far, threads that have ended included
    (their time stays in the process's count), in ms."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) * 1000 / os.sysconf("SC_CLK_TCK")


def breakdown(pid):
    """{part: [rss kB, pss kB]} plus "total" and the number of thread heaps with pages."""
    parts = {p: [0, 0] for p in PARTS}
    heaps = 0
    name, start = None, 0
    values = {}

    def close():
        nonlocal heaps
        if name is None:
            return
        rss, pss = values.get("Rss", 0), values.get("Pss", 0)
        if name == "[heap]":
            part = "main heap"
        elif name == "" and start % HEAP_ALIGN == 0:
            part = "thread heaps"
            heaps += rss > 0
        elif SHARED.match(name):
            part = "shared memory"
        elif name == "" or name.startswith("["):
            part = "other anon"
        else:
            part = "files"
        parts[part][0] += rss
        parts[part][1] += pss

    with open(f"/proc/{pid}/smaps") as f:
        for line in f:
            head = line.split()
            if re.match(r"^[0-9a-f]+-[0-9a-f]+ ", line):
                close()
                start = int(head[0].split("-")[0], 16)
                name = " ".join(head[5:]) if len(head) > 5 else ""
                values = {}
            elif len(head) >= 2 and head[0].endswith(":") and head[1].isdigit():
                values[head[0][:-1]] = int(head[1])
    close()
    parts["total"] = [sum(v[0] for k, v in parts.items()), sum(v[1] for k, v in parts.items())]
    return parts, heaps


def open_for_picture(app, x):
    """Opens a capture with a drawing tool: the one used last (the video tool after a
    recording) is chosen again."""
    open_capture(app, x)
    x.key("a")


def copy_whole_screen(app, x, display):
    open_for_picture(app, x)
    drag_crop(app, x, (0, 0), (display.width - 1, display.height - 1))
    x.set_clipboard_text("waiting for the capture")
    x.key("ctrl+c")
    x.wait_clipboard(lambda v: v.startswith(b"\x89PNG"), target="image/png", timeout=60)
    wait_capture_closed(app, x)


def copy_text(app, x, window):
    """Copy as Text of the text window; returns the ms from the key to the text copied."""
    cx, cy, cw, ch = window.client()
    open_for_picture(app, x)
    drag_crop(app, x, (cx + 4, cy + 4), (cx + cw - 4, cy + ch - 4))
    mark = app.mark()
    pressed = time.time()
    x.key("ctrl+t")
    app.wait_after(mark, lines.copied_text(), timeout=60)
    copied = app.time_of(mark, lines.copied_text())
    wait_capture_closed(app, x)
    return (copied - pressed) * 1000


def record_and_save(app, x, home, index):
    mark = app.mark()
    open_capture(app, x)
    x.drag((300, 200), (940, 560))
    chrome.wait_placement(app)
    save = chrome.controls(app)["save"]
    x.key("v")
    # This capture's bar, not the last one's.
    app.wait_after(mark, recorder.CONTROLS)
    clicked, pressed = app.mark(), time.time()
    recorder.click(app, x, "record")
    app.wait_after(clicked, recorder.STARTED)
    started = app.time_of(clicked, recorder.STARTED)
    recorder.wait_bar(app, lambda s: s["state"] == "recording" and s["time"] >= "00:02", timeout=30)
    recorder.click(app, x, "record")
    recorder.wait_bar(app, lambda s: s["state"] == "paused")
    recorder.save_movie(app, x, save, os.path.join(home, f"movie-{index}.mov"))
    return (started - pressed) * 1000


def settings(app, x):
    app.choose(x, "Settings")
    window = SettingsWindow(app, x).wait_open()
    for page in ("Appearance", "Hotkeys", "Settings"):
        window.show(page)
    x.close_window(x.wait_window(SETTINGS)[0])
    x.wait_window(SETTINGS, present=False)


def one_program(name, binary, args):
    display = benchlib.Display(tray=True)
    x = X(display)
    app = None
    window = None
    home = tempfile.mkdtemp(prefix="qn-bench-session-")
    try:
        benchlib.detailed_desktop(display)
        window = TestWindow(display, x, "textsource", at=(1100, 700), size=(600, 120), text="Hello Quillnest 42")
        os.environ["QUILLNEST_BIN"] = binary
        app = Quillnest(display, prefs={"needOnboarding": False, "showNotifications": False, "muted": True,
                                        "localWatermark": False}, home=home)
        app.wait_for_line(lines.started(), timeout=30)
        time.sleep(args.settle)
        rows = {"idle": breakdown(app.pid)}
        # Processor time while nothing happens, fresh and after the sessions.
        cpu = cpu_ms(app.pid)
        time.sleep(CPU_WINDOW)
        rows["cpu idle"] = (cpu_ms(app.pid) - cpu) / (CPU_WINDOW * 10)
        for i in range(args.sessions):
            copy_whole_screen(app, x, display)
            rows["ocr warm"] = copy_text(app, x, window)
            rows.setdefault("record start", []).append(record_and_save(app, x, home, i))
            settings(app, x)
        last = time.monotonic()
        for mark in (*MARKS, args.idle):
            time.sleep(max(0.0, last + mark - time.monotonic()))
            rows[f"+{mark:g}s"] = breakdown(app.pid)
            if mark == MARKS[-1]:
                cpu, since = cpu_ms(app.pid), time.monotonic()
        rows["cpu after"] = (cpu_ms(app.pid) - cpu) / ((time.monotonic() - since) * 10)
        # Last, as it is an action: the first recognition after the idle minute.
        rows["ocr after idle"] = copy_text(app, x, window)
        return rows
    finally:
        if app:
            app.cleanup()
        if window:
            window.close()
        display.close()


def report(results, args):
    labels = ["idle", *(f"+{m:g}s" for m in (*MARKS, args.idle))]
    print(f"\n{args.sessions} sessions (whole-screen copy, Copy as Text, a recording saved, settings);"
          f" MB, median over {args.rounds} starts; RSS / PSS")
    header = f"{'build':<10} {'when':<7} " + " ".join(f"{p:>15}" for p in (*PARTS, "total")) + f" {'heaps':>5}"
    print(header)
    for name, runs in results.items():
        for label in labels:
            cells = []
            for part in (*PARTS, "total"):
                rss = statistics.median(r[label][0][part][0] for r in runs) / 1024
                pss = statistics.median(r[label][0][part][1] for r in runs) / 1024
                cells.append(f"{rss:7.1f}/{pss:7.1f}")
            heaps = statistics.median(r[label][1] for r in runs)
            print(f"{name:<10} {label:<7} " + " ".join(cells) + f" {heaps:5.0f}")
        idle = statistics.median(r["idle"][0]["total"][0] for r in runs) / 1024
        end = [r[f"+{args.idle:g}s"][0]["total"][0] / 1024 for r in runs]
        met = max(end) <= idle + TARGET_MB
        print(f"{name:<10} target idle + {TARGET_MB} MB = {idle + TARGET_MB:.1f} MB at +{args.idle:g}s: "
              f"worst {max(end):.1f} MB, {'met' if met else 'NOT met'}", flush=True)
        cpu_idle = statistics.median(r["cpu idle"] for r in runs)
        cpu_after = statistics.median(r["cpu after"] for r in runs)
        print(f"{name:<10} idle CPU: {cpu_idle:.2f} % fresh ({CPU_WINDOW:g} s), {cpu_after:.2f} % from "
              f"+{MARKS[-1]}s to +{args.idle:g}s after the sessions", flush=True)
        warm = statistics.median(r["ocr warm"] for r in runs)
        cold = statistics.median(r["ocr after idle"] for r in runs)
        print(f"{name:<10} Copy as Text, key to text copied: {warm:.0f} ms in the last session, "
              f"{cold:.0f} ms after the idle minute", flush=True)
        first = statistics.median(r["record start"][0] for r in runs)
        later = statistics.median(v for r in runs for v in r["record start"][1:]) if args.sessions > 1 else float("nan")
        print(f"{name:<10} recording start, click to recording: {first:.0f} ms the first time, {later:.0f} ms later",
              flush=True)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--binary", action="append", default=[], help="NAME=PATH of a quillnest build; repeatable")
    ap.add_argument("--rounds", type=int, default=2)
    ap.add_argument("--sessions", type=int, default=3)
    ap.add_argument("--settle", type=float, default=12.0)
    ap.add_argument("--idle", type=float, default=60.0)
    args = ap.parse_args()
    benchlib.isolate()
    builds = [b.split("=", 1) if "=" in b else ("quillnest", b) for b in args.binary] or \
        [("quillnest", benchlib.default_binary())]
    results = {name: [] for name, _ in builds}
    for r in range(args.rounds):
        for name, binary in (builds if r % 2 == 0 else builds[::-1]):
            results[name].append(one_program(name, os.path.abspath(binary), args))
            print(f"  round {r + 1}: {name} done", flush=True)
    report(results, args)


if __name__ == "__main__":
    main()

#!/usr/bin/python3
"""HEAD beside a base version: the main benches with both builds on the same display in
the same run, runs interleaved (the order of the two flips every round), and a table
of HEAD/BASE ratios. Started by bench/compare.sh, which builds both.

Figures (the benches that measure them say how):
  overlay    hot key -> painted, first after launch and steady, at 1080p and 4K
             (overlay_latency.py)
  drag       crop drag at 4K, pointer motion -> new edge (crop_drag.py)
  copy       4K copy, Ctrl+C -> clipboard owned and -> PNG readable, and the PNG's size, on
             the detailed desktop and on a desktop of many small windows of text, icons
             and photographs (clipboard_copy.py)
  memory     RSS idle and 30 s after three 4K copies, against idle + 15 MB + the PNG
             (capture_memory.py)
  recording  1080p and 4K whole-screen recordings: distinct frames, CPU per frame, peak
             RSS, and ffmpeg's in the same run (recording_4k.py)

Each figure is the median and p90 over all samples of all rounds; "ratio" is HEAD's
median over BASE's, "p90 ratio" the same for the p90s. A figure is flagged when HEAD is
more than 5 % worse than BASE by its median.

Usage: bench/compare.py --head BUILD --base BUILD [--rounds 1] [--only copy,memory]
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import benchlib  # noqa: E402
import capture_memory  # noqa: E402
import clipboard_copy  # noqa: E402
import crop_drag  # noqa: E402
import overlay_latency  # noqa: E402
import recording_4k  # noqa: E402

HD, UHD = (1920, 1080), (3840, 2160)
PARTS = ("overlay", "drag", "copy", "memory", "recording")
# Release builds keep their preferences under the release name.
RELEASE_BUNDLE_ID = "com.orvalen.QuillnestSnap"


class Figures:
    """Samples per figure and program, in the order the figures were first met."""

    def __init__(self):
        self.rows = {}

    def add(self, figure, program, values, higher_is_better=False):
        row = self.rows.setdefault(figure, {"HEAD": [], "BASE": [], "higher": higher_is_better})
        row[program] += [v for v in values if v == v]  # NaN: not measured

    def table(self, base_name):
        lines = [f"{'figure':<36} {'HEAD median':>11} {'p90':>8} {'BASE median':>11} {'p90':>8} "
                 f"{'ratio':>6} {'p90 ratio':>9} {'n':>7}  (HEAD = this tree, BASE = {base_name})"]
        flagged = []
        for figure, row in self.rows.items():
            head, base = row["HEAD"], row["BASE"]
            if not head or not base:
                lines.append(f"{figure:<36} {'n/a':>11}")
                continue
            hm, hp = statistics.median(head), benchlib.percentile(head, 0.9)
            bm, bp = statistics.median(base), benchlib.percentile(base, 0.9)
            ratio = hm / bm if bm else float("nan")
            p90_ratio = hp / bp if bp else float("nan")
            worse = ratio < 0.95 if row["higher"] else ratio > 1.05
            if worse:
                flagged.append(figure)
            lines.append(f"{figure:<36} {hm:11.2f} {hp:8.2f} {bm:11.2f} {bp:8.2f} {ratio:6.2f} {p90_ratio:9.2f} "
                         f"{len(head):>3}/{len(base):<3}{'  WORSE' if worse else ''}")
        return lines, flagged


def order(round_index):
    return ["quillnest", "base"] if round_index % 2 == 0 else ["base", "quillnest"]


def who(name):
    return "HEAD" if name == "quillnest" else "BASE"


def run_overlay(args, figures, r):
    args.names = order(r)
    for size in (HD, UHD):
        results = overlay_latency.measure(*size, args)
        tag = "1080p" if size == HD else "4K"
        for name, res in results.items():
            figures.add(f"hot key -> painted, first, {tag} (ms)", who(name), res["first"])
            figures.add(f"hot key -> painted, steady, {tag} (ms)", who(name), res["steady"])


def run_drag(args, figures, r):
    args.names = order(r)
    for name, steps in crop_drag.measure(*UHD, args).items():
        figures.add("crop drag 4K, motion -> edge (ms)", who(name), [s[0] for s in steps])


def run_copy(args, figures, r):
    args.names = order(r)
    for desktop, tag in (("detailed", "4K copy"), ("desktop", "4K copy, windows")):
        args.desktop = desktop
        for name, runs in clipboard_copy.measure(*UHD, args).items():
            figures.add(f"{tag}, Ctrl+C -> owned (ms)", who(name), [x[0] for x in runs])
            figures.add(f"{tag}, Ctrl+C -> PNG read (ms)", who(name), [x[1] for x in runs])
            figures.add(f"{tag}, PNG (MB)", who(name), [x[2] / 1e6 for x in runs])


def run_memory(args, figures, r, targets):
    args.names = order(r)
    for name, (idle, png, marks) in capture_memory.measure_copies(*UHD, args).items():
        figures.add("RSS idle, 4K (MB)", who(name), [idle])
        figures.add("RSS 30 s after three 4K copies (MB)", who(name), [marks[0]])
        targets.setdefault(who(name), []).append((marks[0], idle + capture_memory.COPY_SLACK_MB + png))


def run_recording(args, figures, r):
    for size in (HD, UHD):
        tag = "1080p" if size == HD else "4K"
        w, h = size
        d = recording_4k.Display(width=w, height=h)
        x = recording_4k.X(d)
        animation = subprocess.Popen(["/usr/bin/python3", recording_4k.ANIMATE, "0", "0", str(w), str(h), "60"],
                                     env=d.env, stdout=subprocess.PIPE, text=True)
        out = tempfile.mkdtemp(prefix="qn-compare-ffmpeg-")
        try:
            assert animation.stdout.readline().strip() == "animating"
            recording_4k.lower_override_redirect(d)
            runs = {}
            for name in order(r):
                binary = args.binary if name == "quillnest" else args.base_binary
                try:
                    runs[who(name)] = recording_4k.record_ours(binary, d, x, size, args.seconds)
                except Exception as e:  # an older version may not show what the harness waits for
                    print(f"  recording {tag} with {who(name)} failed: {e!r}", flush=True)
            ffmpeg = recording_4k.record_ffmpeg(d, size, args.seconds, os.path.join(out, "ffmpeg.mov"))
        finally:
            shutil.rmtree(out, ignore_errors=True)
            animation.terminate()
            animation.wait()
            d.close()
        for program, run in runs.items():
            figures.add(f"recording {tag}, distinct frames (%)", program, [100 * run["distinct"]],
                        higher_is_better=True)
            figures.add(f"recording {tag}, CPU per frame (ms)", program, [run["ms_per_frame"]])
            figures.add(f"recording {tag}, peak RSS (MB)", program, [run["peak_mb"]])
            figures.add(f"recording {tag}, CPU per frame / ffmpeg's", program,
                        [run["ms_per_frame"] / ffmpeg["ms_per_frame"]])
        args.ffmpeg.setdefault(tag, []).append(ffmpeg)


def run_part(part, args, figures, r, targets):
    if part == "overlay":
        run_overlay(args, figures, r)
    elif part == "drag":
        drag_args = argparse.Namespace(**vars(args))
        drag_args.rounds = args.rounds_per_drag
        run_drag(drag_args, figures, r)
    elif part == "copy":
        copy_args = argparse.Namespace(**vars(args))
        copy_args.runs = 5
        run_copy(copy_args, figures, r)
    elif part == "memory":
        run_memory(args, figures, r, targets)
    elif part == "recording":
        run_recording(args, figures, r)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--head", required=True, help="HEAD's build directory")
    ap.add_argument("--base", required=True, help="the base version's build directory")
    ap.add_argument("--base-name", default="base")
    ap.add_argument("--probe", required=True, help="paint_probe")
    ap.add_argument("--rounds", type=int, default=1, help="each part this many times, the order flipped each time")
    ap.add_argument("--only", default=",".join(PARTS), help="parts to run: " + ",".join(PARTS))
    ap.add_argument("--seconds", type=float, default=8, help="measured span of each recording")
    args = ap.parse_args()
    parts = [p for p in args.only.split(",") if p]
    unknown = set(parts) - set(PARTS)
    if unknown:
        ap.error("unknown parts: " + ",".join(sorted(unknown)))
    os.environ["QUILLNEST_BUNDLE_ID"] = RELEASE_BUNDLE_ID
    benchlib.isolate()

    args.binary = os.path.join(os.path.abspath(args.head), "bin", "quillnest")
    args.base_binary = os.path.join(os.path.abspath(args.base), "bin", "quillnest")
    for path in (args.binary, args.base_binary, args.probe):
        if not os.access(path, os.X_OK):
            sys.exit(f"missing: {path}")
    benchlib.VARIANTS["base"] = (os.path.abspath(args.base), {})
    # What the benches read from their own arguments, at a few minutes' worth of runs.
    args.first_runs, args.runs, args.warmups = 5, 15, 1
    args.steps, args.rounds_per_drag = 20, 3
    args.verify, args.copies, args.settle = False, 3, 12.0
    args.ffmpeg = {}
    capture_memory.COPY_MARKS = (30,)

    figures, targets = Figures(), {}
    print(f"load average before: {os.getloadavg()}, {os.cpu_count()} cores", flush=True)
    for r in range(args.rounds):
        for part in parts:
            print(f"round {r + 1}/{args.rounds}: {part} ...", flush=True)
            try:
                run_part(part, args, figures, r, targets)
            except Exception as e:  # the other parts still give their figures
                print(f"  {part} failed: {e!r}", flush=True)
    print(f"load average after: {os.getloadavg()}\n", flush=True)

    lines, flagged = figures.table(args.base_name)
    print("\n".join(lines))
    for program, pairs in targets.items():
        met = sum(1 for rss, target in pairs if rss <= target)
        worst = max(pairs, key=lambda p: p[0] - p[1])
        print(f"memory target (idle + {capture_memory.COPY_SLACK_MB} MB + PNG at +30 s), {program}: met {met}/{len(pairs)}"
              f" (worst {worst[0]:.1f} MB against {worst[1]:.1f} MB)")
    for tag, runs in args.ffmpeg.items():
        print(f"ffmpeg {tag} in the same runs: distinct frames median "
              f"{100 * statistics.median(r['distinct'] for r in runs):.2f} %, CPU per frame median "
              f"{statistics.median(r['ms_per_frame'] for r in runs):.2f} ms, peak RSS median "
              f"{statistics.median(r['peak_mb'] for r in runs):.1f} MB")
    print("worse than BASE by more than 5 %: " + (", ".join(flagged) if flagged else "none"))


if __name__ == "__main__":
    main()

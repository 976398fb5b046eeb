#!/usr/bin/python3
"""Frames delivered while 50 strokes are drawn and fade over a 1080p recording.

Runs the real program under Xvfb (openbox, trayer) over a screen that changes every
frame, records a crop area through the overlay with the video tool, draws 50 strokes
with the recording pen (so that all 50 are on screen and then fade together), saves
the movie and counts its frames against its duration at 30 per second. The same run
without strokes gives the baseline. Crop areas: the whole 1920x1080 screen, and
1899x1059 (a thin ring of overlay around it). Each run is followed by ffmpeg -f
x11grab on the same area of the same moving screen. Reports frames delivered and
lost, the share of a core used while recording (and while the strokes fade), and
peak RSS, as medians and p90 over the runs.

    bench/recording_strokes.py [--binary PATH] [--seconds N] [--runs N]
                               [--crops 1920x1080,1899x1059] [--strokes 0,50]

Target: at least 99 % of the frames delivered through the overlay, with the strokes too.
"""
import argparse
import json
import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))

from harness import chrome, lines, recorder  # noqa: E402
from harness.app import Quillnest, open_capture, wait_capture_closed  # noqa: E402
from harness.display import Display  # noqa: E402
from harness.x import X  # noqa: E402

ANIMATE = os.path.join(ROOT, "tests", "e2e", "tools", "animate.py")


def default_binary():
    for candidate in ("build/release/bin/quillnest", "build/dev/bin/quillnest"):
        path = os.path.join(ROOT, candidate)
        if os.path.exists(path):
            return path
    sys.exit("no quillnest binary found; build one or pass --binary")


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def peak_mb(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) / 1024
    return 0.0


def movie_frames(path):
    out = subprocess.run(["ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                          "stream=nb_read_frames,width,height:format=duration", "-of", "json", path],
                         capture_output=True, check=True).stdout
    info = json.loads(out)
    return (int(info["streams"][0]["nb_read_frames"]), float(info["format"]["duration"]),
            "%dx%d" % (info["streams"][0]["width"], info["streams"][0]["height"]))


def run_ffmpeg(d, crop, seconds, out):
    """ffmpeg -f x11grab on the same display, area and time, with the recorder's encoder settings."""
    x, y, w, h = crop
    w, h = w & ~1, h & ~1  # the encoder takes even sizes only
    cmd = ["ffmpeg", "-v", "error", "-y", "-f", "x11grab", "-framerate", "30", "-video_size", f"{w}x{h}",
           "-draw_mouse", "0", "-i", f"{d.env['DISPLAY']}+{x},{y}", "-t", str(seconds), "-fps_mode", "passthrough",
           "-c:v", "libx264", "-preset", "veryfast", "-tune", "zerolatency", "-crf", "23", "-pix_fmt", "yuv420p",
           out]
    t0 = time.monotonic()
    proc = subprocess.Popen(cmd, env=d.env, stdin=subprocess.DEVNULL)
    _, _, usage = os.wait4(proc.pid, 0)
    wall = time.monotonic() - t0
    frames, duration, size = movie_frames(out)
    return {"size": size, "duration_s": round(duration, 2), "frames": frames,
            "delivered": round(frames / (duration * 30), 4), "lost": max(0, round(duration * 30) - frames),
            "cpu_share": round((usage.ru_utime + usage.ru_stime) / wall, 3), "peak_mb": round(usage.ru_maxrss / 1024, 1)}


def lower_override_redirect(d):
    """Puts the moving window (override-redirect, so above managed windows) at the bottom,
    under the overlay, where a recording sees it through the overlay's hole."""
    from Xlib import X as XL, display as xdisplay
    conn = xdisplay.Display(d.env["DISPLAY"])
    for child in conn.screen().root.query_tree().children:
        attrs = child.get_attributes()
        geo = child.get_geometry()
        if attrs.override_redirect and attrs.map_state == XL.IsViewable and geo.width > 200 and geo.height > 200:
            child.configure(stack_mode=XL.Below)
    conn.sync()
    conn.close()


def one_run(binary, strokes, seconds, start, end, screen=(1920, 1080)):
    """One recording through the overlay of the crop dragged from `start` to `end`, then
    ffmpeg on the same area of the same moving screen."""
    os.environ["QUILLNEST_BIN"] = binary
    d = Display()
    x = X(d)
    w, h = screen
    animation = subprocess.Popen(["/usr/bin/python3", ANIMATE, "0", "0", str(w), str(h), "60"], env=d.env,
                                 stdout=subprocess.PIPE, text=True)
    assert animation.stdout.readline().strip() == "animating"
    lower_override_redirect(d)
    app = Quillnest(d, prefs={"localWatermark": False, "needOnboarding": False})
    try:
        app.wait_for_line(lines.started())
        open_capture(app, x)
        x.drag(start, end)
        chrome.wait_placement(app)
        crop = tuple(int(v) for v in app.wait_for_line(lines.crop_area()).groups())
        save = chrome.controls(app)["save"]
        x.key("v")
        recorder.wait_bar(app, lambda s: s["state"] == "idle")
        recorder.click(app, x, "record")
        recorder.wait_bar(app, lambda s: s["state"] == "recording")
        recorder.wait_bar(app, lambda s: s["time"] >= "00:01", timeout=20)
        if os.environ.get("QN_BENCH_SHOT"):
            d.screenshot(os.environ["QN_BENCH_SHOT"])
        cpu0, wall0 = cpu_seconds(app.proc.pid), time.time()
        stroke_cpu = None
        if strokes:
            recorder.click(app, x, "pencil")
            recorder.wait_bar(app, lambda s: s["drawing"] == "on")
            for i in range(strokes):
                y = 20 + (i * 19) % max(40, h - 80)
                x0 = 20 + (i * 37) % max(40, w // 3)
                x.drag((x0, y), (x0 + w // 2, y + 40), steps=4)
            # All of them fade together and go 4 s after the last release.
            app.wait_for_line(lines.stream_shape("none", 0), timeout=30)
            stroke_cpu = (cpu_seconds(app.proc.pid) - cpu0) / (time.time() - wall0)
            recorder.click(app, x, "pointer")
            recorder.wait_bar(app, lambda s: s["drawing"] == "off")
        target = time.time() + seconds
        while time.time() < target:
            time.sleep(0.1)
        cpu1, wall1 = cpu_seconds(app.proc.pid), time.time()
        peak = peak_mb(app.proc.pid)
        recorder.click(app, x, "record")
        recorder.wait_bar(app, lambda s: s["state"] == "paused")
        x.click(*chrome.centre(save))
        x.wait_window("^Save$")
        path = os.path.join(app.home, "bench.mov")
        time.sleep(0.3)  # the dialog's name field takes keys a moment after the window shows
        x.key("ctrl+a")
        x.type(path)
        x.key("Return")
        app.wait_for_line(lines.saved_movie(), timeout=60)
        wait_capture_closed(app, x)
        frames, duration, size = movie_frames(path)
        ours = {
            "crop": "%d,%d %dx%d" % crop,
            "size": size,
            "duration_s": round(duration, 2),
            "frames": frames,
            "delivered": round(frames / (duration * 30), 4),
            "lost": max(0, round(duration * 30) - frames),
            "cpu_share": round((cpu1 - cpu0) / (wall1 - wall0), 3),
            "peak_mb": round(peak, 1),
        }
        if stroke_cpu is not None:
            ours["cpu_share_while_strokes_fade"] = round(stroke_cpu, 3)
        app.stop()
        theirs = run_ffmpeg(d, crop, seconds, os.path.join(app.home, "ffmpeg.mov"))
        return ours, theirs
    finally:
        app.cleanup()
        animation.terminate()
        animation.wait()
        d.close()


def summary(name, runs, key):
    values = sorted(r[key] for r in runs)
    median = values[len(values) // 2] if len(values) % 2 else (values[len(values) // 2 - 1] + values[len(values) // 2]) / 2
    p90 = values[min(len(values) - 1, int(round(0.9 * (len(values) - 1))))]
    return f"{name} {key} median {median:g} p90 {p90:g}"


CROPS = {
    # The whole screen. A drag to within a few pixels of the edges (1918x1078 from the
    # corner) is taken to the edges and gives this crop area too.
    "1920x1080": ((0, 0), (1919, 1079)),
    # The largest that keeps a frame of the overlay all round: the overlay's shape is
    # then a thin ring around the recorded area.
    "1899x1059": ((10, 10), (1909, 1069)),
}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", default=None)
    parser.add_argument("--seconds", type=float, default=5, help="recorded after the strokes have gone")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--crops", default="1920x1080,1899x1059")
    parser.add_argument("--strokes", default="0,50")
    args = parser.parse_args()
    binary = args.binary or default_binary()
    print("load average before:", os.getloadavg(), "cores:", os.cpu_count(), flush=True)
    met = True
    for name in args.crops.split(","):
        start, end = CROPS[name]
        for strokes in (int(v) for v in args.strokes.split(",")):
            ours, theirs = [], []
            for _ in range(args.runs):
                a, b = one_run(binary, strokes, args.seconds, start, end)
                print(f"  {name} strokes={strokes}: quillnest {a}\n  {' ' * len(name)}            ffmpeg    {b}",
                      flush=True)
                ours.append(a)
                theirs.append(b)
            for key in ("delivered", "lost", "cpu_share", "peak_mb"):
                print(f"{name} strokes={strokes}: {summary('quillnest', ours, key)} | {summary('ffmpeg', theirs, key)}")
            worst = min(r["delivered"] for r in ours)
            met = met and worst >= 0.99
    print("load average after:", os.getloadavg())
    print("target: >= 0.99 delivered through the overlay, with and without strokes:", "met" if met else "NOT met")


if __name__ == "__main__":
    main()

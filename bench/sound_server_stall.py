#!/usr/bin/python3
"""The window while the sound server hangs (SIGSTOP), before and during the stall:

  hot key      hot key -> "overlay painted" (the program's own line), run after run for
               --stall seconds, longer than any round the program might make on its own;
  options      a click on the video tool's Options button -> its controls reported;
  microphone   a click on the microphone switch -> the switch settled (on before the
               stall, off during it; a program without that line: the session line);
  blocked      the longest the window's thread was held, from the program's
               "window blocked" lines (ms late / ms asleep; none: never held 250 ms).

A program that waits on the server shows it in every figure; give --bin to measure
another build the same way. Prints median, 90th percentile and maximum.

Usage: bench/sound_server_stall.py [--bin build/dev/bin/quillnest] [--stall 15]
                                   [--server pulseaudio|pipewire]
"""
import argparse
import os
import statistics
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import benchlib  # noqa: E402
from harness import lines, recorder  # noqa: E402
from harness.app import HOT_KEY, Quillnest, wait_capture_closed, wait_focus_in  # noqa: E402
from harness.display import Display  # noqa: E402
from harness.pulse import PulseAudio  # noqa: E402
from harness.stall import resume, stall  # noqa: E402
from harness.x import X  # noqa: E402

PREFS = {"localWatermark": False, "needOnboarding": False}
CROP = (300, 200, 400, 300)


def hot_key(app, x):
    mark = app.mark()
    pressed = time.time()
    x.key(HOT_KEY)
    app.wait_after(mark, lines.overlay_painted(), timeout=60)
    took = app.time_of(mark, lines.overlay_painted()) - pressed
    wait_focus_in(x, lambda: x.windows(name="Quillnest capture"), time.time() + 30)
    x.key("Escape")
    wait_capture_closed(app, x, timeout=30)
    return took


def options_and_switch(app, x):
    """(Options click -> controls, switch click -> settled) in a fresh capture."""
    recorder.choose_video(app, x, CROP)
    button = app.wait_for_line(lines.options_button())
    mark = app.mark()
    clicked = time.time()
    bx, by, bw, bh = (int(v) for v in button.groups())
    x.click(bx + bw // 2, by + bh // 2)
    found = app.wait_after(mark, lines.recorder_settings_controls(), timeout=60)
    options = app.time_of(mark, lines.recorder_settings_controls()) - clicked
    panel = {k: tuple(int(v) for v in f.split(",")) for k, f in (p.split("=") for p in found.group(1).split())}
    sx, sy, sw, sh = panel["microphoneSwitch"]
    mark = app.mark()
    clicked = time.time()
    x.click(sx + sw // 2, sy + sh // 2)
    settled = r"^recorder: (microphone switch (on|off)|microphone session running .*)$"
    deadline = time.time() + 10
    while app.time_of(mark, settled) is None and app.time_of(mark, lines.notice()) is None:
        if time.time() > deadline:
            break
        time.sleep(0.01)
    ends = [t for t in (app.time_of(mark, settled), app.time_of(mark, lines.notice())) if t]
    switch = (min(ends) - clicked) if ends else float("nan")
    # A click on the dimmed part of the overlay closes the card; Esc then the capture.
    mark = app.mark()
    x.click(100, 900)
    app.wait_after(mark, lines.options_settings("closed"), timeout=60)
    x.key("Escape")
    wait_capture_closed(app, x, timeout=30)
    return options, switch


def blocked(app, mark):
    rx = lines.window_blocked()
    return [(int(m.group(1)), int(m.group(2))) for m in (rx.match(l) for l in list(app.lines)[mark:]) if m]


def summary(name, values):
    ms = sorted(v * 1000 for v in values)
    p90 = ms[min(len(ms) - 1, int(round(0.9 * (len(ms) - 1))))]
    print(f"  {name:<11} n={len(ms):<3} median {statistics.median(ms):7.0f} ms   p90 {p90:7.0f} ms   "
          f"max {ms[-1]:7.0f} ms", flush=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", default=os.path.join(benchlib.ROOT, "build", "dev", "bin", "quillnest"))
    parser.add_argument("--stall", type=float, default=15)
    parser.add_argument("--server", default="pulseaudio", choices=["pulseaudio", "pipewire"])
    args = parser.parse_args()
    benchlib.isolate()
    os.environ["QUILLNEST_BIN"] = os.path.abspath(args.bin)
    if args.server == "pipewire":
        from harness.pipewire import PipeWire as Server
    else:
        Server = PulseAudio
    display = Display()
    server = Server()
    app = None
    try:
        x = X(display)
        app = Quillnest(display, prefs=PREFS, env=recorder.pulse_env(server))
        app.wait_for_line(lines.started())
        hot_key(app, x)  # the first capture makes its windows
        before = [hot_key(app, x) for _ in range(5)]
        options_before, switch_before = options_and_switch(app, x)
        mark = app.mark()
        stall(server)
        stalled = time.time()
        during = []
        while time.time() - stalled < args.stall:
            during.append(hot_key(app, x))
        options_during, switch_during = options_and_switch(app, x)
        held = blocked(app, mark)
        resume(server)
        print(f"{os.path.basename(os.path.dirname(os.path.dirname(args.bin)))} on {args.server}:")
        summary("hot key", before)
        print(f"  options     {options_before * 1000:.0f} ms   microphone {switch_before * 1000:.0f} ms")
        print(f"  stalled {args.stall:.0f} s:")
        summary("hot key", during)
        print(f"  options     {options_during * 1000:.0f} ms   microphone {switch_during * 1000:.0f} ms")
        worst = max(held, default=None)
        print(f"  blocked     {'never over 250 ms' if worst is None else f'{worst[0]} ms late, {worst[1]} ms asleep'}"
              f" ({len(held)} lines)", flush=True)
    finally:
        if app:
            app.cleanup()
        server.close()
        display.close()


if __name__ == "__main__":
    main()

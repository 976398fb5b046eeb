#!/usr/bin/env python3
"""The frozen picture on a Wayland desktop: the Screenshot portal against a ScreenCast
session kept open (its PipeWire stream's newest picture), on the harness's headless
sway desktop with the desktop's own portal (xdg-desktop-portal + its wlr backend).

Prints, for each way, the median and 90th percentile of the time from the request to
the picture's pixels in hand; for the kept session also how long a change of the
desktop takes to reach its picture (how stale it may be) and what each picture costs
to keep while nobody asks.

  bench/screencast_latency.py [--build build/dev] [--runs 20]
"""
import argparse
import json
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
from harness import wayland  # noqa: E402


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(ROOT, "build", "dev"))
    parser.add_argument("--runs", type=int, default=20)
    args = parser.parse_args()
    probe = os.path.join(os.path.abspath(args.build), "bench", "screencast_probe")
    wayland._readable_to_all(os.path.dirname(probe))
    # The tests' portal backend needs this to start a cast without a GPU.
    shim = os.path.join(os.path.abspath(args.build), "tests", "e2e", "libqn_xdpw_shm_frames.so")
    if os.path.exists(shim):
        os.environ.setdefault("QN_XDPW_SHM_FRAMES", shim)
    desktop = wayland.WaylandDesktop(portal="desktop")
    try:
        env = {k: v for k, v in desktop.program_env().items() if v is not None}
        env["QT_QPA_PLATFORM"] = "offscreen"
        r = desktop.run([probe, "--runs", str(args.runs)], env=env, timeout=600)
        result = json.loads(r.stdout.decode().strip().splitlines()[-1])
    finally:
        desktop.close()

    def row(name, s):
        if not s or not s.get("runs"):
            return f"{name:44s} (none)"
        return f"{name:44s} median {s['median_ms']:8.2f} ms   p90 {s['p90_ms']:8.2f} ms   ({s['runs']} runs)"

    print(f"desktop {wayland.WIDTH}x{wayland.HEIGHT}, sway headless (pixman), xdg-desktop-portal-wlr")
    for key in ("screencast_error", "screenshot_error"):
        if key in result:
            print(f"{key}: {result[key]}")
    if "screencast_open_ms" in result:
        print(f"{'ScreenCast session opened (once)':44s} {result['screencast_open_ms']:8.2f} ms")
    print(row("ScreenCast kept: request -> pixels", result.get("screencast_kept")))
    print(row("ScreenCast kept: desktop change -> picture", result.get("screencast_change_to_kept_picture")))
    print(row("ScreenCast kept: conversion per picture", result.get("screencast_conversion_per_picture")))
    if "screenshot_first_ms" in result:
        print(f"{'Screenshot portal: first request':44s} {result['screenshot_first_ms']:8.2f} ms")
    print(row("Screenshot portal: request -> pixels", result.get("screenshot")))
    print(json.dumps(result))


if __name__ == "__main__":
    main()

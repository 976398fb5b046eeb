"""The program's watch on its window's thread (diagnostics on): the sound-server stall
tests judge the program by its "window blocked" lines, so the watch must tell a thread
that was held, and how much of it the thread slept, in the real program."""
import subprocess
import time

from harness import lines, procs
from harness.app import HOT_KEY, wait_capture_closed, wait_focus_in

HOLD_US = 300_000
HELD = 3


def held_writes(pid):
    """strace on the window's thread alone (the program's pid), holding its next HELD
    writes (the X connection's among them) for HOLD_US each after the call, as a
    stalled server or disk would."""
    tracer = subprocess.Popen(
        ["strace", "-qq", "-p", str(pid), "-o", "/dev/null", "-e", "trace=write,writev,sendmsg",
         "-e", f"inject=write,writev,sendmsg:delay_exit={HOLD_US}:when=1..{HELD}"],
        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    deadline = time.time() + 10
    while True:
        with open(f"/proc/{pid}/task/{pid}/status") as f:
            if any(l.startswith("TracerPid:") and l.split()[1] != "0" for l in f):
                return tracer
        assert tracer.poll() is None and time.time() < deadline, "strace did not attach"
        time.sleep(0.02)


def test_a_window_thread_held_on_its_writes_is_told_asleep(launch, x):
    app = launch(prefs={"needOnboarding": False, "localWatermark": False})
    mark = app.mark()
    rx = lines.window_blocked()
    # A held write is a wait of the thread's: asleep, not at work. The writes come in
    # one stretch or a few (the overlay's making, its painting), each told once over.
    held = HELD * HOLD_US // 1000
    tracer = held_writes(app.pid)
    try:
        x.key(HOT_KEY)
        app.wait_after(mark, lines.overlay_painted(), timeout=120)
        deadline = time.time() + 30
        while True:
            told = [(int(m.group(1)), int(m.group(2))) for l in list(app.lines)[mark:] if (m := rx.match(l))]
            if sum(asleep for _, asleep in told) >= held - 50 or time.time() > deadline:
                break
            time.sleep(0.05)
    finally:
        procs.stop(tracer)
    print(f"window blocked (ms, ms asleep): {told}")
    assert sum(asleep for _, asleep in told) >= held - 50, told
    assert all(asleep <= ms for ms, asleep in told), told

    # Let go, the program answers as before.
    wait_focus_in(x, lambda: x.windows(name="Quillnest capture"), time.time() + 30)
    x.key("Escape")
    wait_capture_closed(app, x, timeout=30)

"""How long the window's thread was held, as the program itself tells it ("window
blocked N ms, asleep M ms", WindowLateness), less what the X server took: the thread
also sleeps on its own round trips to the X server for as long as that server works or
waits for a processor, which on a loaded machine adds up and is no wait on anything a
test holds."""
import os
import threading
import time

from . import lines

# WindowLateness's timer.
TICK = 0.05


class XServerTime:
    """The X server's time on a processor and waiting for one, from the kernel's
    scheduler figures, sampled as the test goes."""

    def __init__(self, pid):
        self.tasks = f"/proc/{pid}/task"
        self.samples = []  # (time.time(), ns)
        self.done = threading.Event()
        self.thread = threading.Thread(target=self._sample, daemon=True)
        self.thread.start()

    def _read(self):
        total = 0
        for task in os.listdir(self.tasks):
            try:
                with open(f"{self.tasks}/{task}/schedstat") as f:
                    ran, queued = f.read().split()[:2]
                total += int(ran) + int(queued)
            except (OSError, ValueError):
                pass  # a thread that ended between the listing and the read
        return total

    def _sample(self):
        while not self.done.is_set():
            self.samples.append((time.time(), self._read()))
            self.done.wait(0.02)

    def between(self, start, end):
        """Milliseconds of it between two times (time.time()), at the most."""
        before = [ns for t, ns in self.samples if t <= start]
        after = [ns for t, ns in self.samples if t >= end]
        first = before[-1] if before else self.samples[0][1]
        last = after[0] if after else self._read()
        return (last - first) / 1e6

    def close(self):
        self.done.set()
        self.thread.join()


def blocked(app, mark, x_server):
    """Each time the window's thread was late after `mark`: (ms late, ms of it asleep,
    ms of that the X server was busy or waiting for a processor)."""
    rx = lines.window_blocked()
    found = []
    for i in range(mark, len(app.lines)):
        m = rx.match(app.lines[i])
        if m:
            late, asleep = int(m.group(1)), int(m.group(2))
            # The line is printed at the end of the late tick; it reaches the test a
            # moment later.
            end = app.line_times[i]
            x_busy = x_server.between(end - TICK - late / 1000 - 0.1, end)
            found.append((late, asleep, round(x_busy)))
    return found


def assert_never_held(app, mark, x_server, limit):
    """The window's thread never slept long on anything but the X server: a busy
    machine makes it late while ready to run, or while the X server is, which is no
    wait on the sound server."""
    held = blocked(app, mark, x_server)
    print(f"window blocked (ms late, ms asleep, ms the X server was at work): {held or 'never'}")
    assert all(asleep - x_busy < limit for _, asleep, x_busy in held), held

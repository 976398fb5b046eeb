"""What a program holds in memory, read from /proc."""
import time

from . import camera


def rss_kb(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    raise AssertionError("no VmRSS")


def memory_tells():
    """Whether the program's resident memory says what it holds: a sanitizer's allocator
    keeps what was freed in quarantine and a shadow of all it touches, so that freed
    memory stays resident."""
    return camera.sanitizer() is None


def settled_rss_kb(app, within_kb=1024, timeout=15):
    """The program's RSS once it has stopped moving (two readings 0.5 s apart within
    `within_kb`); the program is busy with nothing then."""
    deadline = time.time() + timeout
    last = rss_kb(app.pid)
    while time.time() < deadline:
        time.sleep(0.5)
        now = rss_kb(app.pid)
        if abs(now - last) <= within_kb:
            return now
        last = now
    return last

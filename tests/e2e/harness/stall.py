"""A sound server (harness.pulse.PulseAudio or harness.pipewire.PipeWire) that stops
answering, as a hung or swapped-out server does, and what it tells its clients: the
streams playing on it and its events."""
import os
import signal
import subprocess
import threading
import time

from . import procs


def stall(server):
    """Stops the process the program talks to without ending it: connections stay open
    and nothing on them is answered."""
    os.kill(server.stall_pid, signal.SIGSTOP)


def resume(server):
    """The stalled server answers again, everything asked meanwhile first."""
    os.kill(server.stall_pid, signal.SIGCONT)


def sink_inputs(server):
    """The streams playing on the server now: {index: media name}."""
    found, index = {}, None
    for line in server.pactl("list", "sink-inputs").stdout.splitlines():
        line = line.strip()
        if line.startswith("Sink Input #"):
            index = int(line.split("#")[1])
            found[index] = ""
        elif line.startswith("media.name = ") and index is not None:
            found[index] = line.split("=", 1)[1].strip().strip('"')
    return found


def clients_of(server, pid):
    """How many connections the process `pid` holds on the server."""
    want = f'application.process.id = "{pid}"'
    return sum(1 for line in server.pactl("list", "clients").stdout.splitlines() if line.strip() == want)


class EventLog:
    """The server's events from now on (`pactl subscribe`), one line each ("Event 'new'
    on sink-input #12"), as they come. Close it when done."""

    def __init__(self, server):
        self.lines = []
        self.proc = subprocess.Popen(["pactl", "subscribe"], env=server.env, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL)
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()

    def _read(self):
        for raw in self.proc.stdout:
            self.lines.append(raw.decode("utf-8", "replace").strip())

    def seen(self, words):
        return any(words in line for line in list(self.lines))

    def wait_for(self, words, timeout=10):
        deadline = time.time() + timeout
        while time.time() < deadline:
            if self.seen(words):
                return
            time.sleep(0.02)
        raise AssertionError(f"the server told no {words!r}; it told: {self.lines[-20:]}")

    def close(self):
        procs.stop(self.proc, timeout=5)

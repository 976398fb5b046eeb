"""A second recording of a test's microphone, beside the program's, that tells how far
the server's sound fell behind the clock, and when.

A machine that runs sixteen test files at once now and then freezes for a moment
(seen: 100-680 ms, every sound server of the machine at the same instant). PipeWire's
pipe source then goes on from where it stopped: its sound stays that much later than
the clock from then on, which is what a real card's overrun does to the sound too.
The program rightly puts silence in the movie where the sound is missing, and a test
that wants the tone without a hole has to know how much the server itself lost. A
stopped pipewire-pulse that drops what it could not hand over shows here the same way.

This reads the microphone with parec and, for every read, how late the newest sample
is against the clock. A read that came late (this thread or parec kept waiting) is
a moment's backlog; what the server lost stays. So the least lateness over a second
is the server's own, and its rise between two moments is what was lost between them."""
import os
import subprocess
import threading
import time

from . import procs

RATE = 44100
# The least lateness over this long after a moment is the lateness at that moment.
FLOOR_SECONDS = 1.0


class SourceWitness:
    def __init__(self, server, frequency=None):
        name = server.source_name(frequency if frequency is not None else server.frequencies[0])
        self._reads = []  # (time.time(), samples received by then)
        self._lock = threading.Lock()
        self.proc = subprocess.Popen(
            ["parec", f"--device={name}", "--raw", "--format=s16le", f"--rate={RATE}", "--channels=1",
             "--latency-msec=20", "--client-name=witness"],
            env=server.env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self._thread = threading.Thread(target=self._read, daemon=True)
        self._thread.start()
        # Lateness is measured from the flowing sound: the first reads bring what the
        # server had ready when the stream began, and would make it look early.
        self._wait_reads(lambda reads: len(reads) > 1 and reads[-1][0] - reads[0][0] >= 0.3, timeout=20)
        with self._lock:
            self._flowing = self._reads[-1][0]

    def _read(self):
        received = 0
        fd = self.proc.stdout.fileno()
        while True:
            chunk = os.read(fd, 1 << 16)
            if not chunk:
                return
            received += len(chunk) // 2
            with self._lock:
                self._reads.append((time.time(), received))

    def _wait_reads(self, ready, timeout):
        deadline = time.time() + timeout
        while time.time() < deadline:
            with self._lock:
                if ready(self._reads):
                    return
            if self.proc.poll() is not None:
                raise RuntimeError(f"parec ended ({self.proc.returncode}) before the witness had its sound")
            time.sleep(0.05)
        raise RuntimeError("the witness heard nothing in time")

    def _floor(self, at):
        # From the first read at or after the moment: a stopped server reads nothing.
        with self._lock:
            after = [(t, n) for t, n in self._reads if t >= at]
        return min(t - n / RATE for t, n in after if t <= after[0][0] + FLOOR_SECONDS)

    def fell_behind(self, start, end, timeout=20):
        """Seconds the server's sound fell behind the clock between wall times `start`
        and `end`: lost, as the program sees it. Waits for the second of sound after
        `end` that tells it."""
        # Not before the sound flowed: the first reads look early.
        start = max(start, self._flowing)
        self._wait_reads(lambda reads: reads and reads[-1][0] >= max(start, end) + FLOOR_SECONDS, timeout)
        return max(0.0, self._floor(end) - self._floor(start))

    def close(self):
        procs.stop(self.proc)
        self._thread.join(timeout=5)

"""Catching the program in the middle of writing a file, to end it there as a crash or
a kill would: strace, attached to the running program, makes each of its fsync calls
wait `hold` seconds before it runs, and says which file each one is for. A save makes
its file whole with an fsync just before it gives the file its place, so a test that
waits for the fsync of a file in the save's folder and then kills the program ends the
save at its last moment, every time, without racing the copy."""
import os
import re
import subprocess
import tempfile
import threading
import time

from . import procs


class Traced:
    """strace attached to the running program `pid` with `args` (which calls, and what is
    done to them), logging each call and the file it is for until close(); made once
    strace holds every thread the program has: a save may run on any of them (and
    threads made later are held as they start)."""

    def __init__(self, pid, args, prefix="qn-held-"):
        fd, self.log = tempfile.mkstemp(prefix=prefix)
        os.close(fd)
        self.pid = pid
        self.proc = subprocess.Popen(
            ["strace", "-f", "-y", "-p", str(pid), "-o", self.log, *args],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        self._attached = threading.Event()
        self._said = []
        threading.Thread(target=self._read, daemon=True).start()
        assert self._attached.wait(10) and self.proc.poll() is None, \
            "strace could not attach:\n" + "\n".join(self._said)

    def _read(self):
        for line in self.proc.stderr:
            self._said.append(line.rstrip())
            if re.match(rf"strace: Process {self.pid} attached", line):
                self._attached.set()

    def calls(self):
        with open(self.log, errors="replace") as f:
            return f.read().splitlines()

    def close(self):
        """Lets the program go (a call held now runs at once); a second close, at the end
        of a with block that let go earlier, does nothing."""
        procs.stop(self.proc)
        if os.path.exists(self.log):
            os.unlink(self.log)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


class FsyncHold(Traced):
    def __init__(self, pid, hold=5.0, path=None, syscalls="fsync"):
        """`path`: only the syncs of that very file or folder are held (and logged);
        `syscalls`: the calls held, when others than fsync."""
        super().__init__(pid, [*(["-P", path] if path else []), "-e", f"trace={syscalls}",
                               "-e", f"inject={syscalls}:delay_enter={int(hold * 1_000_000)}"])

    def wait_in(self, folder, timeout=60):
        """Waits until the program is inside an fsync of a file in `folder`; returns that
        file's path as strace names it (an unnamed file is "<folder>/#<inode>")."""
        rx = re.compile(r"fsync\(\d+<(" + re.escape(folder.rstrip("/")) + r"/[^>]*)>")
        deadline = time.time() + timeout
        while time.time() < deadline:
            for line in self.calls():
                m = rx.search(line)
                if m:
                    return m.group(1)
            time.sleep(0.01)
        raise AssertionError(f"no fsync in {folder}; the program's fsync calls:\n" + "\n".join(self.calls()))


class Attached:
    """strace with `args`, attached to the running program `pid` until close(); made
    once strace holds it."""

    def __init__(self, pid, args):
        self.pid = pid
        self.proc = subprocess.Popen(
            ["strace", "-qq", "-f", "-p", str(pid), "-o", "/dev/null", *args],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        self._said = []
        threading.Thread(target=self._read, daemon=True).start()
        # -qq leaves out the word that it attached: its status says so instead.
        deadline = time.time() + 10
        while time.time() < deadline and not self._tracing():
            assert self.proc.poll() is None, "strace could not attach:\n" + "\n".join(self._said)
            time.sleep(0.02)
        assert self._tracing(), "strace did not attach"

    def _tracing(self):
        try:
            with open(f"/proc/{self.pid}/status") as f:
                return any(l.startswith("TracerPid:") and l.split()[1] != "0" for l in f)
        except OSError:
            return False

    def _read(self):
        for line in self.proc.stderr:
            self._said.append(line.rstrip())

    def close(self):
        procs.stop(self.proc)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


class KillAt(Attached):
    """Ends the running program the moment it makes a system call on a file name, as
    a crash at that point would: strace, attached to it, kills it there (`syscall`
    such as "unlinkat", `name` as the program passes it, e.g. a name in a folder it
    holds open)."""

    def __init__(self, pid, syscall, name):
        super().__init__(pid, ["-e", "signal=none", "-P", name, "-e", f"trace={syscall}",
                               "-e", f"inject={syscall}:signal=KILL"])

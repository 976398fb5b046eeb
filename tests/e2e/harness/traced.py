"""Holding a program at a moment the test picks, from its very start or while it runs:
every fsync held from the start (so that the start's own first work on the disk is
caught, which attaching later would race), and the folder lock a program takes held
with it stopped, as another program of the user's that hangs would hold it."""
import os
import re
import signal
import tempfile
import time

from .held import Attached, FsyncHold


class FsyncHeldFromStart(FsyncHold):
    """A command prefix (`wrapper`) that starts the program under strace with each of
    its fsync calls held `hold` seconds; wait_in() says when it is inside one in a
    folder. The program's pid is strace's child: the process the launch sees is strace,
    which passes its output through."""

    def __init__(self, hold=3.0):
        fd, self.log = tempfile.mkstemp(prefix="qn-fsync-start-")
        os.close(fd)
        self.proc = None
        self.wrapper = ["strace", "-qq", "-f", "-y", "-o", self.log, "-e", "trace=fsync",
                        "-e", f"inject=fsync:delay_enter={int(hold * 1_000_000)}"]

    def close(self):
        os.unlink(self.log)


def program_under(tracer_pid, timeout=10):
    """The pid of the program strace started (its one child)."""
    deadline = time.time() + timeout
    while time.time() < deadline:
        try:
            with open(f"/proc/{tracer_pid}/task/{tracer_pid}/children") as f:
                children = f.read().split()
            if children:
                return int(children[0])
        except OSError:
            pass
        time.sleep(0.01)
    raise AssertionError("strace started no program")


def holds_folder_lock(pid, folder):
    """Whether process `pid` holds a flock on `folder` (/proc/locks, by inode)."""
    inode = os.stat(folder).st_ino
    rx = re.compile(rf"\bFLOCK\s+ADVISORY\s+WRITE\s+{pid}\s+[0-9a-f]+:[0-9a-f]+:{inode}\s")
    with open("/proc/locks") as f:
        return any(rx.search(line) for line in f)


class FolderLockHeld(Attached):
    """Attached to a running program: each flock it takes returns only after `hold`
    seconds, so that one taken on a folder stays held that long; stop_holding() then
    stops the program (SIGSTOP) the moment it holds the lock on a folder, until
    close()."""

    def __init__(self, pid, hold=60.0):
        super().__init__(pid, ["-e", "trace=flock", "-e", f"inject=flock:delay_exit={int(hold * 1_000_000)}"])
        self.stopped = False

    def stop_holding(self, folder, timeout=60):
        """Waits until the program holds its lock on `folder`, then stops it there."""
        deadline = time.time() + timeout
        while not holds_folder_lock(self.pid, folder):
            assert time.time() < deadline, f"the program never took the lock on {folder}"
            time.sleep(0.01)
        os.kill(self.pid, signal.SIGSTOP)
        self.stopped = True

    def close(self):
        """Lets the program go on: strace lets go of it, and it is continued."""
        super().close()
        if self.stopped:
            os.kill(self.pid, signal.SIGCONT)
            self.stopped = False

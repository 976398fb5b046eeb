"""A disk that hangs, for the program alone, from its start on: tools/hold_syncs.cpp,
preloaded, holds every fsync and fdatasync on a file of the disk while the hold lasts,
and never one on a tmpfs. The session's runtime folder is put on a tmpfs, as a
desktop has it, so that only what goes to the disk waits."""
import os
import shutil
import tempfile
import time

from .camera import _sanitizer_runtime


class SyncHold:
    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="qn-synchold-")
        self.gate = os.path.join(self.dir, "held")
        self.log = os.path.join(self.dir, "calls.log")
        # In memory, as $XDG_RUNTIME_DIR is on a desktop.
        self.runtime_dir = tempfile.mkdtemp(prefix="qn-runtime-", dir="/dev/shm")
        os.chmod(self.runtime_dir, 0o700)

    def env(self, other=None):
        """The program's environment: `other`, the runtime folder in memory and the hold
        preloaded (after a sanitizer's runtime, which must come first)."""
        shim = os.environ["QN_HOLD_SYNCS"]
        runtime = _sanitizer_runtime(os.environ.get("QUILLNEST_BIN", ""))
        env = dict(other or {})
        env.update({"LD_PRELOAD": " ".join(p for p in (runtime, shim) if p), "QN_HOLD_SYNCS_WHILE": self.gate,
                    "QN_HOLD_SYNCS_LOG": self.log, "XDG_RUNTIME_DIR": self.runtime_dir})
        return env

    def hold(self):
        """From now on the disk holds every sync until release()."""
        open(self.gate, "w").close()

    def release(self):
        """The disk answers: every sync held goes on, and no later one is held."""
        if os.path.exists(self.gate):
            os.unlink(self.gate)

    def calls(self):
        """[(word, path)]: "held" as a call was held, "done" as it went on."""
        try:
            with open(self.log, errors="replace") as f:
                return [tuple(line.rstrip("\n").split(" ", 1)) for line in f if " " in line]
        except FileNotFoundError:
            return []

    def held_paths(self):
        return [path for word, path in self.calls() if word == "held"]

    def wait_held(self, predicate, timeout=30):
        """Waits until a sync of a path for which predicate(path) holds is held; its path."""
        deadline = time.time() + timeout
        while time.time() < deadline:
            for path in self.held_paths():
                if predicate(path):
                    return path
            time.sleep(0.02)
        raise AssertionError(f"no such sync was held; held: {self.held_paths()[-20:]}")

    def close(self):
        self.release()
        shutil.rmtree(self.dir, ignore_errors=True)
        shutil.rmtree(self.runtime_dir, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

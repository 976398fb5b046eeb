"""A PulseAudio server of its own for one test, with a 440 Hz sine source as the
microphone (and, when asked, more sine sources at other pitches). It lives in a
private runtime folder, so servers of tests that run side by side never meet.

Each microphone is a sine played into a null sink and taken from its monitor: it hands
out sound in small pieces as time passes, as a real microphone does. PulseAudio's own
sine source hands out two seconds at a time, so a recording cut short would seem to
lose sound that a microphone would long have delivered.

The server can be ended (as a restart of the sound service ends it) and started again
in the same place, and a microphone can be unplugged (its module unloaded)."""
import os
import select
import shutil
import signal
import subprocess
import tempfile
import threading
import time

from . import procs
from .witness import SourceWitness


def description(frequency):
    return f"Sine source at {frequency} Hz"


class SoundServer:
    """What a private sound server of the tests offers, whichever it is: microphones
    named alike, the process to stop for a hang, pactl against it."""
    # The server module that makes each microphone.
    microphone_module = None

    def __init__(self):
        self._witnesses = []

    def source_name(self, frequency):
        """The server's name for the microphone playing `frequency`."""
        return "sine_input" if frequency == self.frequencies[0] else f"sine_{frequency}"

    @property
    def stall_pid(self):
        """The process the program talks to: stopping it (SIGSTOP) is a hung server."""
        return self.proc.pid

    def pactl(self, *args, check=True):
        # A hung server would hold a test here for good: pactl gives up in time.
        return subprocess.run(["pactl", *args], env=self.env, capture_output=True, text=True, check=check, timeout=20)

    def set_default(self, frequency):
        """Makes that microphone the server's default: where the server would take a
        stream whose own microphone went away."""
        self.pactl("set-default-source", self.source_name(frequency))

    def witness(self, frequency=None):
        """A second recording of that microphone (harness.witness.SourceWitness), from
        now until the server is closed."""
        w = SourceWitness(self, frequency)
        self._witnesses.append(w)
        return w

    def _close_witnesses(self):
        while self._witnesses:
            self._witnesses.pop().close()

    def unplug(self, frequency):
        """Takes that microphone away, as pulling out a USB microphone does. Returns when
        the server had taken it away (time.time()): the moment a program can first know."""
        modules = self.pactl("list", "short", "modules").stdout
        wanted = f"source_name={self.source_name(frequency)} "
        module = next(line.split()[0] for line in modules.splitlines()
                      if self.microphone_module in line and wanted in line + " ")
        answer = self.pactl("unload-module", module, check=False)
        # pipewire-pulse under load was seen to answer a failure for an unload it had
        # carried out (the program was told the microphone went): what counts is that
        # the microphone is gone.
        if answer.returncode != 0:
            sources = self.pactl("list", "short", "sources").stdout.split()
            if self.source_name(frequency) in sources:
                raise RuntimeError(f"the server kept microphone {frequency}: {answer.stderr.strip()}")
            print(f"unplug: the server answered {answer.stderr.strip()!r} and took the microphone away")
        return time.time()


class PulseAudio(SoundServer):
    microphone_module = "module-remap-source"
    # Stopped for a while, the server renders what it missed when it goes on and
    # hands it over late.
    keeps_sound_when_hung = True

    def __init__(self, frequency=440, others=()):
        super().__init__()
        self.home = tempfile.mkdtemp(prefix="qn-pulse-")
        self.runtime_dir = os.path.join(self.home, "runtime")
        os.makedirs(self.runtime_dir, mode=0o700)
        self.env = dict(os.environ, XDG_RUNTIME_DIR=self.runtime_dir, HOME=self.home,
                        PULSE_RUNTIME_PATH=os.path.join(self.runtime_dir, "pulse"))
        self.log = open(os.path.join(self.home, "pulse.log"), "ab")
        self.frequencies = [frequency, *others]
        self.keepers = []
        self.proc = None
        self.start()

    @property
    def pids(self):
        return {"pulseaudio": self.proc.pid}

    def _sink_name(self, frequency):
        return "null" if frequency == self.frequencies[0] else f"null_{frequency}"

    def start(self):
        """Starts the server (again, after end()), with every microphone, the first one
        the server's default."""
        args = ["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--disallow-exit",
                "--load=module-native-protocol-unix"]
        for f in self.frequencies:
            sink = self._sink_name(f)
            args += [f"--load=module-null-sink sink_name={sink}",
                     f"--load=module-sine sink={sink} frequency={f}",
                     f"--load=module-remap-source master={sink}.monitor source_name={self.source_name(f)} "
                     f"source_properties='device.description=\"{description(f)}\"'"]
        self.proc = subprocess.Popen(args, env=self.env, stdout=self.log, stderr=subprocess.STDOUT)
        deadline = time.time() + 20
        while time.time() < deadline:
            if self.proc.poll() is not None:
                raise RuntimeError("pulseaudio exited: " + open(self.log.name).read())
            if self.pactl("info", check=False).returncode == 0:
                self.set_default(self.frequencies[0])
                for f in self.frequencies:
                    self._keep_short_blocks(self._sink_name(f), deadline)
                return
            time.sleep(0.05)
        raise RuntimeError("pulseaudio did not answer")

    def end(self, sig):
        """Ends the server with a signal and waits until it is gone."""
        self.proc.send_signal(sig)
        self.proc.wait(timeout=20)
        for keeper in self.keepers:
            procs.stop(keeper, timeout=10)
        self.keepers = []

    def _keep_short_blocks(self, sink, deadline):
        # A null sink nobody asks for short blocks renders two seconds at a time, and a
        # new listener waits for the block under way. A listener that asks for 20 ms, kept
        # for the server's life, keeps the microphone as prompt as a real one.
        keeper = subprocess.Popen(["parec", "-v", "--latency-msec=20", "-d", f"{sink}.monitor", "--raw"],
                                  env=self.env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.keepers.append(keeper)
        said = b""
        while b"Stream successfully created" not in said:
            ready, _, _ = select.select([keeper.stderr], [], [], max(0.0, deadline - time.time()))
            chunk = os.read(keeper.stderr.fileno(), 4096) if ready else b""
            if not chunk:
                raise RuntimeError(f"parec did not listen to {sink}.monitor: " + said.decode(errors="replace"))
            said += chunk
        # The sink asked for its two seconds before the keeper came: suspended and resumed,
        # it starts its clock again at the keeper's short blocks, rather than leaving the
        # keeper (and the test) to sit out the rest of that block.
        self.pactl("suspend-sink", sink, "1")
        self.pactl("suspend-sink", sink, "0")
        got = 0
        while got < 4096 and time.time() < deadline:
            got += len(os.read(keeper.stdout.fileno(), 65536))
        # From now on what it reads (and says) goes nowhere, without ever filling a pipe.
        for fd in (keeper.stdout.fileno(), keeper.stderr.fileno()):
            threading.Thread(target=lambda fd=fd: all(iter(lambda: os.read(fd, 65536), b"")), daemon=True).start()

    def close(self):
        self._close_witnesses()
        for keeper in self.keepers:
            procs.stop(keeper, timeout=10)
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGCONT)
        procs.stop(self.proc, timeout=10)
        self.log.close()
        shutil.rmtree(self.home, ignore_errors=True)

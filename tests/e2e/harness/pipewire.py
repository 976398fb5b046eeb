"""A PipeWire server of its own for one test, reached by the program through
pipewire-pulse as on Debian 12 GNOME, Fedora and Ubuntu desktops. It has the same
face as harness.pulse.PulseAudio, so a test runs on either server unchanged.

Everything lives in private folders (runtime, home, configuration, state, data) with a
session bus of its own for WirePlumber, so servers of tests that run side by side never
meet. Each microphone is a pipe source that the server's own real-time thread reads a
quantum at a time, in step with the graph, as a real microphone delivers; sox keeps
its pipe full of sine, so the sound is there even when a loaded machine holds sox back
for a while. A client feeding a virtual source instead (pw-cat into a null sink) left
50-150 ms holes on two loaded cores, each time the scheduler kept it from its next
quantum, and the tests would have blamed the program for them. An unplug unloads its
module; a restart of the sound service ends pipewire, wireplumber and
pipewire-pulse together, and start() brings them back in the same place."""
import fcntl
import os
import shutil
import signal
import struct
import subprocess
import tempfile
import termios
import time

from . import procs
from .pulse import SoundServer, description

RATE = 48000
PIPE_BYTES = 1 << 20


class PipeWire(SoundServer):
    microphone_module = "module-pipe-source"
    # pipewire-pulse stopped for a while drops the sound it could not hand over.
    keeps_sound_when_hung = False

    def __init__(self, frequency=440, others=()):
        super().__init__()
        self.home = tempfile.mkdtemp(prefix="qn-pipewire-")
        self.runtime_dir = os.path.join(self.home, "runtime")
        os.makedirs(self.runtime_dir, mode=0o700)
        folders = {}
        for name, var in (("home", "HOME"), ("config", "XDG_CONFIG_HOME"), ("state", "XDG_STATE_HOME"),
                          ("data", "XDG_DATA_HOME")):
            folders[var] = os.path.join(self.home, name)
            os.makedirs(folders[var], mode=0o700)
        self.env = dict(os.environ, XDG_RUNTIME_DIR=self.runtime_dir,
                        PULSE_RUNTIME_PATH=os.path.join(self.runtime_dir, "pulse"), **folders)
        # Made before anything starts: pactl, asking whether the server is up yet, makes
        # it too, and pipewire-pulse gives up ("mkdir ... failed: File exists") when the
        # folder appears between its look and its mkdir.
        os.makedirs(self.env["PULSE_RUNTIME_PATH"], mode=0o700)
        self.env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        self.env.pop("PIPEWIRE_REMOTE", None)
        self.log = open(os.path.join(self.home, "pipewire.log"), "ab")
        self.frequencies = [frequency, *others]
        self.bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                                    env=self.env, stdout=subprocess.PIPE, stderr=self.log)
        address = self.bus.stdout.readline().decode().strip()
        if not address:
            raise RuntimeError("the session bus did not start")
        self.env["DBUS_SESSION_BUS_ADDRESS"] = address
        self.pipewire = self.wireplumber = self.proc = None
        self.feeds = []
        self.start()

    @property
    def pids(self):
        return {"pipewire": self.pipewire.pid, "wireplumber": self.wireplumber.pid, "pipewire-pulse": self.proc.pid}

    def _spawn(self, args):
        return subprocess.Popen(args, env=self.env, stdout=self.log, stderr=subprocess.STDOUT)

    def _wait(self, what, ready, deadline, watched):
        while time.time() < deadline:
            for p in watched:
                if p.poll() is not None:
                    raise RuntimeError(f"{p.args[0]} exited while waiting for {what}: "
                                       + open(self.log.name, errors="replace").read()[-4000:])
            if ready():
                return
            time.sleep(0.05)
        raise RuntimeError(f"PipeWire: no {what}: " + open(self.log.name, errors="replace").read()[-4000:])

    def _answers(self, *args):
        return subprocess.run(args, env=self.env, capture_output=True, text=True, timeout=10)

    def start(self):
        """Starts the server (again, after end()), with every microphone, the first one
        the server's default."""
        deadline = time.time() + 30
        self.pipewire = self._spawn(["pipewire"])
        # A killed pipewire leaves its socket file behind: only an answer tells it is up.
        self._wait("pipewire", lambda: self._answers("pw-cli", "info", "0").returncode == 0, deadline,
                   [self.pipewire])
        self.wireplumber = self._spawn(["wireplumber"])
        self.proc = self._spawn(["pipewire-pulse"])
        watched = [self.pipewire, self.wireplumber, self.proc]
        self._wait("pipewire-pulse with WirePlumber",
                   lambda: "wireplumber" in self.pactl("list", "clients", check=False).stdout.lower(), deadline,
                   watched)
        for f in self.frequencies:
            self._add_microphone(f, deadline, watched)
        self.set_default(self.frequencies[0])

    def _add_microphone(self, frequency, deadline, watched):
        name = self.source_name(frequency)
        fifo = os.path.join(self.home, f"{name}.fifo")
        self.pactl("load-module", "module-pipe-source", f"source_name={name}", f"file={fifo}", "format=s16le",
                   f"rate={RATE}", "channels=1", "channel_map=mono",
                   f"source_properties=\"device.description='{description(frequency)}'\"")
        # sox given the path would open it for reading too, and a writer that is its own
        # reader never learns that the server went away: it would wait on a full pipe for
        # good. Handed the write end alone, it ends with the server.
        end = os.open(fifo, os.O_WRONLY | os.O_NONBLOCK)
        try:
            os.set_blocking(end, True)
            # The pipe's usual 64 KiB is 0.7 s of sound: a machine that starves sox that
            # long (the window thread of the program was seen blocked 2.6 s on two loaded
            # cores) would leave holes again. A larger pipe keeps seconds at hand.
            fcntl.fcntl(end, fcntl.F_SETPIPE_SZ, PIPE_BYTES)
            sine = subprocess.Popen(["sox", "-q", "-n", "-t", "raw", "-r", str(RATE), "-c", "1", "-e", "signed", "-b",
                                     "16", "-", "synth", "sine", str(frequency), "vol", "0.5"],
                                    env=self.env, stdout=end, stderr=self.log)
            self.feeds.append(sine)

            def fed():
                # Until sox has filled the pipe, a recording that starts at once would
                # begin with silence that no microphone gives; an eighth of a second
                # queued tells it is fed.
                queued = struct.unpack("i", fcntl.ioctl(end, termios.FIONREAD, b"\0" * 4))[0]
                return queued >= RATE * 2 // 8 and \
                    f"Description: {description(frequency)}" in self.pactl("list", "sources", check=False).stdout

            self._wait(f"microphone {name}", fed, deadline, watched + [sine])
        finally:
            os.close(end)

    def end(self, sig):
        """Ends the server with a signal, as a restart of the sound service does, and
        waits until it is gone."""
        for p in (self.proc, self.wireplumber, self.pipewire):
            if p.poll() is None:
                p.send_signal(signal.SIGCONT)
                p.send_signal(sig)
        for p in (self.proc, self.wireplumber, self.pipewire):
            p.wait(timeout=20)
        self._stop_feeds()

    def _stop_feeds(self):
        # A sine has nothing to save, and sox waiting on the full pipe of a stopped server
        # would sit out a polite request.
        for feed in self.feeds:
            feed.kill()
            feed.wait()
        self.feeds = []

    def close(self):
        self._close_witnesses()
        self._stop_feeds()
        for p in (self.proc, self.wireplumber, self.pipewire):
            if p is not None:
                if p.poll() is None:
                    p.send_signal(signal.SIGCONT)
                procs.stop(p, timeout=10)
        procs.stop(self.bus, timeout=10)
        self.log.close()
        shutil.rmtree(self.home, ignore_errors=True)

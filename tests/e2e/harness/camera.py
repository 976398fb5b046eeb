"""A camera on a machine without one: the program runs in a mount namespace of its own
whose /dev holds a node video0 (an overlay of the real /dev, so every other device
stays), and a preloaded fake V4L2 driver (tools/fake_v4l2.cpp) answers the calls made
on that node. The program's own camera list and reader open it as they would a real
camera; nothing in the program knows.

    cam = FakeCamera(fmt="mjpeg", busy="open")
    app = launch(prefs=..., env=cam.env(other_env), wrapper=cam.wrapper)
"""
import os
import subprocess
import tempfile

import pytest

NAME = "Fake Camera"
NODE = "/dev/video0"
# The halves of its picture: the pattern camera's blue and orange, so a bubble shows
# the same either way.
LEFT = (0, 90, 255)
RIGHT = (255, 150, 0)

# Makes the namespace's /dev and the node, then becomes the program (same pid), the
# fake preloaded into it alone.
_SETUP = r"""
set -e
work=$1; shift
mount -t tmpfs tmpfs "$work"
mkdir "$work/up" "$work/work" "$work/dev"
mount -t overlay overlay -o "lowerdir=/dev,upperdir=$work/up,workdir=$work/work" "$work/dev"
for sub in shm pts mqueue hugepages; do
  if mountpoint -q "/dev/$sub"; then mount --rbind "/dev/$sub" "$work/dev/$sub"; fi
done
: > "$work/dev/video0"
mount --move "$work/dev" /dev
exec env LD_PRELOAD="$QN_CAMERA_PRELOAD" "$@"
"""


def _sanitizer_runtime(binary):
    """A sanitizer's runtime must be loaded before anything else the program preloads."""
    out = subprocess.run(["ldd", binary], capture_output=True, text=True).stdout
    for line in out.splitlines():
        if "libasan" in line or "libtsan" in line:
            parts = line.split("=>")
            if len(parts) == 2:
                return parts[1].split("(")[0].strip()
    return None


class FakeCamera:
    """fmt: yuyv or mjpeg; busy: None, "open" or "streamon" (another program holds it);
    gone_after: pulled out after this many pictures; mode: a way the driver misbehaves
    (tools/fake_v4l2.cpp's QN_FAKE_V4L2_MODE); size: "WxH" of its pictures; cores: the
    processors the program may run on (taskset's list), all when None."""

    def __init__(self, fmt="yuyv", busy=None, gone_after=None, fps=30, mode=None, size=None, cores=None):
        if os.geteuid() != 0:
            pytest.skip("a /dev of the program's own takes a mount namespace, which takes root here")
        self.dir = tempfile.mkdtemp(prefix="qn-camera-")
        self.work = os.path.join(self.dir, "ns")
        os.makedirs(self.work)
        self.settings = {"QN_FAKE_V4L2_DEVICE": NODE, "QN_FAKE_V4L2_NAME": NAME, "QN_FAKE_V4L2_FORMAT": fmt,
                         "QN_FAKE_V4L2_FPS": str(fps),
                         "QN_FAKE_V4L2_COLORS": "%d,%d,%d %d,%d,%d" % (LEFT + RIGHT)}
        if fmt == "mjpeg":
            jpeg = os.path.join(self.dir, "picture.jpg")
            subprocess.run(["convert", "-size", "160x240", "xc:rgb(%d,%d,%d)" % LEFT, "-size", "160x240",
                            "xc:rgb(%d,%d,%d)" % RIGHT, "+append", "-quality", "95", jpeg], check=True)
            self.settings["QN_FAKE_V4L2_JPEG"] = jpeg
        if busy:
            self.settings["QN_FAKE_V4L2_BUSY"] = busy
        if gone_after is not None:
            self.settings["QN_FAKE_V4L2_GONE_AFTER"] = str(gone_after)
        if mode:
            self.settings["QN_FAKE_V4L2_MODE"] = mode
        if size:
            self.settings["QN_FAKE_V4L2_SIZE"] = size
        pinned = ["taskset", "-c", cores] if cores else []
        self.wrapper = pinned + ["unshare", "--mount", "--propagation", "private", "sh", "-c", _SETUP, "fake-camera", self.work]

    def env(self, other=None):
        """The program's environment: `other` and the fake, preloaded."""
        shim = os.environ["QN_FAKE_V4L2"]
        binary = os.environ.get("QUILLNEST_BIN", "")
        runtime = _sanitizer_runtime(binary) if binary else None
        env = dict(other or {})
        env.update(self.settings)
        env["QN_CAMERA_PRELOAD"] = " ".join(p for p in (runtime, shim) if p)
        return env


def halves(picture, bubble):
    """The bubble's left and right pixels (x, y, width, height of the bubble)."""
    bx, by, bw, bh = bubble
    return picture.pixel(bx + bw * 30 // 95, by + bh // 2), picture.pixel(bx + bw * 65 // 95, by + bh // 2)


def shows_picture(picture, bubble):
    """Whether the bubble shows the camera's blue and orange halves."""
    left, right = halves(picture, bubble)
    return left[2] > 180 and left[0] < 80 and right[0] > 200 and right[2] < 80


def threads_named(pid, name):
    """The program's threads called `name`: {tid: processor time in seconds so far}."""
    out = {}
    tick = os.sysconf("SC_CLK_TCK")
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/comm") as f:
                if f.read().strip() != name:
                    continue
            with open(f"/proc/{pid}/task/{task}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            out[int(task)] = (int(fields[11]) + int(fields[12])) / tick
        except (OSError, ValueError, IndexError):
            pass  # a thread that ended between the listing and the read
    return out


def process_cpu(pid):
    """The program's processor time so far, in seconds."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def rss_mib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024
    return 0


def sanitizer():
    """"asan" or "tsan" when the program is built with that sanitizer (its own memory
    and time are then several times a user's), else None."""
    runtime = _sanitizer_runtime(os.environ.get("QUILLNEST_BIN", "")) or ""
    return "asan" if "libasan" in runtime else "tsan" if "libtsan" in runtime else None

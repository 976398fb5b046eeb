"""Reading the recording bar and the video tool's overlay from the program's
diagnostics, and reading movies back with ffprobe/ffmpeg."""
import contextlib
import json
import os
import shutil
import subprocess
import tempfile
import time

from . import lines

BAR = lines.recorder_bar()
CONTROLS = lines.recorder_controls()
HOLE = lines.overlay_hole()
# Another user than the tests' own, the owner of what a test plants as someone else's.
NOBODY = 65534


def _rect(text):
    return None if text == "none" else tuple(int(v) for v in text.split(","))


def bar_states(app):
    out = []
    for line in list(app.lines):
        m = BAR.match(line)
        if m:
            out.append(dict(state=m.group(1), title=m.group(2), time=m.group(3), badge=m.group(4),
                            drawing=m.group(5), microphone=m.group(6), camera=m.group(7), scheme=m.group(8)))
    return out


def wait_bar(app, predicate, timeout=15):
    """Waits until the bar's latest state satisfies predicate(state) and returns it."""
    deadline = time.time() + timeout
    while time.time() < deadline:
        states = bar_states(app)
        if states and predicate(states[-1]):
            return states[-1]
        time.sleep(0.02)
    raise AssertionError("the bar never matched; last states: %r\n%s" % (bar_states(app)[-3:],
                                                                          "\n".join(app.lines[-30:])))


def controls(app, timeout=10):
    """The bar's controls by name (global x, y, w, h), as last reported."""
    deadline = time.time() + timeout
    while time.time() < deadline:
        found = [CONTROLS.match(l) for l in list(app.lines)]
        found = [m for m in found if m]
        if found:
            return {k: _rect(v) for k, v in (p.split("=") for p in found[-1].group(1).split())}
        time.sleep(0.02)
    raise AssertionError("the bar reported no controls")


def click(app, x, name):
    fx, fy, fw, fh = controls(app)[name]
    x.click(fx + fw // 2, fy + fh // 2)


def hole(app):
    """(hole, card) of the overlay's last reported shape, each (x, y, w, h) or None."""
    found = [HOLE.match(l) for l in list(app.lines)]
    found = [m for m in found if m]
    return (_rect(found[-1].group(1)), _rect(found[-1].group(2))) if found else (None, None)


def wait_hole(app, predicate, timeout=10):
    deadline = time.time() + timeout
    while time.time() < deadline:
        h = hole(app)
        if predicate(*h):
            return h
        time.sleep(0.02)
    raise AssertionError("the overlay's hole never matched; last: %r" % (hole(app),))


def probe(path):
    """ffprobe's streams and format of a movie, as a dict."""
    out = subprocess.run(["ffprobe", "-v", "error", "-show_streams", "-show_format", "-of", "json", path],
                         capture_output=True, check=True, timeout=60).stdout
    return json.loads(out)


def frame_at(path, seconds, size):
    """One decoded frame (RGB bytes) of the movie at `seconds`."""
    w, h = size
    out = subprocess.run(["ffmpeg", "-v", "error", "-ss", str(seconds), "-i", path, "-frames:v", "1",
                          "-f", "rawvideo", "-pix_fmt", "rgb24", "-"],
                         capture_output=True, check=True, timeout=60).stdout
    assert len(out) == w * h * 3, (len(out), w, h)
    return out


def pixel(frame, size, x, y):
    w, _ = size
    i = (y * w + x) * 3
    return tuple(frame[i:i + 3])


def save_movie(app, x, save, target):
    """Saves the paused recording through the action bar's save button and the file
    dialog, and waits until the movie is copied and the capture has closed."""
    import os
    from .app import wait_capture_closed, wait_focus_in
    from .chrome import centre
    x.click(*centre(save))
    wait_focus_in(x, x.wait_window("^Save$"), time.time() + 10)
    x.key("ctrl+a")
    x.type(target)
    x.key("Return")
    app.wait_for_line(lines.saved_movie(lines.ending(os.path.basename(target))), timeout=60)
    wait_capture_closed(app, x)


# The program's record of the movies it made in a recordings folder, there while it
# lists one: the folder's own bookkeeping, not a file the user put there.
RECORD = ".quillnest-movies"


def user_files(folder):
    """The files in `folder` (sorted) but for the program's record of its movies."""
    return sorted(f for f in os.listdir(folder) if f != RECORD) if os.path.isdir(folder) else []


def seen_later(seconds):
    """A command prefix that starts the program in a time namespace of its own, whose
    clock since boot is `seconds` ahead: to the program that much more time has passed
    since it last looked at its recordings, with the wall clock untouched. None where
    time namespaces cannot be made."""
    command = ["unshare", "--time", "--boottime", str(int(seconds))]
    if subprocess.run(command + ["true"], capture_output=True).returncode != 0:
        return None
    return command


DAY = 24 * 3600


def plant_movie(folder, name, age_days, owner=None):
    """A file named `name` in `folder` that looks finished `age_days` ago (a few bytes
    of a movie's first box), owned by `owner` when given: what the cleaning judges."""
    path = os.path.join(folder, name)
    with open(path, "wb") as f:
        f.write(b"\0\0\0\x08free")
    if owner is not None:
        os.chown(path, owner, owner)
    then = time.time() - age_days * 24 * 3600
    os.utime(path, (then, then))
    return path


def record_crop(app, x, start, end):
    """In an open capture: drags the crop from `start` to `end`, chooses the video tool
    and starts recording by mouse. Returns the action bar's save button."""
    from . import chrome
    x.drag(start, end)
    chrome.wait_placement(app)
    save = chrome.controls(app)["save"]
    x.key("v")
    wait_bar(app, lambda s: s["state"] == "idle")
    click(app, x, "record")
    wait_bar(app, lambda s: s["state"] == "recording")
    return save


def open_list(app, x, point, timeout=10):
    """Clicks a drop-down list and waits until its popup is on the screen, so that the
    keys sent next choose in the list."""
    from .windows import popups
    before = len(popups(app, x))
    x.click(*point)
    deadline = time.time() + timeout
    while len(popups(app, x)) <= before:
        assert time.time() < deadline, "the list did not open"
        time.sleep(0.02)


def recordings_folder(app):
    """Where the program writes its recordings and keeps movies not yet saved: a folder
    in the cache folder the test gave it."""
    import os
    return os.path.join(app.env["XDG_CACHE_HOME"], "Quillnest", "Recordings")


# ---- a recording with the microphone on, and what became of its movie -----------
SINE = "Sine source at 440 Hz"
STARTED = lines.recording_started()
FINISHED = lines.recording_finished()


@contextlib.contextmanager
def home_with_small_cache(megabytes):
    """A home whose cache folder, where recordings go, is a tmpfs of its own of
    `megabytes`, small enough to fill. Yields (home, cache folder)."""
    import pytest

    home = tempfile.mkdtemp(prefix="qn-home-")
    cache = os.path.join(home, ".cache")
    os.makedirs(cache)
    if subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={megabytes}m,mode=0700", "tmpfs", cache],
                      capture_output=True).returncode:
        pytest.skip("cannot mount a tmpfs here")
    try:
        yield home, cache
    finally:
        subprocess.run(["umount", "-l", cache], capture_output=True)


class Ext4Cache:
    """A home whose cache folder is a small ext4 disk of its own (an image on a loop
    device), which a test can make fail the way disks do: shut down as a failing disk
    is (every call gives EIO), or turned read-only by the file system after an error
    (EROFS); and then mount again, as the next boot would."""
    EXT4_IOC_SHUTDOWN = 0x8004587D
    NOLOGFLUSH = 2  # the journal is not flushed: what was not on the disk is lost

    def __init__(self, megabytes):
        import pytest

        self.home = tempfile.mkdtemp(prefix="qn-home-")
        self.cache = os.path.join(self.home, ".cache")
        os.makedirs(self.cache)
        fd, self.image = tempfile.mkstemp(prefix="qn-ext4-", dir="/var/tmp")
        os.close(fd)
        os.truncate(self.image, megabytes << 20)
        made = subprocess.run(["mkfs.ext4", "-q", "-F", "-m", "0", self.image], capture_output=True)
        if made.returncode or not self._mount():
            os.unlink(self.image)
            pytest.skip("cannot make and mount a small ext4 disk here: " + made.stderr.decode())

    def _mount(self):
        ok = subprocess.run(["mount", "-o", "loop,errors=remount-ro", self.image, self.cache],
                            capture_output=True).returncode == 0
        if ok:
            os.chmod(self.cache, 0o700)
        return ok

    def fill(self):
        """Another program takes every block that is left."""
        with open(os.path.join(self.cache, "filler"), "wb") as filler:
            taken, chunk = 0, 1 << 20
            while chunk >= 4096:
                try:
                    os.posix_fallocate(filler.fileno(), taken, chunk)
                    taken += chunk
                except OSError:
                    chunk //= 2

    def device(self):
        return subprocess.run(["findmnt", "-n", "-o", "SOURCE", self.cache], capture_output=True, text=True,
                              check=True).stdout.strip()

    def fail(self):
        """The disk fails: every read and write from now on gives EIO."""
        import fcntl
        import struct
        fd = os.open(self.cache, os.O_RDONLY)
        try:
            fcntl.ioctl(fd, self.EXT4_IOC_SHUTDOWN, struct.pack("I", self.NOLOGFLUSH))
        finally:
            os.close(fd)

    def turn_read_only(self):
        """The file system meets an error and turns itself read-only (EROFS)."""
        name = os.path.basename(self.device())
        with open(f"/sys/fs/ext4/{name}/trigger_fs_error", "w") as f:
            f.write("the test's disk error")

    def mount_again(self):
        """Unmounts the disk and mounts it again, whole, as after a reboot."""
        subprocess.run(["umount", self.cache], check=True)
        subprocess.run(["e2fsck", "-p", "-f", self.image], capture_output=True)
        assert self._mount(), "the disk could not be mounted again"

    def close(self):
        subprocess.run(["umount", "-l", self.cache], capture_output=True)
        os.unlink(self.image)


def pulse_env(pulse):
    """The environment that gives the program the test's own sound server."""
    return {"XDG_RUNTIME_DIR": pulse.runtime_dir, "PULSE_RUNTIME_PATH": pulse.env["PULSE_RUNTIME_PATH"]}


def settings_controls(app, since, timeout=10):
    """The recorder settings card's controls as last printed after `since`: name -> frame."""
    rx = lines.recorder_settings_controls()
    deadline = time.time() + timeout
    while time.time() < deadline:
        for line in reversed(list(app.lines)[since:]):
            m = rx.match(line)
            if m:
                return {k: tuple(int(v) for v in f.split(",")) for k, f in (p.split("=") for p in m.group(1).split())}
        time.sleep(0.02)
    raise AssertionError("the recorder settings did not open")


def microphones(app, since):
    """The names the microphone chooser last listed after `since`, and its choice."""
    rx = lines.recorder_devices("microphones")
    found = [m for m in (rx.match(l) for l in list(app.lines)[since:]) if m]
    return (found[-1].group(1).split("|") if found[-1].group(1) else [], found[-1].group(2)) if found else None


def wait_microphones(app, since, predicate, timeout=15):
    deadline = time.time() + timeout
    while time.time() < deadline:
        found = microphones(app, since)
        if found and predicate(*found):
            return found
        time.sleep(0.02)
    raise AssertionError(f"the microphone list never matched; last: {microphones(app, since)}")


def _microphones(app):
    rx = lines.recorder_devices("microphones")
    found = [m for m in (rx.match(l) for l in list(app.lines)) if m]
    return (found[-1].group(1).split("|") if found[-1].group(1) else [], found[-1].group(2)) if found else ([], "")


def _centre(f):
    return (f[0] + f[2] // 2, f[1] + f[3] // 2)


def choose_video(app, x, crop):
    """Opens the capture, draws `crop` and chooses the video tool. Returns the action
    bar's controls as placed for the crop."""
    from . import chrome
    from .app import open_capture

    open_capture(app, x)
    cx, cy, cw, ch = crop
    x.drag((cx, cy), (cx + cw, cy + ch))
    chrome.wait_placement(app)
    bar = chrome.controls(app)
    x.key("v")
    wait_bar(app, lambda s: s["state"] == "idle")
    return bar


def open_options(app, x, crop):
    """choose_video, then opens the video tool's Options card by mouse. Returns the mark
    taken just before it opened (its controls' lines come after it) and the action bar's
    controls."""
    from . import chrome

    bar = choose_video(app, x, crop)
    button = app.wait_for_line(lines.options_button())
    since = chrome.mark(app)
    x.click(*_centre(tuple(int(v) for v in button.groups())))
    chrome.wait_line_since(app, since, lines.options_settings("open"))
    return since, bar


def start_recording(app, x, crop, microphone=True):
    """Chooses the video tool on `crop`, turns the sine microphone on (when asked) in
    its Options and starts recording by mouse. Returns (movie path, wall time at which
    the program said the recording started)."""
    from . import chrome

    if not microphone:
        choose_video(app, x, crop)
    else:
        since, _ = open_options(app, x, crop)
        panel = settings_controls(app, since)
        deadline = time.time() + 10
        while SINE not in _microphones(app)[0]:
            assert time.time() < deadline, "the sine source was never listed"
            time.sleep(0.05)
        assert _microphones(app)[1] == SINE, _microphones(app)
        since = chrome.mark(app)
        x.click(*_centre(panel["microphoneSwitch"]))
        chrome.wait_line_since(app, since, lines.microphone_session("running", SINE))
        # A click on the dimmed part of the overlay closes the settings popover.
        x.click(100, 900)
        chrome.wait_line_since(app, since, lines.options_settings("closed"))
    mark = app.mark()
    click(app, x, "record")
    path = app.wait_after(mark, STARTED).group(1)
    started = app.time_of(mark, STARTED)
    wait_bar(app, lambda s: s["state"] == "recording")
    return path, started


def decode_errors(path):
    """What ffmpeg says when it decodes the whole movie (empty: it decodes to its end)."""
    run = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-f", "null", "-"], capture_output=True, timeout=120)
    return (run.stderr.decode("utf-8", "replace") + ("" if run.returncode == 0 else f"exit {run.returncode}")).strip()


def durations(path):
    """(video seconds, audio seconds or None) of a movie."""
    info = probe(path)
    streams = {s["codec_type"]: s for s in info["streams"]}
    video = float(streams["video"].get("duration") or info["format"]["duration"])
    audio = streams.get("audio")
    return video, (float(audio.get("duration") or info["format"]["duration"]) if audio else None)


def decoded_lengths(path, rate=48000):
    """(picture, sound, heard) seconds of a movie as its streams decode: where its last
    decoded picture ends, where its decoded sound ends, and where the last sound above
    silence (the sine microphone's) ends. What the container's index claims plays no
    part: a movie cut short can claim more than it holds."""
    out = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                          "frame=best_effort_timestamp_time,pkt_duration_time,duration_time", "-of", "json", path],
                         capture_output=True, check=True, timeout=120).stdout
    picture = 0.0
    # Each picture stands until the next; the last one as long as its packet says.
    for frame in json.loads(out).get("frames", []):
        start = frame.get("best_effort_timestamp_time")
        length = frame.get("pkt_duration_time", frame.get("duration_time"))
        if start not in (None, "N/A"):
            picture = max(picture, float(start) + (float(length) if length not in (None, "N/A") else 0.0))
    raw = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-map", "0:a:0", "-f", "s16le", "-ac", "1",
                          "-ar", str(rate), "-"], capture_output=True, check=True, timeout=120).stdout
    samples = memoryview(raw).cast("h")
    block = rate // 100
    heard = 0
    for start in range(0, len(samples) - block + 1, block):
        if max(abs(v) for v in samples[start:start + block]) > 300:
            heard = start + block
    return picture, len(samples) / rate, heard / rate


def quit_by_mouse(app, x):
    """Opens the status menu and clicks its last item, Quit, with the mouse: while a
    recording runs the overlay keeps the keyboard, as it does for Esc."""
    menu = app.open_menu(x)
    assert menu[-1].get("title") == "Quit", menu[-1]
    deadline = time.time() + 10
    while time.time() < deadline:
        for wid in x.windows(pid=app.pid):
            if x.override_redirect(wid) and x.name(wid) != "Quillnest - Notification":
                gx, gy, w, h = x.geometry(wid)
                if 100 < h < 1000 and w < 800:
                    x.click(gx + w // 2, gy + h - 14)
                    return
        time.sleep(0.05)
    raise AssertionError("the status menu's window was not found")


@contextlib.contextmanager
def open_to_all_folder():
    """A folder any user may write in, outside the test's home: what a folder of the
    program's is swapped for. Removed when the block ends."""
    folder = tempfile.mkdtemp(prefix="qn-open-", dir="/var/tmp")
    os.chmod(folder, 0o777)
    try:
        yield folder
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def plant_foreign_folder(cache):
    """Makes the recordings folder under `cache` another user's, open for anyone to write
    in, and returns its path: no folder a user's recordings may go to."""
    folder = os.path.join(cache, "Quillnest", "Recordings")
    os.makedirs(folder)
    for d in (os.path.dirname(folder), folder):
        os.chown(d, NOBODY, NOBODY)
        os.chmod(d, 0o777)
    return folder


def refused_recording(launch, x, prefs, home, cache, crop, notice):
    """Starts the program with another user's recordings folder in both caches it may use
    (`cache` as XDG_CACHE_HOME, and HOME's .cache), asks it to record `crop`, and waits for
    the refusal's notice, matched by the pattern `notice`. Returns the program, the mark
    before the click and the notice's match."""
    plant_foreign_folder(cache)
    plant_foreign_folder(os.path.join(home, ".cache"))
    app = launch(prefs=prefs, env={"XDG_CACHE_HOME": cache}, home=home)
    app.wait_for_line(lines.recordings_folder_checked("none"))
    choose_video(app, x, crop)
    mark = app.mark()
    click(app, x, "record")
    return app, mark, app.wait_after(mark, lines.notice(notice))

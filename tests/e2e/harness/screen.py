"""Pictures of an X display for capture tests: a test pattern on the root window,
grabs of the root, PNG/JPEG decoding through ImageMagick, and test windows."""
import ctypes
import os
import select
import subprocess
import tempfile
import time

from . import procs
from .x import _xlibs


class Picture:
    """An RGB picture: width, height and rows of bytes (3 per pixel)."""

    def __init__(self, width, height, data):
        self.width, self.height, self.data = width, height, data

    def pixel(self, x, y):
        i = (y * self.width + x) * 3
        return tuple(self.data[i:i + 3])

    def crop(self, x, y, w, h):
        rows = []
        for row in range(y, y + h):
            start = (row * self.width + x) * 3
            rows.append(self.data[start:start + w * 3])
        return Picture(w, h, b"".join(rows))

    def __eq__(self, other):
        return (self.width, self.height, self.data) == (other.width, other.height, other.data)

    def __repr__(self):
        return f"<Picture {self.width}x{self.height}>"


def _parse_ppm(blob):
    # P6 <w> <h> <max>\n<data>, header fields separated by any whitespace; "#" starts
    # a comment up to the end of its line (ImageMagick writes some for JPEG input).
    parts, pos = [], 0
    while len(parts) < 4:
        while blob[pos:pos + 1].isspace() or blob[pos:pos + 1] == b"#":
            if blob[pos:pos + 1] == b"#":
                pos = blob.index(b"\n", pos)
            pos += 1
        start = pos
        while not blob[pos:pos + 1].isspace():
            pos += 1
        parts.append(blob[start:pos])
    pos += 1
    if parts[0] != b"P6" or int(parts[3]) != 255:
        raise ValueError("not an 8-bit PPM")
    w, h = int(parts[1]), int(parts[2])
    return Picture(w, h, blob[pos:pos + w * h * 3])


def decode(data, display=None):
    """Decodes PNG or JPEG bytes into a Picture (alpha dropped)."""
    run = display.run if display else (lambda argv, **kw: subprocess.run(argv, capture_output=True, check=True, **kw))
    out = run(["convert", "-", "-alpha", "off", "-depth", "8", "ppm:-"], input=data).stdout
    return _parse_ppm(out)


def image_format(data):
    if data.startswith(b"\x89PNG"):
        return "png"
    if data.startswith(b"\xff\xd8\xff"):
        return "jpeg"
    return None


def grab(display):
    """The root window as a Picture, read in one request. ImageMagick's import grabs the
    X server from its first read until it has made its picture: on a busy machine, where
    it waits for a processor, every other client (the program among them) waits up to a
    second on its next round trip, and a test that polls the screen would slow down or
    stall what it watches."""
    return grab_area(display, 0, 0, None, None)


def write_png(picture, path, display):
    # The PPM goes in the display's own folder: `path` may be in one that other test
    # runs write the same names into.
    fd, ppm = tempfile.mkstemp(suffix=".ppm", dir=display.tmp)
    try:
        with os.fdopen(fd, "wb") as f:
            f.write(f"P6 {picture.width} {picture.height} 255\n".encode() + picture.data)
        display.run(["convert", ppm, path], timeout=60)
    finally:
        os.remove(ppm)
    return path


def settled(display):
    """The screen once the tray icon has come up and stays put."""
    before = grab(display)
    while (now := grab(display)) != before:
        before = now
    return before


def paint_noise(display, timeout=90):
    """Covers the root with noise, which no PNG encoder can shrink."""
    w, h = display.width, display.height
    path = os.path.join(display.tmp, "noise.ppm")
    with open(path, "wb") as f:
        f.write(f"P6 {w} {h} 255\n".encode() + os.urandom(w * h * 3))
    display.run(["display", "-window", "root", path], check=False, timeout=timeout)


def grab_area(display, x, y, w, h):
    """An area of the root window as a Picture, read straight from the X server in one
    request; a width of None reads the whole root."""
    x11, _ = _xlibs()
    dpy = x11.XOpenDisplay(display.env["DISPLAY"].encode())
    if not dpy:
        raise RuntimeError(f"cannot open display {display.env['DISPLAY']}")
    try:
        root = x11.XDefaultRootWindow(dpy)
        # The whole root as it is now: a test may have changed the screens.
        parent, at_x, at_y, rw, rh, border, depth = (ctypes.c_uint() for _ in range(7))
        x11.XGetGeometry(dpy, root, *(ctypes.byref(v) for v in (parent, at_x, at_y, rw, rh, border, depth)))
        if w is None:
            w, h = rw.value, rh.value
        # An area off the root is an X error, which Xlib answers by ending this process:
        # the whole file's run would end with no word of which test asked for it.
        if x < 0 or y < 0 or w <= 0 or h <= 0 or x + w > rw.value or y + h > rh.value:
            raise ValueError(f"{w}x{h}+{x}+{y} is not within the screen's {rw.value}x{rh.value}")
        image = x11.XGetImage(dpy, root, x, y, w, h, 0xFFFFFFFF, 2)  # ZPixmap
        if not image:
            raise RuntimeError(f"the X server gave no picture of {w}x{h}+{x}+{y}")
        try:
            im = image.contents
            # 32 bits a pixel, blue first, on every server these tests start.
            assert im.bits_per_pixel == 32, im.bits_per_pixel
            raw = ctypes.string_at(im.data, im.bytes_per_line * h)
            if im.bytes_per_line != w * 4:
                raw = b"".join(raw[r * im.bytes_per_line:r * im.bytes_per_line + w * 4] for r in range(h))
        finally:
            x11.XDestroyImage(image)
    finally:
        x11.XCloseDisplay(dpy)
    rgb = bytearray(w * h * 3)
    rgb[0::3], rgb[1::3], rgb[2::3] = raw[2::4], raw[1::4], raw[0::4]
    return Picture(w, h, bytes(rgb))


def wait_until(display, look, timeout=5, area=None):
    """Grabs the display (or only `area`, (x, y, w, h) on the root) until look(picture)
    gives something true and returns that; on a timeout returns the last answer. The
    program paints when it gets to it: a test looks again rather than sleeping a fixed
    time."""
    deadline = time.time() + timeout
    while True:
        answer = look(grab_area(display, *area) if area else grab(display))
        if answer or time.time() >= deadline:
            return answer
        time.sleep(0.03)


def paint_pattern(display):
    """Covers the root window with a pattern in which no two nearby pixels are equal."""
    w, h = display.width, display.height
    path = os.path.join(display.tmp, "pattern.ppm")
    if not os.path.exists(path):
        reds = bytes(x % 256 for x in range(w))
        blues = [bytes((x // 256 * 37 + band * 59) % 256 for x in range(w)) for band in range(h // 256 + 1)]
        rows = []
        for y in range(h):
            row = bytearray(w * 3)
            row[0::3] = reds
            row[1::3] = bytes([y % 256]) * w
            row[2::3] = blues[y // 256]
            rows.append(bytes(row))
        with open(path, "wb") as f:
            f.write(f"P6 {w} {h} 255\n".encode() + b"".join(rows))
    display.run(["display", "-window", "root", path], check=False, timeout=90)


def launch_over_pattern(launch, display, prefs, **kwargs):
    """Covers the root with the pattern and starts the program over it; returns the program
    and the screen as it was, to compare what the program shows or copies against."""
    paint_pattern(display)
    app = launch(prefs=prefs, **kwargs)
    return app, grab(display)


PICTURE_WINDOW = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "tools",
                              "picture_window.py")


class TestWindow:
    """A window of another program showing a picture (tools/picture_window.py): white,
    with `text` on it when given."""

    def __init__(self, display, x, title, at=(400, 300), size=(500, 300), text=None):
        self.d, self.title, self.x = display, title, x
        path = os.path.join(display.tmp, f"{title}.bgra")
        self._log = os.path.join(display.tmp, f"{title}.log")
        argv = ["convert", "-size", f"{size[0]}x{size[1]}", "xc:white"]
        if text:
            argv += ["-font", "DejaVu-Sans", "-pointsize", "28", "-fill", "black", "-annotate", "+20+70", text]
        display.run(argv + ["-depth", "8", f"bgra:{path}"])
        # Not ImageMagick's viewer: on a busy machine it once ran on for minutes with no
        # window up, and it can do so without a word: a picture it fails to read, and it
        # waits for one on its standard input. This one has no more to do than make its
        # window, says when the window is on the screen, and ends with its reason when it
        # cannot; its input is closed.
        with open(self._log, "wb") as log:
            argv = ["/usr/bin/python3", PICTURE_WINDOW, title, *(str(v) for v in (*at, *size)), path]
            self.proc = subprocess.Popen(argv, env=display.env, cwd=display.tmp, stdin=subprocess.DEVNULL,
                                         stdout=subprocess.PIPE, stderr=log)
        said = self._said_shown(time.time() + 120)
        self.wid = int(said.split()[1])
        deadline = time.time() + 5
        while time.time() < deadline and "_NET_FRAME_EXTENTS(CARDINAL)" not in x.xprop(self.wid, "_NET_FRAME_EXTENTS"):
            time.sleep(0.05)
        # Shown is not yet painted: wait for the picture's white corner on the screen.
        # Only that corner is read: a grab of the whole root costs a good part of a second
        # on a busy machine.
        cx, cy, _, _ = self.client()
        white = (255, 255, 255)
        wait_until(display, lambda pic: all(pic.pixel(i, j) == white for i in range(4) for j in range(4)),
                   area=(cx + 2, cy + 2, 4, 4))

    def _said_shown(self, deadline):
        """The window's "shown <id>" line; failing that, what the window's program was
        doing, to find out why."""
        line = b""
        while not line.endswith(b"\n"):
            left = deadline - time.time()
            if left <= 0:
                raise AssertionError(f"window {self.title!r} did not appear: {self._state()}")
            ready, _, _ = select.select([self.proc.stdout], [], [], left)
            if ready:
                chunk = os.read(self.proc.stdout.fileno(), 64)
                if not chunk:
                    self.proc.wait()
                    raise AssertionError(f"the program of window {self.title!r} ended ({self.proc.returncode}) "
                                         f"before its window came up: {open(self._log, errors='replace').read()}")
                line += chunk
        assert line.startswith(b"shown "), line
        return line.decode()

    def _state(self):
        pid = self.proc.pid
        try:
            with open(f"/proc/{pid}/stat") as f:
                state = f.read().rsplit(")", 1)[1].split()[0]
            with open(f"/proc/{pid}/wchan") as f:
                wchan = f.read()
        except OSError as e:
            return f"its process is gone ({e})"
        tree = self.d.run(["xwininfo", "-root", "-tree"], check=False).stdout.decode()
        return f"its process is in state {state}, waiting in {wchan or '-'}; the windows:\n{tree}"

    def client(self):
        """(x, y, w, h) of the window's own area on the root."""
        return self.x.geometry(self.wid)

    def frame(self):
        """(x, y, w, h) with the window manager's decorations."""
        x, y, w, h = self.client()
        out = self.x.xprop(self.wid, "_NET_FRAME_EXTENTS")
        if "=" in out:
            left, right, top, bottom = [int(v) for v in out.split("=")[1].split(",")]
            return (x - left, y - top, w + left + right, h + top + bottom)
        return (x, y, w, h)

    def close(self):
        procs.stop(self.proc)
        self.proc.stdout.close()


def paint_halves(display):
    """Covers the root window: the left half white, the right half black."""
    w, h = display.width, display.height
    path = os.path.join(display.tmp, "halves.png")
    if not os.path.exists(path):
        display.run(["convert", "-size", f"{w}x{h}", "xc:white", "-fill", "black",
                     "-draw", f"rectangle {w // 2},0 {w},{h}", path])
    display.run(["display", "-window", "root", path], check=False, timeout=90)


def paint_busy(display):
    """Covers the root window with a busy desktop: lines of small black text on white
    and thin slanted lines over them, like documents and a clock's hands."""
    w, h = display.width, display.height
    path = os.path.join(display.tmp, "busy.png")
    if not os.path.exists(path):
        line = "Invoice 4711 paid on Monday 10:42 by Kim Larsen, ref. QX-88/Z. " * 8
        text = "\n".join(line[i % 17:] for i in range(h // 15 + 1))
        strokes = " ".join(f"line {x},0 {x + 240},{h}" for x in range(-240, w, 60))
        display.run(["convert", "-size", f"{w}x{h}", "xc:white", "-font", "DejaVu-Sans", "-pointsize", "11",
                     "-interline-spacing", "0", "-fill", "black", "-annotate", "+2+12", text,
                     "-stroke", "black", "-strokewidth", "2", "-draw", strokes, path])
    display.run(["display", "-window", "root", path], check=False, timeout=90)


def edge_energy(picture, area):
    """Mean difference between neighbouring pixels' brightness inside area (x, y, w, h):
    what makes text and lines legible, near 0 for anything smooth."""
    x0, y0, w, h = area
    total, count = 0, 0

    def grey(x, y):
        r, g, b = picture.pixel(x, y)
        return (r * 11 + g * 16 + b * 5) // 32

    for y in range(y0, y0 + h - 1):
        for x in range(x0, x0 + w - 1):
            here = grey(x, y)
            total += abs(here - grey(x + 1, y)) + abs(here - grey(x, y + 1))
            count += 1
    return total / count if count else 0.0

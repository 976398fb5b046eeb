"""Keys, mouse, windows, cursor and clipboard of a Display, through xdotool, xprop, XFixes and xclip."""
import ctypes
import ctypes.util
import functools
import subprocess
import time
from typing import NamedTuple


class Cursor(NamedTuple):
    """The pointer's current cursor: image size and hot spot in pixels, its theme name
    ("" for an image cursor) and the box of its visible pixels (x0, y0, x1, y1), inclusive."""
    width: int
    height: int
    xhot: int
    yhot: int
    name: str
    opaque: tuple


class _XFixesCursorImage(ctypes.Structure):
    _fields_ = [("x", ctypes.c_short), ("y", ctypes.c_short),
                ("width", ctypes.c_ushort), ("height", ctypes.c_ushort),
                ("xhot", ctypes.c_ushort), ("yhot", ctypes.c_ushort),
                ("cursor_serial", ctypes.c_ulong), ("pixels", ctypes.POINTER(ctypes.c_ulong)),
                ("atom", ctypes.c_ulong), ("name", ctypes.c_char_p)]


class _XImage(ctypes.Structure):
    # The leading fields of Xlib's XImage, up to what a reader of ZPixmap data needs.
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int)]


# Looking a library up runs ldconfig: done once, not at every grab or cursor read.
@functools.cache
def _xlibs():
    x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
    xfixes = ctypes.CDLL(ctypes.util.find_library("Xfixes") or "libXfixes.so.3")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XDefaultRootWindow.restype = ctypes.c_ulong
    x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    x11.XQueryPointer.argtypes = [ctypes.c_void_p, ctypes.c_ulong] + [ctypes.c_void_p] * 7
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    x11.XFree.argtypes = [ctypes.c_void_p]
    x11.XGetInputFocus.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_void_p]
    x11.XGetGeometry.argtypes = [ctypes.c_void_p, ctypes.c_ulong] + [ctypes.c_void_p] * 7
    x11.XGetImage.restype = ctypes.POINTER(_XImage)
    x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                              ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
    x11.XDestroyImage.argtypes = [ctypes.POINTER(_XImage)]
    xfixes.XFixesGetCursorImage.restype = ctypes.POINTER(_XFixesCursorImage)
    xfixes.XFixesGetCursorImage.argtypes = [ctypes.c_void_p]
    return x11, xfixes


@functools.cache
def _xtst():
    xtst = ctypes.CDLL(ctypes.util.find_library("Xtst") or "libXtst.so.6")
    xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_ulong]
    xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
    xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
    return xtst


class X:
    def __init__(self, display):
        self.d = display
        self._input = None  # (x11, xtst, display connection) for pointer moves

    def _xdo(self, *args, check=True):
        return self.d.run(["xdotool", *map(str, args)], check=check).stdout.decode()

    # --- input -------------------------------------------------------------
    def key(self, *keys, clear_modifiers=True):
        """Presses keys ("alt+shift+s"). With clear_modifiers=False, modifiers and
        locks held or on at the moment (Caps Lock) stay in effect."""
        for k in keys:
            if clear_modifiers:
                self._xdo("key", "--clearmodifiers", k)
            else:
                self._xdo("key", k)

    def key_codes(self, *codes):
        """Presses the keys of these X key codes together, as fingers on physical keys do
        whatever the keyboard layout: down in order, up in reverse. Unlike key(), which
        finds (or makes) a key code for a key name in the layout in use. Returns once the
        X server has the events."""
        x11, xtst, dpy = self._input_connection()
        for code in codes:
            xtst.XTestFakeKeyEvent(dpy, code, 1, 0)
        for code in reversed(codes):
            xtst.XTestFakeKeyEvent(dpy, code, 0, 0)
        x11.XSync(dpy, 0)

    def _input_connection(self):
        if self._input is None:
            x11, _ = _xlibs()
            dpy = x11.XOpenDisplay(self.d.name.encode())
            if not dpy:
                raise RuntimeError(f"cannot open display {self.d.name}")
            self._input = (x11, _xtst(), dpy)
        return self._input

    def focus(self):
        """The window that has the keyboard focus (what `xdotool getwindowfocus -f`
        says), asked on the harness's own connection rather than through a process."""
        x11, _, dpy = self._input_connection()
        window, revert = ctypes.c_ulong(), ctypes.c_int()
        x11.XGetInputFocus(dpy, ctypes.byref(window), ctypes.byref(revert))
        return window.value

    def keydown(self, k):
        self._xdo("keydown", k)

    def keyup(self, k):
        self._xdo("keyup", k)

    def type(self, text):
        self._xdo("type", "--delay", "20", text)

    def pointer(self):
        """(x, y) of the pointer on the root."""
        out = self._xdo("getmouselocation", "--shell")
        vals = dict(line.split("=", 1) for line in out.split() if "=" in line)
        return int(vals["X"]), int(vals["Y"])

    def move(self, x, y):
        """Moves the pointer as a mouse would and returns once the X server has moved it.
        The move is a synthetic input event like xdotool's keys and buttons, so it is
        handled after them: a warp (xdotool mousemove) takes effect at once and can
        overtake a key or button sent just before it when the server is busy."""
        x, y = int(x), int(y)
        x11, xtst, dpy = self._input_connection()
        xtst.XTestFakeMotionEvent(dpy, -1, x, y, 0)
        x11.XSync(dpy, 0)
        root = x11.XDefaultRootWindow(dpy)
        ret_root, child = ctypes.c_ulong(), ctypes.c_ulong()
        rx, ry, wx, wy, mask = (ctypes.c_int() for _ in range(5))

        def where():
            x11.XQueryPointer(dpy, root, ctypes.byref(ret_root), ctypes.byref(child), ctypes.byref(rx),
                              ctypes.byref(ry), ctypes.byref(wx), ctypes.byref(wy), ctypes.byref(mask))
            return rx.value, ry.value

        deadline = time.time() + 10
        while time.time() < deadline:
            if where() == (x, y):
                return
            time.sleep(0.002)
            # A point between or beyond the monitors: the server keeps the pointer on one.
            if time.time() > deadline - 9.5:
                seen = where()
                time.sleep(0.05)
                if where() == seen:
                    return

    def click(self, x=None, y=None, button=1):
        # `xdotool click` sleeps 100 ms after its click, and tests still lean on that
        # pause (a grab just after a click that must see what the click did): it stays
        # until each of them waits for what it needs.
        if x is not None:
            self.move(x, y)
        self._xdo("click", button)

    def click_sent(self, x, y, button=1):
        """Moves the pointer to (x, y) and clicks there; returns when the click was sent
        (time.time()), what times the program from a click uses."""
        self.move(x, y)
        sent = time.time()
        self._buttons((button, True), (button, False))
        return sent

    def _buttons(self, *events):
        """Presses (True) or releases (False) mouse buttons, in order, and returns once
        the X server has the events: like the pointer's moves, they are handled in order
        with xdotool's keys."""
        x11, xtst, dpy = self._input_connection()
        for button, down in events:
            xtst.XTestFakeButtonEvent(dpy, button, 1 if down else 0, 0)
        x11.XSync(dpy, 0)

    def press(self, button=1):
        self._buttons((button, True))

    def release(self, button=1):
        self._buttons((button, False))

    def drag(self, start, end, steps=8, button=1, hold=None):
        """Presses at start, moves to end in steps, releases; `hold` is a key held during the drag."""
        self.move(*start)
        if hold:
            self.keydown(hold)
        self.press(button)
        for i in range(1, steps + 1):
            x = start[0] + (end[0] - start[0]) * i / steps
            y = start[1] + (end[1] - start[1]) * i / steps
            self.move(int(round(x)), int(round(y)))
            time.sleep(0.01)
        self.release(button)
        if hold:
            self.keyup(hold)

    def cursor(self):
        """The cursor the X server shows now (XFixes), as a Cursor."""
        x11, xfixes = _xlibs()
        dpy = x11.XOpenDisplay(self.d.name.encode())
        if not dpy:
            raise RuntimeError(f"cannot open display {self.d.name}")
        try:
            image_p = xfixes.XFixesGetCursorImage(dpy)
            if not image_p:
                raise RuntimeError("XFixes gave no cursor image")
            try:
                c = image_p.contents
                w, h = c.width, c.height
                xs, ys = [], []
                for i in range(w * h):
                    if (c.pixels[i] >> 24) & 0xFF:
                        xs.append(i % w)
                        ys.append(i // w)
                box = (min(xs), min(ys), max(xs), max(ys)) if xs else None
                return Cursor(w, h, c.xhot, c.yhot, (c.name or b"").decode(), box)
            finally:
                x11.XFree(image_p)
        finally:
            x11.XCloseDisplay(dpy)

    # --- windows -----------------------------------------------------------
    def windows(self, name=None, pid=None, only_visible=True):
        args = ["search"]
        if only_visible:
            args.append("--onlyvisible")
        if pid is not None:
            args += ["--pid", pid]
        if name is not None:
            args += ["--name", name]
        elif pid is None:
            args += ["--name", "."]
        for attempt in range(20):
            r = self.d.run(["xdotool", *map(str, args)], check=False)
            # A window destroyed while xdotool walks the tree ends the search with an X
            # error and a partial list: a window that went would pass for every window
            # gone. Such a listing is taken again.
            if b"X Error" not in r.stderr and b"BadWindow" not in r.stderr:
                break
            time.sleep(0.02)
        return [int(w) for w in r.stdout.decode().split()]

    def wait_window(self, name, timeout=10, present=True):
        deadline = time.time() + timeout
        while time.time() < deadline:
            found = self.windows(name=name)
            if bool(found) == present:
                return found
            time.sleep(0.05)
        raise AssertionError(f"window {name!r} {'did not appear' if present else 'did not go'}")

    def geometry(self, wid):
        """(x, y, width, height) of a window on the root."""
        out = self.d.run(["xwininfo", "-id", str(wid)]).stdout.decode()
        vals = {}
        for line in out.splitlines():
            line = line.strip()
            for key in ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height"):
                if line.startswith(key + ":"):
                    vals[key] = int(line.split(":")[1])
        return (vals["Absolute upper-left X"], vals["Absolute upper-left Y"], vals["Width"], vals["Height"])

    def name(self, wid):
        return self._xdo("getwindowname", wid, check=False).strip()

    def xprop(self, wid, prop):
        return self.d.run(["xprop", "-id", str(wid), prop], check=False).stdout.decode()

    def icons(self, wid):
        """The icons the window carries for its window manager (_NET_WM_ICON)."""
        return net_wm_icons(self.d.run(["xprop", "-id", str(wid), "-f", "_NET_WM_ICON", "32c", "_NET_WM_ICON"],
                                       check=False).stdout.decode())

    def override_redirect(self, wid):
        out = self.d.run(["xwininfo", "-id", str(wid)], check=False).stdout.decode()
        return "Override Redirect State: yes" in out

    def popups(self, pid):
        """The popup menus and lists of the process on screen: its unmanaged windows
        that stand on the root and are not its tray notifications. Its tray icon is
        unmanaged too, but the tray holds it: it is never counted as a menu."""
        found = []
        for w in self.windows(pid=pid):
            out = self.d.run(["xwininfo", "-id", str(w), "-tree", "-stats"], check=False).stdout.decode()
            on_root = any(l.strip().startswith("Parent window id:") and "(the root window)" in l
                          for l in out.splitlines())
            if (on_root and "Override Redirect State: yes" in out and "Map State: IsViewable" in out
                    and self.name(w) != "Quillnest - Notification"):
                found.append(w)
        return found

    def popup_shown(self, pid):
        return bool(self.popups(pid))

    def close_window(self, wid):
        """Closes a window the way a user does: the window manager is asked to close it
        (what its close button and Alt+F4 ask), and sends the program its close request.
        Alt+F4 itself went to whichever window openbox had made active by then, which on
        a busy machine was not always this one."""
        from Xlib import X as XL, display as xdisplay, protocol
        conn = xdisplay.Display(self.d.env["DISPLAY"])
        try:
            root = conn.screen().root
            event = protocol.event.ClientMessage(
                window=conn.create_resource_object("window", wid),
                client_type=conn.intern_atom("_NET_CLOSE_WINDOW"),
                # A time of 0 and a request from a pager: openbox never refuses it as stale.
                data=(32, [0, 2, 0, 0, 0]))
            root.send_event(event, event_mask=XL.SubstructureRedirectMask | XL.SubstructureNotifyMask)
            conn.sync()
        finally:
            conn.close()

    def destroy_window(self, wid):
        """Destroys a window behind its program's back (XDestroyWindow)."""
        self._xdo("windowclose", wid, check=False)

    # --- clipboard ---------------------------------------------------------
    def clipboard_targets(self):
        r = self.d.run(["xclip", "-selection", "clipboard", "-t", "TARGETS", "-o"], check=False, timeout=5)
        return r.stdout.decode().split() if r.returncode == 0 else []

    def clipboard(self, target="UTF8_STRING", timeout=5):
        """What the clipboard's owner gives for `target`; None when it has nothing of the
        kind, or has not answered within `timeout` seconds (a busy owner handing over a
        picture of many megabytes answers when it gets to it)."""
        try:
            r = self.d.run(["xclip", "-selection", "clipboard", "-t", target, "-o"], check=False, timeout=timeout)
        except subprocess.TimeoutExpired:
            return None
        return r.stdout if r.returncode == 0 else None

    def clipboard_text(self):
        data = self.clipboard()
        return data.decode("utf-8") if data is not None else None

    def set_clipboard_text(self, text):
        subprocess.Popen(["xclip", "-selection", "clipboard", "-i"], env=self.d.env,
                         stdin=subprocess.PIPE).communicate(text.encode(), timeout=5)
        # xclip takes the selection from a process of its own after it has returned: until
        # it has, a copy made now could be taken over by it.
        self.wait_clipboard(lambda v: v == text.encode(), timeout=5)

    def wait_clipboard(self, predicate, target="UTF8_STRING", timeout=10):
        deadline = time.time() + timeout
        value = None
        while time.time() < deadline:
            # One read may take all the time left: an owner answers late, not twice.
            value = self.clipboard(target, timeout=max(1.0, deadline - time.time()))
            if value is not None and predicate(value):
                return value
            time.sleep(0.1)
        raise AssertionError(f"clipboard ({target}) never matched; last value {value[:100] if value else value!r}")


def net_wm_icons(said):
    """The icons in xprop's line for _NET_WM_ICON read as numbers (`-f _NET_WM_ICON 32c`):
    {(width, height): [ARGB pixel, row by row]}; empty where the window carries none."""
    if "=" not in said:
        return {}
    values = [int(v) for v in said.split("=", 1)[1].replace(",", " ").split()]
    icons = {}
    while len(values) >= 2:
        w, h = values[:2]
        icons[(w, h)] = values[2:2 + w * h]
        values = values[2 + w * h:]
    return icons

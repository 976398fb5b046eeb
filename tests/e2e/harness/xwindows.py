"""Questions about a display's windows (which windows there are, their names, places and
states), asked on one connection the harness keeps open.

A test's waits ask these many times a second. Asked through xdotool and xwininfo, each
question was a process of its own that loaded its libraries, read the keyboard's whole
mapping and compiled its pattern anew for every window of the tree: some 50 ms of a
processor a question, which on a machine the test shares with the program it watches
was time taken from the program."""
import ctypes
import re
import subprocess
import threading


IS_VIEWABLE = 2
SUCCESS = 0
ANY_PROPERTY_TYPE = 0


class _WindowAttributes(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int),
                ("border_width", ctypes.c_int), ("depth", ctypes.c_int), ("visual", ctypes.c_void_p),
                ("root", ctypes.c_ulong), ("class_", ctypes.c_int), ("bit_gravity", ctypes.c_int),
                ("win_gravity", ctypes.c_int), ("backing_store", ctypes.c_int), ("backing_planes", ctypes.c_ulong),
                ("backing_pixel", ctypes.c_ulong), ("save_under", ctypes.c_int), ("colormap", ctypes.c_ulong),
                ("map_installed", ctypes.c_int), ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
                ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p)]


class _ClassHint(ctypes.Structure):
    _fields_ = [("res_name", ctypes.c_char_p), ("res_class", ctypes.c_char_p)]


_errors = threading.local()


@ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
def _on_error(dpy, event):
    # A window that went while it was asked about: the request says it failed, which
    # every question here reads as "no such window". Xlib's own handler ends the process.
    _errors.seen = True
    return 0


_setup_lock = threading.Lock()
_set_up = False


def _lib():
    global _set_up
    from .x import _xlibs
    x11, _ = _xlibs()
    with _setup_lock:
        if not _set_up:
            x11.XSetErrorHandler.argtypes = [ctypes.c_void_p]
            x11.XSetErrorHandler.restype = ctypes.c_void_p
            x11.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong] + [ctypes.c_void_p] * 4
            x11.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong,
                                                 ctypes.POINTER(_WindowAttributes)]
            x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
            x11.XInternAtom.restype = ctypes.c_ulong
            x11.XGetWindowProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long,
                                               ctypes.c_long, ctypes.c_int, ctypes.c_ulong] + [ctypes.c_void_p] * 5
            x11.XTranslateCoordinates.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_int,
                                                  ctypes.c_int] + [ctypes.c_void_p] * 3
            x11.XGetClassHint.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(_ClassHint)]
            x11.XSetErrorHandler(ctypes.cast(_on_error, ctypes.c_void_p))
            _set_up = True
    return x11


class WindowGone(subprocess.CalledProcessError):
    """A window asked about is not there (any more). A CalledProcessError, as the
    failed xwininfo it stands in for was, so that callers that take a window going
    mid-question in their stride keep doing so."""

    def __init__(self, wid):
        super().__init__(1, ["window", hex(wid)], b"", f"no window {hex(wid)}".encode())


class WindowQuery:
    """One connection to a display, for questions about its windows."""

    def __init__(self, display_name):
        self._x11 = _lib()
        self._lock = threading.Lock()
        self._dpy = self._x11.XOpenDisplay(display_name.encode())
        if not self._dpy:
            raise RuntimeError(f"cannot open display {display_name}")
        self._root = self._x11.XDefaultRootWindow(self._dpy)
        self._atoms = {}

    def _atom(self, name):
        if name not in self._atoms:
            self._atoms[name] = self._x11.XInternAtom(self._dpy, name.encode(), 0)
        return self._atoms[name]

    def _call(self, fn, *args):
        """fn(dpy, *args), and whether the server answered it without an error."""
        _errors.seen = False
        status = fn(self._dpy, *args)
        return status, not _errors.seen

    def _children(self, wid):
        root, parent, children, n = ctypes.c_ulong(), ctypes.c_ulong(), ctypes.POINTER(ctypes.c_ulong)(), \
            ctypes.c_uint()
        status, ok = self._call(self._x11.XQueryTree, wid, ctypes.byref(root), ctypes.byref(parent),
                                ctypes.byref(children), ctypes.byref(n))
        if not status or not ok:
            return None, []
        kids = [children[i] for i in range(n.value)]
        if children:
            self._x11.XFree(children)
        return parent.value, kids

    def _attributes(self, wid):
        attrs = _WindowAttributes()
        status, ok = self._call(self._x11.XGetWindowAttributes, wid, ctypes.byref(attrs))
        return attrs if status and ok else None

    def _property(self, wid, name):
        """(type atom, format, bytes) of a window's property; None when it has none or
        is gone."""
        type_, fmt, n, after = ctypes.c_ulong(), ctypes.c_int(), ctypes.c_ulong(), ctypes.c_ulong()
        data = ctypes.POINTER(ctypes.c_ubyte)()
        status, ok = self._call(self._x11.XGetWindowProperty, wid, self._atom(name), 0, 1 << 20, 0,
                                ANY_PROPERTY_TYPE, ctypes.byref(type_), ctypes.byref(fmt), ctypes.byref(n),
                                ctypes.byref(after), ctypes.byref(data))
        if status != SUCCESS or not ok:
            return None
        try:
            if not type_.value:
                return None
            # Xlib hands 32-bit items as longs.
            size = {8: 1, 16: ctypes.sizeof(ctypes.c_short), 32: ctypes.sizeof(ctypes.c_long)}[fmt.value]
            return type_.value, fmt.value, ctypes.string_at(data, n.value * size)
        finally:
            if data:
                self._x11.XFree(data)

    def _text(self, wid, name):
        prop = self._property(wid, name)
        if prop is None or prop[1] != 8:
            return None
        type_, _, raw = prop
        return raw.decode("latin-1" if type_ == self._atom("STRING") else "utf-8", errors="replace")

    def _pid(self, wid):
        prop = self._property(wid, "_NET_WM_PID")
        if prop is None or prop[1] != 32:
            return None
        return ctypes.c_long.from_buffer_copy(prop[2][:ctypes.sizeof(ctypes.c_long)]).value

    def _res_class(self, wid):
        hint = _ClassHint()
        status, ok = self._call(self._x11.XGetClassHint, wid, ctypes.byref(hint))
        if not status or not ok:
            return ""
        value = hint.res_class or b""
        # res_name and res_class come from one allocation apiece.
        for p in (_ClassHint.res_name, _ClassHint.res_class):
            addr = ctypes.c_void_p.from_buffer(hint, p.offset).value
            if addr:
                self._x11.XFree(addr)
        return value.decode("latin-1")

    def search(self, name=None, pid=None, window_class=None, only_visible=True):
        """The windows whose WM_NAME matches the pattern `name` (case aside, as an
        extended regular expression mostly reads), whose _NET_WM_PID is `pid`, or whose
        class matches `window_class`: what `xdotool search` lists, in its order (each
        level of the tree before the next). With only_visible, windows that are shown
        (viewable) only: a window that is not has no viewable descendants either, so
        theirs are not walked."""
        rx = re.compile(name if name is not None else window_class, re.IGNORECASE) \
            if (name is not None or window_class is not None) else None

        def matches(wid):
            if pid is not None:
                return self._pid(wid) == pid
            if window_class is not None:
                return bool(rx.search(self._res_class(wid)))
            return bool(rx.search(self._text(wid, "WM_NAME") or ""))

        found = []

        def walk(parent):
            # xdotool's order: every child of a window is looked at before the first
            # child's own children.
            _, kids = self._children(parent)
            shown = []
            for wid in kids:
                if only_visible:
                    attrs = self._attributes(wid)
                    if attrs is None or attrs.map_state != IS_VIEWABLE:
                        continue
                shown.append(wid)
                if matches(wid):
                    found.append(wid)
            for wid in shown:
                walk(wid)

        with self._lock:
            if matches(self._root):
                found.append(self._root)
            walk(self._root)
            return found

    def geometry(self, wid):
        """(x, y, width, height) of a window on the root, its border left out of the size
        (as xwininfo gives them); WindowGone when it is not there."""
        with self._lock:
            attrs = self._attributes(wid)
            if attrs is None:
                raise WindowGone(wid)
            rx, ry, child = ctypes.c_int(), ctypes.c_int(), ctypes.c_ulong()
            status, ok = self._call(self._x11.XTranslateCoordinates, wid, self._root, -attrs.border_width,
                                    -attrs.border_width, ctypes.byref(rx), ctypes.byref(ry), ctypes.byref(child))
            if not status or not ok:
                raise WindowGone(wid)
            return rx.value, ry.value, attrs.width, attrs.height

    def name(self, wid):
        """The window's title as `xdotool getwindowname` gives it (_NET_WM_NAME, else
        WM_NAME); "" when it has none or is gone."""
        with self._lock:
            text = self._text(wid, "_NET_WM_NAME")
            if text is None:
                text = self._text(wid, "WM_NAME")
            return text or ""

    def state(self, wid):
        """(on the root, override-redirect, viewable) of a window; None when it is gone."""
        with self._lock:
            attrs = self._attributes(wid)
            parent, _ = self._children(wid)
            if attrs is None or parent is None:
                return None
            return parent == self._root, bool(attrs.override_redirect), attrs.map_state == IS_VIEWABLE

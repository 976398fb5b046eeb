"""A pointer and a keyboard for a headless GNOME desktop (mutter), which has neither and speaks no
virtual-input protocol: a remote-desktop session of mutter's own D-Bus API, held open while this
runs, so that the seat has a keyboard and a pointer (wl-paste and wl-copy refuse a seat without
a keyboard). Commands on standard input, one a line, each answered "ok" once mutter took it:
"move X Y" (absolute, on the first monitor), "press [BUTTON]", "release [BUTTON]" (left, right,
middle), "key CHORD" (keysyms joined by "+": ctrl+c, Escape, ctrl+t). "ready" when it is up.

Absolute motion needs a screen cast of the session (mutter maps the position through the
stream); the cast is never read."""
import sys
import time

from gi.repository import Gio, GLib

BUS = Gio.bus_get_sync(Gio.BusType.SESSION, None)
BUTTONS = {"left": 0x110, "right": 0x111, "middle": 0x112}
KEYSYMS = {"ctrl": 0xffe3, "shift": 0xffe1, "alt": 0xffe9, "super": 0xffeb, "escape": 0xff1b,
           "return": 0xff0d, "space": 0x20, "tab": 0xff09}
RD = "org.gnome.Mutter.RemoteDesktop"
SC = "org.gnome.Mutter.ScreenCast"


def call(dest, path, iface, method, args=None, reply=None):
    return BUS.call_sync(dest, path, iface, method, args, GLib.VariantType(reply) if reply else None,
                         Gio.DBusCallFlags.NONE, 10000, None)


def first_connector():
    state = call("org.gnome.Mutter.DisplayConfig", "/org/gnome/Mutter/DisplayConfig",
                 "org.gnome.Mutter.DisplayConfig", "GetCurrentState").unpack()
    return state[1][0][0][0]


class Session:
    def __init__(self):
        self.path = call(RD, "/org/gnome/Mutter/RemoteDesktop", RD, "CreateSession", None, "(o)").unpack()[0]
        session_id = call(RD, self.path, "org.freedesktop.DBus.Properties", "Get",
                          GLib.Variant("(ss)", (RD + ".Session", "SessionId")), "(v)").unpack()[0]
        cast = call(SC, "/org/gnome/Mutter/ScreenCast", SC, "CreateSession",
                    GLib.Variant("(a{sv})", ({"remote-desktop-session-id": GLib.Variant("s", session_id)},)),
                    "(o)").unpack()[0]
        self.stream = call(SC, cast, SC + ".Session", "RecordMonitor",
                           GLib.Variant("(sa{sv})", (first_connector(), {})), "(o)").unpack()[0]
        self.do("Start")

    def do(self, method, args=None):
        call(RD, self.path, RD + ".Session", method, args)

    def keysym(self, sym, down):
        self.do("NotifyKeyboardKeysym", GLib.Variant("(ub)", (sym, down)))

    def chord(self, text):
        syms = [KEYSYMS.get(part.lower(), ord(part) if len(part) == 1 else None) for part in text.split("+")]
        if None in syms:
            raise ValueError(text)
        for sym in syms:
            self.keysym(sym, True)
        for sym in reversed(syms):
            self.keysym(sym, False)


def main():
    s = Session()
    # The seat takes the new devices up a moment after the session starts, and the first
    # key it then gets is lost: a Shift tap takes that place.
    time.sleep(0.3)
    s.chord("shift")
    # The pointer's first motion is lost the same way.
    for x in (2, 1):
        s.do("NotifyPointerMotionAbsolute", GLib.Variant("(sdd)", (s.stream, float(x), float(x))))
    time.sleep(0.3)
    print("ready", flush=True)
    for line in sys.stdin:
        words = line.split()
        if not words:
            continue
        what = words[0]
        if what == "move":
            s.do("NotifyPointerMotionAbsolute", GLib.Variant("(sdd)", (s.stream, float(words[1]), float(words[2]))))
        elif what in ("press", "release"):
            button = BUTTONS[words[1] if len(words) > 1 else "left"]
            s.do("NotifyPointerButton", GLib.Variant("(ib)", (button, what == "press")))
        elif what == "key":
            s.chord(words[1])
        else:
            print("unknown " + what, flush=True)
            continue
        print("ok", flush=True)


if __name__ == "__main__":
    main()

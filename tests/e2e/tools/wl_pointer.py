"""A pointer and a keyboard for a headless wlroots desktop, which has no input devices: a Wayland
client that makes a virtual pointer (zwlr_virtual_pointer_v1) and moves and clicks it as told on
standard input, one command a line: "move X Y", "press", "release" (the left button; "press
right", "release middle" for the others), and "extent W H" when the desktop's outputs span
another size (positions are taken across their whole layout); and "key CODE" taps a key of a
US keyboard (its evdev code) on a virtual keyboard (zwp_virtual_keyboard_v1). That keyboard's
keys are where a real one's are: wtype's make up a keymap of their own, whose key codes are
no physical keys'. It answers "ok" to each once the compositor has taken it (a round trip),
and "ready" when it is up.

The Wayland wire protocol is spoken directly (no client library for Python here)."""
import os
import socket
import struct
import sys
import time

BUTTONS = {"left": 0x110, "right": 0x111, "middle": 0x112}


class Wire:
    def __init__(self, path):
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.connect(path)
        self.next_id = 2
        self.buffer = b""

    def new_id(self):
        i = self.next_id
        self.next_id += 1
        return i

    def send(self, obj, opcode, payload=b"", fd=None):
        message = struct.pack("<II", obj, ((8 + len(payload)) << 16) | opcode) + payload
        if fd is None:
            self.sock.sendall(message)
        else:
            self.sock.sendmsg([message], [(socket.SOL_SOCKET, socket.SCM_RIGHTS, struct.pack("<i", fd))])

    def event(self):
        while len(self.buffer) < 8 or len(self.buffer) < (struct.unpack_from("<I", self.buffer, 4)[0] >> 16):
            chunk = self.sock.recv(65536)
            if not chunk:
                raise SystemExit("the compositor closed the connection")
            self.buffer += chunk
        obj, word = struct.unpack_from("<II", self.buffer)
        size = word >> 16
        payload = self.buffer[8:size]
        self.buffer = self.buffer[size:]
        return obj, word & 0xFFFF, payload

    def roundtrip(self, on_event=None):
        callback = self.new_id()
        self.send(1, 0, struct.pack("<I", callback))  # wl_display.sync
        while True:
            obj, opcode, payload = self.event()
            if obj == callback:
                return
            if obj == 1 and opcode == 0:  # wl_display.error
                raise SystemExit("protocol error: %r" % payload)
            if on_event:
                on_event(obj, opcode, payload)


def string(text):
    data = text.encode() + b"\0"
    return struct.pack("<I", len(data)) + data + b"\0" * (-len(data) % 4)


# A US keyboard as xkbcommon builds it from the system's rules.
KEYMAP = """xkb_keymap {
    xkb_keycodes { include "evdev+aliases(qwerty)" };
    xkb_types { include "complete" };
    xkb_compat { include "complete" };
    xkb_symbols { include "pc+us+inet(evdev)" };
};
"""


def make_keyboard(wire, registry, globals_):
    seat = wire.new_id()
    gname, _ = globals_["wl_seat"]
    wire.send(registry, 0, struct.pack("<I", gname) + string("wl_seat") + struct.pack("<II", 1, seat))
    gname, _ = globals_["zwp_virtual_keyboard_manager_v1"]
    manager = wire.new_id()
    wire.send(registry, 0, struct.pack("<I", gname) + string("zwp_virtual_keyboard_manager_v1") +
              struct.pack("<II", 1, manager))
    keyboard = wire.new_id()
    wire.send(manager, 0, struct.pack("<II", seat, keyboard))  # create_virtual_keyboard
    text = KEYMAP.encode() + b"\0"
    fd = os.memfd_create("keymap")
    os.write(fd, text)
    wire.send(keyboard, 0, struct.pack("<II", 1, len(text)), fd=fd)  # keymap(xkb_v1, fd, size)
    os.close(fd)
    return keyboard


def connect():
    """The compositor of WAYLAND_DISPLAY: the wire, its registry and the globals it offers
    (interface -> (name, version))."""
    name = os.environ["WAYLAND_DISPLAY"]
    path = name if name.startswith("/") else os.path.join(os.environ["XDG_RUNTIME_DIR"], name)
    wire = Wire(path)
    registry = wire.new_id()
    wire.send(1, 1, struct.pack("<I", registry))  # wl_display.get_registry
    globals_ = {}

    def on_global(obj, opcode, payload):
        if obj == registry and opcode == 0:
            gname, length = struct.unpack_from("<II", payload)
            interface = payload[8:8 + length - 1].decode()
            version = struct.unpack_from("<I", payload, 8 + length + (-length % 4))[0]
            globals_[interface] = (gname, version)

    wire.roundtrip(on_global)
    return wire, registry, globals_


def main():
    wire, registry, globals_ = connect()
    gname, _ = globals_["zwlr_virtual_pointer_manager_v1"]
    manager = wire.new_id()
    wire.send(registry, 0, struct.pack("<I", gname) + string("zwlr_virtual_pointer_manager_v1") +
              struct.pack("<II", 1, manager))  # wl_registry.bind
    pointer = wire.new_id()
    wire.send(manager, 0, struct.pack("<II", 0, pointer))  # create_virtual_pointer(seat: none)
    keyboard = make_keyboard(wire, registry, globals_)
    wire.roundtrip()
    width, height = int(sys.argv[1]), int(sys.argv[2])
    print("ready", flush=True)
    for line in sys.stdin:
        words = line.split()
        if not words:
            continue
        ms = int(time.monotonic() * 1000) & 0xFFFFFFFF
        if words[0] == "extent":
            width, height = int(words[1]), int(words[2])
            print("ok", flush=True)
            continue
        if words[0] == "move":
            wire.send(pointer, 1, struct.pack("<IIIII", ms, int(words[1]), int(words[2]), width, height))
        elif words[0] == "key":
            for state in (1, 0):
                wire.send(keyboard, 1, struct.pack("<III", ms, int(words[1]), state))  # key
            wire.roundtrip()
            print("ok", flush=True)
            continue
        elif words[0] in ("press", "release"):
            button = BUTTONS[words[1] if len(words) > 1 else "left"]
            wire.send(pointer, 2, struct.pack("<III", ms, button, 1 if words[0] == "press" else 0))
        wire.send(pointer, 4)  # frame
        wire.roundtrip()
        print("ok", flush=True)


if __name__ == "__main__":
    main()

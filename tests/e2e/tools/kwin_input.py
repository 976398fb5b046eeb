"""A pointer and a keyboard for a headless KWin, which has no input devices and offers no wlroots
virtual pointer: a Wayland client of org_kde_kwin_fake_input, which KWin gives a program it
trusts (here every program: the test desktop starts KWin with its permission checks off). It
moves and clicks as told on standard input, one command a line, as tools/wl_pointer.py does:
"move X Y" (a place in the desktop's layout), "press" / "release" (the left button; "press
right" for another), "key CODE" taps a key by its evdev code, "down CODE" / "up CODE" hold one
and let it go (Ctrl: 29). It answers "ok" to each once KWin has taken it (a round trip), and
"ready" when it is up."""
import os
import struct
import sys
import time

from wl_pointer import BUTTONS, connect, string

# The requests of org_kde_kwin_fake_input (version 4), by opcode.
AUTHENTICATE, BUTTON, KEYBOARD_KEY, POINTER_MOTION_ABSOLUTE = 0, 2, 10, 9


def fixed(value):
    return struct.pack("<i", int(round(value * 256)))


def main():
    wire, registry, globals_ = connect()
    if "org_kde_kwin_fake_input" not in globals_:
        raise SystemExit("KWin offers this program no org_kde_kwin_fake_input")
    gname, version = globals_["org_kde_kwin_fake_input"]
    fake = wire.new_id()
    wire.send(registry, 0, struct.pack("<I", gname) + string("org_kde_kwin_fake_input") +
              struct.pack("<II", min(version, 4), fake))  # wl_registry.bind
    wire.send(fake, AUTHENTICATE, string("quillnest tests") + string("the tests' pointer and keys"))
    wire.roundtrip()
    print("ready", flush=True)
    for line in sys.stdin:
        words = line.split()
        if not words:
            continue
        if words[0] == "move":
            wire.send(fake, POINTER_MOTION_ABSOLUTE, fixed(float(words[1])) + fixed(float(words[2])))
        elif words[0] in ("press", "release"):
            button = BUTTONS[words[1] if len(words) > 1 else "left"]
            wire.send(fake, BUTTON, struct.pack("<II", button, 1 if words[0] == "press" else 0))
        elif words[0] == "key":
            wire.send(fake, KEYBOARD_KEY, struct.pack("<II", int(words[1]), 1))
            wire.roundtrip()
            # A tap the program can tell from a key held: its release comes a moment later.
            time.sleep(0.03)
            wire.send(fake, KEYBOARD_KEY, struct.pack("<II", int(words[1]), 0))
        elif words[0] in ("down", "up"):
            wire.send(fake, KEYBOARD_KEY, struct.pack("<II", int(words[1]), 1 if words[0] == "down" else 0))
        wire.roundtrip()
        print("ok", flush=True)


if __name__ == "__main__":
    main()

"""KWin's own picture of its whole desktop (org.kde.KWin.ScreenShot2.CaptureWorkspace), as KDE's
screenshot tool takes it, saved as a PNG: the test desktop's grim. KWin gives it to a program it
trusts (here every program: the test desktop starts KWin with its permission checks off).
usage: /usr/bin/python3 kwin_screenshot.py OUT.png"""
import os
import struct
import sys
import zlib

from gi.repository import Gio, GLib


def capture():
    """(width, height, rows of RGB bytes) of the whole desktop."""
    bus = Gio.bus_get_sync(Gio.BusType.SESSION)
    read, write = os.pipe()
    fds = Gio.UnixFDList.new()
    index = fds.append(write)
    os.close(write)
    reply, _ = bus.call_with_unix_fd_list_sync(
        "org.kde.KWin", "/org/kde/KWin/ScreenShot2", "org.kde.KWin.ScreenShot2", "CaptureWorkspace",
        GLib.Variant("(a{sv}h)", ({"include-cursor": GLib.Variant("b", False),
                                   "native-resolution": GLib.Variant("b", True)}, index)),
        GLib.VariantType("(a{sv})"), Gio.DBusCallFlags.NONE, 20000, fds, None)
    # The list keeps a copy of the pipe's end that KWin writes: closed, so that the read ends.
    for fd in fds.steal_fds():
        os.close(fd)
    with os.fdopen(read, "rb") as f:
        data = f.read()
    meta = reply.unpack()[0]
    width, height, stride = meta["width"], meta["height"], meta["stride"]
    # A QImage of 32 bits a pixel: B, G, R, A in memory.
    rows = []
    for y in range(height):
        row = data[y * stride:y * stride + width * 4]
        rgb = bytearray(width * 3)
        rgb[0::3] = row[2::4]
        rgb[1::3] = row[1::4]
        rgb[2::3] = row[0::4]
        rows.append(bytes(rgb))
    return width, height, rows


def png(width, height, rows):
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)

    raw = b"".join(b"\0" + row for row in rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 1)) + chunk(b"IEND", b""))


if __name__ == "__main__":
    with open(sys.argv[1], "wb") as out:
        out.write(png(*capture()))

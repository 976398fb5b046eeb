#!/usr/bin/python3
"""A plain window of another program that shows a picture: the test window of the X11
end-to-end tests (harness/screen.py TestWindow).

usage: picture_window.py TITLE X Y W H PICTURE.bgra   (prints "shown <window id>" once
the window is on the screen; the picture is W x H pixels of 4 bytes, blue first, as
ImageMagick writes bgra:)

The picture is the window's background pixmap: the X server draws it wherever the
window is uncovered, at once, without waiting on this process, as it draws a window's
background. Keys and clicks are ignored; the window manager's close ends the program.
"""
import os
import sys

from Xlib import X, Xatom, Xutil, display
import own_x_server  # noqa: F401  (before any connection)


def picture_pixmap(d, screen, window, w, h, bgra):
    """The picture in a pixmap of the screen's depth, sent in requests the server takes."""
    if screen.root_depth != 24:
        sys.exit(f"a screen {screen.root_depth} bits deep: only 24 is drawn here")
    if len(bgra) != w * h * 4:
        sys.exit(f"{len(bgra)} bytes are no {w}x{h} picture of 4 bytes a pixel")
    pixmap = window.create_pixmap(w, h, screen.root_depth)
    gc = pixmap.create_gc()
    # 32 bits a pixel, blue first, the fourth byte unused: what a 24-bit TrueColor screen
    # takes on every server these tests start, so the picture goes as it was read.
    rows = max(1, (d.display.info.max_request_length * 4 - 64) // (w * 4))
    for y in range(0, h, rows):
        n = min(rows, h - y)
        pixmap.put_image(gc, 0, y, w, n, X.ZPixmap, screen.root_depth, 0, bgra[y * w * 4:(y + n) * w * 4])
    gc.free()
    return pixmap


def main():
    title, (x, y, w, h), path = sys.argv[1], (int(v) for v in sys.argv[2:6]), sys.argv[6]
    with open(path, "rb") as f:
        bgra = f.read()
    d = display.Display()
    screen = d.screen()
    root = screen.root
    window = root.create_window(x, y, w, h, 0, screen.root_depth, X.InputOutput, X.CopyFromParent,
                                background_pixel=screen.white_pixel,
                                event_mask=X.ExposureMask | X.StructureNotifyMask)
    window.change_attributes(background_pixmap=picture_pixmap(d, screen, window, w, h, bgra))
    # Named before it is mapped, under both names a window manager or xdotool reads.
    window.set_wm_name(title)
    window.change_property(d.intern_atom("_NET_WM_NAME"), d.intern_atom("UTF8_STRING"), 8, title.encode())
    window.set_wm_icon_name(title)
    window.change_property(d.intern_atom("_NET_WM_ICON_NAME"), d.intern_atom("UTF8_STRING"), 8, title.encode())
    window.set_wm_class("picturewindow", "PictureWindow")
    window.change_property(d.intern_atom("_NET_WM_PID"), Xatom.CARDINAL, 32, [os.getpid()])
    # Where the user asked for it, its frame's corner there, as a viewer given a
    # geometry on its command line asks.
    window.set_wm_normal_hints(flags=Xutil.USPosition | Xutil.USSize | Xutil.PWinGravity, x=x, y=y, width=w,
                               height=h, win_gravity=X.NorthWestGravity)
    window.set_wm_hints(flags=Xutil.InputHint | Xutil.StateHint, input=1, initial_state=Xutil.NormalState)
    delete = d.intern_atom("WM_DELETE_WINDOW")
    window.set_wm_protocols([delete])
    window.map()
    d.flush()
    shown = False
    while True:
        event = d.next_event()
        # An exposure comes only once the window is viewable: its frame mapped too.
        if event.type == X.Expose and not shown:
            shown = True
            print(f"shown {window.id}", flush=True)
        elif event.type == X.ClientMessage and event.client_type == d.intern_atom("WM_PROTOCOLS"):
            if event.data[1][0] == delete:
                return
        elif event.type == X.DestroyNotify and event.window == window:
            return


if __name__ == "__main__":
    main()

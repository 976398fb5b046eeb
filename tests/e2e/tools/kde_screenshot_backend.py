"""The Screenshot part of the test KDE desktop's portal: KDE's own backend answers every request
"cancelled" on this headless desktop at once, while KWin's own picture of the screen works. This
stand-in answers the portal's Screenshot with that picture (tools/kwin_screenshot.py), as KDE's
backend does on a desktop with a screen; the portal reaches it as the desktop's backend of its
own name. Prints "ready" once it is on the bus.
usage: /usr/bin/python3 kde_screenshot_backend.py FOLDER     (the pictures are written there)"""
import os
import sys
import time

from gi.repository import Gio, GLib

from kwin_screenshot import capture, png

NAME = "org.freedesktop.impl.portal.desktop.quillnesttest"
XML = """<node><interface name="org.freedesktop.impl.portal.Screenshot">
<method name="Screenshot"><arg type="o" direction="in"/><arg type="s" direction="in"/>
<arg type="s" direction="in"/><arg type="a{sv}" direction="in"/>
<arg type="u" direction="out"/><arg type="a{sv}" direction="out"/></method>
<property name="version" type="u" access="read"/></interface></node>"""
folder = sys.argv[1]


def call(conn, sender, path, iface, method, params, invocation):
    out = os.path.join(folder, "screenshot-%d.png" % time.monotonic_ns())
    try:
        with open(out, "wb") as f:
            f.write(png(*capture()))
    except GLib.Error as e:
        print("no picture:", e.message, flush=True)
        invocation.return_value(GLib.Variant("(ua{sv})", (2, {})))
        return
    invocation.return_value(GLib.Variant("(ua{sv})", (0, {"uri": GLib.Variant("s", "file://" + out)})))


def prop(conn, sender, path, iface, name):
    return GLib.Variant("u", 2)


def acquired(conn, name):
    conn.register_object("/org/freedesktop/portal/desktop", Gio.DBusNodeInfo.new_for_xml(XML).interfaces[0], call,
                         prop, None)


def named(conn, name):
    print("ready", flush=True)


Gio.bus_own_name(Gio.BusType.SESSION, NAME, 0, acquired, named, None)
GLib.MainLoop().run()

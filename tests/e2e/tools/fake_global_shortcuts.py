#!/usr/bin/python3
"""A stand-in for a desktop portal that has org.freedesktop.portal.GlobalShortcuts, on
the session bus of the test's Wayland desktop (Debian 12's xdg-desktop-portal has no
such interface).

It owns org.freedesktop.portal.Desktop, replacing the real portal there for as long as
it runs, so it also answers what the program asks of the real one for a capture:
org.freedesktop.portal.Screenshot, by running grim.

    fake_global_shortcuts.py serve --log FILE [--dir DIR] [--without-shortcuts]
        Serves until killed; prints "ready" once it owns the name. Every call is one JSON
        line in FILE: {"call": "BindShortcuts", "session": ..., "shortcuts": [...]}.
        --without-shortcuts: a portal without GlobalShortcuts (Screenshot only).
        --screencast-backend-crashes: a portal with ScreenCast whose backend crashes at
        every start: the backend's name (BACKEND) leaves the bus, the start is answered 2
        ("ended"), as the desktop's portal answers when its backend is gone, and the
        backend's name comes back (a restarted backend).
    fake_global_shortcuts.py activate ID
        Fires Activated (then Deactivated) for ID in every session that holds it, as a
        desktop does when the user presses the key.
    fake_global_shortcuts.py change ID TRIGGER
        The user bound ID to TRIGGER in the desktop's settings: ShortcutsChanged.
    fake_global_shortcuts.py press TRIGGER
        The user pressed the keys TRIGGER ("Ctrl+Alt+P", as the desktop describes them):
        Activated for every shortcut bound to them now, in every session that holds it.

Bound shortcuts are remembered, by id, for as long as the stand-in runs: a program that
starts again finds them with ListShortcuts, as on desktops that keep them.
"""
import argparse
import itertools
import json
import os
import subprocess
import sys
import tempfile

from gi.repository import Gio, GLib

NAME = "org.freedesktop.portal.Desktop"
PATH = "/org/freedesktop/portal/desktop"
TEST_PATH = "/org/quillnest/test/FakePortal"
TEST_INTERFACE = "org.quillnest.test.FakePortal"

XML = """
<node>
  <interface name="org.freedesktop.portal.GlobalShortcuts">
    <method name="CreateSession">
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="o" name="handle" direction="out"/>
    </method>
    <method name="BindShortcuts">
      <arg type="o" name="session_handle" direction="in"/>
      <arg type="a(sa{sv})" name="shortcuts" direction="in"/>
      <arg type="s" name="parent_window" direction="in"/>
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="o" name="request_handle" direction="out"/>
    </method>
    <method name="ListShortcuts">
      <arg type="o" name="session_handle" direction="in"/>
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="o" name="request_handle" direction="out"/>
    </method>
    <signal name="Activated">
      <arg type="o" name="session_handle"/><arg type="s" name="shortcut_id"/>
      <arg type="t" name="timestamp"/><arg type="a{sv}" name="options"/>
    </signal>
    <signal name="Deactivated">
      <arg type="o" name="session_handle"/><arg type="s" name="shortcut_id"/>
      <arg type="t" name="timestamp"/><arg type="a{sv}" name="options"/>
    </signal>
    <signal name="ShortcutsChanged">
      <arg type="o" name="session_handle"/><arg type="a(sa{sv})" name="shortcuts"/>
    </signal>
    <property name="version" type="u" access="read"/>
  </interface>
  <interface name="org.freedesktop.portal.Screenshot">
    <method name="Screenshot">
      <arg type="s" name="parent_window" direction="in"/>
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="o" name="handle" direction="out"/>
    </method>
    <property name="version" type="u" access="read"/>
  </interface>
</node>
"""
SESSION_XML = """
<node>
  <interface name="org.freedesktop.portal.Session">
    <method name="Close"/>
    <signal name="Closed"><arg type="a{sv}" name="details"/></signal>
    <property name="version" type="u" access="read"/>
  </interface>
</node>
"""
BACKEND = "org.freedesktop.impl.portal.desktop.quillnesttest"
SCREENCAST_XML = """
<node>
  <interface name="org.freedesktop.portal.ScreenCast">
    <method name="CreateSession"><arg type="a{sv}" direction="in"/><arg type="o" direction="out"/></method>
    <method name="SelectSources"><arg type="o" direction="in"/><arg type="a{sv}" direction="in"/>
      <arg type="o" direction="out"/></method>
    <method name="Start"><arg type="o" direction="in"/><arg type="s" direction="in"/><arg type="a{sv}" direction="in"/>
      <arg type="o" direction="out"/></method>
    <property name="AvailableSourceTypes" type="u" access="read"/>
    <property name="AvailableCursorModes" type="u" access="read"/>
    <property name="version" type="u" access="read"/>
  </interface>
</node>
"""
TEST_XML = f"""
<node>
  <interface name="{TEST_INTERFACE}">
    <method name="Activate"><arg type="s" name="id" direction="in"/>
      <arg type="u" name="sessions" direction="out"/></method>
    <method name="Change"><arg type="s" name="id" direction="in"/><arg type="s" name="trigger" direction="in"/>
      <arg type="u" name="sessions" direction="out"/></method>
    <method name="Press"><arg type="s" name="trigger" direction="in"/>
      <arg type="u" name="sessions" direction="out"/></method>
  </interface>
</node>
"""


def described(trigger):
    """The desktop's own words for a trigger: "ALT+SHIFT+s" reads "Alt+Shift+S"."""
    if not trigger:
        return ""
    words = {"CTRL": "Ctrl", "ALT": "Alt", "SHIFT": "Shift", "LOGO": "Super", "NUM": "Num"}
    parts = trigger.split("+")
    key = parts[-1]
    return "+".join([words.get(p, p) for p in parts[:-1]] + [key.upper() if len(key) == 1 else key])


class Portal:
    def __init__(self, bus, log_path, folder, shortcuts, crashing_screencast=False):
        self.bus = bus
        self.log = open(log_path, "a", buffering=1)
        self.folder = folder
        self.shortcuts = shortcuts
        self.counter = itertools.count(1)
        self.held = {}  # id -> {"description", "trigger_description"}, across sessions
        self.sessions = {}  # session path -> (sender, set of ids, registration id)
        node = Gio.DBusNodeInfo.new_for_xml(XML)
        self.session_info = Gio.DBusNodeInfo.new_for_xml(SESSION_XML).interfaces[0]
        for interface in node.interfaces:
            if interface.name.endswith("GlobalShortcuts") and not shortcuts:
                continue
            bus.register_object(PATH, interface, self.on_call, self.on_property, None)
        bus.register_object(TEST_PATH, Gio.DBusNodeInfo.new_for_xml(TEST_XML).interfaces[0], self.on_test_call,
                            None, None)
        self.crashing_screencast = crashing_screencast
        if crashing_screencast:
            bus.register_object(PATH, Gio.DBusNodeInfo.new_for_xml(SCREENCAST_XML).interfaces[0], self.on_call,
                                self.on_property, None)
            self.own_backend()
        # As a desktop's portal does, a program that leaves the bus leaves its sessions.
        bus.signal_subscribe("org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged",
                             "/org/freedesktop/DBus", None, Gio.DBusSignalFlags.NONE, self.on_owner_changed)

    def on_owner_changed(self, connection, sender, path, interface, signal, parameters):
        name, _, new_owner = parameters.unpack()
        if new_owner or not name.startswith(":"):
            return
        for session in [s for s, (owner, _, _) in self.sessions.items() if owner == name]:
            self.bus.unregister_object(self.sessions.pop(session)[2])
            self.write(call="SessionGone", session=session)

    def own_backend(self):
        self.bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                           GLib.Variant("(su)", (BACKEND, 4)), None, Gio.DBusCallFlags.NONE, 10000, None)

    def crash_backend(self):
        """The backend's name leaves the bus; the bus tells every listener before anything
        this connection sends later."""
        self.bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ReleaseName",
                           GLib.Variant("(s)", (BACKEND,)), None, Gio.DBusCallFlags.NONE, 10000, None)

    def restart_backend(self):
        """The backend is back at once after its answer, as the bus starts a crashed one again
        for the next call: a later Start that came before a timer had given the name back
        would crash with no name to lose, and read as the portal's plain "ended"."""
        self.own_backend()

    def write(self, **entry):
        self.log.write(json.dumps(entry) + "\n")

    def on_property(self, connection, sender, path, interface, name):
        return GLib.Variant("u", 1)

    @staticmethod
    def request_path(sender, token):
        return f"/org/freedesktop/portal/desktop/request/{sender[1:].replace('.', '_')}/{token}"

    def respond(self, path, response, results):
        self.bus.emit_signal(None, path, "org.freedesktop.portal.Request", "Response",
                             GLib.Variant("(ua{sv})", (response, results)))

    @staticmethod
    def shortcut_list(entries):
        return GLib.Variant("a(sa{sv})", [
            (sid, {k: GLib.Variant("s", v) for k, v in props.items()}) for sid, props in entries])

    def on_call(self, connection, sender, path, interface, method, parameters, invocation):
        args = parameters.unpack()
        options = args[-1]
        token = options.get("handle_token") or f"fake{next(self.counter)}"
        request = self.request_path(sender, token)
        invocation.return_value(GLib.Variant("(o)", (request,)))
        if method == "CreateSession":
            session = (f"/org/freedesktop/portal/desktop/session/{sender[1:].replace('.', '_')}/"
                       f"{options.get('session_handle_token') or 'fake%d' % next(self.counter)}")
            registration = self.bus.register_object(session, self.session_info, self.on_session_call, None, None)
            self.sessions[session] = (sender, set(), registration)
            self.write(call="CreateSession", session=session)
            self.respond(request, 0, {"session_handle": GLib.Variant("s", session)})
        elif method == "SelectSources" and self.crashing_screencast:
            self.write(call="SelectSources", session=args[0])
            self.respond(request, 0, {})
        elif method == "Start" and self.crashing_screencast:
            self.write(call="Start", session=args[0])
            self.crash_backend()
            self.respond(request, 2, {})
            self.restart_backend()
        elif method == "BindShortcuts":
            session, asked = args[0], args[1]
            self.write(call="BindShortcuts", session=session,
                       shortcuts=[{"id": sid, "description": p.get("description", ""),
                                   "preferred_trigger": p.get("preferred_trigger", "")} for sid, p in asked])
            if session not in self.sessions:
                self.respond(request, 2, {})
                return
            bound = []
            for sid, props in asked:
                self.held[sid] = {"description": props.get("description", ""),
                                  "trigger_description": described(props.get("preferred_trigger", ""))}
                self.sessions[session][1].add(sid)
                bound.append((sid, self.held[sid]))
            self.respond(request, 0, {"shortcuts": self.shortcut_list(bound)})
        elif method == "ListShortcuts":
            session = args[0]
            self.write(call="ListShortcuts", session=session, held=sorted(self.held))
            if session in self.sessions:
                self.sessions[session][1].update(self.held)
            self.respond(request, 0, {"shortcuts": self.shortcut_list(sorted(self.held.items()))})
        elif method == "Screenshot":
            self.write(call="Screenshot", options={k: str(v) for k, v in options.items()})
            fd, picture = tempfile.mkstemp(prefix="screenshot-", suffix=".png", dir=self.folder)
            os.close(fd)
            done = subprocess.run(["grim", picture], capture_output=True)
            if done.returncode != 0:
                self.write(call="ScreenshotFailed", error=done.stderr.decode(errors="replace"))
                self.respond(request, 2, {})
                return
            self.respond(request, 0, {"uri": GLib.Variant("s", "file://" + picture)})

    def on_session_call(self, connection, sender, path, interface, method, parameters, invocation):
        invocation.return_value(None)
        if method == "Close" and path in self.sessions:
            self.bus.unregister_object(self.sessions.pop(path)[2])
            self.write(call="Close", session=path)

    def activate(self, pairs):
        stamp = GLib.get_monotonic_time() // 1000
        for session, sid in pairs:
            for signal in ("Activated", "Deactivated"):
                self.bus.emit_signal(None, PATH, "org.freedesktop.portal.GlobalShortcuts", signal,
                                     GLib.Variant("(osta{sv})", (session, sid, stamp, {})))

    def on_test_call(self, connection, sender, path, interface, method, parameters, invocation):
        args = parameters.unpack()
        if method == "Press":
            # Keys are bound per shortcut: whatever holds the keys now fires, nothing else.
            ids = {sid for sid, props in self.held.items() if props.get("trigger_description") == args[0]}
            hit = [(s, sid) for s, (_, held, _) in self.sessions.items() for sid in sorted(held & ids)]
            self.activate(hit)
            self.write(call="Press", trigger=args[0], hit=[list(h) for h in hit])
            invocation.return_value(GLib.Variant("(u)", (len(hit),)))
            return
        sid = args[0]
        hit = [s for s, (_, ids, _) in self.sessions.items() if sid in ids]
        if method == "Activate":
            self.activate([(session, sid) for session in hit])
            self.write(call="Activate", id=sid, sessions=hit)
        elif method == "Change":
            self.held.setdefault(sid, {"description": ""})["trigger_description"] = args[1]
            for session in hit:
                self.bus.emit_signal(None, PATH, "org.freedesktop.portal.GlobalShortcuts", "ShortcutsChanged",
                                     GLib.Variant("(oa(sa{sv}))", (session, [(sid, {
                                         "trigger_description": GLib.Variant("s", args[1])})])))
            self.write(call="Change", id=sid, trigger=args[1], sessions=hit)
        invocation.return_value(GLib.Variant("(u)", (len(hit),)))


def serve(options):
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    folder = options.dir or tempfile.mkdtemp(prefix="fake-portal-")
    portal = Portal(bus, options.log, folder, not options.without_shortcuts, options.screencast_backend_crashes)
    loop = GLib.MainLoop()

    def acquired(*_):
        print("ready", flush=True)

    def lost(*_):
        print("fake portal: could not own " + NAME, file=sys.stderr, flush=True)
        loop.quit()

    Gio.bus_own_name_on_connection(bus, NAME, Gio.BusNameOwnerFlags.REPLACE | Gio.BusNameOwnerFlags.DO_NOT_QUEUE,
                                   acquired, lost)
    loop.run()
    del portal
    return 1


def call(method, *args):
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    signature = "(" + "s" * len(args) + ")"
    reply = bus.call_sync(NAME, TEST_PATH, TEST_INTERFACE, method, GLib.Variant(signature, args),
                          GLib.VariantType("(u)"), Gio.DBusCallFlags.NONE, 10000, None)
    print(reply.unpack()[0])
    return 0


def main():
    parser = argparse.ArgumentParser()
    sub = parser.add_subparsers(dest="command", required=True)
    s = sub.add_parser("serve")
    s.add_argument("--log", required=True)
    s.add_argument("--dir")
    s.add_argument("--without-shortcuts", action="store_true")
    s.add_argument("--screencast-backend-crashes", action="store_true")
    a = sub.add_parser("activate")
    a.add_argument("id")
    c = sub.add_parser("change")
    c.add_argument("id")
    c.add_argument("trigger")
    p = sub.add_parser("press")
    p.add_argument("trigger")
    options = parser.parse_args()
    if options.command == "serve":
        return serve(options)
    if options.command == "activate":
        return call("Activate", options.id)
    if options.command == "press":
        return call("Press", options.trigger)
    return call("Change", options.id, options.trigger)


if __name__ == "__main__":
    sys.exit(main())

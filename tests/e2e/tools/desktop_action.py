#!/usr/bin/python3
"""Starts a desktop entry's action as a desktop does: GLib reads the entry and runs the
Exec line of its [Desktop Action ID] group (GNOME's shell launches entries this way).

    desktop_action.py ENTRY ID

Exits 1 (saying why) when GLib does not take the entry or the entry has no such action.
"""
import os
import sys

from gi.repository import Gio

entry, action = sys.argv[1], sys.argv[2]
# Without a session bus GLib would start one of its own (through the X display) only to
# say that it launched something.
os.environ.setdefault("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus")
info = Gio.DesktopAppInfo.new_from_filename(entry)
if info is None:
    sys.exit(f"GLib does not take {entry} as a desktop entry")
if action not in info.list_actions():
    sys.exit(f"{entry} has no action {action!r}: {info.list_actions()}")
info.launch_action(action, None)

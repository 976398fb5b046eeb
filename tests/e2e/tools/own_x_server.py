"""Imported by the tools that talk to the X server themselves, before they connect: their
connection reaches the X server of their own test, not another's."""
from Xlib.support import unix_connect

_filesystem_socket = unix_connect._get_unix_socket


def _abstract_socket_first(address):
    # Tests run in network namespaces of their own, where every Xvfb may take the
    # same display number: the abstract socket is the namespace's own server, the
    # file in /tmp/.X11-unix is whichever server made it last.
    if isinstance(address, str) and address.startswith("/tmp/.X11-unix/"):
        try:
            return _filesystem_socket("\0" + address)
        except OSError:
            pass
    return _filesystem_socket(address)


unix_connect._get_unix_socket = _abstract_socket_first

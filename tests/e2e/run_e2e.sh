#!/usr/bin/env bash
# Runs one end-to-end test file. As root it runs in a network namespace of its own,
# so that every file gets its own loopback and its own fake cloud service port and
# the files can run side by side.
set -euo pipefail
file=$1; shift
here=$(cd "$(dirname "$0")" && pwd)
cmd=(/usr/bin/python3 -m pytest -q -p no:cacheprovider --rootdir "$here" "$file" "$@")
# The helpers a test runs to look at what the program made (ImageMagick's import and
# convert, tesseract, ffmpeg, sox) start an OpenMP thread team as wide as the machine
# per call, which spins for cores that sixteen test files share: one thread each.
# The program itself runs without this (harness/app.py), as a user's does.
export OMP_THREAD_LIMIT=1
# Nothing a test starts reads the caller's input: ImageMagick's display, for one, reads a
# picture from a standard input that is no terminal when its file fails, and would wait on
# whatever the test command was started with.
exec </dev/null
# Each namespace's X server takes display :0. Its abstract socket is private to the
# namespace, but the socket file in /tmp/.X11-unix is shared: a client that takes the
# file (python-xlib does) would reach another test's server. A private folder there
# keeps every test's clients on its own server.
if [ "$(id -u)" -eq 0 ] && unshare -n -m --propagation private true 2>/dev/null; then
  # Made as X servers make it where it is missing: open to every user, sticky, so that
  # a desktop's Xwayland run by another user can still make its socket there.
  mkdir -p -m 1777 /tmp/.X11-unix
  exec unshare -n -m --propagation private bash -c \
    'mount -t tmpfs -o mode=1777 tmpfs /tmp/.X11-unix && ip link set lo up && exec "$@"' _ "${cmd[@]}"
fi
if [ "$(id -u)" -eq 0 ] && unshare -n true 2>/dev/null; then
  exec unshare -n bash -c 'ip link set lo up && exec "$@"' _ "${cmd[@]}"
fi
exec "${cmd[@]}"

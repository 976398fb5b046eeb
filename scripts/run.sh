#!/usr/bin/env bash
# Installs what is missing, builds Quillnest, lists it among the desktop's applications
# and starts it in the tray.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh" run
"$root/scripts/build.sh" release
# The entry among the desktop's applications, with Take Screenshot, Settings and Quit:
# where no tray shows the menu, that is how the user reaches them.
"$root/scripts/desktop-entry.sh" "$root/build/release/bin/quillnest" ||
  echo "No desktop entry was written; Quillnest starts all the same." >&2
exec "$root/build/release/bin/quillnest" "$@"

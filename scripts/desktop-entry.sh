#!/usr/bin/env bash
# Writes Quillnest's desktop entry and its icon into the user's data folder
# ($XDG_DATA_HOME, ~/.local/share when unset), so that the desktop lists the program
# among its applications. Its actions (Take Screenshot, Settings, Quit) reach the
# running program where no tray shows its menu: a desktop shows them in the entry's
# menu (a right click on it in the dock or the application grid).
# Usage: scripts/desktop-entry.sh PROGRAM   (the quillnest binary the entry starts)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
[ $# -eq 1 ] || { echo "usage: $0 PROGRAM" >&2; exit 2; }
program=$(realpath -s -- "$1")
id=com.orvalen.QuillnestSnap
data=${XDG_DATA_HOME:-$HOME/.local/share}

# An entry's value ends at the line's end: a path with a line break cannot be written.
case "$program" in
  *$'\n'* | *$'\r'*) echo "$0: the program's path holds a line break; no desktop entry written" >&2; exit 1 ;;
esac

# The program's path as one word of an Exec line: quoted, with the four characters a
# quoted word escapes, every % doubled (a lone one would be a field code), and then
# every backslash doubled again, as any string value of the file writes it.
exec_word() {
  local s=$1
  s=${s//\\/\\\\}
  s=${s//\"/\\\"}
  s=${s//\`/\\\`}
  s=${s//\$/\\\$}
  s=${s//%/%%}
  s="\"$s\""
  s=${s//\\/\\\\}
  printf '%s' "$s"
}
run=$(exec_word "$program")

mkdir -p "$data/applications" "$data/icons/hicolor/scalable/apps"
install -m 0644 "$root/assets/icons/default@tray-logo.svg" "$data/icons/hicolor/scalable/apps/$id.svg"

# Written beside and renamed into place: a desktop watching the folder never reads half
# an entry, and an entry there before stays whole when the writing fails (a full disk).
entry="$data/applications/$id.desktop"
trap 'rm -f -- "$entry.part"' EXIT
cat > "$entry.part" <<EOF
[Desktop Entry]
Type=Application
Name=Quillnest
GenericName=Screenshot Tool
Comment=Capture, annotate and share screenshots and screen recordings
Icon=$id
Exec=$run
Terminal=false
Categories=Graphics;
Keywords=screenshot;screen;capture;record;
Actions=Capture;Settings;Quit;

[Desktop Action Capture]
Name=Take Screenshot
Exec=$run --capture

[Desktop Action Settings]
Name=Settings
Exec=$run --settings

[Desktop Action Quit]
Name=Quit
Exec=$run --quit
EOF
chmod 0644 "$entry.part"
# On the disk before it takes the entry's name: after a power cut the name holds the
# whole entry or the one before, never an empty file.
sync -- "$entry.part"
mv -f "$entry.part" "$entry"
sync -- "$data/applications"
trap - EXIT
echo "Desktop entry: $entry"

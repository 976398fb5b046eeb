#!/usr/bin/env bash
# Writes Quillnest's desktop entry and its icon into the user's data folder
# ($XDG_DATA_HOME, ~/.local/share when unset), so that the desktop lists the program
# among its applications. Its actions (Take Screenshot, Settings, Quit) reach the
# running program where no tray shows its menu: a desktop shows them in the entry's
# menu (a right click on it in the dock or the application grid).
#
# The entry also vouches for the program to KWin (KDE Plasma), which gives its own
# screenshots (org.kde.KWin.ScreenShot2) to a process only when a desktop entry names
# that interface in X-KDE-DBUS-Restricted-Interfaces and its Exec line's first word,
# made canonical (symbolic links resolved), is the process's executable as
# /proc/PID/exe gives it. So the entry must name the executable that runs, not a script
# or a launcher in front of it: where the full program is a file of its own beside the
# one the entry starts (quillnest-app, exec'd by quillnest), a hidden entry
# (NoDisplay, no actions) names it too; KWin reads hidden entries as well.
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
# Usage: write_entry PATH (the entry's text on standard input)
write_entry() {
  local entry=$1
  trap 'rm -f -- "$entry.part"' EXIT
  cat > "$entry.part"
  chmod 0644 "$entry.part"
  # On the disk before it takes the entry's name: after a power cut the name holds the
  # whole entry or the one before, never an empty file.
  sync -- "$entry.part"
  mv -f "$entry.part" "$entry"
  sync -- "$data/applications"
  trap - EXIT
}

entry="$data/applications/$id.desktop"
write_entry "$entry" <<EOF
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
X-KDE-DBUS-Restricted-Interfaces=org.kde.KWin.ScreenShot2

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

# The full program, where a launcher in front of it execs it: KWin sees its executable.
full="$(dirname -- "$program")/quillnest-app"
hidden="$data/applications/$id.app.desktop"
if [ -x "$full" ]; then
  write_entry "$hidden" <<EOF
[Desktop Entry]
Type=Application
Name=Quillnest
Icon=$id
Exec=$(exec_word "$full")
Terminal=false
NoDisplay=true
X-KDE-DBUS-Restricted-Interfaces=org.kde.KWin.ScreenShot2
EOF
else
  # One written for an earlier build that had it would vouch for a file no longer there.
  rm -f -- "$hidden"
fi
echo "Desktop entry: $entry"

#pragma once
#include <QString>

namespace qn {

// Starting the program when the user logs in, the freedesktop way: an autostart
// entry in $XDG_CONFIG_HOME/autostart (~/.config/autostart). The entry on disk is the
// only state, so every reader sees what the session manager will do.
namespace LaunchAtLogin {
// The entry's file name inside the autostart folder.
QString entryFileName();
// Where the entry lives (it may not exist).
QString entryPath();
// True when the entry exists, runs something and is not switched off (Hidden=true, or
// X-GNOME-Autostart-enabled=false, as desktop settings tools write it). An entry
// with an empty Exec= (which an earlier version wrote for a folder whose name is not
// UTF-8) starts nothing, so it reads as off.
bool isEnabled();
// Writes (atomically) or removes the entry. Returns whether the disk now says so;
// a failure is printed on standard output. The entry names the program by its path
// as the kernel has it, so that a folder whose name is not UTF-8 is named rightly.
bool setEnabled(bool enabled);
// The Exec= value that runs the program at `path` (its bytes, as the file system
// names it) with no arguments, for a launcher that follows the desktop entry rules
// (GLib's, KDE's): quoted, escaped for the command line, then for the key's string
// value. A path with "%" in it goes through /bin/sh, which GLib finds where it would
// not find the path itself; so does a path that is not UTF-8, which an entry (UTF-8
// text) cannot hold: the shell's printf makes its bytes from octal escapes.
QString quotedExec(const QByteArray &path);
// The entry's text for a program at `executable`.
QString entryText(const QByteArray &executable);
} // namespace LaunchAtLogin

} // namespace qn

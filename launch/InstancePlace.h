#pragma once
#include <string>
#include <vector>

// Where the running program keeps its lock and listens for later launches. The launcher
// and the program both ask here, so that a launch always knocks where the program
// listens.
namespace qn::launch {

// The runtime folder; without one, a private folder of ours in the temporary folder.
std::string defaultInstanceFolder();

// The lock's and the socket's names in `folder`, without their endings: one per bundle
// and desktop session ("<folder>/<bundle>-<display>"). A Wayland session has two names
// where it runs Xwayland: its compositor's socket and its X display. A program started as
// an X11 client may know only the second, a launch from the desktop both: the running
// program holds every name it knows, and a launch knocks at each of its own in turn, so
// that the two meet whichever way each was started. Always the same order: the Wayland
// socket's first.
std::vector<std::string> instanceBases(const std::string &folder);
std::vector<std::string> socketPathsIn(const std::string &folder);

// Whether the bytes are UTF-8. The program moves a folder whose name is not out of the
// way before it looks for the running one; a launch that finds one leaves the hand-over
// to the program.
bool isUtf8(const std::string &bytes);

} // namespace qn::launch

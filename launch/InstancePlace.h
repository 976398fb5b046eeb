#pragma once
#include <string>

// Where the running program keeps its lock and listens for later launches. The launcher
// and the program both ask here, so that a launch always knocks where the program
// listens.
namespace qn::launch {

// The runtime folder; without one, a private folder of ours in the temporary folder.
std::string defaultInstanceFolder();

// The lock's and the socket's name in `folder`, without their endings: one per bundle
// and display ("<folder>/<bundle>-<display>").
std::string instanceBase(const std::string &folder);
std::string socketPathIn(const std::string &folder);

// Whether the bytes are UTF-8. The program moves a folder whose name is not out of the
// way before it looks for the running one; a launch that finds one leaves the hand-over
// to the program.
bool isUtf8(const std::string &bytes);

} // namespace qn::launch

#pragma once
#include <string>

// The lines a launch prints, which users and the end-to-end tests read. The program
// prints the same words through its diagnostics.
namespace qn::launch {

inline constexpr char kAlreadyRunning[] = "Quillnest is already running: this launch hands over to it";

// The program to start is not where the launcher looks for it (an install half done).
inline std::string programMissing(const std::string &path, const std::string &reason) {
    return "Quillnest cannot start: its program is not beside this launcher: " + path + " (" + reason + ")";
}

} // namespace qn::launch

#pragma once
#include <string>

// The launcher users start (`quillnest`) and the program it starts when none runs
// (`quillnest-app`) stand in one folder.
namespace qn::launch {

inline constexpr char kLauncherFile[] = "quillnest";
inline constexpr char kProgramFile[] = "quillnest-app";

// This process's executable as the kernel has it (links followed); empty when unknown.
std::string ownExecutable();

// The file called `name` in the folder of `path`.
std::string beside(const std::string &path, const char *name);

// What a user starts to run the program at `programPath`: the launcher beside it, when
// there is one to run; else the program itself. What the program writes for others to
// start (the autostart entry, the command to bind to a key) names this.
std::string launcherFor(const std::string &programPath);

} // namespace qn::launch

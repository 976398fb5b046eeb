/*
 * Finds this process's executable through /proc, builds a sibling path by cutting at the last
 * slash, and prefers the launcher only when it is another file, regular and executable.
 */
#include "launch/ProgramBeside.h"

#include <climits>
#include <sys/stat.h>
#include <unistd.h>

namespace qn::launch {

std::string ownExecutable() {
    std::string path(PATH_MAX, '\0');
    const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
    // A link that fills the whole buffer may have been cut short, since readlink does not say so;
    // both cases count as unknown.
    if (n <= 0 || size_t(n) >= path.size())
        return {};
    path.resize(size_t(n));
    return path;
}

std::string beside(const std::string &path, const char *name) {
    const size_t slash = path.rfind('/');
    return (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + name;
}

std::string launcherFor(const std::string &programPath) {
    const std::string launcher = beside(programPath, kLauncherFile);
    struct stat st {};
    // Comparing paths first keeps a program itself named quillnest from naming itself.
    if (launcher != programPath && ::stat(launcher.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        ::access(launcher.c_str(), X_OK) == 0)
        return launcher;
    return programPath;
}

} // namespace qn::launch

// `quillnest`, the command users start and bind to keys. A later launch hands its
// request to the running program before any large library is loaded: the program's
// toolkit alone has the loader relocate some seventy libraries, most of a key press's
// wait. Where no running program takes the request, the program beside this launcher
// replaces it, with the same arguments, environment and process.
#include "launch/HandOver.h"
#include "launch/InstancePlace.h"
#include "launch/LaunchLines.h"
#include "launch/ProgramBeside.h"
#include "launch/Request.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <unistd.h>

namespace {
// Long enough for a program that is busy for a moment to accept; a program stuck longer
// is left to the program's own start, which says it did not answer.
constexpr std::chrono::milliseconds kPatience(500);

bool handedOver(qn::launch::Request request) {
    const char *runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && !qn::launch::isUtf8(runtime))
        return false;
    const std::string line = qn::launch::lineOf(request, qn::launch::activationTokenFromEnvironment());
    // The session's names in turn: a program started as an X11 client listens only under
    // its X display.
    for (const std::string &socket : qn::launch::socketPathsIn(qn::launch::defaultInstanceFolder()))
        if (qn::launch::handOver(socket, line, kPatience) == qn::launch::HandOver::Told)
            return true;
    return false;
}
} // namespace

int main(int argc, char *argv[]) {
    // How to use it, or an argument it does not take: said here, with nothing started.
    const qn::launch::CommandLine line = qn::launch::commandLineOf(argc, argv);
    if (const std::optional<int> status = qn::launch::answerUsage(line))
        return *status;
    if (handedOver(line.request)) {
        std::printf("%s\n", qn::launch::kAlreadyRunning);
        std::fflush(stdout);
        return 0;
    }
    const std::string own = qn::launch::ownExecutable();
    const std::string program = qn::launch::beside(own.empty() ? std::string(argv[0]) : own, qn::launch::kProgramFile);
    ::execv(program.c_str(), argv);
    std::fprintf(stderr, "%s\n", qn::launch::programMissing(program, std::strerror(errno)).c_str());
    return 1;
}

// A disk that hangs, for one program: loaded before libc (LD_PRELOAD), it holds each
// fsync and fdatasync the program makes on a file of the disk for as long as a file
// the test names exists, then lets the call go on. A file on a tmpfs (the session's
// runtime folder on a desktop, which lives in memory) is never held, as no disk is
// behind it. Unlike strace, it needs no tracer attached and holds from the program's
// first instruction on.
//
// Environment, read at each call:
//   QN_HOLD_SYNCS_WHILE  the file whose existence holds the calls (nothing is held
//                        without it)
//   QN_HOLD_SYNCS_LOG    a file that gets one line for each call held: "held <path>"
//                        when it is held, "done <path>" when it goes on

// The libc declarations are taken plain, so that the definitions below are the
// functions' own names.
#undef _FORTIFY_SOURCE
#ifndef _GNU_SOURCE
#define _GNU_SOURCE
#endif

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <string>
#include <sys/vfs.h>
#include <unistd.h>

namespace {

template <typename F> F next(const char *name) { return reinterpret_cast<F>(dlsym(RTLD_NEXT, name)); }

std::string pathOf(int fd) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[4096];
    const ssize_t n = ::readlink(link, target, sizeof target - 1);
    return n > 0 ? std::string(target, size_t(n)) : std::string("?");
}

void log(const char *what, const std::string &path) {
    const char *file = std::getenv("QN_HOLD_SYNCS_LOG");
    if (!file || !*file)
        return;
    const int fd = ::open(file, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    const std::string line = std::string(what) + ' ' + path + '\n';
    // One write of the whole line: lines of calls on several threads never mix.
    [[maybe_unused]] const ssize_t written = ::write(fd, line.data(), line.size());
    ::close(fd);
}

bool held() {
    const char *gate = std::getenv("QN_HOLD_SYNCS_WHILE");
    return gate && *gate && ::access(gate, F_OK) == 0;
}

void holdWhileClosed(int fd) {
    if (!held())
        return;
    struct statfs fs {};
    if (::fstatfs(fd, &fs) == 0 && fs.f_type == TMPFS_MAGIC)
        return;
    const int saved = errno;
    const std::string path = pathOf(fd);
    log("held", path);
    const timespec tick{0, 10'000'000};
    while (held())
        ::nanosleep(&tick, nullptr);
    log("done", path);
    errno = saved;
}

} // namespace

extern "C" int fsync(int fd) {
    static const auto real = next<int (*)(int)>("fsync");
    holdWhileClosed(fd);
    return real(fd);
}

extern "C" int fdatasync(int fd) {
    static const auto real = next<int (*)(int)>("fdatasync");
    holdWhileClosed(fd);
    return real(fd);
}

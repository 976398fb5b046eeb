/*
 * handOver connects to a Unix stream socket without blocking. It retries every 10 ms while the
 * listener's queue is full, then sends the whole line, and the connection and the sending share
 * one deadline. Each outcome maps to a HandOver value. Descriptor closes the socket on every
 * return path.
 */
#include "launch/HandOver.h"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

namespace qn::launch {

namespace {
using Clock = std::chrono::steady_clock;

// Owns one descriptor and closes it when it goes out of scope. A negative value, from a failed
// socket(), is not closed.
class Descriptor {
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

int millisecondsLeft(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // Clamped at 0 because poll treats a negative timeout as waiting forever.
    return left > 0 ? int(left) : 0;
}

void pause(std::chrono::milliseconds length) {
    timespec time{0, long(std::chrono::nanoseconds(length).count())};
    // On EINTR, nanosleep writes the time still left back into `time`, so the loop sleeps only the
    // rest.
    while (::nanosleep(&time, &time) != 0 && errno == EINTR) {
    }
}
} // namespace

HandOver handOver(const std::string &socketPath, std::string_view line, std::chrono::milliseconds patience) {
    sockaddr_un address{};
    // A path that fills sun_path is refused, which leaves the zeroed last byte as the terminator.
    if (socketPath.size() >= sizeof(address.sun_path))
        return HandOver::PathTooLong;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, socketPath.data(), socketPath.size());
    // One deadline covers both the connect retries and the sending.
    const auto deadline = Clock::now() + patience;

    // Not blocking: a listener whose queue of launches is full would hold a blocking
    // connect for as long as it stays full.
    const Descriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (socket.get() < 0)
        return HandOver::NoRoom;
    while (::connect(socket.get(), reinterpret_cast<const sockaddr *>(&address), sizeof(address)) != 0) {
        if (errno == EINTR)
            continue;
        // A socket file left by a program that died refuses at once.
        if (errno == ENOENT || errno == ECONNREFUSED || errno == ENOTDIR || errno == ENOTSOCK)
            return HandOver::NobodyListens;
        // EAGAIN on this non-blocking connect means the listener's backlog is full, so the connect
        // is retried until the deadline. Any other error is NoRoom.
        if (errno != EAGAIN || millisecondsLeft(deadline) == 0)
            return HandOver::NoRoom;
        pause(std::chrono::milliseconds(10));
    }

    size_t sent = 0;
    while (sent < line.size()) {
        // MSG_NOSIGNAL turns a peer that has gone away into an EPIPE error instead of a SIGPIPE
        // signal.
        const ssize_t n = ::send(socket.get(), line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        pollfd writable{socket.get(), POLLOUT, 0};
        // Waits for room for at most the time left. A timeout, a poll error or a zero-byte send
        // all end in NoRoom.
        if (n < 0 && errno == EAGAIN && ::poll(&writable, 1, millisecondsLeft(deadline)) > 0)
            continue;
        return HandOver::NoRoom;
    }
    return HandOver::Told;
}

} // namespace qn::launch

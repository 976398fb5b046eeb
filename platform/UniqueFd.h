#pragma once
#include <cerrno>
#include <unistd.h>

#include <utility>

namespace qn {

// One open file descriptor with one owner: closed when the owner goes, handed on by
// move, never copied. Every descriptor the program holds for longer than one function
// lives in one of these, so that no path out of a function leaks or closes it twice.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) noexcept : m_fd(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd &&other) noexcept : m_fd(other.release()) {}
    UniqueFd &operator=(UniqueFd &&other) noexcept {
        if (this != &other)
            reset(other.release());
        return *this;
    }
    UniqueFd(const UniqueFd &) = delete;
    UniqueFd &operator=(const UniqueFd &) = delete;

    int get() const noexcept { return m_fd; }
    bool isOpen() const noexcept { return m_fd >= 0; }
    explicit operator bool() const noexcept { return isOpen(); }

    // Gives the descriptor up to the caller, who closes it.
    int release() noexcept { return std::exchange(m_fd, -1); }
    // Closes what is held (once: Linux frees the descriptor even when close() reports
    // EINTR, so a second close could hit another thread's new file) and takes `fd`.
    void reset(int fd = -1) noexcept {
        const int old = std::exchange(m_fd, fd);
        if (old >= 0)
            ::close(old);
    }
    // Closes what is held now and tells how that went: 0, or the system's reason (a
    // network file system reports a write that failed late only here). Nothing is
    // held afterwards, whatever the answer.
    int close() noexcept {
        const int old = release();
        return old < 0 || ::close(old) == 0 ? 0 : errno;
    }

private:
    int m_fd = -1;
};

} // namespace qn

#include "platform/movie/RecordingSync.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <sys/statvfs.h>
#include <unistd.h>

namespace qn {

namespace {
// A power loss or a failing disk costs at most about this much more than a kill.
constexpr std::chrono::seconds kSyncEvery{1};
} // namespace

RecordingSync::~RecordingSync() { stop(); }

void RecordingSync::start(int fd) {
    stop();
    {
        std::lock_guard lock(m_mutex);
        m_fd = fd;
        m_stopping = false;
    }
    m_thread = std::thread([this] { run(); });
}

void RecordingSync::wholeUpTo(int64_t bytes, int64_t movieUs) {
    std::lock_guard lock(m_mutex);
    m_wholeBytes = std::max(m_wholeBytes, bytes);
    m_wholeUs = std::max(m_wholeUs, movieUs);
}

int RecordingSync::syncNow() { return sync(); }

void RecordingSync::stop() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void RecordingSync::run() {
    std::unique_lock lock(m_mutex);
    while (!m_stopping) {
        m_wake.wait_for(lock, kSyncEvery, [this] { return m_stopping; });
        if (m_stopping)
            break;
        lock.unlock();
        (void)sync();
        lock.lock();
    }
}

int RecordingSync::sync() {
    int64_t bytes;
    int64_t movieUs;
    int fd;
    {
        std::lock_guard lock(m_mutex);
        if (m_refused)
            return m_refused;
        if (m_wholeBytes <= m_syncedBytes || m_fd < 0)
            return 0;
        bytes = m_wholeBytes;
        movieUs = m_wholeUs;
        fd = m_fd;
    }
    // What the file held when the call began is on the disk once it returns.
    // A file system that cannot sync (EINVAL) is one that has no disk to lose. One
    // that turned itself read-only after an error answers a sync without writing
    // anything: that is no sync either.
    int error = ::fdatasync(fd) != 0 && errno != EINVAL ? errno : 0;
    struct statvfs disk {};
    if (!error && ::fstatvfs(fd, &disk) == 0 && (disk.f_flag & ST_RDONLY))
        error = EROFS;
    if (error) {
        std::lock_guard lock(m_mutex);
        m_refused = error;
        return error;
    }
    std::lock_guard lock(m_mutex);
    m_syncedBytes = std::max(m_syncedBytes, bytes);
    if (movieUs > m_syncedUs)
        m_syncedUs = movieUs;
    return 0;
}

} // namespace qn

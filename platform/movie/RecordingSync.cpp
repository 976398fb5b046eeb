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
// The watch looks more often: a recording whose folder went must have moved before a
// kill that follows a second later.
constexpr std::chrono::milliseconds kWatchEvery{250};
} // namespace

RecordingSync::~RecordingSync() { stop(); }

void RecordingSync::start(int fd, std::function<void()> watch) {
    stop();
    {
        std::lock_guard lock(m_mutex);
        m_fd = fd;
        m_stopping = false;
    }
    m_watch = std::move(watch);
    m_thread = std::thread([this] { run(); });
}

void RecordingSync::wholeUpTo(int64_t bytes, int64_t movieUs) {
    std::lock_guard lock(m_mutex);
    m_wholeBytes = std::max(m_wholeBytes, bytes);
    m_wholeUs = std::max(m_wholeUs, movieUs);
}

int RecordingSync::syncNow() { return sync(); }

void RecordingSync::switchTo(int fd) {
    std::lock_guard syncing(m_syncing);
    std::lock_guard lock(m_mutex);
    m_fd = fd;
    // Nothing of the new file is on the disk yet; what the old one had is not the
    // movie's any more. The time already promised stays promised: the next sync
    // puts all of it in the new file on the disk.
    m_syncedBytes = 0;
}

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
    auto lastSync = std::chrono::steady_clock::now();
    while (!m_stopping) {
        m_wake.wait_for(lock, m_watch ? std::chrono::milliseconds(kWatchEvery) : kSyncEvery,
                        [this] { return m_stopping; });
        if (m_stopping)
            break;
        lock.unlock();
        if (const auto now = std::chrono::steady_clock::now(); now - lastSync >= kSyncEvery - kWatchEvery / 2) {
            lastSync = now;
            (void)sync();
        }
        if (m_watch)
            m_watch();
        lock.lock();
    }
}

int RecordingSync::sync() {
    std::lock_guard syncing(m_syncing);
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
    const auto syncError = [fd] { return ::fdatasync(fd) != 0 && errno != EINVAL ? errno : 0; };
    int error = syncError();
    // A disk that fails while the sync waits for its journal can still answer it with
    // success (the file system ended the journal's commit unwritten): what it holds is
    // then only what an earlier sync saw. Asked once more, a failed disk says so, and
    // nothing is promised on that answer.
    if (!error)
        error = syncError();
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

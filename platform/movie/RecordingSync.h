#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace qn {

// Puts a recording on the disk every second, on a thread of its own, and knows how
// much of the movie is there. A kill loses nothing the kernel holds, but a failing
// disk or a power loss keeps only what was synced: that, and no more, is what the
// user may be promised. The writer's thread never waits for the disk here.
class RecordingSync {
public:
    RecordingSync() = default;
    ~RecordingSync();
    RecordingSync(const RecordingSync &) = delete;
    RecordingSync &operator=(const RecordingSync &) = delete;

    // Starts syncing `fd`, which stays open until stop() or switchTo(). `watch` runs
    // on the sync thread four times a second: it may move the recording.
    void start(int fd, std::function<void()> watch = {});
    // The recording goes on in `fd`, none of which is known to be on the disk yet;
    // once this returns, no sync is in the old descriptor, which may be closed.
    void switchTo(int fd);
    // The file is whole up to `bytes` (the end of its last whole fragment), which
    // holds the movie up to `movieUs`.
    void wholeUpTo(int64_t bytes, int64_t movieUs);
    // Syncs what is whole now, on the caller's thread (a pause, which must keep all
    // before it). The system's reason when the disk refused, else 0.
    int syncNow();
    // Ends the thread; `fd` is not touched after this.
    void stop();
    // The movie time known to be on the disk; 0 when none of the movie is.
    int64_t syncedUs() const { return m_syncedUs; }

private:
    void run();
    int sync();

    int m_fd = -1;
    std::function<void()> m_watch;
    // Held through each sync, so that a switch never closes a descriptor under one.
    std::mutex m_syncing;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopping = false;
    int64_t m_wholeBytes = 0;
    int64_t m_wholeUs = 0;
    int64_t m_syncedBytes = 0;
    // A disk that refused once is not asked again: a failing one answers every call
    // slowly, if at all. What it refused is not promised; the writes themselves tell
    // the recording why they fail, in the words of the disk's state (a read-only one
    // refuses a sync with EIO a moment before it turns read-only).
    int m_refused = 0;
    std::atomic<int64_t> m_syncedUs{0};
};

} // namespace qn

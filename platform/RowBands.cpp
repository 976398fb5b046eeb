/*
 * Runs numbered work items in parallel on Qt's global thread pool, with the calling thread working
 * too, and returns only once every item is done. Each worker claims indices from one shared atomic
 * counter, so each index runs exactly once. Finished counts are summed under a mutex, and the
 * caller is woken when they reach the total. forEachRowBand cuts a row range into 128-row bands
 * and runs them through forEachIndex.
 */
#include "platform/RowBands.h"

#include "platform/ThreadHandOff.h"

#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace qn {

namespace {
// Held by shared_ptr, so a helper that starts after the caller has returned still finds it alive.
struct Progress {
    std::atomic<int> next{0};
    std::mutex mutex;
    std::condition_variable allDone;
    int finished = 0;
};
} // namespace

void forEachIndex(int count, const std::function<void(int index)> &work) {
    if (count <= 0)
        return;
    auto progress = std::make_shared<Progress>();
    // A helper that starts after every item was taken touches neither `work` nor the
    // caller's frame: it only finds the counter past the end.
    const auto takeItems = [progress, count, &work] {
        int done = 0;
        for (int i = progress->next.fetch_add(1); i < count; i = progress->next.fetch_add(1)) {
            work(i);
            ++done;
        }
        if (!done)
            return;
        std::lock_guard lock(progress->mutex);
        progress->finished += done;
        if (progress->finished == count)
            progress->allDone.notify_all();
    };
    QThreadPool *pool = QThreadPool::globalInstance();
    // Minus one because the caller also takes items; for example, 3 items with 8 pool threads give
    // 2 helpers.
    const int helpers = std::min(count, pool->maxThreadCount()) - 1;
    for (int i = 0; i < helpers; ++i) {
        // Each helper tells its own hand-over (threadHandOff::handedTask).
        pool->start(threadHandOff::handedTask(takeItems));
    }
    takeItems();
    std::unique_lock lock(progress->mutex);
    progress->allDone.wait(lock, [&] { return progress->finished == count; });
}

void forEachRowBand(int top, int bottom, const std::function<void(int first, int end)> &work) {
    constexpr int kRows = 128;
    if (bottom <= top)
        return;
    // Rounds up. Rows 0 to 300 give 3 bands, and the last one is 256 to 300.
    const int count = (bottom - top + kRows - 1) / kRows;
    forEachIndex(count, [&](int i) {
        const int first = top + i * kRows;
        work(first, std::min(bottom, first + kRows));
    });
}

} // namespace qn

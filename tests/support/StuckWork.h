#pragma once
#include "platform/Background.h"

#include <QObject>
#include <QThread>

#include <algorithm>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace qn::test {

// Every thread the waiting work may have at once: as many kept as cores (at least two),
// and 64 lent to tasks that find them all busy.
inline int mostWaitingThreads() { return std::max(2, QThread::idealThreadCount()) + 64; }

// Jobs that wait, each on a thread of the program's own, until released: work a hung
// disk holds in the kernel.
struct StuckWork {
    std::mutex gate;
    std::condition_variable opened;
    bool open = false;
    std::atomic<int> running{0};
    int done = 0; // delivered on the receiver's thread

    void start(QObject *receiver, int count) {
        for (int i = 0; i < count; ++i)
            runInBackground(
                receiver,
                [this] {
                    ++running;
                    std::unique_lock lock(gate);
                    opened.wait(lock, [this] { return open; });
                },
                [this] { ++done; });
    }

    void release() {
        {
            const std::lock_guard lock(gate);
            open = true;
        }
        opened.notify_all();
    }
};

} // namespace qn::test

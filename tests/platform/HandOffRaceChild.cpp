// Two unrelated jobs that race on one value, for the test that the thread sanitizer
// tells it (ThreadHandOffTest): nothing orders the second job's read after the first
// job's write, the flags between them being relaxed. The first job hands a third to
// the pool after its write, as a job that splits its work does.
// Usage: handoff_race_child [own|shared]
//   own: each task tells its hand-over on itself (threadHandOff::handedTask)
//   shared: every hand-over on one program-wide token, which orders the first job's
//   write before the second's start and so hides the race
#include "platform/ThreadHandOff.h"

#include <QThreadPool>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <utility>

namespace {
int value = 0;
std::atomic<bool> handedOn{false};
std::atomic<bool> wasRead{false};
const char sharedToken = 0;
bool shared = false;

template <typename Work> void give(QThreadPool &pool, Work work) {
    if (!shared) {
        pool.start(qn::threadHandOff::handedTask(std::move(work)));
        return;
    }
    std::function<void()> task = [work] {
        qn::threadHandOff::takeOver(&sharedToken);
        work();
    };
    qn::threadHandOff::handOff(&sharedToken);
    pool.start(std::move(task));
}
} // namespace

int main(int argc, char **argv) {
    shared = argc > 1 && std::strcmp(argv[1], "shared") == 0;
    QThreadPool pool;
    pool.setMaxThreadCount(4);
    give(pool, [&pool] {
        value = 1;
        // The third holds its thread too: the second gets a thread of its own, not one
        // that took the third over (and so the first's write) before.
        give(pool, [] {
            while (!wasRead.load(std::memory_order_relaxed)) {
            }
        });
        handedOn.store(true, std::memory_order_relaxed);
        // Still running while the other reads: the two are on threads of their own.
        while (!wasRead.load(std::memory_order_relaxed)) {
        }
    });
    while (!handedOn.load(std::memory_order_relaxed)) {
    }
    give(pool, [] {
        std::printf("read %d\n", value);
        wasRead.store(true, std::memory_order_relaxed);
    });
    pool.waitForDone();
    return 0;
}

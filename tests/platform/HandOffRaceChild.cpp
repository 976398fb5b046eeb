// Two unrelated pieces of work that race on one value, for the test that the thread
// sanitizer tells it (ThreadHandOffTest): nothing orders the reader after the writer,
// the flags between them being relaxed, and no lock of Qt's lies between them either
// (each side has a pool, or a receiving thread, of its own).
// Usage: handoff_race_child pool|queued own|shared
//   pool: the writing job, on one pool, hands a third job to its pool after its write,
//     as a job that splits its work does; the reading job runs on a second pool.
//   queued: one thread writes and queues a call to a receiver on a thread of its own;
//     another queues a call to a second receiver, then reads.
//   own: each hand-over is told on a token of its own (threadHandOff::handedTask,
//     threadHandOff::post), as the program does.
//   shared: every hand-over on one program-wide token or lock, as they once were,
//     which orders the write before the read and so hides the race.
// It prints what it read and the lines of the write and the read, for the test to find
// in the report.
#include "platform/ThreadHandOff.h"

#include <QCoreApplication>
#include <QObject>
#include <QThread>
#include <QThreadPool>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

namespace {
int value = 0;
int writeLine = 0;
int readLine = 0;
std::atomic<bool> handedOn{false};
std::atomic<bool> wasRead{false};
const char sharedToken = 0;
bool shared = false;

void write() { value = (writeLine = __LINE__, 1); }
int read() { return (readLine = __LINE__, value); }

void spinUntil(const std::atomic<bool> &flag) {
    while (!flag.load(std::memory_order_relaxed)) {
    }
}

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

int pools() {
    QThreadPool first;
    QThreadPool second;
    give(first, [&first] {
        write();
        // The third holds its thread too, so that the first pool has no thread free
        // that took the first's write over.
        give(first, [] { spinUntil(wasRead); });
        handedOn.store(true, std::memory_order_relaxed);
        spinUntil(wasRead);
    });
    spinUntil(handedOn);
    give(second, [] {
        std::printf("read %d\n", read());
        wasRead.store(true, std::memory_order_relaxed);
    });
    first.waitForDone();
    second.waitForDone();
    return 0;
}

// The gate every queued call once passed: held by the sender across the queueing, and
// passed by the call before it ran.
std::recursive_mutex &gate() {
    static std::recursive_mutex all;
    return all;
}

template <typename Call> void queue(QObject *receiver, Call call) {
    if (!shared) {
        qn::threadHandOff::post(receiver, std::move(call));
        return;
    }
    const std::lock_guard<std::recursive_mutex> queueing(gate());
    QMetaObject::invokeMethod(
        receiver,
        [call = std::move(call)] {
            { const std::lock_guard<std::recursive_mutex> pass(gate()); }
            call();
        },
        Qt::QueuedConnection);
}

int queued(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    QThread firstThread;
    QThread secondThread;
    QObject first;
    QObject second;
    first.moveToThread(&firstThread);
    second.moveToThread(&secondThread);
    firstThread.start();
    secondThread.start();
    std::atomic<int> ran{0};
    std::thread writer([&] {
        write();
        queue(&first, [&ran] { ++ran; });
        handedOn.store(true, std::memory_order_relaxed);
    });
    std::thread reader([&] {
        spinUntil(handedOn);
        queue(&second, [&ran] { ++ran; });
        std::printf("read %d\n", read());
    });
    writer.join();
    reader.join();
    while (ran.load() < 2)
        QThread::msleep(1);
    firstThread.quit();
    secondThread.quit();
    firstThread.wait();
    secondThread.wait();
    return 0;
}
} // namespace

int main(int argc, char **argv) {
    shared = argc > 2 && std::strcmp(argv[2], "shared") == 0;
    const int result = argc > 1 && std::strcmp(argv[1], "queued") == 0 ? queued(argc, argv) : pools();
    std::printf("lines %d %d\n", writeLine, readLine);
    return result;
}

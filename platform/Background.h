#pragma once
#include "platform/MemoryReturn.h"
#include "platform/ThreadHandOff.h"

#include <QFutureInterface>
#include <QFutureWatcher>
#include <QObject>
#include <QRunnable>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace qn {

namespace background {
// Threads of the program's own for work that may wait on the outside world: files,
// devices, anything that can sit in the kernel (a save whose fsync a hung disk holds).
// Never Qt's global pool, which painting and image conversion share: Qt's raster
// engine splits big fills over it and waits for them on the window's thread, so one
// stuck write there can freeze the window. Only what merely computes goes there.
//
// What bounds it: a few threads are kept (as many as cores, at least two); a task that
// finds them all busy gets a thread of its own at once, up to 64 more, so no amount of
// stuck work makes new work wait behind it; a thread idle for 30 s goes, and the number
// kept shrinks back as lent threads' tasks end. Past 64 stuck tasks the next ones queue
// until one ends: each thread stuck in the kernel keeps its stack, and a disk that holds
// 64 writes holds the 65th as well. A line on the standard output says so when the
// first one queues (the user's saves wait for the disk, and are told as they land).
void start(QRunnable *task);

// Threads for work that only computes but takes long enough to keep off the window's
// thread (a copy's PNG, the text read from a picture): as many as cores, at least two,
// apart from the waiting work above, so that no number of stuck saves ever holds a copy
// back. Qt's global pool is no place for it either: the window's thread waits there for
// its own fills, behind whatever runs. Tasks queue only behind each other.
void compute(QRunnable *task);

// Threads for the looks a user waits on in a dialog (what stands at the name they
// typed): apart from the waiting work above, so that no number of stuck saves keeps a
// question from being asked. Such a look may itself sit on a hung disk, so it gets a
// thread rather than the window's; a dialog makes one look at a time, and past a few
// stuck ones the next queue.
void look(QRunnable *task);

// Waits for every task given to start(), compute() or look() to end, at most `msecs` (-1:
// without end).
bool waitForDone(int msecs = -1);
} // namespace background

namespace background::detail {
// Runs `work` through `startTask` and hands its result to `done` on the thread of
// `context`, unless `context` is destroyed first (then `done` never runs).
//
// Qt 6.4's `QFuture::then(context, ...)` continuations race with the worker when the
// pool finishes fast and crash now and then in `reportStarted`; a watcher owned by
// the context only ever reads the finished future on the context's own thread.
template <typename Work, typename Done>
void runThrough(void (*startTask)(QRunnable *), QObject *context, Work work, Done done) {
    using Result = std::invoke_result_t<Work>;
    // The result is kept here rather than in Qt's result store, and the work goes to the
    // pool as a plain function rather than QtConcurrent's task: what Qt's templates write
    // and read inside its own calls is ordered by Qt's lock alone, which the thread
    // sanitizer cannot see; this way every hand-over is told (platform/ThreadHandOff.h).
    struct Job {
        Work work;
        std::conditional_t<std::is_void_v<Result>, bool, std::optional<Result>> result{};
        QFutureInterface<void> finished;
    };
    auto job = std::make_shared<Job>(Job{std::move(work), {}, QFutureInterface<void>()});
    job->finished.reportStarted();
    auto *watcher = new QFutureWatcher<void>(context);
    QObject::connect(watcher, &QFutureWatcherBase::finished, context, [watcher, job, done = std::move(done)]() mutable {
        watcher->deleteLater();
        threadHandOff::takeOver(job.get());
        // What the work freed on its thread goes back once the program is quiet.
        memoryReturn::afterWork();
        if constexpr (std::is_void_v<Result>)
            done();
        else
            done(std::move(*job->result));
    });
    watcher->setFuture(job->finished.future());
    // Made whole (its captures on the heap) before the task tells its hand-over; the
    // pool thread reads them only after.
    startTask(threadHandOff::handedTask([job] {
        if constexpr (std::is_void_v<Result>)
            job->work();
        else
            job->result = job->work();
        threadHandOff::handOff(job.get());
        job->finished.reportFinished();
    }));
}
} // namespace background::detail

// Runs `work`, which may wait on the outside world, on the program's own threads
// (background::start) and hands its result to `done` on the thread of `context`,
// unless `context` is destroyed first (then `done` never runs).
template <typename Work, typename Done> void runInBackground(QObject *context, Work work, Done done) {
    background::detail::runThrough(&background::start, context, std::move(work), std::move(done));
}

// The same for work that only computes (background::compute): it never waits behind
// work the outside world holds.
template <typename Work, typename Done> void runComputation(QObject *context, Work work, Done done) {
    background::detail::runThrough(&background::compute, context, std::move(work), std::move(done));
}

// Runs `work`, a look at the disk the user waits on in a dialog, on threads of its own
// (background::look) and hands its result to `done` on the thread of `context`, as
// runInBackground does.
template <typename Work, typename Done> void runLook(QObject *context, Work work, Done done) {
    background::detail::runThrough(&background::look, context, std::move(work), std::move(done));
}

} // namespace qn

#pragma once
#include "platform/MemoryReturn.h"
#include "platform/ThreadHandOff.h"

#include <QFutureInterface>
#include <QFutureWatcher>
#include <QObject>
#include <QThreadPool>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace qn {

namespace background {
// Told to the sanitizer when work is given to the pool; not one of the work's captures,
// which the pool thread may read only once it has been told.
inline const char handed = 0;
} // namespace background

// Runs `work` on the global thread pool and hands its result to `done` on the thread
// of `context`, unless `context` is destroyed first (then `done` never runs).
//
// Qt 6.4's `QFuture::then(context, ...)` continuations race with the worker when the
// pool finishes fast and crash now and then in `reportStarted`; a watcher owned by
// the context only ever reads the finished future on the context's own thread.
template <typename Work, typename Done> void runInBackground(QObject *context, Work work, Done done) {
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
    // Made whole (its captures on the heap) before the hand-over is told; the pool
    // thread reads them only after its first step.
    std::function<void()> task = [job] {
        threadHandOff::takeOver(&background::handed);
        if constexpr (std::is_void_v<Result>)
            job->work();
        else
            job->result = job->work();
        threadHandOff::handOff(job.get());
        job->finished.reportFinished();
    };
    threadHandOff::handOff(&background::handed);
    QThreadPool::globalInstance()->start(std::move(task));
}

} // namespace qn

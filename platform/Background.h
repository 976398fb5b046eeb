#pragma once
#include "platform/MemoryReturn.h"
#include "platform/ThreadHandOff.h"

#include <QFutureWatcher>
#include <QObject>
#include <QtConcurrent/QtConcurrentRun>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace qn {

// Runs `work` on the global thread pool and hands its result to `done` on the thread
// of `context`, unless `context` is destroyed first (then `done` never runs).
//
// Qt 6.4's `QFuture::then(context, ...)` continuations race with the worker when the
// pool finishes fast and crash now and then in `reportStarted`; a watcher owned by
// the context only ever reads the finished future on the context's own thread.
template <typename Work, typename Done> void runInBackground(QObject *context, Work work, Done done) {
    using Result = std::invoke_result_t<Work>;
    // The result is kept here rather than in the future: Qt's result store is written
    // on the pool thread and read here in an order only Qt's lock gives.
    struct Job {
        Work work;
        std::conditional_t<std::is_void_v<Result>, bool, std::optional<Result>> result{};
    };
    auto job = std::make_shared<Job>(Job{std::move(work), {}});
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
    threadHandOff::Queueing queueing;
    watcher->setFuture(QtConcurrent::run([job] {
        threadHandOff::queued();
        if constexpr (std::is_void_v<Result>)
            job->work();
        else
            job->result = job->work();
        threadHandOff::handOff(job.get());
    }));
}

} // namespace qn

#include "platform/Background.h"

#include "platform/DiagnosticLines.h"
#include "platform/Diagnostics.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <QThreadPool>
#include <algorithm>
#include <mutex>

namespace qn::background {

namespace {
constexpr int kMoreThreads = 64;
constexpr int kSpareThreadMs = 30000;
constexpr int kLookThreads = 8;

int keptThreads() { return std::max(2, QThread::idealThreadCount()); }

struct Threads {
    QThreadPool pool;
    QThreadPool computing;
    QThreadPool looking;
    // Orders the starts among themselves: between a start's look at the busy threads
    // and its task's taking one, no other start takes the thread it made room for.
    std::mutex starting;
    // Whether the last start found every thread held; told once each time it does.
    bool full = false;

    Threads() {
        pool.setObjectName(QStringLiteral("qn-waiting-work"));
        pool.setMaxThreadCount(keptThreads());
        pool.setExpiryTimeout(kSpareThreadMs);
        computing.setObjectName(QStringLiteral("qn-computing"));
        computing.setMaxThreadCount(keptThreads());
        computing.setExpiryTimeout(kSpareThreadMs);
        looking.setObjectName(QStringLiteral("qn-looks"));
        looking.setMaxThreadCount(kLookThreads);
        looking.setExpiryTimeout(kSpareThreadMs);
    }
};

void waitAtExit();

Threads &threads() {
    static Threads shared;
    // The program's end waits for what is under way (a save lands), as it does for
    // Qt's own pool, while the application, and the receivers of the results, are
    // still there; what is left then is waited for as the program's statics go.
    static const bool waits = [] {
        if (QCoreApplication::instance())
            qAddPostRoutine(waitAtExit);
        return true;
    }();
    Q_UNUSED(waits);
    return shared;
}

void waitAtExit() {
    threads().computing.waitForDone();
    threads().looking.waitForDone();
    threads().pool.waitForDone();
}
} // namespace

void start(QRunnable *task) {
    Threads &t = threads();
    const std::lock_guard lock(t.starting);
    const int kept = keptThreads();
    // Threads lent to tasks that have ended since go back to the kept number; a thread
    // lent to a task still stuck stays counted.
    t.pool.setMaxThreadCount(std::clamp(t.pool.activeThreadCount(), kept, kept + kMoreThreads));
    if (t.pool.tryStart(task)) {
        t.full = false;
        return;
    }
    // All busy: one more thread, for this task, rather than a wait behind them. Under
    // the lock no other start takes it, and busy threads only ever free up meanwhile.
    const int most = kept + kMoreThreads;
    const bool full = t.pool.maxThreadCount() >= most;
    t.pool.setMaxThreadCount(std::min(t.pool.maxThreadCount() + 1, most));
    if (full && !t.full)
        diagnostics::report(diagnostics::waitingWorkQueued(most));
    t.full = full;
    t.pool.start(task);
}

void compute(QRunnable *task) { threads().computing.start(task); }

void look(QRunnable *task) { threads().looking.start(task); }

bool waitForDone(int msecs) {
    Threads &t = threads();
    if (msecs < 0)
        return t.computing.waitForDone() && t.looking.waitForDone() && t.pool.waitForDone();
    const QDeadlineTimer deadline(msecs);
    return t.computing.waitForDone(int(deadline.remainingTime())) &&
           t.looking.waitForDone(int(deadline.remainingTime())) && t.pool.waitForDone(int(deadline.remainingTime()));
}

} // namespace qn::background

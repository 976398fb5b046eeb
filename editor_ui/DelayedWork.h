#pragma once
#include <QTimer>
#include <functional>

namespace qn {

class SteppedClock;

// One pending delayed job on the GUI thread. Scheduling a new job cancels the one
// still waiting, so a replaced job can never fire late.
class DelayedWork {
public:
    DelayedWork();
    ~DelayedWork();
    DelayedWork(const DelayedWork &) = delete;
    DelayedWork &operator=(const DelayedWork &) = delete;

    void schedule(int milliseconds, std::function<void()> job);
    void cancel();
    bool isPending() const;

    // Times the jobs by `clock` instead of the system's timer (nullptr: the system's
    // again); a pending job is cancelled. The clock must outlive its use here.
    void setClock(SteppedClock *clock);

private:
    void run();

    QTimer m_timer;
    SteppedClock *m_clock = nullptr;
    quint64 m_clockJob = 0;
    std::function<void()> m_job;
};

} // namespace qn

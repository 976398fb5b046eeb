#pragma once
#include <QtGlobal>
#include <functional>
#include <vector>

namespace qn {

// Time that moves only when told to. Handed to the chrome's delayed work (help
// bubbles, palettes closing, panels letting go) in place of the system's timers, it
// runs each job the moment a step passes its due time, in the order they fall due:
// what comes first and what never comes is then decided by the steps alone, however
// busy the machine is.
class SteppedClock {
public:
    using Id = quint64;

    SteppedClock() = default;
    SteppedClock(const SteppedClock &) = delete;
    SteppedClock &operator=(const SteppedClock &) = delete;

    // Milliseconds stepped so far.
    qint64 now() const { return m_now; }

    // Runs `job` once `ms` have been stepped from now; the id stops it.
    Id start(int ms, std::function<void()> job);
    void stop(Id id);
    bool isPending(Id id) const;

    // Moves time on by `ms`, running every job that falls due on the way, each at its
    // own time (a job may start or stop others; one it starts that falls due within
    // the step runs too). Jobs due together run in the order they were started.
    void advance(int ms);

private:
    struct Job {
        qint64 due;
        Id id;
        std::function<void()> run;
    };
    qint64 m_now = 0;
    Id m_nextId = 1;
    std::vector<Job> m_jobs;
};

} // namespace qn

/*
 * A manual clock. start() files each job at m_now plus its delay under an increasing id. advance()
 * repeatedly takes the earliest due job, with ties broken by id so earlier starts run first. It
 * sets m_now to that job's due time, removes the job, then runs it.
 */
#include "editor_ui/SteppedClock.h"

#include <algorithm>

namespace qn {

SteppedClock::Id SteppedClock::start(int ms, std::function<void()> job) {
    const Id id = m_nextId++;
    // Negative delays count as 0, so such a job runs at the next advance, even advance(0).
    m_jobs.push_back({m_now + std::max(0, ms), id, std::move(job)});
    return id;
}

void SteppedClock::stop(Id id) {
    std::erase_if(m_jobs, [id](const Job &job) { return job.id == id; });
}

bool SteppedClock::isPending(Id id) const {
    return std::any_of(m_jobs.begin(), m_jobs.end(), [id](const Job &job) { return job.id == id; });
}

void SteppedClock::advance(int ms) {
    const qint64 until = m_now + std::max(0, ms);
    for (;;) {
        const auto next = std::min_element(m_jobs.begin(), m_jobs.end(), [](const Job &a, const Job &b) {
            return a.due != b.due ? a.due < b.due : a.id < b.id;
        });
        if (next == m_jobs.end() || next->due > until)
            break;
        m_now = next->due;
        // Out of the list before it runs: the job may start or stop others.
        std::function<void()> run = std::move(next->run);
        m_jobs.erase(next);
        if (run)
            run();
    }
    // Time ends at the full step, even when no job fell due.
    m_now = until;
}

} // namespace qn

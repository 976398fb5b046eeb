#include "editor_ui/DelayedWork.h"

#include "editor_ui/SteppedClock.h"

namespace qn {

DelayedWork::DelayedWork() {
    m_timer.setSingleShot(true);
    // A help bubble must not appear before its full second.
    m_timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_timer, &QTimer::timeout, [this] { run(); });
}

DelayedWork::~DelayedWork() { cancel(); }

void DelayedWork::run() {
    m_clockJob = 0;
    // The job may schedule a new one; take it out first.
    auto job = std::move(m_job);
    m_job = nullptr;
    if (job)
        job();
}

void DelayedWork::schedule(int milliseconds, std::function<void()> job) {
    cancel();
    m_job = std::move(job);
    if (m_clock)
        m_clockJob = m_clock->start(milliseconds, [this] { run(); });
    else
        m_timer.start(milliseconds);
}

void DelayedWork::cancel() {
    m_timer.stop();
    if (m_clock && m_clockJob)
        m_clock->stop(m_clockJob);
    m_clockJob = 0;
    m_job = nullptr;
}

bool DelayedWork::isPending() const {
    return m_clock ? m_clockJob != 0 && m_clock->isPending(m_clockJob) : m_timer.isActive();
}

void DelayedWork::setClock(SteppedClock *clock) {
    cancel();
    m_clock = clock;
}

} // namespace qn

#include "platform/WindowLateness.h"

#include "platform/Diagnostics.h"

#include <algorithm>
#include <cstdio>

namespace qn {

namespace {
// The thread's time on a processor and waiting for one, in ns, from the kernel's
// scheduler statistics; false where there are none.
bool schedulerTimes(qint64 *ran, qint64 *queued) {
    FILE *file = std::fopen("/proc/thread-self/schedstat", "re");
    if (!file)
        return false;
    long long r = 0, q = 0;
    const bool read = std::fscanf(file, "%lld %lld", &r, &q) == 2;
    std::fclose(file);
    *ran = r;
    *queued = q;
    return read;
}
} // namespace

WindowLateness::WindowLateness(QObject *parent) : QObject(parent) {
    if (!diagnostics::enabled())
        return;
    m_timer.setInterval(kTickMs);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &WindowLateness::tick);
    if (!schedulerTimes(&m_ranNs, &m_queuedNs))
        m_ranNs = -1;
    m_since.start();
    m_timer.start();
}

int WindowLateness::lateness(qint64 elapsedMs) {
    const qint64 late = elapsedMs - kTickMs;
    return late >= kReportMs ? int(late) : 0;
}

int WindowLateness::asleep(qint64 elapsedMs, qint64 ranNs, qint64 queuedNs) {
    return int(std::max<qint64>(0, elapsedMs - kTickMs - (ranNs + queuedNs) / 1'000'000));
}

void WindowLateness::tick() {
    const qint64 elapsed = m_since.restart();
    qint64 ran = 0, queued = 0;
    const bool known = m_ranNs >= 0 && schedulerTimes(&ran, &queued);
    const qint64 ranNs = ran - m_ranNs, queuedNs = queued - m_queuedNs;
    if (known) {
        m_ranNs = ran;
        m_queuedNs = queued;
    }
    if (const int late = lateness(elapsed))
        diagnostics::print(diagnostics::windowBlocked(late, known ? asleep(elapsed, ranNs, queuedNs) : late));
}

} // namespace qn

#pragma once
#include <QObject>
#include <functional>

namespace qn {

// Tells when the thread it is made on (the window's) was kept from its events: a
// stretch from the event loop's waking to its next wait that lasted long. It also
// tells how much of that stretch the thread slept rather than ran or waited for a
// processor: a busy machine keeps the thread from running while it is ready to, a
// wait on something (a server, a device, a disk) keeps it asleep.
//
// The loop is watched from inside its own wait (GLib's, which Qt's loop is on Linux),
// so an idle program is never woken for it: an idle loop is not late, it sleeps until
// there is work. Only a waking pays, with a clock read and one small read of the
// scheduler's figures. Nothing is watched without diagnostics.
class WindowLateness : public QObject {
    Q_OBJECT
public:
    // A stretch shorter than this is not worth a line.
    static constexpr int kReportMs = 250;

    // Watches when diagnostics are on, and prints a line for each long stretch.
    explicit WindowLateness(QObject *parent = nullptr);
    // Watches when `watch` is true, printing only with diagnostics on.
    WindowLateness(QObject *parent, bool watch);
    ~WindowLateness() override;

    // Of a stretch of `elapsedMs`, the milliseconds the thread neither ran nor waited
    // for a processor, given how long it did each (ns).
    static int asleep(qint64 elapsedMs, qint64 ranNs, qint64 queuedNs);

    // Reads the time (ns of a steady clock) from `clock` instead of the system: tests
    // make stretches of an exact length with it, which a busy machine cannot stretch.
    void setClock(std::function<qint64()> clock);

Q_SIGNALS:
    // The thread was kept from its events for `ms`, `asleepMs` of them asleep.
    void blocked(int ms, int asleepMs);

private:
    struct Source;
    void woke();
    void waiting();
    bool schedulerTimes(qint64 *ran, qint64 *queued) const;
    qint64 nowNs() const;

    Source *m_source = nullptr;
    int m_schedstat = -1;
    // When the loop last came out of its wait, in ns of the steady clock; -1 while
    // it waits.
    qint64 m_wokeNs = -1;
    qint64 m_ranNs = -1;
    qint64 m_queuedNs = 0;
    std::function<qint64()> m_clock;
};

} // namespace qn

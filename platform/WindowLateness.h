#pragma once
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

namespace qn {

// Tells, in a diagnostic line, when the thread it lives on (the window's) was kept
// from its events: a short timer that comes back much later than asked. The line
// also says how much of that time the thread slept rather than ran or waited for a
// processor: a busy machine makes the thread late while it is ready to run, a wait
// on something (a server, a device, a disk) makes it late asleep. Nothing is watched
// without diagnostics.
class WindowLateness : public QObject {
    Q_OBJECT
public:
    static constexpr int kTickMs = 50;
    // Lateness below this is not worth a line.
    static constexpr int kReportMs = 250;

    explicit WindowLateness(QObject *parent = nullptr);

    // How late a tick that came after `elapsedMs` is, or 0 when that is too little
    // to tell.
    static int lateness(qint64 elapsedMs);
    // Of `elapsedMs`, the milliseconds the thread neither ran nor waited for a
    // processor, given how long it did each (ns), less the tick it slept on purpose.
    static int asleep(qint64 elapsedMs, qint64 ranNs, qint64 queuedNs);

private:
    void tick();

    QTimer m_timer;
    QElapsedTimer m_since;
    qint64 m_ranNs = -1;
    qint64 m_queuedNs = 0;
};

} // namespace qn

#include "platform/WindowLateness.h"

#include "platform/Diagnostics.h"

#include <QAbstractEventDispatcher>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <glib.h>
#include <limits>
#include <unistd.h>

namespace qn {

// A GLib source that is never ready: GLib asks every source whether it is ready just
// before it waits (prepare) and again just after (check), which is when the loop
// falls asleep and wakes, told at no cost of their own.
struct WindowLateness::Source {
    GSource base;
    WindowLateness *watch;

    static gboolean prepare(GSource *source, gint *timeout) {
        if (timeout)
            *timeout = -1;
        reinterpret_cast<Source *>(source)->watch->waiting();
        return FALSE;
    }
    static gboolean check(GSource *source) {
        reinterpret_cast<Source *>(source)->watch->woke();
        return FALSE;
    }
    static gboolean dispatch(GSource *, GSourceFunc, gpointer) { return G_SOURCE_CONTINUE; }
};

qint64 WindowLateness::nowNs() const {
    if (m_clock)
        return m_clock();
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void WindowLateness::setClock(std::function<qint64()> clock) {
    m_clock = std::move(clock);
    // A stretch under way goes on from now on the new clock.
    if (m_wokeNs >= 0)
        m_wokeNs = nowNs();
}

WindowLateness::WindowLateness(QObject *parent) : WindowLateness(parent, diagnostics::enabled()) {
    connect(this, &WindowLateness::blocked, this,
            [](int ms, int asleep) { diagnostics::print(diagnostics::windowBlocked(ms, asleep)); });
}

WindowLateness::WindowLateness(QObject *parent, bool watch) : QObject(parent) {
    if (!watch)
        return;
    QAbstractEventDispatcher *loop = QAbstractEventDispatcher::instance(thread());
    if (!loop || !loop->inherits("QEventDispatcherGlib")) {
        qWarning("The window's lateness is watched only on GLib's event loop (QT_NO_GLIB is set?)");
        return;
    }
    // The figures of this thread (the file names the thread that opens it), read again
    // at each waking without opening the file anew.
    m_schedstat = ::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
    // The thread is at work now: a long start counts as a stretch too.
    woke();
    static GSourceFuncs funcs = {&Source::prepare, &Source::check, &Source::dispatch, nullptr, nullptr, nullptr};
    m_source = reinterpret_cast<Source *>(g_source_new(&funcs, sizeof(Source)));
    m_source->watch = this;
    // First among the sources: GLib asks lower ones nothing once a higher one is ready.
    g_source_set_priority(&m_source->base, std::numeric_limits<gint>::min());
    g_source_set_can_recurse(&m_source->base, TRUE);
    GMainContext *context = g_main_context_ref_thread_default();
    g_source_attach(&m_source->base, context);
    g_main_context_unref(context);
}

WindowLateness::~WindowLateness() {
    if (m_source) {
        g_source_destroy(&m_source->base);
        g_source_unref(&m_source->base);
    }
    if (m_schedstat >= 0)
        ::close(m_schedstat);
}

int WindowLateness::asleep(qint64 elapsedMs, qint64 ranNs, qint64 queuedNs) {
    return int(std::clamp<qint64>(elapsedMs - (ranNs + queuedNs) / 1'000'000, 0, elapsedMs));
}

bool WindowLateness::schedulerTimes(qint64 *ran, qint64 *queued) const {
    if (m_schedstat < 0)
        return false;
    char text[96];
    const ssize_t got = ::pread(m_schedstat, text, sizeof text - 1, 0);
    if (got <= 0)
        return false;
    text[got] = '\0';
    char *end = nullptr;
    *ran = std::strtoll(text, &end, 10);
    if (end == text)
        return false;
    char *rest = end;
    *queued = std::strtoll(rest, &end, 10);
    return end != rest;
}

void WindowLateness::woke() {
    // A loop run by another thread on this context is not the one watched.
    if (QThread::currentThread() != thread())
        return;
    m_wokeNs = nowNs();
    if (!schedulerTimes(&m_ranNs, &m_queuedNs))
        m_ranNs = -1;
}

void WindowLateness::waiting() {
    if (m_wokeNs < 0 || QThread::currentThread() != thread())
        return;
    const qint64 ms = (nowNs() - m_wokeNs) / 1'000'000;
    m_wokeNs = -1;
    if (ms < kReportMs)
        return;
    qint64 ran = 0, queued = 0;
    const bool known = m_ranNs >= 0 && schedulerTimes(&ran, &queued);
    Q_EMIT blocked(int(ms), known ? asleep(ms, ran - m_ranNs, queued - m_queuedNs) : int(ms));
}

} // namespace qn

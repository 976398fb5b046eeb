#pragma once
#include "platform/Diagnostics.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTest>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <thread>
#include <unistd.h>

// Reads the program's diagnostic lines as the end-to-end tests do, from its standard
// output, while the test runs: standard output goes through a pipe whose every line is
// kept and passed on. Diagnostics are switched on when the process has not yet asked
// whether they are (each test runs in a process of its own under ctest).
class DiagnosticTap {
public:
    DiagnosticTap() {
        qputenv("QUILLNEST_DIAGNOSTICS", "1");
        std::fflush(stdout);
        if (::pipe2(m_pipe, O_CLOEXEC) != 0)
            return;
        if (::pipe2(m_stop, O_CLOEXEC) != 0)
            return;
        m_saved = ::dup(STDOUT_FILENO);
        ::dup2(m_pipe[1], STDOUT_FILENO);
        m_reader = std::thread([this] { read(); });
    }
    ~DiagnosticTap() {
        if (!m_reader.joinable())
            return;
        std::fflush(stdout);
        ::dup2(m_saved, STDOUT_FILENO);
        // A process the test started may hold the pipe's end as its own output: the
        // reader is told to go rather than waiting for the pipe's end.
        (void)!::write(m_stop[1], "x", 1);
        m_reader.join();
        for (int fd : {m_pipe[0], m_pipe[1], m_stop[0], m_stop[1], m_saved})
            ::close(fd);
    }
    // False when the process had read the switch before the tap (the whole binary in
    // one process): its lines cannot be read then.
    static bool on() { return qn::diagnostics::enabled(); }

    // A copy of its own: a list shared with the reader would let the reader grow it in
    // place once the test let go, after a check of its owners that orders nothing.
    QStringList lines() {
        std::lock_guard lock(m_mutex);
        return QStringList(m_lines.cbegin(), m_lines.cend());
    }
    qsizetype count() {
        std::lock_guard lock(m_mutex);
        return m_lines.size();
    }
    // The lines from `from` on that start with `prefix`.
    QStringList since(qsizetype from, const QString &prefix) {
        QStringList found;
        const QStringList all = lines();
        for (qsizetype i = from; i < all.size(); ++i)
            if (all[i].startsWith(prefix))
                found << all[i];
        return found;
    }
    // Waits on the lines, not on a clock: a generous bound only ends a test whose line
    // never came.
    bool waitFor(qsizetype from, const QString &prefix, qsizetype count, int ms = 10'000) {
        return QTest::qWaitFor([&] { return since(from, prefix).size() >= count; }, ms);
    }

private:
    void read() {
        QByteArray pending;
        char buffer[4096];
        for (;;) {
            pollfd watched[2] = {{m_pipe[0], POLLIN, 0}, {m_stop[0], POLLIN, 0}};
            if (::poll(watched, 2, -1) < 0)
                continue;
            // What was written before the stop is read first.
            if (!(watched[0].revents & POLLIN) && watched[1].revents)
                return;
            const ssize_t got = ::read(m_pipe[0], buffer, sizeof buffer);
            if (got <= 0)
                return;
            (void)!::write(m_saved, buffer, size_t(got));
            pending.append(buffer, got);
            qsizetype end;
            while ((end = pending.indexOf('\n')) >= 0) {
                std::lock_guard lock(m_mutex);
                m_lines << QString::fromUtf8(pending.left(end));
                pending.remove(0, end + 1);
            }
        }
    }

    int m_pipe[2] = {-1, -1};
    int m_stop[2] = {-1, -1};
    int m_saved = -1;
    std::thread m_reader;
    std::mutex m_mutex;
    QStringList m_lines;
};

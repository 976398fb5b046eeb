#include "platform/WindowLateness.h"

#include <QAbstractEventDispatcher>
#include <QEventLoop>
#include <QSignalSpy>
#include <QThread>
#include <QTimer>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>

using namespace qn;

namespace {
// Runs the loop for `ms`, idle but for what was posted to it.
void runLoop(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

void spin(std::chrono::milliseconds length) {
    const auto until = std::chrono::steady_clock::now() + length;
    while (std::chrono::steady_clock::now() < until) {
    }
}

struct Stretch {
    const char *what;
    std::function<void()> work;
    bool told;
    // The least part of the stretch that must be told asleep, and the most.
    int asleepAtLeast, asleepAtMost;
};
} // namespace

// Whether a stretch is told, and how much of it was asleep, on the system's clock:
// both stretches are well over the line, however busy the machine.
TEST(WindowLateness, TellsALongStretchOfWorkAndHowMuchOfItTheThreadSlept) {
    const Stretch cases[] = {
        // A wait on a server or a disk: the thread sleeps through it.
        {"a wait", [] { QThread::msleep(400); }, true, 350, 1 << 30},
        // Work: the thread runs or, on a busy machine, waits for a processor.
        {"work", [] { spin(std::chrono::milliseconds(400)); }, true, 0, 100},
    };
    for (const Stretch &c : cases) {
        SCOPED_TRACE(c.what);
        WindowLateness watch(nullptr, true);
        QSignalSpy blocked(&watch, &WindowLateness::blocked);
        QTimer::singleShot(0, c.work);
        // The stretch is told when the loop next waits.
        runLoop(100);
        if (!c.told) {
            EXPECT_EQ(blocked.count(), 0) << blocked.value(0).value(0).toInt();
            continue;
        }
        ASSERT_EQ(blocked.count(), 1);
        const int ms = blocked[0][0].toInt(), asleep = blocked[0][1].toInt();
        EXPECT_GE(ms, 400);
        EXPECT_LE(asleep, ms);
        EXPECT_GE(asleep, c.asleepAtLeast) << ms;
        EXPECT_LE(asleep, c.asleepAtMost) << ms;
    }
}

// Where the line falls, on a clock that moves only inside the handlers: a busy machine
// can neither push a short stretch over the line nor a long one under it.
TEST(WindowLateness, TellsAStretchFromTheLineOnAndCountsALoopOfItsOwnAsWaiting) {
    using namespace std::chrono;
    qint64 nowNs = 0;
    auto pass = [&nowNs](milliseconds length) { nowNs += duration_cast<nanoseconds>(length).count(); };
    const struct {
        const char *what;
        std::function<void()> work;
        int toldMs; // -1: not told
    } cases[] = {
        {"just under the line", [&] { pass(milliseconds(WindowLateness::kReportMs - 1)); }, -1},
        {"at the line", [&] { pass(milliseconds(WindowLateness::kReportMs)); }, WindowLateness::kReportMs},
        // A handler that runs a loop of its own for far longer than the line, each of
        // its turns short: that loop's waits are waits, so no stretch.
        {"a loop of its own",
         [&] {
             QEventLoop loop;
             QTimer turn;
             turn.setInterval(1);
             int turns = 0;
             QObject::connect(&turn, &QTimer::timeout, &loop, [&] {
                 pass(milliseconds(WindowLateness::kReportMs / 3));
                 if (++turns == 9)
                     loop.quit();
             });
             turn.start();
             loop.exec();
         },
         -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        WindowLateness watch(nullptr, true);
        watch.setClock([&nowNs] { return nowNs; });
        QSignalSpy blocked(&watch, &WindowLateness::blocked);
        QTimer::singleShot(0, c.work);
        runLoop(100);
        if (c.toldMs < 0) {
            EXPECT_EQ(blocked.count(), 0) << blocked.value(0).value(0).toInt();
            continue;
        }
        ASSERT_EQ(blocked.count(), 1);
        EXPECT_EQ(blocked[0][0].toInt(), c.toldMs);
        EXPECT_LE(blocked[0][1].toInt(), c.toldMs);
    }
}

TEST(WindowLateness, AnIdleLoopIsNotWokenForIt) {
    // How often the loop turns while idle, with and without the watch.
    auto turnsWhileIdle = [] {
        int turns = 0;
        QObject counter;
        QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, &counter,
                         [&turns] { ++turns; });
        runLoop(600);
        return turns;
    };
    runLoop(50);
    const int without = turnsWhileIdle();
    WindowLateness watch(nullptr, true);
    const int with = turnsWhileIdle();
    EXPECT_LE(with, without + 1) << without;
}

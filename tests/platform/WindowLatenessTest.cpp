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

TEST(WindowLateness, TellsALongStretchOfWorkAndHowMuchOfItTheThreadSlept) {
    const Stretch cases[] = {
        // A wait on a server or a disk: the thread sleeps through it.
        {"a wait", [] { QThread::msleep(400); }, true, 350, 1 << 30},
        // Work: the thread runs or, on a busy machine, waits for a processor.
        {"work", [] { spin(std::chrono::milliseconds(400)); }, true, 0, 100},
        {"a short wait", [] { QThread::msleep(100); }, false, 0, 0},
        // A loop of its own inside a handler still serves events: no stretch.
        {"a loop of its own", [] { runLoop(600); }, false, 0, 0},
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

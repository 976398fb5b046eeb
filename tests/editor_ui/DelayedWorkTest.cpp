/*
 * Tests DelayedWork running on a SteppedClock, a clock moved by hand, so each due time can be
 * checked exactly. DelayedWork holds at most one pending job: a new schedule replaces it, and
 * cancel or a switch of clock drops it. A job may schedule the next one. SteppedClock's own test
 * checks that jobs run in due order, ties in start order, each seeing its own time.
 */
#include "editor_ui/DelayedWork.h"
#include "editor_ui/SteppedClock.h"
#include "tests/support/QtWait.h"

#include <QTest>
#include <gtest/gtest.h>

using namespace qn;

TEST(DelayedWorkTest, ReplacedJobNeverRunsAndCancelledJobNeitherDoes) {
    SteppedClock clock;
    DelayedWork work;
    work.setClock(&clock);
    QStringList ran;
    work.schedule(40, [&] { ran << QStringLiteral("first"); });
    work.schedule(80, [&] { ran << QStringLiteral("second"); });
    EXPECT_TRUE(work.isPending());
    // The first job fell due at 40, so an empty list here shows it was replaced, not merely late.
    clock.advance(79);
    EXPECT_TRUE(ran.isEmpty());
    clock.advance(1);
    EXPECT_EQ(ran, QStringList{QStringLiteral("second")});
    EXPECT_FALSE(work.isPending());

    work.schedule(20, [&] { ran << QStringLiteral("third"); });
    work.cancel();
    EXPECT_FALSE(work.isPending());
    clock.advance(1000);
    EXPECT_EQ(ran, QStringList{QStringLiteral("second")});

    // Moving to another clock drops what was pending on the first.
    work.schedule(20, [&] { ran << QStringLiteral("fourth"); });
    SteppedClock other;
    work.setClock(&other);
    EXPECT_FALSE(work.isPending());
    clock.advance(1000);
    other.advance(1000);
    EXPECT_EQ(ran, QStringList{QStringLiteral("second")});
}

TEST(DelayedWorkTest, AJobMayScheduleTheNextOne) {
    SteppedClock clock;
    DelayedWork work;
    work.setClock(&clock);
    QList<qint64> runs;
    // Captured by reference so the job can hand itself to schedule again.
    std::function<void()> again = [&] {
        runs << clock.now();
        if (runs.size() < 3)
            work.schedule(5, again);
    };
    work.schedule(5, again);
    // One step past all three: each runs at its own time, and no fourth comes.
    clock.advance(1000);
    EXPECT_EQ(runs, (QList<qint64>{5, 10, 15}));
    EXPECT_FALSE(work.isPending());
}

TEST(DelayedWorkTest, OnTheSystemTimerTheReplacingJobIsTheOneThatRuns) {
    DelayedWork work;
    QStringList ran;
    work.schedule(40, [&] { ran << QStringLiteral("first"); });
    work.schedule(80, [&] { ran << QStringLiteral("second"); });
    EXPECT_TRUE(work.isPending());
    // However late a busy machine fires it, the replacing job is the one that runs.
    QN_TRY_VERIFY_WITH_TIMEOUT(!ran.isEmpty(), 5000);
    EXPECT_EQ(ran, QStringList{QStringLiteral("second")});
    EXPECT_FALSE(work.isPending());
}

TEST(SteppedClockTest, RunsJobsInTheOrderTheyFallDueEachAtItsTime) {
    SteppedClock clock;
    QStringList ran;
    auto log = [&](const char *name) {
        return [&ran, &clock, name] { ran << QStringLiteral("%1@%2").arg(name).arg(clock.now()); };
    };
    clock.start(30, log("c"));
    clock.start(10, log("a"));
    const SteppedClock::Id dropped = clock.start(20, log("dropped"));
    // Due at 30 like c; runs after it because it was started later.
    clock.start(30, log("d")); // due with c, started after it
    clock.start(10, [&] {
        ran << QStringLiteral("b@%1").arg(clock.now());
        clock.stop(dropped);
        // Started at 10 with delay 5, so due at 15, and it runs before c within this advance.
        clock.start(5, log("e")); // falls due within the same step
    });
    EXPECT_TRUE(clock.isPending(dropped));
    clock.advance(9);
    EXPECT_TRUE(ran.isEmpty());
    clock.advance(100);
    EXPECT_EQ(ran, (QStringList{QStringLiteral("a@10"), QStringLiteral("b@10"), QStringLiteral("e@15"),
                                QStringLiteral("c@30"), QStringLiteral("d@30")}));
    EXPECT_FALSE(clock.isPending(dropped));
    // 9 + 100 = 109.
    EXPECT_EQ(clock.now(), 109);
}

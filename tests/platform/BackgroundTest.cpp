#include "platform/Background.h"
#include "tests/support/StuckWork.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QThread>
#include <QThreadPool>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

using namespace qn;
using qn::test::StuckWork;

// Thousands of short jobs in flight at once, with half of their receivers destroyed
// while the work still runs: the pattern a capture goes through on every hot key,
// crop and Esc. Every live receiver gets its result exactly once, on its own
// thread; a destroyed one gets nothing; nothing crashes.
TEST(RunInBackground, ManyShortJobsDeliverOnceOnTheReceiversThread) {
    constexpr int kRounds = 40;
    constexpr int kPerRound = 500;
    QThread *gui = QThread::currentThread();
    std::vector<int> delivered(kRounds * kPerRound, 0);
    int wrongThread = 0;
    int expected = 0;
    for (int round = 0; round < kRounds; ++round) {
        std::vector<std::unique_ptr<QObject>> receivers;
        for (int i = 0; i < kPerRound; ++i) {
            const int id = round * kPerRound + i;
            receivers.push_back(std::make_unique<QObject>());
            runInBackground(
                receivers.back().get(), [id] { return id; },
                [&, gui](int value) {
                    ++delivered[value];
                    if (QThread::currentThread() != gui)
                        ++wrongThread;
                });
        }
        // Every other receiver goes away before its result can arrive.
        for (int i = 0; i < kPerRound; i += 2)
            receivers[i].reset();
        expected += kPerRound / 2;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                int sum = 0;
                for (int i = 1; i < kPerRound; i += 2)
                    sum += delivered[round * kPerRound + i];
                return sum == kPerRound / 2;
            },
            10000))
            << "round " << round;
        receivers.clear();
    }
    QCoreApplication::processEvents();
    int total = 0;
    for (size_t id = 0; id < delivered.size(); ++id) {
        const bool live = (id % kPerRound) % 2 == 1;
        EXPECT_EQ(delivered[id], live ? 1 : 0) << id;
        total += delivered[id];
    }
    EXPECT_EQ(total, expected);
    EXPECT_EQ(wrongThread, 0);
}

TEST(RunInBackground, WorkWithoutResultStillCompletes) {
    QObject receiver;
    std::atomic<bool> ran{false};
    bool done = false;
    runInBackground(
        &receiver, [&ran] { ran = true; }, [&] { done = ran.load(); });
    EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, 5000));
}

// Work stuck in the kernel (a sync a hung disk holds) must not make new work wait: more
// stuck jobs than the threads kept, and still a new job runs and delivers at once; once
// the stuck ones are let go, every one of them completes too. Nothing of it runs on
// Qt's global pool, which painting shares.
TEST(RunInBackground, StuckWorkNeverHoldsNewWorkNorTheSharedPool) {
    const int stuckCount = std::max(2, QThread::idealThreadCount()) + 3;
    QObject receiver;
    StuckWork stuck;
    stuck.start(&receiver, stuckCount);
    ASSERT_TRUE(QTest::qWaitFor([&] { return stuck.running.load() == stuckCount; }, 10000)) << stuck.running.load();
    EXPECT_EQ(QThreadPool::globalInstance()->activeThreadCount(), 0);

    bool fresh = false;
    runInBackground(
        &receiver, [] { return 42; }, [&](int value) { fresh = value == 42; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return fresh; }, 5000));
    EXPECT_EQ(stuck.done, 0);

    stuck.release();
    EXPECT_TRUE(QTest::qWaitFor([&] { return stuck.done == stuckCount; }, 10000)) << stuck.done;
    EXPECT_TRUE(background::waitForDone(10000));
}

// Saves a hung disk holds fill every thread the waiting work may have, and more queue
// behind them: computing work (a copy's PNG) and a dialog's look at a name land all
// the same, the queueing is told once, and everything held ends once the disk answers.
struct ApartFromWaitingWork {
    const char *name;
    void (*run)(QObject *context, std::function<int()> work, std::function<void(int)> done);
};

class WorkApartFromWaitingWork : public ::testing::TestWithParam<ApartFromWaitingWork> {};

TEST_P(WorkApartFromWaitingWork, LandsWhileEveryWaitingThreadIsHeld) {
    const int most = test::mostWaitingThreads();
    const int stuckCount = most + 6;
    QObject receiver;
    StuckWork stuck;
    testing::internal::CaptureStdout();
    stuck.start(&receiver, stuckCount);
    const std::string told = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(QTest::qWaitFor([&] { return stuck.running.load() == most; }, 10000)) << stuck.running.load();

    QElapsedTimer clock;
    clock.start();
    bool computed = false;
    GetParam().run(
        &receiver, [] { return 6 * 7; }, [&](int value) { computed = value == 42; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return computed; }, 3000));
    EXPECT_LT(clock.elapsed(), 3000);
    EXPECT_EQ(stuck.running.load(), most);
    EXPECT_EQ(stuck.done, 0);
    const std::string line = "Background: all " + std::to_string(most) + " threads for files and devices are held";
    EXPECT_NE(told.find(line), std::string::npos) << told;
    EXPECT_EQ(told.find(line), told.rfind(line)) << told;

    stuck.release();
    EXPECT_TRUE(QTest::qWaitFor([&] { return stuck.done == stuckCount; }, 20000)) << stuck.done;
    EXPECT_TRUE(background::waitForDone(10000));
}

INSTANTIATE_TEST_SUITE_P(
    Background, WorkApartFromWaitingWork,
    ::testing::Values(
        ApartFromWaitingWork{"Computation",
                             [](QObject *context, std::function<int()> work, std::function<void(int)> done) {
                                 runComputation(context, std::move(work), std::move(done));
                             }},
        ApartFromWaitingWork{"Look",
                             [](QObject *context, std::function<int()> work, std::function<void(int)> done) {
                                 runLook(context, std::move(work), std::move(done));
                             }}),
    [](const ::testing::TestParamInfo<ApartFromWaitingWork> &info) { return std::string(info.param.name); });

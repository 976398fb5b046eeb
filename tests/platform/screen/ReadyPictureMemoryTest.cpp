#include "platform/screen/ReadyPictureMemory.h"
#include "platform/Background.h"

#include <QRunnable>
#include <QTest>
#include <QThread>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>

using namespace qn;

namespace {
bool madeWithin(const ReadyPictureMemory &memory, int ms) {
    return QTest::qWaitFor([&] { return memory.making() == ReadyPictureMemory::Making::Done; }, ms);
}
} // namespace

// Each size asked for gives one writable picture of its own, once; a size not asked for
// gives none (the caller makes its own).
TEST(ReadyPictureMemory, EachSizeAskedGivesOneWritablePictureOnce) {
    const auto memory = ReadyPictureMemory::prepare({QSize(1920, 1080), QSize(640, 480), QSize(), QSize(640, 480)});
    ASSERT_TRUE(madeWithin(*memory, 5000));
    EXPECT_TRUE(memory->take(QSize(800, 600)).isNull());
    for (int twice = 0; twice < 2; ++twice) {
        QImage small = memory->take(QSize(640, 480));
        ASSERT_FALSE(small.isNull()) << twice;
        EXPECT_EQ(small.format(), QImage::Format_RGB32);
        small.setPixel(639, 479, 0xff123456);
        EXPECT_EQ(small.pixel(639, 479), 0xff123456u);
    }
    EXPECT_TRUE(memory->take(QSize(640, 480)).isNull());
    const QImage big = memory->take(QSize(1920, 1080));
    EXPECT_EQ(big.size(), QSize(1920, 1080));
    EXPECT_TRUE(memory->take(QSize(1920, 1080)).isNull());
}

// With every computing thread busy the making has not begun as the picture comes: the
// picture does not wait behind other work for memory it can take itself.
TEST(ReadyPictureMemory, APictureNeverWaitsForMakingThatHasNotBegun) {
    const int threads = std::max(2, QThread::idealThreadCount());
    std::mutex gate;
    std::condition_variable opened;
    bool open = false;
    std::atomic<int> busy{0};
    for (int i = 0; i < threads; ++i)
        background::compute(QRunnable::create([&] {
            ++busy;
            std::unique_lock lock(gate);
            opened.wait(lock, [&] { return open; });
        }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return busy == threads; }, 5000));

    const auto memory = ReadyPictureMemory::prepare({QSize(320, 200)});
    EXPECT_TRUE(memory->take(QSize(320, 200)).isNull());
    EXPECT_EQ(memory->making(), ReadyPictureMemory::Making::CalledOff);
    {
        const std::lock_guard lock(gate);
        open = true;
    }
    opened.notify_all();
    ASSERT_TRUE(background::waitForDone(5000));
    // Called off for good: nothing is made for a picture that took its own.
    EXPECT_EQ(memory->making(), ReadyPictureMemory::Making::CalledOff);
    EXPECT_TRUE(memory->take(QSize(320, 200)).isNull());
}

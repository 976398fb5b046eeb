#include "recording/DeviceSessions.h"
#include "app/state/RecordModel.h"
#include "platform/camera/CameraCapture.h"

#include <QSignalBlocker>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

using namespace qn;

namespace {

// One capture the sessions made: the test answers its opening and feeds it sound, as
// the capture's own thread would.
struct OpenedMic {
    std::mutex mutex;
    QString device;
    MicrophoneCapture::ChunkHandler onChunk;
    MicrophoneCapture::OpenHandler onOpened;
    bool running = false;

    void answer(bool opened, const QString &why = {}) {
        MicrophoneCapture::OpenHandler tell;
        {
            std::lock_guard lock(mutex);
            tell = std::exchange(onOpened, nullptr);
            running = opened && tell;
        }
        if (tell)
            tell(opened, why);
    }
    // A chunk of `samples` from `startUs`; a capture that is not running gives none.
    void feed(int64_t startUs, size_t samples) {
        MicrophoneCapture::ChunkHandler handler;
        {
            std::lock_guard lock(mutex);
            if (running)
                handler = onChunk;
        }
        if (!handler)
            return;
        MicrophoneCapture::Chunk chunk;
        chunk.startTimeUs = startUs;
        chunk.samples.assign(samples, 1000);
        handler(chunk);
    }
    bool isRunning() {
        std::lock_guard lock(mutex);
        return running;
    }
};

struct OpenedMicCapture final : MicrophoneCapture {
    std::shared_ptr<OpenedMic> mic;
    explicit OpenedMicCapture(std::shared_ptr<OpenedMic> m) : mic(std::move(m)) {}
    void open(const QString &deviceId, ChunkHandler onChunk, LossHandler, OpenHandler onOpened) override {
        std::lock_guard lock(mic->mutex);
        mic->device = deviceId;
        mic->onChunk = std::move(onChunk);
        mic->onOpened = std::move(onOpened);
    }
    void stop() override {
        std::lock_guard lock(mic->mutex);
        mic->onChunk = nullptr;
        mic->onOpened = nullptr;
        mic->running = false;
    }
    bool isRunning() const override { return mic->isRunning(); }
};

const CaptureDevice kFirst{QStringLiteral("first"), QStringLiteral("First microphone")};
const CaptureDevice kSecond{QStringLiteral("second"), QStringLiteral("Second microphone")};

struct DeviceSessionsTest : ::testing::Test {
    RecordModel model;
    std::mutex fedMutex;
    std::vector<int64_t> fed; // start times that reached the recording
    std::vector<std::shared_ptr<OpenedMic>> mics;
    std::unique_ptr<DeviceSessions> sessions;

    // Sessions of their own, with the first microphone chosen and switched on.
    void begin() {
        sessions.reset();
        mics.clear();
        fed.clear();
        sessions = std::make_unique<DeviceSessions>(&model, [this](const MicrophoneCapture::Chunk &chunk) {
            std::lock_guard lock(fedMutex);
            fed.push_back(chunk.startTimeUs);
        });
        sessions->setMicrophoneFactory([this] {
            mics.push_back(std::make_shared<OpenedMic>());
            return std::make_unique<OpenedMicCapture>(mics.back());
        });
        model.setAudioDevices({kFirst, kSecond});
        model.setSelectedAudioDevice(kFirst);
        model.setMicrophoneEnabled(true);
    }

    bool reached(int64_t startUs) {
        std::lock_guard lock(fedMutex);
        return std::find(fed.begin(), fed.end(), startUs) != fed.end();
    }
    int running() {
        int count = 0;
        for (const auto &mic : mics)
            count += mic->isRunning() ? 1 : 0;
        return count;
    }
};

// A microphone is asked to start while one records (the options' switch, the
// recorder's start): the chosen one that records goes on untouched; another stops the
// one recording before it opens, so that no two captures ever feed the recording; and
// when it does not open, nothing records and the switch is off, with the reason told.
TEST_F(DeviceSessionsTest, OneMicrophoneRecordsAtATime) {
    struct Case {
        const char *name;
        CaptureDevice asked;
        std::optional<bool> opens; // none: the chosen one, which records already
    };
    const Case cases[] = {
        {"the one recording", kFirst, std::nullopt},
        {"another, which opens", kSecond, true},
        {"another, which does not open", kSecond, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        begin();
        QSignalSpy notStarted(sessions.get(), &DeviceSessions::microphoneNotStarted);
        ASSERT_FALSE(sessions->startMicrophone());
        ASSERT_EQ(mics.size(), 1u);
        mics[0]->answer(true);
        ASSERT_TRUE(QTest::qWaitFor([&] { return model.microphoneStreaming(); }, 5'000));
        mics[0]->feed(1'000, 441);
        EXPECT_TRUE(reached(1'000));

        {
            // Chosen while its session runs, another microphone restarts the session;
            // here the start is asked for directly, as any caller may.
            const QSignalBlocker quiet(&model);
            model.setSelectedAudioDevice(c.asked);
        }
        ASSERT_FALSE(sessions->startMicrophone());
        if (!c.opens) {
            EXPECT_EQ(mics.size(), 1u);
            mics[0]->feed(20'000, 441);
            EXPECT_TRUE(reached(20'000));
            EXPECT_TRUE(model.microphoneStreaming());
            EXPECT_FALSE(model.microphoneStarting());
            EXPECT_TRUE(sessions->microphoneRunning());
            continue;
        }
        ASSERT_EQ(mics.size(), 2u);
        EXPECT_EQ(mics[1]->device, c.asked.id);
        // Stopped before the new one opens: what it would still give is not recorded.
        EXPECT_FALSE(mics[0]->isRunning());
        mics[0]->feed(20'000, 441);
        EXPECT_FALSE(reached(20'000));
        EXPECT_FALSE(model.microphoneStreaming());
        EXPECT_TRUE(model.microphoneStarting());

        mics[1]->answer(*c.opens, *c.opens ? QString() : QStringLiteral("the sound server does not have it"));
        EXPECT_LE(running(), 1);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !model.microphoneStarting(); }, 5'000));
        EXPECT_LE(running(), 1);
        mics[1]->feed(40'000, 441);
        EXPECT_EQ(reached(40'000), *c.opens);
        EXPECT_EQ(model.microphoneStreaming(), *c.opens);
        EXPECT_EQ(model.microphoneEnabled(), *c.opens);
        EXPECT_EQ(sessions->microphoneRunning(), *c.opens);
        if (*c.opens) {
            EXPECT_TRUE(notStarted.isEmpty());
        } else {
            ASSERT_EQ(notStarted.size(), 1);
            EXPECT_EQ(notStarted.first().at(0).toString(), kSecond.name);
            EXPECT_EQ(notStarted.first().at(1).toString(), QStringLiteral("the sound server does not have it"));
        }
    }
}

// A camera the test answers, later, as the reading thread would.
struct AnsweredCamera final : CameraCapture {
    QString *device;
    FrameHandler *frames;
    StateHandler *tell;
    bool running = false;
    AnsweredCamera(QString *d, FrameHandler *f, StateHandler *t) : device(d), frames(f), tell(t) {}
    bool start(const QString &deviceId, FrameHandler onFrame, StateHandler onState) override {
        *device = deviceId;
        *frames = std::move(onFrame);
        *tell = std::move(onState);
        running = true;
        return true;
    }
    void stop() override { running = false; }
    bool isRunning() const override { return running; }
};

// The camera opens on a thread of its own: the session runs only once it is told so;
// a camera that does not open or goes away is off, with its name and why told; what a
// camera stopped or replaced tells later is not heard.
TEST_F(DeviceSessionsTest, TheCameraRunsOnlyOnceItSaysSo) {
    const CaptureDevice camera{QStringLiteral("/dev/video0"), QStringLiteral("Desk camera")};
    struct Case {
        const char *name;
        std::optional<CameraCapture::State> told; // none: stopped before it answers
        bool streaming;
        bool enabled;
        int notStarted;
        int lost;
    };
    const Case cases[] = {
        {"opens", CameraCapture::State::running, true, true, 0, 0},
        {"busy", CameraCapture::State::notOpened, false, false, 1, 0},
        {"pulled out", CameraCapture::State::lost, false, false, 0, 1},
        {"stopped first", std::nullopt, false, true, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        begin();
        QString device;
        CameraCapture::FrameHandler frames;
        CameraCapture::StateHandler tell;
        sessions->setCameraFactory([&]() -> std::unique_ptr<CameraCapture> {
            return std::make_unique<AnsweredCamera>(&device, &frames, &tell);
        });
        model.setVideoDevices({camera});
        model.setSelectedVideoDevice(camera);
        model.setCameraEnabled(true);
        QSignalSpy notStarted(sessions.get(), &DeviceSessions::cameraNotStarted);
        QSignalSpy lost(sessions.get(), &DeviceSessions::cameraLost);
        QSignalSpy pictures(sessions.get(), &DeviceSessions::cameraFrameChanged);
        ASSERT_EQ(sessions->startCamera(), std::nullopt);
        EXPECT_EQ(device, camera.id);
        EXPECT_FALSE(model.cameraStreaming());
        if (c.told == CameraCapture::State::lost)
            tell(CameraCapture::State::running, QString());
        if (!c.told)
            sessions->stopCamera();
        tell(c.told.value_or(CameraCapture::State::running), QStringLiteral("why"));
        frames(QImage(2, 2, QImage::Format_RGB32));
        EXPECT_EQ(model.cameraStreaming(), c.streaming);
        EXPECT_EQ(model.cameraEnabled(), c.enabled);
        EXPECT_EQ(sessions->cameraRunning(), c.streaming);
        EXPECT_EQ(pictures.count(), c.streaming ? 1 : 0);
        ASSERT_EQ(notStarted.count(), c.notStarted);
        ASSERT_EQ(lost.count(), c.lost);
        for (const QSignalSpy *told : {&notStarted, &lost}) {
            if (told->count()) {
                EXPECT_EQ(told->first(), (QVariantList{camera.name, QStringLiteral("why")}));
            }
        }
        // Asked again (a recording starts): the one running goes on untouched.
        int made = 0;
        sessions->setCameraFactory([&]() -> std::unique_ptr<CameraCapture> {
            ++made;
            return std::make_unique<AnsweredCamera>(&device, &frames, &tell);
        });
        ASSERT_EQ(sessions->startCamera(), std::nullopt);
        EXPECT_EQ(made, c.streaming ? 0 : 1);
        EXPECT_EQ(model.cameraStreaming(), c.streaming);
        sessions->stopCamera();
        EXPECT_FALSE(model.cameraStreaming());
    }
}

} // namespace

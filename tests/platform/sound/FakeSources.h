#pragma once
#include "platform/screen/ScreenStream.h"
#include "platform/sound/MicrophoneCapture.h"

#include <QColor>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

// A picture filled with one colour, owned by itself.
struct SolidFrame final : qn::FrameBuffer {
    std::vector<uint8_t> bytes;
    // Four bytes per pixel in blue, green, red, alpha order, alpha always opaque: a 2x1 red frame
    // holds {0,0,255,255, 0,0,255,255} with stride 8.
    SolidFrame(int w, int h, QColor color) : bytes(size_t(w) * size_t(h) * 4) {
        width = w;
        height = h;
        stride = w * 4;
        for (size_t i = 0; i < bytes.size(); i += 4) {
            bytes[i] = uint8_t(color.blue());
            bytes[i + 1] = uint8_t(color.green());
            bytes[i + 2] = uint8_t(color.red());
            bytes[i + 3] = 255;
        }
        // The frame's data points into its own bytes vector.
        data = bytes.data();
    }
};

// The test drives the stream: it hands frames in when it wants, on its own thread.
struct FakeStreamControl {
    std::mutex mutex;
    qn::ScreenStream::FrameHandler onFrame;
    qn::ScreenStream::StopHandler onStop;
    qn::ScreenStream::Config config;
    bool started = false;
    bool failStart = false;
    // Calling the copy outside the lock lets the handler call back into stop(), which takes the
    // same mutex, without deadlocking.
    void frame(const qn::ScreenFrame &f) {
        qn::ScreenStream::FrameHandler h;
        {
            std::lock_guard lock(mutex);
            h = onFrame;
        }
        if (h)
            h(f);
    }
    // Clearing onFrame under the same lock means no frame is delivered once the stop has been
    // told.
    void fail() {
        qn::ScreenStream::StopHandler h;
        {
            std::lock_guard lock(mutex);
            h = onStop;
            onFrame = nullptr;
        }
        if (h)
            h(QStringLiteral("gone"));
    }
};

struct FakeStream final : qn::ScreenStream {
    std::shared_ptr<FakeStreamControl> control;
    explicit FakeStream(std::shared_ptr<FakeStreamControl> c) : control(std::move(c)) {}
    // With failStart set, the error is written through the pointer, so the caller must pass a
    // non-null one.
    bool start(const Config &config, FrameHandler onFrame, StopHandler onStop, QString *error) override {
        std::lock_guard lock(control->mutex);
        if (control->failStart) {
            *error = QStringLiteral("no stream today");
            return false;
        }
        control->config = config;
        control->onFrame = std::move(onFrame);
        control->onStop = std::move(onStop);
        control->started = true;
        return true;
    }
    // Once cleared, later frame() or fail() calls find no handler and do nothing.
    void stop() override {
        std::lock_guard lock(control->mutex);
        control->onFrame = nullptr;
        control->onStop = nullptr;
        control->started = false;
    }
    int64_t lostFrames() const override { return 0; }
};

struct FakeMicControl {
    std::mutex mutex;
    qn::MicrophoneCapture::ChunkHandler onChunk;
    qn::MicrophoneCapture::LossHandler onLoss;
    bool running = false;
    void chunk(const qn::MicrophoneCapture::Chunk &c) {
        qn::MicrophoneCapture::ChunkHandler h;
        {
            std::lock_guard lock(mutex);
            h = onChunk;
        }
        if (h)
            h(c);
    }
    // The device goes away, as the capture's thread would tell it.
    void lose() {
        qn::MicrophoneCapture::LossHandler h;
        {
            std::lock_guard lock(mutex);
            h = onLoss;
            // As in fail(), chunks stop reaching the capture's owner once the loss is told.
            onChunk = nullptr;
        }
        if (h)
            h();
    }
};

struct FakeMic final : qn::MicrophoneCapture {
    std::shared_ptr<FakeMicControl> control;
    explicit FakeMic(std::shared_ptr<FakeMicControl> c) : control(std::move(c)) {}
    // Opens at once, and says so on the caller's thread.
    void open(const QString &, ChunkHandler onChunk, LossHandler onLoss, OpenHandler onOpened) override {
        {
            std::lock_guard lock(control->mutex);
            control->onChunk = std::move(onChunk);
            control->onLoss = std::move(onLoss);
            control->running = true;
        }
        // The answer comes synchronously after the lock is released, with an empty reason.
        if (onOpened)
            onOpened(true, {});
    }
    void stop() override {
        std::lock_guard lock(control->mutex);
        control->onChunk = nullptr;
        control->onLoss = nullptr;
        control->running = false;
    }
    bool isRunning() const override { return control->running; }
};

// A microphone whose opening the test answers, on a thread of its own, as a sound
// server that takes its time (or hangs) would.
struct HeldMicControl {
    std::mutex mutex;
    qn::MicrophoneCapture::OpenHandler onOpened;
    bool running = false;
    int opens = 0;
    // Whether an open is waiting for its answer.
    bool asked() {
        std::lock_guard lock(mutex);
        return bool(onOpened);
    }
    // The exchange takes the pending handler, so a second answer calls nothing. running becomes
    // true only if an open was waiting: answer(true) with none pending leaves it false.
    void answer(bool opened, const QString &why = {}) {
        qn::MicrophoneCapture::OpenHandler h;
        {
            std::lock_guard lock(mutex);
            h = std::exchange(onOpened, nullptr);
            running = opened && h;
        }
        if (h)
            h(opened, why);
    }
};

struct HeldMic final : qn::MicrophoneCapture {
    std::shared_ptr<HeldMicControl> control;
    explicit HeldMic(std::shared_ptr<HeldMicControl> c) : control(std::move(c)) {}
    // Only the open handler is kept, so this microphone never delivers chunks or losses; opens
    // counts every call.
    void open(const QString &, ChunkHandler, LossHandler, OpenHandler onOpened) override {
        std::lock_guard lock(control->mutex);
        control->onOpened = std::move(onOpened);
        ++control->opens;
    }
    // Dropping the pending handler makes any later answer() a no-op.
    void stop() override {
        std::lock_guard lock(control->mutex);
        control->onOpened = nullptr;
        control->running = false;
    }
    bool isRunning() const override { return control->running; }
};

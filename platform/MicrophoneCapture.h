#pragma once
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace qn {

// A running microphone: mono 16-bit samples at 44.1 kHz in chunks, each stamped
// with the monotonic time of its first sample.
class MicrophoneCapture {
public:
    static constexpr int kSampleRate = 44100;
    struct Chunk {
        std::vector<int16_t> samples;
        int64_t startTimeUs = 0;
    };
    // Called on the capture's own thread.
    using ChunkHandler = std::function<void(const Chunk &)>;
    // The device or the sound server went away; no chunk follows. Called at most
    // once per start, on the capture's own thread.
    using LossHandler = std::function<void()>;

    // Whether the device opened and, when not, why (words for the user); called
    // once per open(), on the capture's own thread.
    using OpenHandler = std::function<void(bool opened, const QString &why)>;

    virtual ~MicrophoneCapture() = default;
    // `deviceId` as the device list gives it. False when the device cannot be
    // opened. Sound comes from that device alone: when it goes, the capture ends
    // rather than follow the sound server to another one. Waits for the device to
    // open (for a few seconds at most when the server hangs): for tools and tests.
    virtual bool start(const QString &deviceId, ChunkHandler onChunk, LossHandler onLoss) = 0;
    // The same start, without waiting: returns at once and tells `onOpened` whether
    // the device opened, within a few seconds however the server behaves. Chunks
    // and the loss come only after it said yes. The default does start() and tells
    // at once, for captures that open in no time.
    virtual void open(const QString &deviceId, ChunkHandler onChunk, LossHandler onLoss, OpenHandler onOpened) {
        const bool opened = start(deviceId, std::move(onChunk), std::move(onLoss));
        if (onOpened)
            onOpened(opened, opened ? QString() : QStringLiteral("it could not be opened"));
    }
    // Once it returns, no handler is called any more; also ends an open() under way
    // (its handler then is never called). Never waits on the server.
    virtual void stop() = 0;
    // From the moment the device opened until stop().
    virtual bool isRunning() const = 0;

    // A PulseAudio record stream (PipeWire serves the same protocol) on a thread of
    // its own.
    static std::unique_ptr<MicrophoneCapture> createPulse();
};

} // namespace qn

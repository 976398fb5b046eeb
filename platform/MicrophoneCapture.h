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

    virtual ~MicrophoneCapture() = default;
    // `deviceId` as the device list gives it. False when the device cannot be
    // opened. Sound comes from that device alone: when it goes, the capture ends
    // rather than follow the sound server to another one.
    virtual bool start(const QString &deviceId, ChunkHandler onChunk, LossHandler onLoss) = 0;
    // Once it returns, no handler is called any more.
    virtual void stop() = 0;
    virtual bool isRunning() const = 0;

    // A PulseAudio record stream (PipeWire serves the same protocol) on a thread of
    // its own.
    static std::unique_ptr<MicrophoneCapture> createPulse();
};

} // namespace qn

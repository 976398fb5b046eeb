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
    // once per open, on the capture's own thread.
    using LossHandler = std::function<void()>;

    // Whether the device opened and, when not, why (words for the user); called
    // once per open(), on the capture's own thread.
    using OpenHandler = std::function<void(bool opened, const QString &why)>;

    virtual ~MicrophoneCapture() = default;
    // `deviceId` as the device list gives it. Returns at once and tells `onOpened`
    // whether the device opened, within a few seconds however the server behaves.
    // Chunks and the loss come only after it said yes. Sound comes from that device
    // alone: when it goes, the capture ends rather than follow the sound server to
    // another one.
    virtual void open(const QString &deviceId, ChunkHandler onChunk, LossHandler onLoss, OpenHandler onOpened) = 0;
    // Ends the capture, or an open() under way, and returns at once: it never waits
    // on the capture's thread. No handler call begins once it returned; one already
    // under way there may still end, so the handlers hold what they use themselves.
    virtual void stop() = 0;
    // From the moment the device opened until stop().
    virtual bool isRunning() const = 0;

    // A PulseAudio record stream (PipeWire serves the same protocol) on a thread of
    // its own.
    static std::unique_ptr<MicrophoneCapture> createPulse();
};

} // namespace qn

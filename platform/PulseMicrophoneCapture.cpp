#include "platform/Diagnostics.h"
#include "platform/MicrophoneCapture.h"
#include "platform/ScreenStream.h"
#include "platform/SoundClock.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace qn {

namespace {

// A device that has not opened by then will not: the server hangs, or is swapping.
constexpr pa_usec_t kOpenTimeoutUs = 3'000'000;
// About 20 ms per piece keeps the sound's time stamps close to the picture's.
constexpr pa_usec_t kFragmentUs = 20'000;

// The stream, its context and the thread they run on belong to this object alone;
// their callbacks get `this` and are all cleared, under the loop's lock, before
// any of it is let go. Nothing is kept that the server or the library may free.
// Everything that talks to the server happens on that thread; the caller's thread
// only makes and ends it.
class PulseMicrophoneCapture final : public MicrophoneCapture {
public:
    ~PulseMicrophoneCapture() override { stop(); }

    bool start(const QString &deviceId, ChunkHandler onChunk, LossHandler onLoss) override {
        struct Outcome {
            std::mutex mutex;
            std::condition_variable told;
            std::optional<bool> opened;
        };
        auto outcome = std::make_shared<Outcome>();
        open(deviceId, std::move(onChunk), std::move(onLoss), [outcome](bool opened, const QString &) {
            std::lock_guard lock(outcome->mutex);
            outcome->opened = opened;
            outcome->told.notify_all();
        });
        bool opened = false;
        {
            std::unique_lock lock(outcome->mutex);
            // The open's own deadline tells in time; this one only guards against a
            // library that never calls back.
            outcome->told.wait_for(lock, std::chrono::microseconds(2 * kOpenTimeoutUs),
                                   [&] { return outcome->opened.has_value(); });
            opened = outcome->opened.value_or(false);
        }
        if (!opened)
            stop();
        return opened;
    }

    void open(const QString &deviceId, ChunkHandler onChunk, LossHandler onLoss, OpenHandler onOpened) override {
        stop();
        m_onChunk = std::move(onChunk);
        m_onLoss = std::move(onLoss);
        m_onOpened = std::move(onOpened);
        m_deviceName = deviceId.toUtf8();
        m_lossReported = false;
        m_ending = false;
        m_opening = Opening::Waiting;
        m_clock.reset();
        m_samplesRead = 0;
        m_held.clear();
        m_loop = pa_threaded_mainloop_new();
        if (m_loop) {
            pa_threaded_mainloop_set_name(m_loop, "microphone");
            // Even the connection is made on the capture's thread: no server, a server
            // that hangs, all of it is told through the handler.
            pa_mainloop_api_once(
                pa_threaded_mainloop_get_api(m_loop),
                [](pa_mainloop_api *, void *data) { static_cast<PulseMicrophoneCapture *>(data)->connect(); }, this);
            if (pa_threaded_mainloop_start(m_loop) >= 0)
                return;
        }
        // No thread to open it on: told at once, on this one.
        opened(false, QStringLiteral("the program could not start a thread for it"));
    }

    void stop() override {
        m_running = false;
        if (m_loop) {
            pa_threaded_mainloop_lock(m_loop);
            // A connection not yet begun is not begun now.
            m_ending = true;
            if (m_timeout) {
                pa_threaded_mainloop_get_api(m_loop)->time_free(m_timeout);
                m_timeout = nullptr;
            }
            if (m_stream) {
                pa_stream_set_state_callback(m_stream, nullptr, nullptr);
                pa_stream_set_read_callback(m_stream, nullptr, nullptr);
                pa_stream_disconnect(m_stream);
                pa_stream_unref(m_stream);
                m_stream = nullptr;
            }
            if (m_context) {
                pa_context_set_state_callback(m_context, nullptr, nullptr);
                pa_context_disconnect(m_context);
                pa_context_unref(m_context);
                m_context = nullptr;
            }
            // An open under way is never told now.
            m_onOpened = nullptr;
            pa_threaded_mainloop_unlock(m_loop);
            pa_threaded_mainloop_stop(m_loop);
            pa_threaded_mainloop_free(m_loop);
            m_loop = nullptr;
        }
        m_onChunk = nullptr;
        m_onLoss = nullptr;
        m_onOpened = nullptr;
    }

    bool isRunning() const override { return m_running; }

private:
    enum class Opening { Waiting, Ready, Failed };

    // Loop thread, loop locked.
    void connect() {
        if (m_ending)
            return;
        m_context = pa_context_new(pa_threaded_mainloop_get_api(m_loop), "Quillnest");
        if (!m_context) {
            opened(false, QStringLiteral("the sound server could not be reached"));
            return;
        }
        pa_context_set_state_callback(m_context, &PulseMicrophoneCapture::contextChanged, this);
        m_timeout = pa_context_rttime_new(m_context, pa_rtclock_now() + kOpenTimeoutUs,
                                          &PulseMicrophoneCapture::timedOut, this);
        // No server means no microphone; starting one behind the user's back is not ours to do.
        if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
            opened(false, noServer());
    }

    static QString noServer() { return QStringLiteral("there is no sound server"); }

    // Loop thread, loop locked (or the caller's, with no thread): the open's one answer.
    void opened(bool ok, const QString &why = {}) {
        if (m_opening != Opening::Waiting)
            return;
        m_opening = ok ? Opening::Ready : Opening::Failed;
        if (m_timeout) {
            pa_threaded_mainloop_get_api(m_loop)->time_free(m_timeout);
            m_timeout = nullptr;
        }
        m_running = ok;
        if (auto tell = std::exchange(m_onOpened, nullptr))
            tell(ok, why);
    }

    // Loop locked.
    bool connectStream(const QByteArray &deviceName) {
        const pa_sample_spec spec{PA_SAMPLE_S16LE, uint32_t(kSampleRate), 1};
        m_stream = pa_stream_new(m_context, "Microphone", &spec, nullptr);
        if (!m_stream)
            return false;
        pa_stream_set_state_callback(m_stream, &PulseMicrophoneCapture::streamChanged, this);
        pa_stream_set_read_callback(m_stream, &PulseMicrophoneCapture::readable, this);
        pa_buffer_attr attributes;
        std::memset(&attributes, 0xff, sizeof attributes);
        attributes.fragsize = uint32_t(pa_usec_to_bytes(kFragmentUs, &spec));
        // A device that goes away ends the stream: the server would otherwise move
        // it to another microphone without a word.
        const auto flags = pa_stream_flags_t(PA_STREAM_DONT_MOVE | PA_STREAM_ADJUST_LATENCY);
        return pa_stream_connect_record(m_stream, deviceName.constData(), &attributes, flags) >= 0;
    }

    // Loop thread, loop locked.
    void lost() {
        if (m_opening == Opening::Waiting) {
            // Connected, the server then refused the stream; never connected, there is none.
            opened(false, m_stream ? QStringLiteral("the sound server does not have it") : noServer());
            return;
        }
        if (m_opening != Opening::Ready || m_lossReported || !m_onLoss)
            return;
        m_lossReported = true;
        m_onLoss();
    }

    static void contextChanged(pa_context *context, void *data) {
        auto *self = static_cast<PulseMicrophoneCapture *>(data);
        switch (pa_context_get_state(context)) {
        case PA_CONTEXT_READY:
            if (self->m_opening == Opening::Waiting && !self->m_stream && !self->connectStream(self->m_deviceName))
                self->opened(false, QStringLiteral("the sound server refused it"));
            break;
        case PA_CONTEXT_FAILED:
        case PA_CONTEXT_TERMINATED: self->lost(); break;
        default: break;
        }
    }

    static void streamChanged(pa_stream *stream, void *data) {
        auto *self = static_cast<PulseMicrophoneCapture *>(data);
        switch (pa_stream_get_state(stream)) {
        case PA_STREAM_READY: {
            // The stream must record the device asked for; a server that put it
            // elsewhere would record a microphone the user did not choose.
            const char *device = pa_stream_get_device_name(stream);
            const bool same = device && self->m_deviceName == device;
            self->opened(same, same ? QString() : QStringLiteral("the sound server does not have it"));
            break;
        }
        case PA_STREAM_FAILED:
        case PA_STREAM_TERMINATED: self->lost(); break;
        default: break;
        }
    }

    static void timedOut(pa_mainloop_api *, pa_time_event *, const struct timeval *, void *data) {
        auto *self = static_cast<PulseMicrophoneCapture *>(data);
        self->opened(false,
                     QStringLiteral("the sound server did not answer within %1 s").arg(kOpenTimeoutUs / 1'000'000));
    }

    // Loop thread, loop locked. Pieces are timed by the sound clock (SoundClock.h);
    // while it cannot yet tell a backlog from lost samples, they wait here, a
    // moment at most, and are timed once it can.
    static void readable(pa_stream *stream, size_t, void *data) {
        auto *self = static_cast<PulseMicrophoneCapture *>(data);
        const size_t queued = pa_stream_readable_size(stream);
        if (queued == size_t(-1) || queued == 0)
            return;
        const int64_t skipped = self->m_clock.skippedUs();
        self->m_clock.observe(monotonicMicros(), self->m_samplesRead + int64_t(queued / sizeof(int16_t)));
        if (self->m_clock.skippedUs() != skipped)
            diagnostics::print(diagnostics::soundClockMoved(self->m_clock.skippedUs() - skipped));
        const void *bytes = nullptr;
        size_t size = 0;
        while (pa_stream_readable_size(stream) > 0) {
            if (pa_stream_peek(stream, &bytes, &size) < 0 || size == 0)
                break;
            const size_t count = size / sizeof(int16_t);
            // A hole (no data, only a size) is the server's own gap: its time passes,
            // and the movie's sound line fills it on its own.
            if (bytes && self->m_onChunk && self->m_opening == Opening::Ready) {
                Held piece;
                piece.index = self->m_samplesRead;
                piece.samples.resize(count);
                std::memcpy(piece.samples.data(), bytes, count * sizeof(int16_t));
                self->m_held.push_back(std::move(piece));
            }
            self->m_samplesRead += int64_t(count);
            pa_stream_drop(stream);
        }
        if (self->m_clock.undecided())
            return;
        for (Held &piece : self->m_held) {
            if (!self->m_onChunk)
                break;
            MicrophoneCapture::Chunk chunk;
            chunk.samples = std::move(piece.samples);
            chunk.startTimeUs = self->m_clock.stamp(piece.index);
            self->m_onChunk(chunk);
        }
        self->m_held.clear();
    }

    struct Held {
        int64_t index = 0;
        std::vector<int16_t> samples;
    };

    pa_threaded_mainloop *m_loop = nullptr;
    pa_context *m_context = nullptr;
    pa_stream *m_stream = nullptr;
    pa_time_event *m_timeout = nullptr;
    ChunkHandler m_onChunk;
    LossHandler m_onLoss;
    OpenHandler m_onOpened;
    QByteArray m_deviceName;
    Opening m_opening = Opening::Waiting;
    bool m_lossReported = false;
    bool m_ending = false; // loop locked
    SoundClock m_clock{kSampleRate};
    int64_t m_samplesRead = 0;
    std::vector<Held> m_held;
    std::atomic<bool> m_running{false};
};

} // namespace

std::unique_ptr<MicrophoneCapture> MicrophoneCapture::createPulse() {
    return std::make_unique<PulseMicrophoneCapture>();
}

} // namespace qn

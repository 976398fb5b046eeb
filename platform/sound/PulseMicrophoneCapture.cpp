#include "platform/Diagnostics.h"
#include "platform/screen/ScreenStream.h"
#include "platform/sound/MicrophoneCapture.h"
#include "platform/sound/PulseConnection.h"
#include "platform/sound/SoundClock.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace qn {

namespace {

// A device that has not opened by then will not: the server hangs, or is swapping.
constexpr pa_usec_t kOpenTimeoutUs = 3'000'000;
// About 20 ms per piece keeps the sound's time stamps close to the picture's.
constexpr pa_usec_t kFragmentUs = 20'000;

// A record stream on the program's one connection (PulseConnection.h). What talks
// to the server is a session of the connection's thread, shared by the capture and
// the tasks it posts there: the capture may go at once, and the session lets go of
// its stream and its handlers on that thread, after it. Nothing on the caller's
// thread waits for that thread or its lock.
class PulseMicrophoneCapture final : public MicrophoneCapture {
public:
    ~PulseMicrophoneCapture() override { stop(); }

    void open(const QString &deviceId, ChunkHandler onChunk, LossHandler onLoss, OpenHandler onOpened) override {
        stop();
        auto session = std::make_shared<Session>();
        session->onChunk = std::move(onChunk);
        session->onLoss = std::move(onLoss);
        session->onOpened = std::move(onOpened);
        session->deviceName = deviceId.toUtf8();
        m_session = session;
        PulseConnection::shared().post([session] { session->begin(session); });
    }

    void stop() override {
        if (std::shared_ptr<Session> session = std::exchange(m_session, nullptr)) {
            session->stopped = true;
            session->running = false;
            PulseConnection::shared().post([session] { session->end(); });
        }
    }

    bool isRunning() const override { return m_session && m_session->running; }

private:
    enum class Opening { Waiting, Ready, Failed };

    struct Session final : PulseConnection::Listener {
        // Set on the caller's thread; once set, no handler call begins.
        std::atomic<bool> stopped{false};
        std::atomic<bool> running{false};
        // Loop thread, loop locked, from here on.
        ChunkHandler onChunk;
        LossHandler onLoss;
        OpenHandler onOpened;
        QByteArray deviceName;
        // Itself, while the connection or the stream know its address.
        std::shared_ptr<Session> keep;
        pa_stream *stream = nullptr;
        void *timeout = nullptr;
        Opening opening = Opening::Waiting;
        bool lossReported = false;
        SoundClock clock{kSampleRate};
        int64_t samplesRead = 0;
        struct Held {
            int64_t index = 0;
            std::vector<int16_t> samples;
        };
        std::vector<Held> held;

        static PulseConnection &connection() { return PulseConnection::shared(); }

        void begin(const std::shared_ptr<Session> &self) {
            // Stopped before its thread came to it: never begun.
            if (stopped)
                return;
            keep = self;
            timeout = connection().startTimer(kOpenTimeoutUs, [this] {
                timeout = nullptr;
                opened(false,
                       QStringLiteral("the sound server did not answer within %1 s").arg(kOpenTimeoutUs / 1'000'000));
            });
            // A ready connection is told at once, and the stream asked for.
            connection().attach(this);
            if (opening == Opening::Waiting && !connection().context())
                connection().want();
        }

        // The one way out: nothing the connection or libpulse hold points here after.
        void end() {
            connection().detach(this);
            connection().cancelTimer(std::exchange(timeout, nullptr));
            if (pa_stream *s = std::exchange(stream, nullptr))
                PulseConnection::letGo(s, true);
            onChunk = nullptr;
            onLoss = nullptr;
            onOpened = nullptr;
            held.clear();
            // May be the last hold: the task that called this holds another.
            keep.reset();
        }

        // The open's one answer.
        void opened(bool ok, const QString &why = {}) {
            if (opening != Opening::Waiting)
                return;
            opening = ok ? Opening::Ready : Opening::Failed;
            connection().cancelTimer(std::exchange(timeout, nullptr));
            if (!ok) {
                // A stream still being made goes now, not when the caller stops.
                if (pa_stream *s = std::exchange(stream, nullptr))
                    PulseConnection::letGo(s, true);
            }
            running = ok && !stopped;
            if (auto tell = std::exchange(onOpened, nullptr); tell && !stopped)
                tell(ok, why);
        }

        void connectionReady(pa_context *context) override {
            if (opening == Opening::Waiting && !stream && !connectStream(context))
                opened(false, QStringLiteral("the sound server refused it"));
        }

        void connectionLost(PulseConnection::Loss why) override {
            // The stream went with the connection.
            if (pa_stream *s = std::exchange(stream, nullptr))
                PulseConnection::letGo(s, false);
            if (opening == Opening::Waiting) {
                opened(false, PulseConnection::words(why));
                return;
            }
            lost();
        }

        bool connectStream(pa_context *context) {
            const pa_sample_spec spec{PA_SAMPLE_S16LE, uint32_t(kSampleRate), 1};
            stream = pa_stream_new(context, "Microphone", &spec, nullptr);
            if (!stream)
                return false;
            pa_stream_set_state_callback(stream, &Session::streamChanged, this);
            pa_stream_set_read_callback(stream, &Session::readable, this);
            pa_buffer_attr attributes;
            std::memset(&attributes, 0xff, sizeof attributes);
            attributes.fragsize = uint32_t(pa_usec_to_bytes(kFragmentUs, &spec));
            // A device that goes away ends the stream: the server would otherwise move
            // it to another microphone without a word.
            const auto flags = pa_stream_flags_t(PA_STREAM_DONT_MOVE | PA_STREAM_ADJUST_LATENCY);
            return pa_stream_connect_record(stream, deviceName.constData(), &attributes, flags) >= 0;
        }

        // The running microphone went: told once. It still counts as running until
        // stopped, as the interface says: its owner tells the loss from a stop by that.
        void lost() {
            if (opening != Opening::Ready || lossReported)
                return;
            lossReported = true;
            if (onLoss && !stopped)
                onLoss();
        }

        static void streamChanged(pa_stream *stream, void *data) {
            auto *self = static_cast<Session *>(data);
            switch (pa_stream_get_state(stream)) {
            case PA_STREAM_READY: {
                // The stream must record the device asked for; a server that put it
                // elsewhere would record a microphone the user did not choose.
                const char *device = pa_stream_get_device_name(stream);
                const bool same = device && self->deviceName == device;
                self->opened(same, same ? QString() : QStringLiteral("the sound server does not have it"));
                break;
            }
            case PA_STREAM_FAILED:
            case PA_STREAM_TERMINATED:
                if (self->opening == Opening::Waiting) {
                    // The connection stands (its loss would have been told first):
                    // the server turned down this stream.
                    const int error = pa_context_errno(pa_stream_get_context(stream));
                    self->opened(false, error == PA_ERR_NOENTITY ? QStringLiteral("the sound server does not have it")
                                                                 : QStringLiteral("the sound server refused it"));
                    return;
                }
                self->lost();
                break;
            default: break;
            }
        }

        // Loop thread, loop locked. Pieces are timed by the sound clock (SoundClock.h);
        // while it cannot yet tell a backlog from lost samples, they wait here, a
        // moment at most, and are timed once it can.
        static void readable(pa_stream *stream, size_t, void *data) {
            auto *self = static_cast<Session *>(data);
            const size_t queued = pa_stream_readable_size(stream);
            if (queued == size_t(-1) || queued == 0)
                return;
            const int64_t skipped = self->clock.skippedUs();
            self->clock.observe(monotonicMicros(), self->samplesRead + int64_t(queued / sizeof(int16_t)));
            if (self->clock.skippedUs() != skipped)
                diagnostics::print(diagnostics::soundClockMoved(self->clock.skippedUs() - skipped));
            const void *bytes = nullptr;
            size_t size = 0;
            while (pa_stream_readable_size(stream) > 0) {
                if (pa_stream_peek(stream, &bytes, &size) < 0 || size == 0)
                    break;
                const size_t count = size / sizeof(int16_t);
                // A hole (no data, only a size) is the server's own gap: its time passes,
                // and the movie's sound line fills it on its own.
                if (bytes && self->onChunk && self->opening == Opening::Ready) {
                    Held piece;
                    piece.index = self->samplesRead;
                    piece.samples.resize(count);
                    std::memcpy(piece.samples.data(), bytes, count * sizeof(int16_t));
                    self->held.push_back(std::move(piece));
                }
                self->samplesRead += int64_t(count);
                pa_stream_drop(stream);
            }
            if (self->clock.undecided())
                return;
            for (Held &piece : self->held) {
                if (!self->onChunk || self->stopped)
                    break;
                MicrophoneCapture::Chunk chunk;
                chunk.samples = std::move(piece.samples);
                chunk.startTimeUs = self->clock.stamp(piece.index);
                self->onChunk(chunk);
            }
            self->held.clear();
        }
    };

    std::shared_ptr<Session> m_session;
};

} // namespace

std::unique_ptr<MicrophoneCapture> MicrophoneCapture::createPulse() {
    return std::make_unique<PulseMicrophoneCapture>();
}

} // namespace qn

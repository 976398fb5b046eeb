#include "platform/Sounds.h"

#include "platform/Diagnostics.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace qn::Sounds {

namespace {

quint32 le32(const char *p) {
    return quint32(uchar(p[0])) | quint32(uchar(p[1])) << 8 | quint32(uchar(p[2])) << 16 | quint32(uchar(p[3])) << 24;
}
quint16 le16(const char *p) { return quint16(uchar(p[0]) | uchar(p[1]) << 8); }

} // namespace

std::optional<Wav> readWav(const QByteArray &file) {
    if (file.size() < 12 || std::memcmp(file.constData(), "RIFF", 4) != 0 ||
        std::memcmp(file.constData() + 8, "WAVE", 4) != 0)
        return std::nullopt;
    std::optional<Wav> format;
    qsizetype at = 12;
    while (at + 8 <= file.size()) {
        const char *chunk = file.constData() + at;
        const quint32 size = le32(chunk + 4);
        const qsizetype body = at + 8;
        if (size > quint32(file.size() - body))
            return std::nullopt; // cut short
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            if (size < 16)
                return std::nullopt;
            const char *f = chunk + 8;
            const int tag = le16(f), channels = le16(f + 2), bits = le16(f + 14);
            const quint32 rate = le32(f + 4);
            if (tag != 1 || bits != 16 || channels < 1 || channels > 2 || rate < 4000 || rate > 192000)
                return std::nullopt;
            format = Wav{int(rate), channels, {}};
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            if (!format)
                return std::nullopt;
            const qsizetype frame = 2 * format->channels;
            format->samples = file.mid(body, qsizetype(size) / frame * frame);
            if (format->samples.isEmpty())
                return std::nullopt;
            return format;
        }
        at = body + qsizetype(size) + (size & 1);
    }
    return std::nullopt;
}

namespace {

// More sounds at once than this are noise; the rest are dropped.
constexpr size_t kMostPlaying = 8;
// Once a sound plays, the server gets this long beyond its length to finish it.
constexpr pa_usec_t kFinishSlackUs = 3'000'000;

struct Request {
    std::shared_ptr<const Wav> sound;
    QString name;
    pa_usec_t askedAt = 0;
};

// The player: a libpulse threaded main loop, as the microphone and the device watch
// have, with one connection to the server, made when a sound is first asked for and
// again after the server went away. Callers put a request in a queue of its own and
// count an eventfd up; neither waits for the loop's lock, so nothing a callback or the
// server does can hold a caller. The loop polls that eventfd as any other descriptor:
// a count made while the loop was busy is still there at its next poll, so no request
// can miss its wake-up.
class Player {
public:
    static Player &shared() {
        // Never destroyed: its thread may be inside a poll when the process ends, and
        // it holds nothing that must be given back.
        static Player *player = new Player;
        return *player;
    }

    bool play(std::shared_ptr<const Wav> sound, const QString &name) {
        // Read before the request is handed over: once it is, the loop may connect for
        // it and be answered before this thread goes on, and the caller would hear of
        // a server that came only because it asked.
        const bool serverKnown = m_serverKnown.load();
        {
            std::lock_guard lock(m_mutex);
            m_requests.push_back({std::move(sound), name, pa_rtclock_now()});
        }
        const uint64_t one = 1;
        // An eventfd only refuses a count near 2^64; nothing here waits.
        if (m_wake >= 0)
            (void)!::write(m_wake, &one, sizeof one);
        return serverKnown;
    }

    void setOutcomeHandler(OutcomeHandler handler) {
        std::lock_guard lock(m_outcomeMutex);
        m_outcome = std::move(handler);
    }

private:
    // One sound from the moment the loop takes it until it is played or dropped. It is
    // owned by m_sounds alone; libpulse gets its address as userdata, and end() takes
    // back every such registration before it goes.
    struct Sound {
        Player *player = nullptr;
        std::shared_ptr<const Wav> wav;
        QString name;
        pa_usec_t askedAt = 0;
        pa_stream *stream = nullptr;
        pa_time_event *deadline = nullptr;
        pa_operation *drain = nullptr;
        bool started = false;
    };

    Player() {
        m_wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        m_loop = pa_threaded_mainloop_new();
        if (m_wake < 0 || !m_loop)
            return;
        pa_threaded_mainloop_set_name(m_loop, "sounds");
        // Not yet started: the loop is ours to set up without its lock.
        m_wakeEvent = api()->io_new(api(), m_wake, PA_IO_EVENT_INPUT, &Player::woken, this);
        // The process's signals (SIGTERM, SIGCHLD …) are for the window's thread; the
        // loop's thread takes the mask it is started with.
        sigset_t all, before;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, &before);
        const bool started = pa_threaded_mainloop_start(m_loop) >= 0;
        pthread_sigmask(SIG_SETMASK, &before, nullptr);
        if (!started) {
            // No thread: every request waits for good, which is silence.
            api()->io_free(m_wakeEvent);
            m_wakeEvent = nullptr;
        }
    }

    pa_mainloop_api *api() { return pa_threaded_mainloop_get_api(m_loop); }

    // Loop thread, loop locked, from here on.

    static void woken(pa_mainloop_api *, pa_io_event *, int fd, pa_io_event_flags_t, void *data) {
        auto *self = static_cast<Player *>(data);
        // Read before the queue is taken: a request that comes after the take counts
        // the eventfd up again and is taken at the next poll.
        uint64_t count = 0;
        (void)!::read(fd, &count, sizeof count);
        std::deque<Request> requests;
        {
            std::lock_guard lock(self->m_mutex);
            requests.swap(self->m_requests);
        }
        for (Request &request : requests)
            self->start(std::move(request));
    }

    void connect() {
        pa_context *context = pa_context_new(api(), "Quillnest");
        if (!context)
            return;
        m_context = context;
        pa_context_set_state_callback(context, &Player::contextChanged, this);
        // A connection that fails at once is told to contextChanged inside the call,
        // which lets go of it: the call keeps its own hold until it returns.
        pa_context_ref(context);
        // No server means no sounds; starting one behind the user's back is not ours to do.
        if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0 && m_context == context)
            connectionEnded();
        pa_context_unref(context);
    }

    static void contextChanged(pa_context *context, void *data) {
        auto *self = static_cast<Player *>(data);
        switch (pa_context_get_state(context)) {
        case PA_CONTEXT_READY: {
            self->m_serverKnown = true;
            // What waited for the connection plays now; its deadline still runs. A
            // stream the server refuses ends its sound, and with it a place in the list.
            std::vector<Sound *> waiting;
            for (const std::unique_ptr<Sound> &sound : self->m_sounds)
                if (!sound->stream)
                    waiting.push_back(sound.get());
            for (Sound *sound : waiting)
                self->openStream(sound);
            break;
        }
        case PA_CONTEXT_FAILED:
        case PA_CONTEXT_TERMINATED: self->connectionEnded(); break;
        default: break;
        }
    }

    // The connection failed or could not be made: every sound on it ends (its streams
    // went with it), and the next sound connects anew.
    void connectionEnded() {
        // Before any sound is told it was dropped: whoever hears that asks play() next,
        // and must hear that there is no server.
        m_serverKnown = false;
        while (!m_sounds.empty()) {
            Sound *sound = m_sounds.back().get();
            end(sound, sound->started ? nullptr : "there is no sound server", false);
        }
        if (m_context) {
            pa_context_set_state_callback(m_context, nullptr, nullptr);
            pa_context_disconnect(m_context);
            pa_context_unref(m_context);
            m_context = nullptr;
        }
    }

    void start(Request request) {
        if (m_sounds.size() >= kMostPlaying) {
            told(request.name, "too many sounds at once");
            return;
        }
        if (!m_context)
            connect();
        if (!m_context) {
            told(request.name, "there is no sound server");
            return;
        }
        auto owned = std::make_unique<Sound>();
        Sound *sound = owned.get();
        sound->player = this;
        sound->wav = std::move(request.sound);
        sound->name = request.name;
        sound->askedAt = request.askedAt;
        m_sounds.push_back(std::move(owned));
        // A server that does not take it within the moment (connecting, stopped,
        // swapping) gets it never: a late click is worse than none.
        sound->deadline = pa_context_rttime_new(m_context, sound->askedAt + kStartDeadlineMs * PA_USEC_PER_MSEC,
                                                &Player::deadlinePassed, sound);
        if (pa_context_get_state(m_context) == PA_CONTEXT_READY)
            openStream(sound);
        // Else it opens once the connection is made, if that is in time.
    }

    void openStream(Sound *sound) {
        const pa_sample_spec spec{PA_SAMPLE_S16LE, uint32_t(sound->wav->rate), uint8_t(sound->wav->channels)};
        pa_proplist *properties = pa_proplist_new();
        pa_proplist_sets(properties, PA_PROP_MEDIA_ROLE, "event");
        pa_proplist_sets(properties, PA_PROP_MEDIA_NAME, sound->name.toUtf8().constData());
        sound->stream = pa_stream_new_with_proplist(m_context, "Sound", &spec, nullptr, properties);
        pa_proplist_free(properties);
        if (!sound->stream) {
            end(sound, "the sound server refused it", true);
            return;
        }
        pa_stream_set_state_callback(sound->stream, &Player::streamChanged, sound);
        if (pa_stream_connect_playback(sound->stream, nullptr, nullptr, pa_stream_flags_t(0), nullptr, nullptr) < 0)
            end(sound, "the sound server refused it", true);
    }

    static void streamChanged(pa_stream *stream, void *data) {
        auto *sound = static_cast<Sound *>(data);
        Player *self = sound->player;
        switch (pa_stream_get_state(stream)) {
        case PA_STREAM_READY: {
            if (sound->started)
                return;
            sound->started = true;
            const QByteArray &samples = sound->wav->samples;
            // The whole sound at once: the server keeps up to megabytes for a stream.
            pa_stream_write(stream, samples.constData(), size_t(samples.size()), nullptr, 0, PA_SEEK_RELATIVE);
            sound->drain = pa_stream_drain(stream, &Player::drained, sound);
            self->told(sound->name, nullptr);
            // It has its own length to play, and a moment more; then it goes however far it got.
            const pa_usec_t length =
                pa_bytes_to_usec(uint64_t(samples.size()), pa_stream_get_sample_spec(stream)) + kFinishSlackUs;
            pa_context_rttime_restart(self->m_context, sound->deadline, pa_rtclock_now() + length);
            break;
        }
        case PA_STREAM_FAILED:
        case PA_STREAM_TERMINATED:
            self->end(sound, sound->started ? nullptr : "the sound server refused it", false);
            break;
        default: break;
        }
    }

    static void drained(pa_stream *, int, void *data) {
        auto *sound = static_cast<Sound *>(data);
        // The operation answers once; the library lets go of its own hold after this.
        pa_operation_unref(std::exchange(sound->drain, nullptr));
        sound->player->end(sound, nullptr, true);
    }

    static void deadlinePassed(pa_mainloop_api *, pa_time_event *, const struct timeval *, void *data) {
        auto *sound = static_cast<Sound *>(data);
        sound->player->end(sound, sound->started ? nullptr : "the sound server did not answer in time", true);
    }

    // Says what became of a sound: played when `dropped` is none.
    void told(const QString &name, const char *dropped) {
        const QString why = dropped ? QString::fromLatin1(dropped) : QString();
        diagnostics::print(dropped ? diagnostics::soundDropped(name, why) : diagnostics::soundPlayed(name));
        // Called under its lock: once a new handler is set, the one before is done.
        std::lock_guard lock(m_outcomeMutex);
        if (m_outcome)
            m_outcome(name, !dropped, why);
    }

    // The one way a sound goes: told as dropped when `dropped` names why, every
    // registration that carries its address taken back, then let go. `live` is false
    // when its stream went with the connection or ended by itself.
    void end(Sound *sound, const char *dropped, bool live) {
        if (dropped)
            told(sound->name, dropped);
        if (sound->drain) {
            // Cancelled, it never answers into what is let go here.
            pa_operation_cancel(sound->drain);
            pa_operation_unref(std::exchange(sound->drain, nullptr));
        }
        if (sound->deadline)
            api()->time_free(std::exchange(sound->deadline, nullptr));
        if (pa_stream *stream = std::exchange(sound->stream, nullptr))
            letGo(stream, live);
        const auto it = std::find_if(m_sounds.begin(), m_sounds.end(),
                                     [sound](const std::unique_ptr<Sound> &s) { return s.get() == sound; });
        if (it != m_sounds.end())
            m_sounds.erase(it);
    }

    static void letGo(pa_stream *stream, bool live) {
        if (live && pa_stream_get_state(stream) == PA_STREAM_CREATING) {
            // Asked for and not yet answered (the server hangs): it cannot be taken
            // back before the server makes it, and made, it would stay on the server
            // as a silent stream for as long as the connection lasts. It is ended as
            // soon as it is made, and holds no sound's address meanwhile.
            pa_stream_set_state_callback(stream, &Player::abandoned, nullptr);
            return;
        }
        pa_stream_set_state_callback(stream, nullptr, nullptr);
        if (live && pa_stream_get_state(stream) == PA_STREAM_READY)
            pa_stream_disconnect(stream);
        pa_stream_unref(stream);
    }

    static void abandoned(pa_stream *stream, void *) {
        switch (pa_stream_get_state(stream)) {
        case PA_STREAM_READY: pa_stream_disconnect(stream); break;
        case PA_STREAM_FAILED:
        case PA_STREAM_TERMINATED:
            pa_stream_set_state_callback(stream, nullptr, nullptr);
            pa_stream_unref(stream);
            break;
        default: break;
        }
    }

    int m_wake = -1;
    pa_threaded_mainloop *m_loop = nullptr;
    pa_io_event *m_wakeEvent = nullptr;
    pa_context *m_context = nullptr;              // loop locked
    std::vector<std::unique_ptr<Sound>> m_sounds; // loop locked
    std::atomic<bool> m_serverKnown{false};
    std::mutex m_mutex;
    std::deque<Request> m_requests;
    std::mutex m_outcomeMutex;
    OutcomeHandler m_outcome;
};

} // namespace

std::optional<bool> play(const QString &path) {
    // Read once per sound; a resource does not change while the program runs.
    static QMutex mutex;
    static QHash<QString, std::shared_ptr<const Wav>> sounds;
    std::shared_ptr<const Wav> sound;
    {
        QMutexLocker lock(&mutex);
        auto found = sounds.constFind(path);
        if (found == sounds.constEnd()) {
            QFile file(path);
            std::optional<Wav> read = file.open(QIODevice::ReadOnly) ? readWav(file.readAll()) : std::nullopt;
            found = sounds.insert(path, read ? std::make_shared<const Wav>(std::move(*read)) : nullptr);
        }
        sound = *found;
    }
    if (!sound)
        return std::nullopt;
    return Player::shared().play(std::move(sound), QFileInfo(path).fileName());
}

void setOutcomeHandler(OutcomeHandler handler) { Player::shared().setOutcomeHandler(std::move(handler)); }

} // namespace qn::Sounds

#include "platform/Sounds.h"

#include "platform/Diagnostics.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>

#include <pulse/pulseaudio.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <thread>
#include <utility>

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

// The player: a libpulse main loop on a thread of its own, with one connection to the
// server, made when a sound is first asked for and again after the server went away.
// Callers only put a request in a queue and wake the thread; nothing they do waits
// for the server, or for the thread's work.
class Player {
public:
    static Player &shared() {
        // Never destroyed: the thread may be inside a poll when the process ends, and
        // it holds nothing that must be given back.
        static Player *player = new Player;
        return *player;
    }

    bool play(std::shared_ptr<const Wav> sound, const QString &name) {
        {
            std::lock_guard lock(m_mutex);
            m_requests.push_back({std::move(sound), name, pa_rtclock_now()});
        }
        if (m_loop)
            pa_mainloop_wakeup(m_loop);
        return m_serverKnown.load();
    }

private:
    struct Playing {
        Player *player = nullptr;
        pa_stream *stream = nullptr;
        pa_time_event *deadline = nullptr;
        pa_operation *drain = nullptr;
        std::shared_ptr<const Wav> sound;
        QString name;
        pa_usec_t askedAt = 0;
        bool started = false;
    };

    Player() {
        m_loop = pa_mainloop_new();
        if (!m_loop)
            return;
        // The thread never ends: see shared(). It connects at once; the sound that
        // made the player waits for the connection (for a moment at most).
        std::thread([this] { run(); }).detach();
    }

    pa_mainloop_api *api() { return pa_mainloop_get_api(m_loop); }

    void run() {
        // The process's signals (SIGTERM, SIGCHLD …) are for the window's thread.
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, nullptr);
        pthread_setname_np(pthread_self(), "sounds");
        connect();
        for (;;) {
            takeRequests();
            if (pa_mainloop_iterate(m_loop, 1, nullptr) < 0)
                return;
        }
    }

    void takeRequests() {
        std::deque<Request> requests;
        {
            std::lock_guard lock(m_mutex);
            requests.swap(m_requests);
        }
        if (requests.empty())
            return;
        if (!m_context)
            connect();
        for (Request &request : requests)
            start(std::move(request));
    }

    void connect() {
        m_context = pa_context_new(api(), "Quillnest");
        if (!m_context)
            return;
        pa_context_set_state_callback(m_context, &Player::contextChanged, this);
        // No server means no sounds; starting one behind the user's back is not ours to do.
        if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
            dropContext();
    }

    void dropContext() {
        if (!m_context)
            return;
        pa_context_set_state_callback(m_context, nullptr, nullptr);
        pa_context_disconnect(m_context);
        pa_context_unref(m_context);
        m_context = nullptr;
        m_serverKnown = false;
    }

    static void contextChanged(pa_context *context, void *data) {
        auto *self = static_cast<Player *>(data);
        switch (pa_context_get_state(context)) {
        case PA_CONTEXT_READY: {
            self->m_serverKnown = true;
            // What waited for the connection plays now, if it is still in time.
            std::list<Playing> waiting;
            waiting.splice(waiting.end(), self->m_waiting);
            for (Playing &playing : waiting)
                self->connectStream(std::move(playing));
            break;
        }
        case PA_CONTEXT_FAILED:
        case PA_CONTEXT_TERMINATED:
            // The streams on it are gone with it; the next sound connects anew.
            for (Playing &playing : self->m_playing)
                self->forget(playing, false);
            self->m_playing.clear();
            for (Playing &playing : self->m_waiting)
                self->dropped(playing, "there is no sound server");
            self->m_waiting.clear();
            self->dropContext();
            break;
        default: break;
        }
    }

    void start(Request request) {
        if (!m_context) {
            diagnostics::print(diagnostics::soundDropped(request.name, QStringLiteral("there is no sound server")));
            return;
        }
        if (m_playing.size() + m_waiting.size() >= kMostPlaying) {
            diagnostics::print(diagnostics::soundDropped(request.name, QStringLiteral("too many sounds at once")));
            return;
        }
        Playing playing;
        playing.player = this;
        playing.sound = std::move(request.sound);
        playing.name = request.name;
        playing.askedAt = request.askedAt;
        if (pa_context_get_state(m_context) == PA_CONTEXT_READY) {
            connectStream(std::move(playing));
            return;
        }
        // Connecting: it plays once connected, if that is soon enough.
        m_waiting.push_back(std::move(playing));
        Playing &kept = m_waiting.back();
        kept.deadline = pa_context_rttime_new(m_context, kept.askedAt + kStartDeadlineMs * PA_USEC_PER_MSEC,
                                              &Player::waitedTooLong, &kept);
    }

    static void waitedTooLong(pa_mainloop_api *, pa_time_event *, const struct timeval *, void *data) {
        auto *playing = static_cast<Playing *>(data);
        Player *self = playing->player;
        for (auto it = self->m_waiting.begin(); it != self->m_waiting.end(); ++it)
            if (&*it == playing) {
                self->dropped(*it, "the sound server did not answer in time");
                self->forget(*it, false);
                self->m_waiting.erase(it);
                return;
            }
    }

    void connectStream(Playing &&from) {
        if (from.deadline) {
            api()->time_free(from.deadline);
            from.deadline = nullptr;
        }
        const pa_sample_spec spec{PA_SAMPLE_S16LE, uint32_t(from.sound->rate), uint8_t(from.sound->channels)};
        pa_proplist *properties = pa_proplist_new();
        pa_proplist_sets(properties, PA_PROP_MEDIA_ROLE, "event");
        pa_proplist_sets(properties, PA_PROP_MEDIA_NAME, from.name.toUtf8().constData());
        from.stream = pa_stream_new_with_proplist(m_context, "Sound", &spec, nullptr, properties);
        pa_proplist_free(properties);
        if (!from.stream) {
            dropped(from, "the sound server refused it");
            return;
        }
        m_playing.push_back(std::move(from));
        Playing &playing = m_playing.back();
        pa_stream_set_state_callback(playing.stream, &Player::streamChanged, &playing);
        if (pa_stream_connect_playback(playing.stream, nullptr, nullptr, pa_stream_flags_t(0), nullptr, nullptr) < 0) {
            dropped(playing, "the sound server refused it");
            finish(playing);
            return;
        }
        // A server that does not take it within the moment (stopped, swapping) gets
        // it never: a late click is worse than none.
        playing.deadline = pa_context_rttime_new(m_context, playing.askedAt + kStartDeadlineMs * PA_USEC_PER_MSEC,
                                                 &Player::playedTooLong, &playing);
    }

    static void streamChanged(pa_stream *stream, void *data) {
        auto *playing = static_cast<Playing *>(data);
        Player *self = playing->player;
        switch (pa_stream_get_state(stream)) {
        case PA_STREAM_READY: {
            if (playing->started)
                return;
            playing->started = true;
            const QByteArray &samples = playing->sound->samples;
            // The whole sound at once: the server keeps up to megabytes for a stream.
            pa_stream_write(stream, samples.constData(), size_t(samples.size()), nullptr, 0, PA_SEEK_RELATIVE);
            playing->drain = pa_stream_drain(stream, &Player::drained, playing);
            diagnostics::print(diagnostics::soundPlayed(playing->name));
            // It has its own length to play, and a moment more; then it goes however far it got.
            if (playing->deadline)
                self->api()->time_free(playing->deadline);
            const pa_usec_t length =
                pa_bytes_to_usec(uint64_t(samples.size()), pa_stream_get_sample_spec(stream)) + kFinishSlackUs;
            playing->deadline =
                pa_context_rttime_new(self->m_context, pa_rtclock_now() + length, &Player::playedTooLong, playing);
            break;
        }
        case PA_STREAM_FAILED:
        case PA_STREAM_TERMINATED:
            if (!playing->started)
                self->dropped(*playing, "the sound server refused it");
            self->finish(*playing);
            break;
        default: break;
        }
    }

    static void drained(pa_stream *, int, void *data) {
        auto *playing = static_cast<Playing *>(data);
        pa_operation_unref(playing->drain);
        playing->drain = nullptr;
        playing->player->finish(*playing);
    }

    static void playedTooLong(pa_mainloop_api *, pa_time_event *, const struct timeval *, void *data) {
        auto *playing = static_cast<Playing *>(data);
        if (!playing->started)
            playing->player->dropped(*playing, "the sound server did not answer in time");
        playing->player->finish(*playing);
    }

    void dropped(const Playing &playing, const char *why) {
        diagnostics::print(diagnostics::soundDropped(playing.name, QString::fromLatin1(why)));
    }

    // Lets go of everything of `playing`; `disconnect` false when its connection is gone.
    void forget(Playing &playing, bool disconnect) {
        // A drain still asked for would answer into what is let go here.
        if (playing.drain) {
            pa_operation_cancel(playing.drain);
            pa_operation_unref(playing.drain);
            playing.drain = nullptr;
        }
        if (playing.deadline) {
            api()->time_free(playing.deadline);
            playing.deadline = nullptr;
        }
        pa_stream *stream = std::exchange(playing.stream, nullptr);
        if (!stream)
            return;
        if (disconnect && pa_stream_get_state(stream) == PA_STREAM_CREATING) {
            // Asked for and not yet answered (the server hangs): it cannot be taken
            // back before the server makes it, and made, it would stay on the server
            // as a silent stream for as long as the connection lasts. It is ended as
            // soon as it is made.
            pa_stream_set_state_callback(stream, &Player::abandoned, nullptr);
            return;
        }
        pa_stream_set_state_callback(stream, nullptr, nullptr);
        if (disconnect && pa_stream_get_state(stream) == PA_STREAM_READY)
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

    void finish(Playing &playing) {
        for (auto it = m_playing.begin(); it != m_playing.end(); ++it)
            if (&*it == &playing) {
                forget(*it, true);
                m_playing.erase(it);
                return;
            }
    }

    pa_mainloop *m_loop = nullptr;
    pa_context *m_context = nullptr; // loop thread only
    std::list<Playing> m_playing;    // loop thread only; streams asked for or playing
    std::list<Playing> m_waiting;    // loop thread only; sounds waiting for the connection
    std::atomic<bool> m_serverKnown{false};
    std::mutex m_mutex;
    std::deque<Request> m_requests;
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

} // namespace qn::Sounds

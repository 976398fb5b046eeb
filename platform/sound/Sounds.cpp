#include "platform/sound/Sounds.h"

#include "platform/Diagnostics.h"
#include "platform/sound/PulseConnection.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <cstring>
#include <memory>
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

// The player: its sounds are streams on the program's one connection to the server
// (PulseConnection.h). A caller hands a sound over as a task for the connection's
// thread and goes on: it never waits for that thread or its lock, so nothing a
// callback or the server does can hold a caller. Everything else happens on that
// thread, its lock held.
class Player final : public PulseConnection::Listener {
public:
    static Player &shared() {
        // Never destroyed, as the connection it is attached to.
        static Player *player = new Player;
        return *player;
    }

    void play(std::shared_ptr<const Wav> sound, const QString &name) {
        const pa_usec_t askedAt = pa_rtclock_now();
        PulseConnection::shared().post(
            [this, sound = std::move(sound), name, askedAt]() mutable { start(std::move(sound), name, askedAt); });
    }

private:
    // One sound from the moment the loop takes it until it is played or dropped. It is
    // owned by m_sounds alone; libpulse and the timer get its address, and end() takes
    // back every such registration before it goes.
    struct Sound {
        Player *player = nullptr;
        std::shared_ptr<const Wav> wav;
        QString name;
        pa_stream *stream = nullptr;
        void *deadline = nullptr;
        pa_operation *drain = nullptr;
        bool started = false;
    };

    static PulseConnection &connection() { return PulseConnection::shared(); }

    void start(std::shared_ptr<const Wav> wav, const QString &name, pa_usec_t askedAt) {
        if (m_sounds.size() >= kMostPlaying) {
            told(name, "too many sounds at once");
            return;
        }
        auto owned = std::make_unique<Sound>();
        Sound *sound = owned.get();
        sound->player = this;
        sound->wav = std::move(wav);
        sound->name = name;
        m_sounds.push_back(std::move(owned));
        // A server that does not take it within the moment (connecting, stopped,
        // swapping) gets it never: a late click is worse than none.
        const pa_usec_t due = askedAt + kStartDeadlineMs * PA_USEC_PER_MSEC;
        const pa_usec_t now = pa_rtclock_now();
        setDeadline(sound, due > now ? due - now : 0);
        if (!m_attached) {
            m_attached = true;
            // A ready connection is told at once, and opens the sound's stream.
            connection().attach(this);
        } else if (pa_context *context = connection().context()) {
            openStream(context, sound);
        }
        // Else it opens once the connection is made, if that is in time; a connection
        // that cannot be made ends it at once.
        if (!connection().context())
            connection().want();
    }

    void setDeadline(Sound *sound, pa_usec_t in) {
        connection().cancelTimer(std::exchange(sound->deadline, nullptr));
        sound->deadline = connection().startTimer(static_cast<long long>(in), [sound] {
            sound->deadline = nullptr;
            sound->player->end(sound, sound->started ? nullptr : "the sound server did not answer in time", true);
        });
    }

    void connectionReady(pa_context *context) override {
        // What waited for the connection plays now; its deadline still runs. A stream
        // the server refuses ends its sound, and with it a place in the list.
        std::vector<Sound *> waiting;
        for (const std::unique_ptr<Sound> &sound : m_sounds)
            if (!sound->stream)
                waiting.push_back(sound.get());
        for (Sound *sound : waiting)
            openStream(context, sound);
    }

    // Every sound on the connection ends (its streams went with it).
    void connectionLost(PulseConnection::Loss why) override {
        const QByteArray words = PulseConnection::words(why).toUtf8();
        while (!m_sounds.empty()) {
            Sound *sound = m_sounds.back().get();
            end(sound, sound->started ? nullptr : words.constData(), false);
        }
    }

    void openStream(pa_context *context, Sound *sound) {
        const pa_sample_spec spec{PA_SAMPLE_S16LE, uint32_t(sound->wav->rate), uint8_t(sound->wav->channels)};
        pa_proplist *properties = pa_proplist_new();
        pa_proplist_sets(properties, PA_PROP_MEDIA_ROLE, "event");
        pa_proplist_sets(properties, PA_PROP_MEDIA_NAME, sound->name.toUtf8().constData());
        sound->stream = pa_stream_new_with_proplist(context, "Sound", &spec, nullptr, properties);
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
            told(sound->name, nullptr);
            // It has its own length to play, and a moment more; then it goes however far it got.
            self->setDeadline(sound, pa_bytes_to_usec(uint64_t(samples.size()), pa_stream_get_sample_spec(stream)) +
                                         kFinishSlackUs);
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

    // Says what became of a sound, in the program's diagnostic line: played when
    // `dropped` is none.
    static void told(const QString &name, const char *dropped) {
        diagnostics::print(dropped ? diagnostics::soundDropped(name, QString::fromUtf8(dropped))
                                   : diagnostics::soundPlayed(name));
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
        connection().cancelTimer(std::exchange(sound->deadline, nullptr));
        if (pa_stream *stream = std::exchange(sound->stream, nullptr))
            PulseConnection::letGo(stream, live);
        const auto it = std::find_if(m_sounds.begin(), m_sounds.end(),
                                     [sound](const std::unique_ptr<Sound> &s) { return s.get() == sound; });
        if (it != m_sounds.end())
            m_sounds.erase(it);
    }

    bool m_attached = false;                      // loop locked
    std::vector<std::unique_ptr<Sound>> m_sounds; // loop locked
};

} // namespace

bool play(const QString &path) {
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
        return false;
    Player::shared().play(std::move(sound), QFileInfo(path).fileName());
    return true;
}

} // namespace qn::Sounds

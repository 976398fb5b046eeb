#include "platform/SoundSources.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <sys/inotify.h>
#include <unistd.h>
#include <vector>

namespace qn {

namespace {

// A server that went away is looked for this often for a while: a restart of the
// sound service brings it back within a second or two, wherever its socket lives.
constexpr pa_usec_t kLookAgainUs = 1'000'000;
constexpr int kQuickLooks = 10;
// A server that is not there is looked for less and less often, up to this: its
// socket appearing (below) is what finds it, the looks only catch a server the
// watch cannot see come (another machine's, one named in a client.conf).
constexpr pa_usec_t kLongestWaitUs = 60'000'000;

// Where the server's socket is when it runs, as libpulse would look for it: the
// PULSE_SERVER's sockets, else the user's runtime folder.
QStringList serverSockets() {
    QStringList sockets;
    const QString named = qEnvironmentVariable("PULSE_SERVER");
    if (!named.isEmpty()) {
        for (QString server : named.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            // "{machine id}unix:/path" names a server for that machine alone.
            if (server.startsWith(QLatin1Char('{')))
                server = server.mid(server.indexOf(QLatin1Char('}')) + 1);
            if (server.startsWith(QLatin1String("unix:")))
                sockets << server.mid(5);
            else if (server.startsWith(QLatin1Char('/')))
                sockets << server;
        }
        return sockets;
    }
    const QString runtime = qEnvironmentVariable("PULSE_RUNTIME_PATH");
    if (!runtime.isEmpty())
        sockets << runtime + QStringLiteral("/native");
    else if (const QString xdg = qEnvironmentVariable("XDG_RUNTIME_DIR"); !xdg.isEmpty())
        sockets << xdg + QStringLiteral("/pulse/native");
    return sockets;
}

} // namespace

// The watch's connection: the PulseAudio objects and the thread they run on. Everything
// here happens on that thread (under the loop's lock) except the making and the end;
// lists go to the watch only through its event queue.
struct SoundSourceWatch::Connection {
    pa_threaded_mainloop *loop = nullptr;
    pa_context *context = nullptr;
    pa_time_event *retry = nullptr;
    SoundSourceWatch *watch = nullptr;
    // The list being read: one reading at a time; an event during it asks for another.
    bool reading = false;
    bool readAgain = false;
    int pending = 0;
    QString defaultSource;
    QList<SoundSource> found;
    bool delivered = false;
    QList<SoundSource> last;
    bool connected = false;
    // Looks for a server still to come a second apart, and how often the wait between
    // the slower ones has doubled.
    int quickLooks = 0;
    int doublings = 0;
    // While there is no server: the folders its socket would appear in, watched.
    int notify = -1;
    pa_io_event *notifyEvent = nullptr;
    struct Place {
        int watch = -1;
        QByteArray name; // what appearing there may be the server
    };
    std::vector<Place> places;

    pa_mainloop_api *api() { return pa_threaded_mainloop_get_api(loop); }

    ~Connection() {
        if (!loop)
            return;
        // Nothing here waits on the server: the calls only put words on the socket.
        pa_threaded_mainloop_lock(loop);
        if (retry)
            api()->time_free(retry);
        dropContext();
        unwatchFolders();
        if (notifyEvent)
            api()->io_free(notifyEvent);
        pa_threaded_mainloop_unlock(loop);
        pa_threaded_mainloop_stop(loop);
        pa_threaded_mainloop_free(loop);
        if (notify >= 0)
            ::close(notify);
    }

    void dropContext() {
        if (!context)
            return;
        pa_context_set_state_callback(context, nullptr, nullptr);
        pa_context_set_subscribe_callback(context, nullptr, nullptr);
        pa_context_disconnect(context);
        pa_context_unref(context);
        context = nullptr;
        connected = reading = readAgain = false;
    }

    void connect() {
        if (retry) {
            api()->time_free(retry);
            retry = nullptr;
        }
        context = pa_context_new(api(), "Quillnest");
        if (!context) {
            lookLater();
            return;
        }
        pa_context_set_state_callback(context, &Connection::contextChanged, this);
        // A connection that fails at once is told to contextChanged inside the call,
        // which lets go of it: the call keeps its own hold until it returns.
        pa_context *trying = pa_context_ref(context);
        if (pa_context_connect(trying, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0 && context == trying)
            serverGone();
        pa_context_unref(trying);
    }

    // The next look for a server: soon after one went away, then each wait twice the
    // one before, up to kLongestWaitUs.
    void lookLater() {
        if (retry)
            return;
        pa_usec_t wait = kLookAgainUs;
        if (quickLooks > 0)
            --quickLooks;
        else
            wait = std::min(kLongestWaitUs, kLookAgainUs << std::min(doublings++, 6));
        struct timeval at;
        pa_timeval_add(pa_gettimeofday(&at), wait);
        retry = api()->time_new(api(), &at, &Connection::lookNow, this);
    }

    static void lookNow(pa_mainloop_api *api, pa_time_event *event, const struct timeval *, void *data) {
        auto *c = static_cast<Connection *>(data);
        api->time_free(event);
        c->retry = nullptr;
        if (!c->context)
            c->connect();
    }

    void serverGone() {
        if (connected) {
            quickLooks = kQuickLooks;
            doublings = 0;
        }
        dropContext();
        deliver({});
        watchFolders();
        lookLater();
    }

    // Watches where the server's socket would appear (or its folder, when that is not
    // there yet): a server that starts is found when it makes its socket, and an
    // absent one costs no look every second.
    void watchFolders() {
        unwatchFolders();
        if (notify < 0) {
            notify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
            if (notify < 0)
                return; // the looks alone find it, later
            notifyEvent = api()->io_new(api(), notify, PA_IO_EVENT_INPUT, &Connection::folderChanged, this);
        }
        for (const QString &socket : serverSockets()) {
            const QFileInfo where(socket);
            QFileInfo folder(where.absolutePath());
            QByteArray name = QFile::encodeName(where.fileName());
            if (!folder.isDir()) {
                name = QFile::encodeName(folder.fileName());
                folder = QFileInfo(folder.absolutePath());
            }
            const int watch = ::inotify_add_watch(notify, QFile::encodeName(folder.absoluteFilePath()).constData(),
                                                  IN_CREATE | IN_MOVED_TO | IN_ATTRIB | IN_ONLYDIR);
            if (watch >= 0)
                places.push_back({watch, name});
        }
    }

    void unwatchFolders() {
        for (const Place &place : places)
            ::inotify_rm_watch(notify, place.watch);
        places.clear();
    }

    static void folderChanged(pa_mainloop_api *, pa_io_event *, int fd, pa_io_event_flags_t, void *data) {
        auto *c = static_cast<Connection *>(data);
        alignas(inotify_event) char buffer[4096];
        bool appeared = false;
        ssize_t got;
        while ((got = ::read(fd, buffer, sizeof buffer)) > 0) {
            for (ssize_t at = 0; at < got;) {
                const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
                at += ssize_t(sizeof(inotify_event) + event->len);
                if (event->len == 0)
                    continue;
                const QByteArray name(event->name);
                for (const Place &place : c->places)
                    if (place.watch == event->wd && place.name == name)
                        appeared = true;
            }
        }
        if (!appeared)
            return;
        // The socket (or its folder) came: look now, and soon again should the server
        // not listen yet; a folder that came is watched for the socket in it. A look
        // under way goes on.
        c->quickLooks = kQuickLooks;
        c->doublings = 0;
        if (c->context)
            return;
        c->watchFolders();
        c->connect();
    }

    static void contextChanged(pa_context *context, void *data) {
        auto *c = static_cast<Connection *>(data);
        switch (pa_context_get_state(context)) {
        case PA_CONTEXT_READY:
            c->connected = true;
            c->quickLooks = c->doublings = 0;
            c->unwatchFolders();
            pa_context_set_subscribe_callback(context, &Connection::serverEvent, c);
            pa_operation_unref(
                pa_context_subscribe(context,
                                     pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SERVER),
                                     nullptr, nullptr));
            c->read();
            break;
        case PA_CONTEXT_FAILED:
        case PA_CONTEXT_TERMINATED: c->serverGone(); break;
        default: break;
        }
    }

    static void serverEvent(pa_context *, pa_subscription_event_type_t type, uint32_t, void *data) {
        // A source's volume or state changing says nothing about the list; the
        // server's default source decides its order.
        const auto kind = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
        const auto facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
        if (facility == PA_SUBSCRIPTION_EVENT_SERVER || kind == PA_SUBSCRIPTION_EVENT_NEW ||
            kind == PA_SUBSCRIPTION_EVENT_REMOVE)
            static_cast<Connection *>(data)->read();
    }

    void read() {
        if (reading) {
            readAgain = true;
            return;
        }
        reading = true;
        readAgain = false;
        pending = 2;
        defaultSource.clear();
        found.clear();
        pa_operation_unref(pa_context_get_server_info(
            context,
            [](pa_context *, const pa_server_info *info, void *data) {
                auto *c = static_cast<Connection *>(data);
                if (info && info->default_source_name)
                    c->defaultSource = QString::fromUtf8(info->default_source_name);
                c->answered();
            },
            this));
        pa_operation_unref(pa_context_get_source_info_list(
            context,
            [](pa_context *, const pa_source_info *info, int eol, void *data) {
                auto *c = static_cast<Connection *>(data);
                if (eol) {
                    c->answered();
                    return;
                }
                if (info && info->monitor_of_sink == PA_INVALID_INDEX && info->name)
                    c->found.push_back({QString::fromUtf8(info->name),
                                        QString::fromUtf8(info->description ? info->description : info->name)});
            },
            this));
    }

    void answered() {
        if (--pending > 0)
            return;
        reading = false;
        std::stable_partition(found.begin(), found.end(),
                              [&](const SoundSource &source) { return source.id == defaultSource; });
        deliver(found);
        if (readAgain)
            read();
    }

    void deliver(const QList<SoundSource> &sources) {
        // The same list again (an event that changed nothing of it) is not news.
        if (delivered && sources == last)
            return;
        delivered = true;
        last = sources;
        // The watch ends this thread before it goes; a delivery still queued then
        // goes with it.
        QMetaObject::invokeMethod(
            watch, [w = watch, sources] { w->deliver(sources); }, Qt::QueuedConnection);
    }
};

SoundSourceWatch::SoundSourceWatch(QObject *parent) : QObject(parent) {
    auto connection = std::make_unique<Connection>();
    connection->watch = this;
    connection->loop = pa_threaded_mainloop_new();
    if (!connection->loop)
        return;
    pa_threaded_mainloop_set_name(connection->loop, "sound-sources");
    // Even the first connection is made on the watch's own thread.
    pa_mainloop_api_once(
        connection->api(), [](pa_mainloop_api *, void *data) { static_cast<Connection *>(data)->connect(); },
        connection.get());
    if (pa_threaded_mainloop_start(connection->loop) < 0)
        return; // no thread, no lists: the program goes on without microphones
    m_connection = std::move(connection);
}

SoundSourceWatch::~SoundSourceWatch() { m_connection.reset(); }

void SoundSourceWatch::deliver(const QList<SoundSource> &sources) {
    m_sources = sources;
    Q_EMIT sourcesChanged(sources);
}

} // namespace qn

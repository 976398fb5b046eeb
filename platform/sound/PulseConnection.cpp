#include "platform/sound/PulseConnection.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <csignal>
#include <deque>
#include <mutex>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace qn {

namespace {

// A server that went away is looked for this often for a while: a restart of the
// sound service brings it back within a second or two, wherever its socket lives.
constexpr pa_usec_t kLookAgainUs = 1'000'000;
constexpr int kQuickLooks = 10;
// A server that is not there is looked for less and less often, up to this: its
// socket appearing (below) is what finds it, the looks only catch a server the
// connection cannot see come (another machine's, one named in a client.conf).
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

struct Timer {
    pa_time_event *event = nullptr;
    std::function<void()> fire;
};

} // namespace

struct PulseConnection::Private {
    pa_threaded_mainloop *loop = nullptr;
    int wake = -1;
    pa_io_event *wakeEvent = nullptr;
    std::mutex mutex;
    std::deque<std::function<void()>> tasks; // mutex

    // Loop locked from here on.
    pa_context *context = nullptr;
    bool ready = false;
    std::vector<Listener *> listeners;
    pa_time_event *retry = nullptr;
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

    static void woken(pa_mainloop_api *, pa_io_event *, int fd, pa_io_event_flags_t, void *data) {
        auto *d = static_cast<Private *>(data);
        // Read before the queue is taken: a task posted after the take counts the
        // eventfd up again and is taken at the next poll.
        uint64_t count = 0;
        (void)!::read(fd, &count, sizeof count);
        std::deque<std::function<void()>> tasks;
        {
            std::lock_guard lock(d->mutex);
            tasks.swap(d->tasks);
        }
        for (std::function<void()> &task : tasks)
            task();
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
        ready = false;
        pa_context_set_state_callback(context, &Private::contextChanged, this);
        // A connection that fails at once is told to contextChanged inside the call,
        // which lets go of it: the call keeps its own hold until it returns. No server
        // means no sounds; starting one behind the user's back is not ours to do.
        pa_context *trying = pa_context_ref(context);
        if (pa_context_connect(trying, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0 && context == trying)
            serverGone(Loss::NoServer);
        pa_context_unref(trying);
    }

    void dropContext() {
        if (!context)
            return;
        pa_context_set_state_callback(context, nullptr, nullptr);
        pa_context_set_subscribe_callback(context, nullptr, nullptr);
        pa_context_disconnect(context);
        pa_context_unref(context);
        context = nullptr;
        ready = false;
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
        retry = api()->time_new(api(), &at, &Private::lookNow, this);
    }

    static void lookNow(pa_mainloop_api *api, pa_time_event *event, const struct timeval *, void *data) {
        auto *d = static_cast<Private *>(data);
        api->time_free(event);
        d->retry = nullptr;
        if (!d->context)
            d->connect();
    }

    void serverGone(Loss why) {
        if (ready) {
            quickLooks = kQuickLooks;
            doublings = 0;
        }
        dropContext();
        // Before anyone is told: whoever hears of it and wants the server again asks
        // for a look, which must not find the old connection.
        tell([why](Listener *l) { l->connectionLost(why); });
        watchFolders();
        lookLater();
    }

    // Each listener attached when it is its turn: one may detach another (or itself)
    // while told.
    template <typename Tell> void tell(Tell how) {
        const std::vector<Listener *> now = listeners;
        for (Listener *listener : now)
            if (std::find(listeners.begin(), listeners.end(), listener) != listeners.end())
                how(listener);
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
            notifyEvent = api()->io_new(api(), notify, PA_IO_EVENT_INPUT, &Private::folderChanged, this);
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
        auto *d = static_cast<Private *>(data);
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
                for (const Place &place : d->places)
                    if (place.watch == event->wd && place.name == name)
                        appeared = true;
            }
        }
        if (!appeared)
            return;
        // The socket (or its folder) came: look now, and soon again should the server
        // not listen yet; a folder that came is watched for the socket in it. A look
        // under way goes on.
        d->quickLooks = kQuickLooks;
        d->doublings = 0;
        if (d->context)
            return;
        d->watchFolders();
        d->connect();
    }

    static void contextChanged(pa_context *context, void *data) {
        auto *d = static_cast<Private *>(data);
        switch (pa_context_get_state(context)) {
        case PA_CONTEXT_READY:
            d->ready = true;
            d->quickLooks = d->doublings = 0;
            d->unwatchFolders();
            pa_context_set_subscribe_callback(context, &Private::serverEvent, d);
            pa_operation_unref(
                pa_context_subscribe(context,
                                     pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SERVER),
                                     nullptr, nullptr));
            d->tell([context](Listener *l) { l->connectionReady(context); });
            break;
        case PA_CONTEXT_FAILED:
        case PA_CONTEXT_TERMINATED: {
            // A server that stops answering (stopped, swapping) is given up by libpulse
            // after a while, ready or not: that is no server gone.
            const int error = pa_context_errno(context);
            const Loss why = error == PA_ERR_TIMEOUT                            ? Loss::NoAnswer
                             : d->ready || error == PA_ERR_CONNECTIONTERMINATED ? Loss::WentAway
                                                                                : Loss::NoServer;
            d->serverGone(why);
            break;
        }
        default: break;
        }
    }

    static void serverEvent(pa_context *, pa_subscription_event_type_t type, uint32_t, void *data) {
        static_cast<Private *>(data)->tell([type](Listener *l) { l->serverEvent(unsigned(type)); });
    }

    static void timerFired(pa_mainloop_api *api, pa_time_event *event, const struct timeval *, void *data) {
        auto *timer = static_cast<Timer *>(data);
        api->time_free(event);
        std::function<void()> fire = std::move(timer->fire);
        delete timer;
        fire();
    }
};

QString PulseConnection::words(Loss why) {
    switch (why) {
    case Loss::NoServer: return QStringLiteral("there is no sound server");
    case Loss::WentAway: return QStringLiteral("the sound server went away");
    case Loss::NoAnswer: return QStringLiteral("the sound server did not answer");
    }
    return {};
}

PulseConnection &PulseConnection::shared() {
    static PulseConnection *connection = new PulseConnection;
    return *connection;
}

PulseConnection::PulseConnection() : d(new Private) {
    d->wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    d->loop = pa_threaded_mainloop_new();
    if (d->wake < 0 || !d->loop)
        return;
    pa_threaded_mainloop_set_name(d->loop, "sound-server");
    // Not yet started: the loop is ours to set up without its lock.
    d->wakeEvent = d->api()->io_new(d->api(), d->wake, PA_IO_EVENT_INPUT, &Private::woken, d);
    // The process's signals (SIGTERM, SIGCHLD …) are for the window's thread; the
    // loop's thread takes the mask it is started with.
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &before);
    const bool started = pa_threaded_mainloop_start(d->loop) >= 0;
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (!started) {
        // No thread: every task waits for good, which is silence and no microphone.
        d->api()->io_free(d->wakeEvent);
        d->wakeEvent = nullptr;
    }
}

void PulseConnection::post(std::function<void()> task) {
    {
        std::lock_guard lock(d->mutex);
        d->tasks.push_back(std::move(task));
    }
    const uint64_t one = 1;
    // An eventfd only refuses a count near 2^64; nothing here waits.
    if (d->wake >= 0)
        (void)!::write(d->wake, &one, sizeof one);
}

pa_mainloop_api *PulseConnection::api() { return d->api(); }

pa_context *PulseConnection::context() { return d->ready ? d->context : nullptr; }

void PulseConnection::attach(Listener *listener) {
    if (std::find(d->listeners.begin(), d->listeners.end(), listener) == d->listeners.end())
        d->listeners.push_back(listener);
    d->quickLooks = d->doublings = 0;
    if (d->ready)
        listener->connectionReady(d->context);
}

void PulseConnection::detach(Listener *listener) { std::erase(d->listeners, listener); }

void PulseConnection::want() {
    if (!d->context)
        d->connect();
}

void PulseConnection::letGo(pa_stream *stream, bool live) {
    if (live && pa_stream_get_state(stream) == PA_STREAM_CREATING) {
        pa_stream_set_state_callback(
            stream,
            [](pa_stream *s, void *) {
                switch (pa_stream_get_state(s)) {
                case PA_STREAM_READY: pa_stream_disconnect(s); break;
                case PA_STREAM_FAILED:
                case PA_STREAM_TERMINATED:
                    pa_stream_set_state_callback(s, nullptr, nullptr);
                    pa_stream_unref(s);
                    break;
                default: break;
                }
            },
            nullptr);
        pa_stream_set_read_callback(stream, nullptr, nullptr);
        return;
    }
    pa_stream_set_state_callback(stream, nullptr, nullptr);
    pa_stream_set_read_callback(stream, nullptr, nullptr);
    if (live && pa_stream_get_state(stream) == PA_STREAM_READY)
        pa_stream_disconnect(stream);
    pa_stream_unref(stream);
}

void *PulseConnection::startTimer(long long us, std::function<void()> fire) {
    auto *timer = new Timer;
    timer->fire = std::move(fire);
    struct timeval at;
    pa_timeval_add(pa_gettimeofday(&at), pa_usec_t(std::max(0LL, us)));
    timer->event = d->api()->time_new(d->api(), &at, &Private::timerFired, timer);
    return timer;
}

void PulseConnection::cancelTimer(void *timer) {
    if (!timer)
        return;
    auto *t = static_cast<Timer *>(timer);
    d->api()->time_free(t->event);
    delete t;
}

} // namespace qn

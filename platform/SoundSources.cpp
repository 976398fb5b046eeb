#include "platform/SoundSources.h"

#include <pulse/pulseaudio.h>

#include <algorithm>

namespace qn {

namespace {

// A server that accepted the connection but does not answer (stopped, swapping)
// must not hold the caller for long.
constexpr pa_usec_t kAnswerTimeoutUs = 2'000'000;

struct Listing {
    pa_context *context = nullptr;
    bool done = false;
    int pending = 0;
    QString defaultSource;
    std::vector<SoundSource> sources;
};

void answered(Listing *listing) {
    if (--listing->pending == 0)
        listing->done = true;
}

} // namespace

std::vector<SoundSource> listSoundSources() {
    pa_mainloop *loop = pa_mainloop_new();
    if (!loop)
        return {};
    Listing listing;
    listing.context = pa_context_new(pa_mainloop_get_api(loop), "Quillnest");
    if (!listing.context) {
        pa_mainloop_free(loop);
        return {};
    }
    pa_context_set_state_callback(
        listing.context,
        [](pa_context *context, void *data) {
            auto *l = static_cast<Listing *>(data);
            switch (pa_context_get_state(context)) {
            case PA_CONTEXT_READY:
                l->pending = 2;
                pa_operation_unref(pa_context_get_server_info(
                    context,
                    [](pa_context *, const pa_server_info *info, void *data) {
                        auto *l = static_cast<Listing *>(data);
                        if (info && info->default_source_name)
                            l->defaultSource = QString::fromUtf8(info->default_source_name);
                        answered(l);
                    },
                    l));
                pa_operation_unref(pa_context_get_source_info_list(
                    context,
                    [](pa_context *, const pa_source_info *info, int eol, void *data) {
                        auto *l = static_cast<Listing *>(data);
                        if (eol) {
                            answered(l);
                            return;
                        }
                        if (info && info->monitor_of_sink == PA_INVALID_INDEX && info->name)
                            l->sources.push_back(
                                {QString::fromUtf8(info->name),
                                 QString::fromUtf8(info->description ? info->description : info->name)});
                    },
                    l));
                break;
            case PA_CONTEXT_FAILED:
            case PA_CONTEXT_TERMINATED:
                l->sources.clear();
                l->done = true;
                break;
            default: break;
            }
        },
        &listing);
    if (pa_context_connect(listing.context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
        pa_time_event *timeout = pa_context_rttime_new(
            listing.context, pa_rtclock_now() + kAnswerTimeoutUs,
            [](pa_mainloop_api *, pa_time_event *, const struct timeval *, void *data) {
                auto *l = static_cast<Listing *>(data);
                l->sources.clear();
                l->done = true;
            },
            &listing);
        while (!listing.done)
            if (pa_mainloop_iterate(loop, 1, nullptr) < 0)
                break;
        if (timeout)
            pa_mainloop_get_api(loop)->time_free(timeout);
    }
    pa_context_set_state_callback(listing.context, nullptr, nullptr);
    pa_context_disconnect(listing.context);
    pa_context_unref(listing.context);
    pa_mainloop_free(loop);

    std::stable_partition(listing.sources.begin(), listing.sources.end(),
                          [&](const SoundSource &source) { return source.id == listing.defaultSource; });
    return listing.sources;
}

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

    pa_mainloop_api *api() { return pa_threaded_mainloop_get_api(loop); }

    ~Connection() {
        if (!loop)
            return;
        // Nothing here waits on the server: the calls only put words on the socket.
        pa_threaded_mainloop_lock(loop);
        if (retry)
            api()->time_free(retry);
        dropContext();
        pa_threaded_mainloop_unlock(loop);
        pa_threaded_mainloop_stop(loop);
        pa_threaded_mainloop_free(loop);
    }

    void dropContext() {
        if (!context)
            return;
        pa_context_set_state_callback(context, nullptr, nullptr);
        pa_context_set_subscribe_callback(context, nullptr, nullptr);
        pa_context_disconnect(context);
        pa_context_unref(context);
        context = nullptr;
        reading = readAgain = false;
    }

    void connect() {
        context = pa_context_new(api(), "Quillnest");
        if (!context) {
            retryLater();
            return;
        }
        pa_context_set_state_callback(context, &Connection::contextChanged, this);
        if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
            serverGone();
    }

    void retryLater() {
        if (retry)
            api()->time_free(retry);
        struct timeval at;
        pa_timeval_add(pa_gettimeofday(&at), 1'000'000);
        retry = api()->time_new(
            api(), &at,
            [](pa_mainloop_api *api, pa_time_event *event, const struct timeval *, void *data) {
                auto *c = static_cast<Connection *>(data);
                api->time_free(event);
                c->retry = nullptr;
                c->connect();
            },
            this);
    }

    void serverGone() {
        dropContext();
        deliver({});
        retryLater();
    }

    static void contextChanged(pa_context *context, void *data) {
        auto *c = static_cast<Connection *>(data);
        switch (pa_context_get_state(context)) {
        case PA_CONTEXT_READY:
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

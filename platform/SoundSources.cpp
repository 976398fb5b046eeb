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

// The watch's connection: the PulseAudio objects and the thread they run on. Their
// callbacks run on that thread and only post to the watch, which owns this.
struct SoundSourceWatch::Connection {
    pa_threaded_mainloop *loop = nullptr;
    pa_context *context = nullptr;
    SoundSourceWatch *watch = nullptr;

    ~Connection() {
        if (!loop)
            return;
        pa_threaded_mainloop_lock(loop);
        if (context) {
            pa_context_set_state_callback(context, nullptr, nullptr);
            pa_context_set_subscribe_callback(context, nullptr, nullptr);
            pa_context_disconnect(context);
            pa_context_unref(context);
        }
        pa_threaded_mainloop_unlock(loop);
        pa_threaded_mainloop_stop(loop);
        pa_threaded_mainloop_free(loop);
    }

    void post(void (SoundSourceWatch::*what)()) {
        // The watch deletes this (stopping the thread) before it goes, so it is
        // alive here; a post still queued then is dropped with it.
        QMetaObject::invokeMethod(watch, what, Qt::QueuedConnection);
    }
};

SoundSourceWatch::SoundSourceWatch(QObject *parent) : QObject(parent) {
    m_retry.setSingleShot(true);
    m_retry.setInterval(1000);
    connect(&m_retry, &QTimer::timeout, this, &SoundSourceWatch::connectToServer);
    m_settle.setSingleShot(true);
    m_settle.setInterval(100);
    connect(&m_settle, &QTimer::timeout, this, &SoundSourceWatch::sourcesChanged);
    connectToServer();
}

SoundSourceWatch::~SoundSourceWatch() { m_connection.reset(); }

void SoundSourceWatch::connectToServer() {
    m_connection.reset();
    auto connection = std::make_unique<Connection>();
    connection->watch = this;
    connection->loop = pa_threaded_mainloop_new();
    if (!connection->loop) {
        m_retry.start();
        return;
    }
    pa_threaded_mainloop_set_name(connection->loop, "sound-sources");
    connection->context = pa_context_new(pa_threaded_mainloop_get_api(connection->loop), "Quillnest");
    // Without a server the attempt fails here, before any thread is started.
    if (!connection->context || pa_context_connect(connection->context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        m_retry.start();
        return;
    }
    pa_context_set_state_callback(
        connection->context,
        [](pa_context *context, void *data) {
            auto *c = static_cast<Connection *>(data);
            switch (pa_context_get_state(context)) {
            case PA_CONTEXT_READY:
                pa_context_set_subscribe_callback(
                    context,
                    [](pa_context *, pa_subscription_event_type_t type, uint32_t, void *data) {
                        // A source's volume or state changing says nothing about the list;
                        // the server's default source decides its order.
                        const auto kind = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
                        const auto facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
                        if (facility == PA_SUBSCRIPTION_EVENT_SERVER || kind == PA_SUBSCRIPTION_EVENT_NEW ||
                            kind == PA_SUBSCRIPTION_EVENT_REMOVE)
                            static_cast<Connection *>(data)->post(&SoundSourceWatch::sourcesSeenToChange);
                    },
                    c);
                pa_operation_unref(pa_context_subscribe(context,
                                                        pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SOURCE |
                                                                               PA_SUBSCRIPTION_MASK_SERVER),
                                                        nullptr, nullptr));
                c->post(&SoundSourceWatch::sourcesSeenToChange);
                break;
            case PA_CONTEXT_FAILED:
            case PA_CONTEXT_TERMINATED: c->post(&SoundSourceWatch::serverGone); break;
            default: break;
            }
        },
        connection.get());
    if (pa_threaded_mainloop_start(connection->loop) < 0) {
        m_retry.start();
        return;
    }
    m_connection = std::move(connection);
}

void SoundSourceWatch::sourcesSeenToChange() {
    if (!m_settle.isActive())
        m_settle.start();
}

void SoundSourceWatch::serverGone() {
    m_connection.reset();
    sourcesSeenToChange();
    m_retry.start();
}

} // namespace qn

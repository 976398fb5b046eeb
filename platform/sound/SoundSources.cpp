#include "platform/sound/SoundSources.h"

#include "platform/ThreadHandOff.h"
#include "platform/sound/PulseConnection.h"

#include <QCoreApplication>
#include <QPointer>

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <vector>

namespace qn {

// The watch's side on the sound server connection's thread (PulseConnection.h): it
// reads the lists there and hands them to the watch. The watch may go at once; this
// part lets go of the connection on that thread, after it, and hands nothing more.
struct SoundSourceWatch::Connection final : PulseConnection::Listener {
    // The watch, read on its own thread alone.
    QPointer<SoundSourceWatch> watch;
    // Loop thread, loop locked, from here on.
    std::shared_ptr<Connection> keep; // itself, while the connection knows its address
    pa_context *context = nullptr;
    // The list being read: one reading at a time; an event during it asks for another.
    bool reading = false;
    bool readAgain = false;
    int pending = 0;
    std::vector<pa_operation *> operations;
    QString defaultSource;
    QList<SoundSource> found;
    bool delivered = false;
    QList<SoundSource> last;

    static PulseConnection &connection() { return PulseConnection::shared(); }

    void begin(const std::shared_ptr<Connection> &self) {
        keep = self;
        // A ready connection is told at once; else the look started now is told, ready
        // or lost, and a lost one hands over the empty list.
        connection().attach(this);
        if (!context)
            connection().want();
    }

    void end() {
        connection().detach(this);
        forget();
        keep.reset();
    }

    // Readings under way are cancelled: they never answer into what goes.
    void forget() {
        for (pa_operation *operation : operations) {
            if (pa_operation_get_state(operation) == PA_OPERATION_RUNNING)
                pa_operation_cancel(operation);
            pa_operation_unref(operation);
        }
        operations.clear();
        context = nullptr;
        reading = readAgain = false;
    }

    void connectionReady(pa_context *ready) override {
        context = ready;
        read();
    }

    void connectionLost(PulseConnection::Loss) override {
        forget();
        deliver({});
    }

    void serverEvent(unsigned type) override {
        // A source's volume or state changing says nothing about the list; the
        // server's default source decides its order.
        const auto kind = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
        const auto facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
        if (facility == PA_SUBSCRIPTION_EVENT_SERVER || kind == PA_SUBSCRIPTION_EVENT_NEW ||
            kind == PA_SUBSCRIPTION_EVENT_REMOVE)
            read();
    }

    void read() {
        if (!context)
            return;
        if (reading) {
            readAgain = true;
            return;
        }
        reading = true;
        readAgain = false;
        pending = 2;
        defaultSource.clear();
        found.clear();
        for (pa_operation *operation : operations)
            pa_operation_unref(operation);
        operations.clear();
        operations.push_back(pa_context_get_server_info(
            context,
            [](pa_context *, const pa_server_info *info, void *data) {
                auto *c = static_cast<Connection *>(data);
                if (info && info->default_source_name)
                    c->defaultSource = QString::fromUtf8(info->default_source_name);
                c->answered();
            },
            this));
        operations.push_back(pa_context_get_source_info_list(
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
        std::erase(operations, nullptr);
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
        // By way of the application, which outlives the watch: the watch may be going
        // on its own thread while this one hands a list over.
        threadHandOff::post(QCoreApplication::instance(), [w = watch, sources] {
            if (w)
                w->deliver(sources);
        });
    }
};

SoundSourceWatch::SoundSourceWatch(QObject *parent) : QObject(parent) {
    auto connection = std::make_shared<Connection>();
    connection->watch = this;
    m_connection = connection;
    PulseConnection::shared().post([connection] { connection->begin(connection); });
}

SoundSourceWatch::~SoundSourceWatch() {
    // Lets go on the connection's thread; nothing here waits for it.
    PulseConnection::shared().post([connection = std::move(m_connection)] { connection->end(); });
}

void SoundSourceWatch::deliver(const QList<SoundSource> &sources) {
    m_sources = sources;
    Q_EMIT sourcesChanged(sources);
}

} // namespace qn

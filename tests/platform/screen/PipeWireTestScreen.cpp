/*
 * Runs a private pipewire daemon in a temporary folder, and on it a video source node that sends
 * one solid colour per picture in a layout, size and row padding the test chooses.
 * PrivatePipeWire::start launches the daemon with its runtime, home and config folders inside the
 * temporary folder, waits for its socket, then points this process's PIPEWIRE_RUNTIME_DIR at it so
 * TestScreenNode's default connection reaches it; it must run before TestScreenNode::start.
 * TestScreenNode::start builds a thread loop, an output stream and a registry listener under the
 * loop's lock, then blocks until a state change reports the node id. After that a loop timer,
 * armed only while streaming, drives onProcess, and onGlobal makes at most one link to the
 * consumer named through linkTo.
 */
#include "tests/platform/screen/PipeWireTestScreen.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QThread>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpedantic"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <pipewire/pipewire.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>
#pragma GCC diagnostic pop

#include <cstring>
#include <mutex>

namespace qn::test {

PrivatePipeWire::PrivatePipeWire() = default;

PrivatePipeWire::~PrivatePipeWire() { stop(); }

bool PrivatePipeWire::start(QString *error) {
    // The daemon's socket, log and folders all live in the temporary folder, so without it nothing
    // can run.
    if (!m_dir.isValid()) {
        *error = QStringLiteral("no temporary folder");
        return false;
    }
    // Runtime, home, config and state folders all point into the temporary folder, and the session
    // bus address and PIPEWIRE_REMOTE are not passed on, so the daemon shares nothing with the
    // desktop's.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PIPEWIRE_RUNTIME_DIR"), m_dir.path());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.path());
    env.insert(QStringLiteral("HOME"), m_dir.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_STATE_HOME"), m_dir.filePath(QStringLiteral("state")));
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    env.remove(QStringLiteral("PIPEWIRE_REMOTE"));
    m_daemon.setProcessEnvironment(env);
    // Standard output and error both go to pipewire.log in the temporary folder.
    m_daemon.setProcessChannelMode(QProcess::MergedChannels);
    m_daemon.setStandardOutputFile(m_dir.filePath(QStringLiteral("pipewire.log")));
    m_daemon.start(QStringLiteral("pipewire"), {});
    // A started process does not yet mean a listening daemon; the socket check below covers that.
    if (!m_daemon.waitForStarted(10'000)) {
        *error = QStringLiteral("pipewire did not start: ") + m_daemon.errorString();
        return false;
    }
    // Polls every 20 ms for up to 20 s, giving up early if the daemon has already exited.
    const QString socket = m_dir.filePath(QStringLiteral("pipewire-0"));
    const QDeadlineTimer deadline(20'000);
    while (!QFile::exists(socket)) {
        if (deadline.hasExpired() || m_daemon.state() == QProcess::NotRunning) {
            *error = QStringLiteral("pipewire made no socket");
            return false;
        }
        QThread::msleep(20);
    }
    // The earlier value is saved for stop; clients of this process that connect without naming a
    // remote now find pipewire-0 here, and PIPEWIRE_REMOTE is cleared so it cannot override that.
    m_oldRuntime = qgetenv("PIPEWIRE_RUNTIME_DIR");
    qputenv("PIPEWIRE_RUNTIME_DIR", m_dir.path().toUtf8());
    qunsetenv("PIPEWIRE_REMOTE");
    return true;
}

// Acts only while the daemon runs, and the environment is put back only in that case. An earlier
// value that was set but empty is unset rather than restored.
void PrivatePipeWire::stop() {
    if (m_daemon.state() != QProcess::NotRunning) {
        m_daemon.kill();
        m_daemon.waitForFinished(10'000);
        if (m_oldRuntime.isEmpty())
            qunsetenv("PIPEWIRE_RUNTIME_DIR");
        else
            qputenv("PIPEWIRE_RUNTIME_DIR", m_oldRuntime);
    }
}

// Shared between the test's thread and the loop thread. lastColour, sent and paused are atomics
// because the test thread reads or writes them without taking the loop's lock.
struct TestScreenNode::State {
    uint32_t format;
    QSize size;
    int padding;
    int fps;
    // Set by the constructor to 3 for RGB and BGR, otherwise left at 4.
    int bytes = 4;
    pw_thread_loop *loop = nullptr;
    pw_context *context = nullptr;
    pw_core *core = nullptr;
    pw_stream *stream = nullptr;
    pw_registry *registry = nullptr;
    // Proxy of the one link made; once set, onGlobal links nothing more.
    pw_proxy *link = nullptr;
    spa_source *timer = nullptr;
    spa_hook streamListener{};
    spa_hook registryListener{};
    // Node name set by linkTo; while it is empty nothing is linked.
    QByteArray consumer;
    // Stays SPA_ID_INVALID until the stream reaches paused or streaming; start waits on it.
    uint32_t node = SPA_ID_INVALID;
    std::atomic<uint32_t> lastColour{0};
    std::atomic<int> sent{0};
    std::atomic<bool> paused{false};
    // Touched only on the loop thread; it picks each picture's colour.
    uint32_t counter = 0;

    // For example 160 wide BGRx with padding 0 gives 640; 63 wide RGB with padding 3 gives 192.
    int stride() const { return size.width() * bytes + padding; }

    // Runs on the loop thread. While streaming, the timer first fires after 1 ns and then every
    // 1/fps s (60 fps gives 16,666,666 ns), so fps must not be zero. Any other state disarms it.
    // The signal wakes start, which waits for the node id.
    static void onStateChanged(void *data, pw_stream_state, pw_stream_state state, const char *) {
        auto *s = static_cast<State *>(data);
        if (state == PW_STREAM_STATE_PAUSED || state == PW_STREAM_STATE_STREAMING)
            s->node = pw_stream_get_node_id(s->stream);
        timespec interval{0, long(1'000'000'000 / s->fps)};
        timespec value{0, 1};
        if (state == PW_STREAM_STATE_STREAMING)
            pw_loop_update_timer(pw_thread_loop_get_loop(s->loop), s->timer, &value, &interval, false);
        else
            pw_loop_update_timer(pw_thread_loop_get_loop(s->loop), s->timer, nullptr, nullptr, false);
        pw_thread_loop_signal(s->loop, false);
    }

    // Once a format is fixed, asks for 2 to 8 buffers (4 preferred), each with one block of stride
    // × height bytes plus a header meta. For example 160×90 BGRx gives 57,600 bytes. A cleared
    // format (null param) is ignored.
    static void onParamChanged(void *data, uint32_t id, const spa_pod *param) {
        auto *s = static_cast<State *>(data);
        if (id != SPA_PARAM_Format || !param)
            return;
        uint8_t buffer[1024];
        spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof(buffer));
        const spa_pod *params[2];
        params[0] = static_cast<const spa_pod *>(
            spa_pod_builder_add_object(&b, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_buffers,
                                       SPA_POD_CHOICE_RANGE_Int(4, 2, 8), SPA_PARAM_BUFFERS_blocks, SPA_POD_Int(1),
                                       SPA_PARAM_BUFFERS_size, SPA_POD_Int(s->stride() * s->size.height()),
                                       SPA_PARAM_BUFFERS_stride, SPA_POD_Int(s->stride())));
        params[1] = static_cast<const spa_pod *>(
            spa_pod_builder_add_object(&b, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type,
                                       SPA_POD_Id(SPA_META_Header), SPA_PARAM_META_size,
                                       SPA_POD_Int(sizeof(struct spa_meta_header))));
        pw_stream_update_params(s->stream, params, 2);
    }

    // Writes one picture of `colour` (0xRRGGBB) in the node's layout; the padding
    // after each row holds junk a reader must skip.
    void fill(uint8_t *data, uint32_t colour) const {
        const uint8_t r = uint8_t(colour >> 16), g = uint8_t(colour >> 8), b = uint8_t(colour);
        uint8_t pixel[4];
        // Byte order per format. The 3-byte RGB case fills only three bytes. Any other format
        // takes the default, which writes B, G, R and 0xFF, so BGR, whose bytes is 3, gets B, G,
        // R.
        switch (format) {
        case SPA_VIDEO_FORMAT_BGRx: pixel[0] = b, pixel[1] = g, pixel[2] = r, pixel[3] = 0; break;
        case SPA_VIDEO_FORMAT_RGBx: pixel[0] = r, pixel[1] = g, pixel[2] = b, pixel[3] = 0; break;
        case SPA_VIDEO_FORMAT_xRGB: pixel[0] = 0, pixel[1] = r, pixel[2] = g, pixel[3] = b; break;
        case SPA_VIDEO_FORMAT_RGB: pixel[0] = r, pixel[1] = g, pixel[2] = b; break;
        default: pixel[0] = b, pixel[1] = g, pixel[2] = r, pixel[3] = 0xFF; break;
        }
        for (int y = 0; y < size.height(); ++y) {
            // Row starts lie stride bytes apart, so the padding, filled with 0xA5, sits between
            // the last pixel and the next row.
            uint8_t *row = data + size_t(y) * size_t(stride());
            for (int x = 0; x < size.width(); ++x)
                std::memcpy(row + size_t(x) * size_t(bytes), pixel, size_t(bytes));
            std::memset(row + size_t(size.width()) * size_t(bytes), 0xA5, size_t(padding));
        }
    }

    // Called when the timer triggers processing, since the stream is the driver. With no free
    // buffer, that tick sends nothing.
    static void onProcess(void *data) {
        auto *s = static_cast<State *>(data);
        pw_buffer *buffer = pw_stream_dequeue_buffer(s->stream);
        if (!buffer)
            return;
        spa_data &d = buffer->buffer->datas[0];
        // A buffer that is unmapped or too small for one picture goes back unfilled, and neither
        // counter moves.
        if (!d.data || d.maxsize < uint32_t(s->stride() * s->size.height())) {
            pw_stream_queue_buffer(s->stream, buffer);
            return;
        }
        ++s->counter;
        // Red is counter×40 mod 256, green is (255 − counter×40) mod 256, and blue is always 0x30.
        // Counter 1 gives 0x28D730 and counter 2 gives 0x50AF30. Consecutive pictures differ, and
        // colours repeat after 32 pictures.
        const uint32_t colour = ((s->counter * 40) & 0xFF) << 16 | ((255 - s->counter * 40) & 0xFF) << 8 | 0x30;
        s->fill(static_cast<uint8_t *>(d.data), colour);
        // Offset, size and stride (padding included) tell the reader where the picture lies in the
        // block.
        d.chunk->offset = 0;
        d.chunk->size = uint32_t(s->stride() * s->size.height());
        d.chunk->stride = s->stride();
        // Recorded after the fill and before queueing, so the test only ever sees a colour that
        // was written.
        s->lastColour = colour;
        ++s->sent;
        pw_stream_queue_buffer(s->stream, buffer);
    }

    // While paused, the timer keeps firing but no picture is processed, and the stream keeps its
    // state.
    static void onTimer(void *data, uint64_t) {
        auto *s = static_cast<State *>(data);
        if (!s->paused)
            pw_stream_trigger_process(s->stream);
    }

    // The registry announces each global once to this listener, and globals that exist at bind
    // time come during start, before linkTo can set a name. So only a consumer that appears after
    // linkTo, with a name equal to consumer and after the node id is known, gets linked.
    static void onGlobal(void *data, uint32_t id, uint32_t, const char *type, uint32_t, const spa_dict *props) {
        auto *s = static_cast<State *>(data);
        if (s->link || s->consumer.isEmpty() || std::strcmp(type, PW_TYPE_INTERFACE_Node) != 0 || !props)
            return;
        const char *name = spa_dict_lookup(props, PW_KEY_NODE_NAME);
        if (!name || s->consumer != name || s->node == SPA_ID_INVALID)
            return;
        // Links this node's output to the consumer's input through the link factory, with both ids
        // as decimal strings.
        const QByteArray output = QByteArray::number(s->node), input = QByteArray::number(id);
        pw_properties *linkProps = pw_properties_new(PW_KEY_LINK_OUTPUT_NODE, output.constData(),
                                                     PW_KEY_LINK_INPUT_NODE, input.constData(), nullptr);
        s->link = static_cast<pw_proxy *>(pw_core_create_object(s->core, "link-factory", PW_TYPE_INTERFACE_Link,
                                                                PW_VERSION_LINK, &linkProps->dict, 0));
        pw_properties_free(linkProps);
    }
};

// Only stores the settings; nothing connects until start.
TestScreenNode::TestScreenNode(uint32_t spaFormat, QSize size, int rowPadding, int fps) : d(std::make_unique<State>()) {
    d->format = spaFormat;
    d->size = size;
    d->padding = rowPadding;
    d->fps = fps;
    d->bytes = spaFormat == SPA_VIDEO_FORMAT_RGB || spaFormat == SPA_VIDEO_FORMAT_BGR ? 3 : 4;
}

TestScreenNode::~TestScreenNode() { stop(); }

// The loop thread runs from here on, so setup is done under its lock to keep callbacks off
// half-built state. If the connection fails, the loop and context are left for stop to destroy.
bool TestScreenNode::start(QString *error) {
    pw_init(nullptr, nullptr);
    d->loop = pw_thread_loop_new("test-screen", nullptr);
    d->context = pw_context_new(pw_thread_loop_get_loop(d->loop), nullptr, 0);
    pw_thread_loop_start(d->loop);
    pw_thread_loop_lock(d->loop);
    d->core = pw_context_connect(d->context, nullptr, 0);
    if (!d->core) {
        pw_thread_loop_unlock(d->loop);
        *error = QStringLiteral("no connection to the private PipeWire");
        return false;
    }
    // The timer starts disarmed; onStateChanged arms it.
    d->timer = pw_loop_add_timer(pw_thread_loop_get_loop(d->loop), &State::onTimer, d.get());
    d->stream = pw_stream_new(d->core, "qn-test-screen",
                              pw_properties_new(PW_KEY_MEDIA_CLASS, "Video/Source", PW_KEY_NODE_NAME, "qn-test-screen",
                                                nullptr));
    // The static event tables outlive every listener and are shared by all nodes; d.get() tells
    // the callbacks which State they serve.
    static const pw_stream_events events = [] {
        pw_stream_events e{};
        e.version = PW_VERSION_STREAM_EVENTS;
        e.state_changed = &State::onStateChanged;
        e.param_changed = &State::onParamChanged;
        e.process = &State::onProcess;
        return e;
    }();
    pw_stream_add_listener(d->stream, &d->streamListener, &events, d.get());
    static const pw_registry_events registryEvents = [] {
        pw_registry_events e{};
        e.version = PW_VERSION_REGISTRY_EVENTS;
        e.global = &State::onGlobal;
        return e;
    }();
    d->registry = pw_core_get_registry(d->core, PW_VERSION_REGISTRY, 0);
    pw_registry_add_listener(d->registry, &d->registryListener, &registryEvents, d.get());

    uint8_t buffer[1024];
    spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof(buffer));
    const spa_rectangle size = SPA_RECTANGLE(uint32_t(d->size.width()), uint32_t(d->size.height()));
    const spa_fraction rate = SPA_FRACTION(uint32_t(d->fps), 1);
    // Offers exactly one format, with fixed layout, size and rate, so the consumer must accept it
    // as given.
    const spa_pod *params[] = {static_cast<const spa_pod *>(spa_pod_builder_add_object(
        &b, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video),
        SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), SPA_FORMAT_VIDEO_format, SPA_POD_Id(d->format),
        SPA_FORMAT_VIDEO_size, SPA_POD_Rectangle(&size), SPA_FORMAT_VIDEO_framerate, SPA_POD_Fraction(&rate)))};
    // DRIVER lets this stream pace processing through the timer; MAP_BUFFERS gives onProcess a
    // writable data pointer.
    pw_stream_connect(d->stream, PW_DIRECTION_OUTPUT, PW_ID_ANY,
                      pw_stream_flags(PW_STREAM_FLAG_DRIVER | PW_STREAM_FLAG_MAP_BUFFERS), params, 1);
    // Waits at most 10 s in total. The timed wait releases the lock while waiting and returns
    // non-zero on timeout; wakes for states that give no id simply loop again.
    timespec deadline{};
    pw_thread_loop_get_time(d->loop, &deadline, 10 * SPA_NSEC_PER_SEC);
    while (d->node == SPA_ID_INVALID)
        if (pw_thread_loop_timed_wait_full(d->loop, &deadline) != 0)
            break;
    const bool ok = d->node != SPA_ID_INVALID;
    pw_thread_loop_unlock(d->loop);
    if (!ok)
        *error = QStringLiteral("the test screen got no node id");
    return ok;
}

// SPA_ID_INVALID until start has succeeded.
uint32_t TestScreenNode::nodeId() const { return d->node; }

// Taken under the lock because onGlobal reads consumer on the loop thread.
void TestScreenNode::linkTo(const QString &consumer) {
    pw_thread_loop_lock(d->loop);
    d->consumer = consumer.toUtf8();
    pw_thread_loop_unlock(d->loop);
}

// Does nothing if already stopped, so the destructor can call it again. The loop stops first so no
// callback runs while the link, stream, registry (its hook removed first), core and context are
// destroyed in that order.
void TestScreenNode::stop() {
    if (!d->loop)
        return;
    pw_thread_loop_stop(d->loop);
    if (d->link)
        pw_proxy_destroy(d->link);
    if (d->stream)
        pw_stream_destroy(d->stream);
    if (d->registry) {
        spa_hook_remove(&d->registryListener);
        pw_proxy_destroy(reinterpret_cast<pw_proxy *>(d->registry));
    }
    if (d->core)
        pw_core_disconnect(d->core);
    if (d->context)
        pw_context_destroy(d->context);
    pw_thread_loop_destroy(d->loop);
    d->loop = nullptr;
}

// Takes effect at the next timer tick; a picture already being processed still counts.
void TestScreenNode::pauseSending(bool paused) { d->paused = paused; }

uint32_t TestScreenNode::lastColour() const { return d->lastColour; }

int TestScreenNode::sent() const { return d->sent; }

} // namespace qn::test

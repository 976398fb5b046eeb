/*
 * Reads one PipeWire video node on a PipeWire thread loop: open() connects, offers a list of raw
 * video formats, and waits for the first picture; the loop thread's callbacks keep only the newest
 * readable buffer, and takeNewest() hands it to the caller. State is shared between those
 * callbacks and the caller's thread and is guarded by the loop's lock, which the caller takes
 * through State::lock() and unlock(). A process-wide prepared loop and context, made ahead by
 * prepare(), is taken by the next open(). open() must come before the other calls, and close()
 * stops the loop's thread before it tears anything down.
 */
#include "platform/screen/wayland/PipeWireVideoReader.h"

#include "platform/ThreadHandOff.h"

#include "platform/screen/ScreenStream.h"

// PipeWire's parameter builders are C macros made of compound literals.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpedantic"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <pipewire/pipewire.h>
#include <spa/buffer/meta.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>
#pragma GCC diagnostic pop

#include <linux/dma-buf.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <optional>
#include <utility>

namespace qn {

namespace {

// Maps a negotiated SPA video format to the writer's pixel layout. Any other format gives nullopt,
// and every buffer then counts as unreadable in takeNewest().
std::optional<screencast::PixelLayout> layoutOf(uint32_t format) {
    using L = screencast::PixelLayout;
    switch (format) {
    case SPA_VIDEO_FORMAT_BGRx: return L::BGRx;
    case SPA_VIDEO_FORMAT_BGRA: return L::BGRA;
    case SPA_VIDEO_FORMAT_RGBx: return L::RGBx;
    case SPA_VIDEO_FORMAT_RGBA: return L::RGBA;
    case SPA_VIDEO_FORMAT_xRGB: return L::xRGB;
    case SPA_VIDEO_FORMAT_ARGB: return L::ARGB;
    case SPA_VIDEO_FORMAT_xBGR: return L::xBGR;
    case SPA_VIDEO_FORMAT_ABGR: return L::ABGR;
    case SPA_VIDEO_FORMAT_RGB: return L::RGB;
    case SPA_VIDEO_FORMAT_BGR: return L::BGR;
    default: return std::nullopt;
    }
}

// The formats offered, the writer's own order (BGRA) first so the desktop picks it
// where it can and the picture is copied without reordering.
const uint32_t kFormats[] = {SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRA, SPA_VIDEO_FORMAT_RGBx, SPA_VIDEO_FORMAT_RGBA,
                             SPA_VIDEO_FORMAT_xRGB, SPA_VIDEO_FORMAT_ARGB, SPA_VIDEO_FORMAT_xBGR, SPA_VIDEO_FORMAT_ABGR,
                             SPA_VIDEO_FORMAT_RGB,  SPA_VIDEO_FORMAT_BGR};

// pw_init runs once per process, whichever of prepare() and open() comes first and on whichever
// thread.
void initPipeWire() {
    static std::once_flag once;
    std::call_once(once, [] { pw_init(nullptr, nullptr); });
}

// The loop and context PipeWireVideoReader::prepare() made, not yet taken by an open().
// The mutex is held while they are made, so that an open() then waits for them rather
// than make its own beside them.
struct Prepared {
    std::mutex mutex;
    pw_thread_loop *loop = nullptr;
    pw_context *context = nullptr;
};

// A function-local static, so it is made on first use and its construction is thread-safe.
Prepared &preparedPair() {
    static Prepared p;
    return p;
}

// Builds the EnumFormat object offered to the desktop: video/raw, one of kFormats, a size range
// and a framerate range. The returned pod lives in the builder's memory, so that memory must
// outlive the pw_stream_connect that reads it.
const spa_pod *formatParam(spa_pod_builder *b) {
    spa_pod_frame frame;
    spa_pod_builder_push_object(b, &frame, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat);
    spa_pod_builder_add(b, SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video), SPA_FORMAT_mediaSubtype,
                        SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), 0);
    spa_pod_builder_prop(b, SPA_FORMAT_VIDEO_format, 0);
    spa_pod_frame choice;
    spa_pod_builder_push_choice(b, &choice, SPA_CHOICE_Enum, 0);
    // In an SPA enum choice the first value is the default and the values after it are the
    // alternatives, so the first format is written twice.
    spa_pod_builder_id(b, kFormats[0]);
    for (uint32_t format : kFormats)
        spa_pod_builder_id(b, format);
    spa_pod_builder_pop(b, &choice);
    // The 1920x1080 size and 30/1 rate are only the preferred values. The desktop picks within 1x1
    // to 16384x16384 and 0 to 360 frames a second, and a zero minimum lets a source send only when
    // the screen changes.
    const spa_rectangle size = SPA_RECTANGLE(1920, 1080);
    const spa_rectangle minSize = SPA_RECTANGLE(1, 1);
    const spa_rectangle maxSize = SPA_RECTANGLE(16384, 16384);
    const spa_fraction rate = SPA_FRACTION(30, 1);
    const spa_fraction minRate = SPA_FRACTION(0, 1);
    const spa_fraction maxRate = SPA_FRACTION(360, 1);
    spa_pod_builder_add(b, SPA_FORMAT_VIDEO_size, SPA_POD_CHOICE_RANGE_Rectangle(&size, &minSize, &maxSize),
                        SPA_FORMAT_VIDEO_framerate, SPA_POD_CHOICE_RANGE_Fraction(&rate, &minRate, &maxRate), 0);
    return static_cast<const spa_pod *>(spa_pod_builder_pop(b, &frame));
}

} // namespace

// Owned by the reader and passed as user data to every PipeWire listener, so its address must stay
// put while the loop runs. open() replaces it only after close() has stopped the loop.
struct PipeWireVideoReader::State {
    pw_thread_loop *loop = nullptr;
    pw_context *context = nullptr;
    pw_core *core = nullptr;
    pw_registry *registry = nullptr;
    pw_stream *stream = nullptr;
    spa_hook coreListener{};
    spa_hook registryListener{};
    spa_hook streamListener{};
    uint32_t node = 0;
    // The node's serial, which the session manager matches a stream's target against
    // (a node id there may be another node's serial), and whether the server has told
    // every object the connection sees.
    QByteArray serial;
    // Stays -1 until pw_core_sync returns the sequence number that onCoreDone waits for.
    int syncSeq = -1;
    bool synced = false;

    // Under the loop's lock from here on.
    std::optional<screencast::PixelLayout> layout;
    QSize size;
    // The one buffer held back from the stream; every other dequeued buffer is queued back at
    // once. While it is non-null the stream does not have it, and giveBack() is the only way it
    // goes back.
    pw_buffer *newest = nullptr;
    // Arrival is taken from monotonicMicros() on the loop thread. Made is the header's pts in
    // microseconds, or 0 when the header is missing or its pts is not positive.
    int64_t newestArrival = 0;
    int64_t newestMade = 0;
    // Set by the first readable buffer; open() waits on it.
    bool everPicture = false;
    // Only after the stream has once been streaming does UNCONNECTED end the reader, so an
    // unconnected state during setup does not end it.
    bool streaming = false;
    QString ended; // why the node stopped sending, once it did
    EndHandler onEnd;
    // Atomic so that unreadable() reads it without the loop's lock.
    std::atomic<int64_t> unreadable{0};

    // The first reason wins and later ones are dropped, so onEnd runs at most once. It runs on the
    // loop thread with the lock held. The signal wakes any wait in open() or waitForPicture() so
    // that it sees `ended`.
    void end(const QString &why) {
        if (!ended.isEmpty())
            return;
        ended = why;
        if (onEnd)
            onEnd(why);
        pw_thread_loop_signal(loop, false);
    }

    // PipeWire calls each callback of its thread loop with the loop's lock held, and takes
    // that lock inside its own library, where ThreadSanitizer does not see it: both sides
    // tell the lock's hand-over on the reader's own address.
    struct LoopHeld {
        explicit LoopHeld(const State *s) : token(s) { threadHandOff::takeOver(token); }
        ~LoopHeld() { threadHandOff::handOff(token); }
        LoopHeld(const LoopHeld &) = delete;
        LoopHeld &operator=(const LoopHeld &) = delete;
        const State *token;
    };
    // Used from the caller's thread. The hand-over notes let ThreadSanitizer see the loop's lock
    // pass between threads.
    void lock() {
        pw_thread_loop_lock(loop);
        threadHandOff::takeOver(this);
    }
    void unlock() {
        threadHandOff::handOff(this);
        pw_thread_loop_unlock(loop);
    }
    // Waits for the loop's signal, the lock let go meanwhile: 0 when signalled.
    int waitUntil(timespec *deadline) {
        threadHandOff::handOff(this);
        const int result = pw_thread_loop_timed_wait_full(loop, deadline);
        threadHandOff::takeOver(this);
        return result;
    }

    // A null buffer is a no-op, so callers may hand back `newest` whether or not it is set.
    void giveBack(pw_buffer *buffer) {
        if (buffer && stream)
            pw_stream_queue_buffer(stream, buffer);
    }

    // Only errors on the core object end the reader; errors about other objects are ignored.
    // -EPIPE is the broken-connection case and gets its own words.
    static void onCoreError(void *data, uint32_t id, int, int res, const char *message) {
        auto *s = static_cast<State *>(data);
        const LoopHeld held(s);
        if (id == PW_ID_CORE)
            s->end(res == -EPIPE ? QStringLiteral("The connection to the desktop's screen sharing broke.")
                                 : QStringLiteral("The desktop's screen sharing failed: %1")
                                       .arg(QString::fromUtf8(message ? message : "")));
    }

    // The done event for this sync's sequence means every global the server listed before it has
    // reached onGlobal, so the node's serial, if any, is known.
    static void onCoreDone(void *data, uint32_t id, int seq) {
        auto *s = static_cast<State *>(data);
        const LoopHeld held(s);
        if (id == PW_ID_CORE && seq == s->syncSeq) {
            s->synced = true;
            pw_thread_loop_signal(s->loop, false);
        }
    }

    // Keeps the serial only for our node id with the Node interface type. Globals without props
    // are skipped.
    static void onGlobal(void *data, uint32_t id, uint32_t, const char *type, uint32_t, const spa_dict *props) {
        auto *s = static_cast<State *>(data);
        const LoopHeld held(s);
        if (id != s->node || !type || strcmp(type, PW_TYPE_INTERFACE_Node) != 0 || !props)
            return;
        if (const char *serial = spa_dict_lookup(props, PW_KEY_OBJECT_SERIAL))
            s->serial = QByteArray(serial);
    }

    // The node leaving the registry ends the reader even if the stream's state has not changed
    // yet.
    static void onGlobalRemoved(void *data, uint32_t id) {
        auto *s = static_cast<State *>(data);
        const LoopHeld held(s);
        if (id == s->node)
            s->end(QStringLiteral("The desktop ended the screen sharing."));
    }

    static void onStateChanged(void *data, pw_stream_state, pw_stream_state state, const char *error) {
        auto *s = static_cast<State *>(data);
        const LoopHeld held(s);
        switch (state) {
        case PW_STREAM_STATE_ERROR:
            s->end(
                QStringLiteral("The desktop's screen sharing failed: %1").arg(QString::fromUtf8(error ? error : "")));
            break;
        case PW_STREAM_STATE_UNCONNECTED:
            if (s->streaming)
                s->end(QStringLiteral("The desktop ended the screen sharing."));
            break;
        case PW_STREAM_STATE_STREAMING: s->streaming = true; break;
        case PW_STREAM_STATE_CONNECTING:
        case PW_STREAM_STATE_PAUSED: break;
        }
    }

    // Runs when a format has been negotiated. It records the layout (nullopt for an unlisted
    // format) and size, drops any held buffer, and answers with buffer parameters: 4 buffers (2 to
    // 16) of plain memory, memfd or DMA-BUF, each with a header and a crop region meta.
    static void onParamChanged(void *data, uint32_t id, const spa_pod *param) {
        auto *s = static_cast<State *>(data);
        const LoopHeld held(s);
        if (id != SPA_PARAM_Format || !param)
            return;
        uint32_t mediaType = 0, mediaSubtype = 0;
        if (spa_format_parse(param, &mediaType, &mediaSubtype) < 0 || mediaType != SPA_MEDIA_TYPE_video ||
            mediaSubtype != SPA_MEDIA_SUBTYPE_raw)
            return;
        spa_video_info_raw info{};
        if (spa_format_video_raw_parse(param, &info) < 0)
            return;
        s->layout = layoutOf(info.format);
        s->size = QSize(int(info.size.width), int(info.size.height));
        // A picture of the old format would be read in the new one.
        if (s->newest) {
            s->giveBack(s->newest);
            s->newest = nullptr;
        }
        uint8_t buffer[1024];
        spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof(buffer));
        const spa_pod *params[3];
        params[0] = static_cast<const spa_pod *>(
            spa_pod_builder_add_object(&b, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_buffers,
                                       SPA_POD_CHOICE_RANGE_Int(4, 2, 16), SPA_PARAM_BUFFERS_dataType,
                                       SPA_POD_CHOICE_FLAGS_Int((1 << SPA_DATA_MemPtr) | (1 << SPA_DATA_MemFd) |
                                                                (1 << SPA_DATA_DmaBuf))));
        params[1] = static_cast<const spa_pod *>(
            spa_pod_builder_add_object(&b, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type,
                                       SPA_POD_Id(SPA_META_Header), SPA_PARAM_META_size,
                                       SPA_POD_Int(sizeof(struct spa_meta_header))));
        params[2] = static_cast<const spa_pod *>(
            spa_pod_builder_add_object(&b, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type,
                                       SPA_POD_Id(SPA_META_VideoCrop), SPA_PARAM_META_size,
                                       SPA_POD_Int(sizeof(struct spa_meta_region))));
        pw_stream_update_params(s->stream, params, 3);
    }

    // Drains the whole queue and keeps only the last buffer. With A, B and C queued, A goes back
    // when B is dequeued, B when C is, and C is kept. The kept one then replaces `newest` unless
    // it is empty or corrupt.
    static void onProcess(void *data) {
        auto *s = static_cast<State *>(data);
        const LoopHeld held(s);
        pw_buffer *latest = nullptr;
        while (pw_buffer *buffer = pw_stream_dequeue_buffer(s->stream)) {
            s->giveBack(latest);
            latest = buffer;
        }
        if (!latest)
            return;
        const spa_buffer *buffer = latest->buffer;
        const auto *header = static_cast<const spa_meta_header *>(
            spa_buffer_find_meta_data(buffer, SPA_META_Header, sizeof(spa_meta_header)));
        // A buffer that only says nothing changed, or whose picture is spoilt, keeps
        // the picture before it.
        if (buffer->n_datas < 1 || !buffer->datas[0].chunk || buffer->datas[0].chunk->size == 0 ||
            (header && (header->flags & SPA_META_HEADER_FLAG_CORRUPTED))) {
            s->giveBack(latest);
            return;
        }
        s->giveBack(s->newest);
        s->newest = latest;
        s->newestArrival = monotonicMicros();
        // The desktop's own time of the picture, on the same monotonic clock.
        s->newestMade = header && header->pts > 0 ? header->pts / 1000 : 0;
        s->everPicture = true;
        pw_thread_loop_signal(s->loop, false);
    }

    // The stream is about to free this buffer, for example on renegotiation. Forgetting it keeps
    // takeNewest() and giveBack() away from freed memory.
    static void onRemoveBuffer(void *data, pw_buffer *buffer) {
        auto *s = static_cast<State *>(data);
        const LoopHeld held(s);
        if (s->newest == buffer)
            s->newest = nullptr;
    }
};

PipeWireVideoReader::PipeWireVideoReader() : d(std::make_unique<State>()) {}

PipeWireVideoReader::~PipeWireVideoReader() { close(); }

// Each open() starts from a fresh State after close(), so no flag, serial or end reason carries
// over. The failure lambda closes everything, which also leaves the loop null, so ended() then
// reports true.
bool PipeWireVideoReader::open(int remoteFd, uint32_t node, EndHandler onEnd, int timeoutMs, QString *error) {
    close();
    m_sentNoPicture = false;
    initPipeWire();
    d = std::make_unique<State>();
    d->node = node;
    d->onEnd = std::move(onEnd);
    const auto fail = [&](const QString &why) {
        if (error)
            *error = why;
        close();
        return false;
    };
    {
        // Takes any prepared pair under the mutex, so this waits while prepare() is still building
        // one. A pair that is not there is made here.
        Prepared &p = preparedPair();
        const std::lock_guard lock(p.mutex);
        d->loop = std::exchange(p.loop, nullptr);
        d->context = std::exchange(p.context, nullptr);
    }
    if (!d->loop)
        d->loop = pw_thread_loop_new("qn-screencast", nullptr);
    if (!d->loop) {
        // No core owns the fd yet, so it is closed here to keep the promise that the reader owns
        // it even on failure.
        if (remoteFd >= 0)
            ::close(remoteFd);
        return fail(
            QStringLiteral("The desktop's screen sharing cannot be read: Quillnest could not start its reader."));
    }
    if (!d->context)
        d->context = pw_context_new(pw_thread_loop_get_loop(d->loop), nullptr, 0);
    if (!d->context || pw_thread_loop_start(d->loop) < 0) {
        if (remoteFd >= 0)
            ::close(remoteFd);
        return fail(
            QStringLiteral("The desktop's screen sharing cannot be read: Quillnest could not start its reader."));
    }
    // The lock is held from here through both waits. waitUntil() lets it go while waiting, so the
    // loop thread's callbacks can run.
    d->lock();
    d->core = remoteFd >= 0 ? pw_context_connect_fd(d->context, remoteFd, nullptr, 0)
                            : pw_context_connect(d->context, nullptr, 0);
    if (!d->core) {
        d->unlock();
        return fail(QStringLiteral("The desktop's screen sharing cannot be reached over PipeWire."));
    }
    static const pw_core_events coreEvents = [] {
        pw_core_events e{};
        e.version = PW_VERSION_CORE_EVENTS;
        e.error = &State::onCoreError;
        e.done = &State::onCoreDone;
        return e;
    }();
    pw_core_add_listener(d->core, &d->coreListener, &coreEvents, d.get());
    static const pw_registry_events registryEvents = [] {
        pw_registry_events e{};
        e.version = PW_VERSION_REGISTRY_EVENTS;
        e.global = &State::onGlobal;
        e.global_remove = &State::onGlobalRemoved;
        return e;
    }();
    timespec deadline{};
    // One deadline serves the registry sync and the first picture alike: `timeoutMs` bounds the
    // whole of open(), not each wait.
    pw_thread_loop_get_time(d->loop, &deadline, int64_t(timeoutMs) * SPA_NSEC_PER_MSEC);
    d->registry = pw_core_get_registry(d->core, PW_VERSION_REGISTRY, 0);
    if (d->registry) {
        pw_registry_add_listener(d->registry, &d->registryListener, &registryEvents, d.get());
        // The node's serial comes with the objects the server lists before this answer.
        d->syncSeq = pw_core_sync(d->core, PW_ID_CORE, 0);
        while (!d->synced && d->ended.isEmpty())
            if (d->waitUntil(&deadline) != 0)
                break;
    }

    // The session manager links the stream to the node its target names. A program
    // may hold two sessions of the desktop's screen sharing (the frozen pictures', a
    // recording's), each with a node of its own: a target it cannot find would link
    // the stream to whichever node it likes best. Without a serial the stream's node id
    // (which the session manager reads as an id) is the target.
    pw_properties *props = pw_properties_new(PW_KEY_NODE_NAME, "quillnest-recording", PW_KEY_MEDIA_TYPE, "Video",
                                             PW_KEY_MEDIA_CATEGORY, "Capture", PW_KEY_MEDIA_ROLE, "Screen", nullptr);
    // The target is set only when a serial came. Otherwise only the node id given to
    // pw_stream_connect names the node.
    if (props && !d->serial.isEmpty())
        pw_properties_set(props, PW_KEY_TARGET_OBJECT, d->serial.constData());
    d->stream = pw_stream_new(d->core, "Quillnest recording", props);
    if (!d->stream) {
        d->unlock();
        return fail(QStringLiteral("The desktop's screen sharing cannot be read: Quillnest could not open it."));
    }
    static const pw_stream_events streamEvents = [] {
        pw_stream_events e{};
        e.version = PW_VERSION_STREAM_EVENTS;
        e.state_changed = &State::onStateChanged;
        e.param_changed = &State::onParamChanged;
        e.remove_buffer = &State::onRemoveBuffer;
        e.process = &State::onProcess;
        return e;
    }();
    pw_stream_add_listener(d->stream, &d->streamListener, &streamEvents, d.get());
    uint8_t podBuffer[1024];
    spa_pod_builder b = SPA_POD_BUILDER_INIT(podBuffer, sizeof(podBuffer));
    // The format pod is built in `podBuffer` on this frame, which lives through the connect below.
    const spa_pod *params[] = {formatParam(&b)};
    // AUTOCONNECT lets the session manager do the linking. MAP_BUFFERS has PipeWire map the
    // buffers it can, so `data.data` is set; a DMA-BUF it leaves unmapped is mapped in
    // takeNewest().
    const int connected =
        pw_stream_connect(d->stream, PW_DIRECTION_INPUT, node,
                          pw_stream_flags(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS), params, 1);
    if (connected < 0) {
        d->unlock();
        return fail(QStringLiteral("The desktop's screen sharing cannot be read: %1.")
                        .arg(QString::fromUtf8(strerror(-connected))));
    }
    while (!d->everPicture && d->ended.isEmpty()) {
        if (d->waitUntil(&deadline) != 0)
            break;
    }
    // Copied while the lock is still held, since the callbacks may change both once it is let go.
    const bool pictured = d->everPicture;
    const QString ended = d->ended;
    d->unlock();
    // An end reason wins over a picture. sentNoPicture is set only when the node neither ended nor
    // sent a readable picture before the deadline.
    if (!ended.isEmpty())
        return fail(ended);
    if (!pictured) {
        m_sentNoPicture = true;
        return fail(QStringLiteral("The desktop's screen sharing sent no picture."));
    }
    return true;
}

// Stopping the loop first joins its thread. Hooks are then removed before their objects are
// destroyed, in the order stream, registry, core, context, loop, each before what it was made
// from. The null checks let close() run twice, as it does from open(), the failure lambda and the
// destructor.
void PipeWireVideoReader::close() {
    if (!d)
        return;
    if (d->loop)
        pw_thread_loop_stop(d->loop);
    // The loop's thread is gone: nothing below runs at the same time as a callback.
    d->onEnd = nullptr;
    if (d->stream) {
        spa_hook_remove(&d->streamListener);
        pw_stream_destroy(d->stream);
        d->stream = nullptr;
    }
    if (d->registry) {
        spa_hook_remove(&d->registryListener);
        pw_proxy_destroy(reinterpret_cast<pw_proxy *>(d->registry));
        d->registry = nullptr;
    }
    if (d->core) {
        spa_hook_remove(&d->coreListener);
        pw_core_disconnect(d->core);
        d->core = nullptr;
    }
    if (d->context) {
        pw_context_destroy(d->context);
        d->context = nullptr;
    }
    if (d->loop) {
        pw_thread_loop_destroy(d->loop);
        d->loop = nullptr;
    }
}

// Builds the pair without starting its thread. It does nothing when a pair already waits, and on
// any failure it leaves nothing behind, so the next open() makes its own. The mutex is held for
// the whole build, so an open() meanwhile waits for the result.
void PipeWireVideoReader::prepare() {
    initPipeWire();
    Prepared &p = preparedPair();
    const std::lock_guard lock(p.mutex);
    if (p.loop)
        return;
    // Its thread starts with the open() that takes it: until then nothing runs.
    pw_thread_loop *loop = pw_thread_loop_new("qn-screencast", nullptr);
    if (!loop)
        return;
    pw_context *context = pw_context_new(pw_thread_loop_get_loop(loop), nullptr, 0);
    if (!context) {
        pw_thread_loop_destroy(loop);
        return;
    }
    p.loop = loop;
    p.context = context;
}

bool PipeWireVideoReader::prepared() {
    Prepared &p = preparedPair();
    const std::lock_guard lock(p.mutex);
    return p.loop != nullptr;
}

// `newest` is taken out under the lock, so one picture is never handed out twice. `take` runs with
// the loop's lock held, which keeps the buffer from being reused or freed and holds off the
// callbacks until it returns.
bool PipeWireVideoReader::takeNewest(
    const std::function<void(const screencast::SourcePicture &, int64_t arrivalUs)> &take) {
    if (!d->loop)
        return false;
    d->lock();
    pw_buffer *buffer = d->newest;
    d->newest = nullptr;
    bool taken = false;
    if (buffer && d->layout) {
        const spa_data &data = buffer->buffer->datas[0];
        const int bytes = screencast::bytesPerPixel(*d->layout);
        QSize size = d->size;
        size_t offset = data.chunk->offset;
        // A chunk stride of 0 means tightly packed rows: 1920 pixels of a 4-byte layout give 7680.
        const int stride = data.chunk->stride > 0 ? data.chunk->stride : size.width() * bytes;
        // The desktop may mark only part of the buffer as the picture.
        if (const auto *crop = static_cast<const spa_meta_region *>(
                spa_buffer_find_meta_data(buffer->buffer, SPA_META_VideoCrop, sizeof(spa_meta_region)));
            crop && crop->region.size.width > 0 && crop->region.size.height > 0 && crop->region.position.x >= 0 &&
            crop->region.position.y >= 0 &&
            int64_t(crop->region.position.x) + crop->region.size.width <= size.width() &&
            int64_t(crop->region.position.y) + crop->region.size.height <= size.height()) {
            offset +=
                size_t(crop->region.position.y) * size_t(stride) + size_t(crop->region.position.x) * size_t(bytes);
            size = QSize(int(crop->region.size.width), int(crop->region.size.height));
        }
        // A buffer shared as a DMA-BUF and not mapped by PipeWire is mapped here, for
        // this read.
        const uint8_t *base = static_cast<const uint8_t *>(data.data);
        void *mapped = MAP_FAILED;
        size_t mappedLength = 0;
        // The fd is mapped from 0 through mapoffset + maxsize. The SYNC_START and SYNC_END ioctls
        // bracket the CPU's read.
        if (!base && data.type == SPA_DATA_DmaBuf && data.fd >= 0) {
            mappedLength = size_t(data.mapoffset) + data.maxsize;
            mapped = mmap(nullptr, mappedLength, PROT_READ, MAP_SHARED, int(data.fd), 0);
            if (mapped != MAP_FAILED) {
                dma_buf_sync sync{DMA_BUF_SYNC_START | DMA_BUF_SYNC_READ};
                ioctl(int(data.fd), DMA_BUF_IOCTL_SYNC, &sync);
                base = static_cast<const uint8_t *>(mapped) + data.mapoffset;
            }
        }
        // The last row needs only its pixels, not a whole stride. Continuing the crop example:
        // 384400 + 599*7680 + 800*4 = 4987920 bytes must fit in maxsize.
        const size_t needed =
            size.isEmpty() ? 0
                           : offset + size_t(size.height() - 1) * size_t(stride) + size_t(size.width()) * size_t(bytes);
        if (base && !size.isEmpty() && stride >= size.width() * bytes && needed <= data.maxsize) {
            screencast::SourcePicture picture;
            picture.data = base + offset;
            picture.size = size;
            picture.stride = stride;
            picture.layout = *d->layout;
            picture.madeUs = d->newestMade;
            take(picture, d->newestArrival);
            taken = true;
        } else {
            ++d->unreadable;
        }
        if (mapped != MAP_FAILED) {
            dma_buf_sync sync{DMA_BUF_SYNC_END | DMA_BUF_SYNC_READ};
            ioctl(int(data.fd), DMA_BUF_IOCTL_SYNC, &sync);
            munmap(mapped, mappedLength);
        }
    } else if (buffer) {
        ++d->unreadable;
    }
    // Every taken buffer goes back to the stream, read or not.
    d->giveBack(buffer);
    d->unlock();
    return taken;
}

// Does nothing before a successful open(). Waking drops the held picture so that only pictures
// sent after waking are handed out.
void PipeWireVideoReader::setActive(bool active) {
    if (!d->loop)
        return;
    d->lock();
    if (active && d->newest) {
        d->giveBack(d->newest);
        d->newest = nullptr;
    }
    if (d->stream)
        pw_stream_set_active(d->stream, active);
    d->unlock();
}

// Returns at once when a picture not yet taken is already held. The result is whether one is held
// when the wait stops, whether it stopped for a picture, an end or the deadline.
bool PipeWireVideoReader::waitForPicture(int timeoutMs) {
    if (!d->loop)
        return false;
    d->lock();
    timespec deadline{};
    pw_thread_loop_get_time(d->loop, &deadline, int64_t(timeoutMs) * SPA_NSEC_PER_MSEC);
    while (!d->newest && d->ended.isEmpty()) {
        if (d->waitUntil(&deadline) != 0)
            break;
    }
    const bool pictured = d->newest != nullptr;
    d->unlock();
    return pictured;
}

// True before any open() and after a failed one, since close() leaves the loop null.
bool PipeWireVideoReader::ended() const {
    if (!d->loop)
        return true;
    d->lock();
    const bool over = !d->ended.isEmpty();
    d->unlock();
    return over;
}

// Read without the loop's lock, since the counter is atomic.
int64_t PipeWireVideoReader::unreadable() const { return d ? d->unreadable.load() : 0; }

} // namespace qn

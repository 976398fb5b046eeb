#include "platform/desktop/ClipboardOwner.h"

#include "platform/DiagnosticLines.h"
#include "platform/Diagnostics.h"
#include "platform/ThreadHandOff.h"
#include "platform/desktop/Desktop.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QGuiApplication>
#include <QInputEvent>
#include <QLibraryInfo>
#include <QMimeData>
#include <QPointer>
#include <QTimer>
#include <QVersionNumber>

#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <mutex>
#include <poll.h>
#include <string>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace qn {

namespace {

// The X time of the user's last key or click, as Qt's own connection saw it. Taking
// the selection with it (the time of the act that copied) rather than the server's
// time now keeps Qt able to take the selection back: Qt sets it with the latest time
// it has seen, which is never earlier than this.
std::atomic<quint32> g_lastInputTime{0};

class InputTimeWatcher : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
            if (event->spontaneous()) {
                const quint64 time = static_cast<QInputEvent *>(event)->timestamp();
                if (time)
                    g_lastInputTime.store(quint32(time), std::memory_order_relaxed);
            }
            break;
        default: break;
        }
        return QObject::eventFilter(watched, event);
    }
};

void watchInputTimes() {
    QCoreApplication::instance()->installEventFilter(new InputTimeWatcher(QCoreApplication::instance()));
}

bool onX11() { return qGuiApp && qGuiApp->nativeInterface<QNativeInterface::QX11Application>(); }

std::optional<bool> g_answerAwaited;

// A reader that stops asking for increments (it died, or gave up) is forgotten after this.
constexpr qint64 kStalledTransferMs = 10000;

} // namespace

Q_COREAPP_STARTUP_FUNCTION(watchInputTimes)

struct ClipboardOwner::Server {
    // One increment-wise transfer to a reader's property.
    struct Transfer {
        xcb_window_t requestor = 0;
        xcb_atom_t property = 0;
        xcb_atom_t type = 0;
        QByteArray data;
        qsizetype offset = 0;
        qint64 lastStepMs = 0;
    };

    enum Atom {
        Clipboard,
        Targets,
        Timestamp,
        Multiple,
        Incr,
        Png,
        AtomPair,
        Utf8String,
        Utf8Plain,
        Plain,
        Text,
        WindowManager,
        AtomCount
    };

    // What the selection holds: a picture, or a text under the names readers ask for it by.
    struct Offer {
        xcb_atom_t target = 0;
        xcb_atom_t type = 0;
        QByteArray data;
    };

    xcb_connection_t *connection = nullptr;
    xcb_window_t window = 0;
    xcb_atom_t atoms[AtomCount] = {};
    quint32 piece = kLargestPiece;
    int wake = -1;
    std::thread thread;
    std::atomic<bool> stopping{false};
    // The part of a resource id that names the client that made it, and the window
    // manager's (the owner of WM_S<screen>; 0 when none is known). On Xwayland the
    // desktop's bridge to its own clipboard is the window manager's connection.
    uint32_t clientBits = 0;
    uint32_t windowManager = 0;

    // Shared with the GUI thread.
    mutable std::mutex mutex;
    std::vector<Offer> offers;
    bool picture = false;
    xcb_timestamp_t ownedSince = 0;
    bool owning = false;
    // The ownership whose first request from the bridge is awaited (0: none), and what
    // to call on the serving thread when it comes.
    quint64 awaitedBridge = 0;
    std::function<void(quint64)> bridged;

    // The serving thread's own.
    std::vector<Transfer> transfers;
    QElapsedTimer clock;

    ~Server() {
        if (thread.joinable()) {
            stopping = true;
            wakeUp();
            thread.join();
        }
        if (wake >= 0)
            ::close(wake);
        if (connection)
            xcb_disconnect(connection);
    }

    bool start() {
        int screenNumber = 0;
        connection = xcb_connect(nullptr, &screenNumber);
        if (xcb_connection_has_error(connection))
            return false;
        const xcb_setup_t *setup = xcb_get_setup(connection);
        xcb_screen_t *screen = xcb_setup_roots_iterator(setup).data;
        if (!screen)
            return false;
        clientBits = ~setup->resource_id_mask;
        const std::string windowManagerName = "WM_S" + std::to_string(screenNumber);
        static const char *const fixed[AtomCount - 1] = {"CLIPBOARD",  "TARGETS",     "TIMESTAMP",
                                                         "MULTIPLE",   "INCR",        "image/png",
                                                         "ATOM_PAIR",  "UTF8_STRING", "text/plain;charset=utf-8",
                                                         "text/plain", "TEXT"};
        const char *names[AtomCount];
        std::copy(std::begin(fixed), std::end(fixed), names);
        names[WindowManager] = windowManagerName.c_str();
        xcb_intern_atom_cookie_t cookies[AtomCount];
        for (int i = 0; i < AtomCount; ++i)
            cookies[i] = xcb_intern_atom(connection, 0, std::strlen(names[i]), names[i]);
        for (int i = 0; i < AtomCount; ++i) {
            xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(connection, cookies[i], nullptr);
            if (!reply)
                return false;
            atoms[i] = reply->atom;
            std::free(reply);
        }
        if (xcb_get_selection_owner_reply_t *owner =
                xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, atoms[WindowManager]),
                                              nullptr)) {
            windowManager = owner->owner ? owner->owner & clientBits : 0;
            std::free(owner);
        }
        window = xcb_generate_id(connection);
        const uint32_t values[] = {1};
        xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, -1, -1, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_OVERRIDE_REDIRECT, values);
        // The largest request the server takes, less the request's own header.
        const quint64 largest = quint64(xcb_get_maximum_request_length(connection)) * 4;
        if (largest > 64)
            piece = quint32(qMin<quint64>(piece, largest - 64));
        wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (wake < 0)
            return false;
        xcb_flush(connection);
        clock.start();
        thread = std::thread([this] { run(); });
        return true;
    }

    void wakeUp() const {
        const uint64_t one = 1;
        if (wake >= 0)
            (void)!::write(wake, &one, sizeof one);
    }

    bool stillOwner() {
        xcb_get_selection_owner_reply_t *reply =
            xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, atoms[Clipboard]), nullptr);
        const bool ours = reply && reply->owner == window;
        std::free(reply);
        return ours;
    }

    std::vector<Offer> pictureOffers(const QByteArray &png) const { return {{atoms[Png], atoms[Png], png}}; }

    std::vector<Offer> textOffers(const QString &text) const {
        const QByteArray utf8 = text.toUtf8();
        return {{atoms[Utf8String], atoms[Utf8String], utf8},
                {atoms[Utf8Plain], atoms[Utf8Plain], utf8},
                {atoms[Plain], atoms[Utf8String], utf8},
                {atoms[Text], atoms[Utf8String], utf8},
                {XCB_ATOM_STRING, XCB_ATOM_STRING, text.toLatin1()}};
    }

    // Called on the GUI thread. `serial` (non-zero) asks to hear of the bridge's first
    // request for this ownership.
    bool take(std::vector<Offer> given, bool isPicture, xcb_timestamp_t time, quint64 serial) {
        std::lock_guard lock(mutex);
        xcb_set_selection_owner(connection, window, atoms[Clipboard], time);
        owning = stillOwner();
        offers = owning ? std::move(given) : std::vector<Offer>();
        picture = owning && isPicture;
        ownedSince = time;
        awaitedBridge = owning ? serial : 0;
        // The reply above may have pulled events into the connection's queue; the
        // serving thread only looks there when woken.
        wakeUp();
        return owning;
    }

    // Whether a request comes from the desktop's bridge rather than from another X11
    // program: from the window manager's connection, or, where none is known, from any
    // connection but ours.
    bool fromBridge(xcb_window_t requestor) const {
        const uint32_t client = requestor & clientBits;
        return windowManager ? client == windowManager : client != (window & clientBits);
    }

    void run() {
        pollfd fds[2] = {{xcb_get_file_descriptor(connection), POLLIN, 0}, {wake, POLLIN, 0}};
        while (!stopping) {
            while (xcb_generic_event_t *event = xcb_poll_for_event(connection)) {
                handle(event);
                std::free(event);
            }
            if (xcb_connection_has_error(connection))
                return;
            dropStalledTransfers();
            xcb_flush(connection);
            fds[0].revents = fds[1].revents = 0;
            ::poll(fds, 2, transfers.empty() ? -1 : 1000);
            if (fds[1].revents & POLLIN) {
                uint64_t count = 0;
                (void)!::read(wake, &count, sizeof count);
            }
        }
    }

    void handle(xcb_generic_event_t *event) {
        switch (event->response_type & 0x7f) {
        case XCB_SELECTION_REQUEST: serve(reinterpret_cast<xcb_selection_request_event_t *>(event)); break;
        case XCB_SELECTION_CLEAR: {
            // A clear can still be queued from an ownership that has since been taken
            // again: only the server knows whether the picture is still ours.
            std::lock_guard lock(mutex);
            if (owning && !stillOwner()) {
                owning = false;
                picture = false;
                offers.clear();
            }
            break;
        }
        case XCB_PROPERTY_NOTIFY: {
            auto *notify = reinterpret_cast<xcb_property_notify_event_t *>(event);
            if (notify->state == XCB_PROPERTY_DELETE)
                step(notify->window, notify->atom);
            break;
        }
        case XCB_DESTROY_NOTIFY: forget(reinterpret_cast<xcb_destroy_notify_event_t *>(event)->window); break;
        case 0: // An error: a reader's window that went away while we wrote to it.
            if (reinterpret_cast<xcb_generic_error_t *>(event)->error_code == XCB_WINDOW)
                forget(reinterpret_cast<xcb_generic_error_t *>(event)->resource_id);
            break;
        default: break;
        }
    }

    void serve(const xcb_selection_request_event_t *request) {
        // Readers of the obsolete protocol name no property: the target stands for it.
        const xcb_atom_t property = request->property ? request->property : request->target;
        std::vector<Offer> data;
        xcb_timestamp_t since = 0;
        bool own = false;
        quint64 bridgeAsked = 0;
        {
            std::lock_guard lock(mutex);
            data = offers;
            since = ownedSince;
            own = owning;
            if (own && request->selection == atoms[Clipboard] && awaitedBridge && fromBridge(request->requestor)) {
                bridgeAsked = awaitedBridge;
                awaitedBridge = 0;
            }
        }
        if (bridgeAsked && bridged)
            bridged(bridgeAsked);
        bool done = false;
        if (own && request->selection == atoms[Clipboard]) {
            if (request->target == atoms[Multiple])
                done = request->property && convertMultiple(request->requestor, request->property, data, since);
            else
                done = convert(request->requestor, request->target, property, data, since);
        }
        xcb_selection_notify_event_t notify = {};
        notify.response_type = XCB_SELECTION_NOTIFY;
        notify.time = request->time;
        notify.requestor = request->requestor;
        notify.selection = request->selection;
        notify.target = request->target;
        notify.property = done ? property : xcb_atom_t(XCB_NONE);
        xcb_send_event(connection, 0, request->requestor, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char *>(&notify));
    }

    bool convert(xcb_window_t requestor, xcb_atom_t target, xcb_atom_t property, const std::vector<Offer> &offered,
                 xcb_timestamp_t since) {
        if (target == atoms[Targets]) {
            std::vector<xcb_atom_t> targets = {atoms[Targets], atoms[Timestamp], atoms[Multiple]};
            for (const Offer &offer : offered)
                targets.push_back(offer.target);
            xcb_change_property(connection, XCB_PROP_MODE_REPLACE, requestor, property, XCB_ATOM_ATOM, 32,
                                targets.size(), targets.data());
            return true;
        }
        if (target == atoms[Timestamp]) {
            xcb_change_property(connection, XCB_PROP_MODE_REPLACE, requestor, property, XCB_ATOM_INTEGER, 32, 1,
                                &since);
            return true;
        }
        const auto offer = std::find_if(offered.begin(), offered.end(),
                                        [&](const Offer &o) { return o.target == target && !o.data.isEmpty(); });
        if (offer == offered.end())
            return false;
        const QByteArray &data = offer->data;
        if (data.size() <= qsizetype(piece)) {
            xcb_change_property(connection, XCB_PROP_MODE_REPLACE, requestor, property, offer->type, 8, data.size(),
                                data.constData());
            return true;
        }
        // Too big for one request: the reader deletes each piece to ask for the next.
        const uint32_t mask[] = {XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY};
        xcb_change_window_attributes(connection, requestor, XCB_CW_EVENT_MASK, mask);
        const uint32_t size = uint32_t(data.size());
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, requestor, property, atoms[Incr], 32, 1, &size);
        std::erase_if(transfers, [&](const Transfer &t) { return t.requestor == requestor && t.property == property; });
        transfers.push_back({requestor, property, offer->type, data, 0, clock.elapsed()});
        return true;
    }

    bool convertMultiple(xcb_window_t requestor, xcb_atom_t property, const std::vector<Offer> &data,
                         xcb_timestamp_t since) {
        xcb_get_property_reply_t *reply =
            xcb_get_property_reply(connection,
                                   xcb_get_property(connection, 0, requestor, property, XCB_GET_PROPERTY_TYPE_ANY, 0,
                                                    1 << 16),
                                   nullptr);
        if (!reply || reply->format != 32) {
            std::free(reply);
            return false;
        }
        const auto *given = static_cast<const xcb_atom_t *>(xcb_get_property_value(reply));
        std::vector<xcb_atom_t> pairs(given, given + xcb_get_property_value_length(reply) / 4);
        const xcb_atom_t type = reply->type;
        std::free(reply);
        for (size_t i = 0; i + 1 < pairs.size(); i += 2) {
            const bool nested = pairs[i] == atoms[Multiple];
            if (nested || !pairs[i + 1] || !convert(requestor, pairs[i], pairs[i + 1], data, since))
                pairs[i + 1] = XCB_NONE;
        }
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, requestor, property, type, 32, pairs.size(),
                            pairs.data());
        return true;
    }

    void step(xcb_window_t requestor, xcb_atom_t property) {
        auto it = std::find_if(transfers.begin(), transfers.end(),
                               [&](const Transfer &t) { return t.requestor == requestor && t.property == property; });
        if (it == transfers.end())
            return;
        const qsizetype left = it->data.size() - it->offset;
        const qsizetype count = qMin<qsizetype>(left, piece);
        // The last, empty piece tells the reader it has everything.
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, requestor, property, it->type, 8, uint32_t(count),
                            it->data.constData() + it->offset);
        it->offset += count;
        it->lastStepMs = clock.elapsed();
        if (count == 0) {
            transfers.erase(it);
            stopWatching(requestor);
        }
    }

    void stopWatching(xcb_window_t requestor) {
        if (std::any_of(transfers.begin(), transfers.end(),
                        [&](const Transfer &t) { return t.requestor == requestor; }))
            return;
        const uint32_t none[] = {XCB_EVENT_MASK_NO_EVENT};
        xcb_change_window_attributes(connection, requestor, XCB_CW_EVENT_MASK, none);
    }

    void forget(xcb_window_t requestor) {
        std::erase_if(transfers, [&](const Transfer &t) { return t.requestor == requestor; });
    }

    void dropStalledTransfers() {
        const qint64 now = clock.elapsed();
        std::vector<xcb_window_t> stalled;
        for (const Transfer &t : transfers)
            if (now - t.lastStepMs > kStalledTransferMs)
                stalled.push_back(t.requestor);
        for (xcb_window_t requestor : stalled) {
            forget(requestor);
            stopWatching(requestor);
        }
    }
};

ClipboardOwner &ClipboardOwner::shared() {
    static ClipboardOwner owner;
    return owner;
}

ClipboardOwner::ClipboardOwner() {
    // What Qt did with a picture it owned at quit (hand it to a clipboard manager if
    // one runs) still happens: Qt gets the picture back first.
    if (QCoreApplication::instance())
        QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, [this] { handOverToQt(); });
    m_keepsForQt = qobject_cast<QGuiApplication *>(QCoreApplication::instance()) &&
                   QGuiApplication::platformName() == QLatin1String("wayland") &&
                   QLibraryInfo::version() < QVersionNumber(6, 5, 2);
    if (m_keepsForQt)
        QObject::connect(QGuiApplication::clipboard(), &QClipboard::changed, qApp, [this](QClipboard::Mode mode) {
            if (mode == QClipboard::Clipboard || mode == QClipboard::Selection)
                dropWhatQtLetGo(mode);
        });
}

// Past the application's end nothing serves the clipboard any more.
ClipboardOwner::~ClipboardOwner() {
    for (QMimeData *kept : m_keptForQt)
        delete kept;
}

void ClipboardOwner::giveQt(QMimeData *mime) {
    // Kept before the call: Qt tells the change inside it.
    QMimeData *const before = std::exchange(m_keptForQt[QClipboard::Clipboard], m_keepsForQt ? mime : nullptr);
    // Qt's Wayland clipboard lets go of the source serving `before` inside the call.
    QGuiApplication::clipboard()->setMimeData(mime, QClipboard::Clipboard);
    if (!m_keepsForQt)
        return;
    if (before != mime)
        delete before;
    // Without a seat or its data device Qt did not take it at all.
    dropWhatQtLetGo(QClipboard::Clipboard);
}

void ClipboardOwner::dropWhatQtLetGo(int mode) {
    // What Qt serves now, whoever handed it over: a text field's own copy (Ctrl+C, or the
    // selection as text is selected) goes through Qt's clipboard without us, and is kept
    // the same way.
    QClipboard *clipboard = QGuiApplication::clipboard();
    const bool owned = mode == QClipboard::Clipboard ? clipboard->ownsClipboard() : clipboard->ownsSelection();
    auto *served = owned ? const_cast<QMimeData *>(clipboard->mimeData(QClipboard::Mode(mode))) : nullptr;
    QMimeData *&kept = m_keptForQt[mode];
    if (served == kept)
        return;
    delete kept;
    kept = served;
}

struct ClipboardOwner::Pending {
    QPointer<QMimeData> mime;
    Verdict verdict;
    // Whether a window of ours had the keyboard: the desktop then offers an accepted
    // selection back to us.
    bool focused = false;
    // The X11 ownership whose taking by the desktop's bridge is awaited (0: none).
    quint64 bridgeSerial = 0;
    // Let go of later, never inside its own signal: the verdict may be settled there.
    QTimer *timer = new QTimer;
    QMetaObject::Connection changed;

    ~Pending() {
        QObject::disconnect(changed);
        timer->stop();
        timer->deleteLater();
    }
};

bool ClipboardOwner::takeOnX11(bool picture, const QByteArray &png, const QString &text, Verdict &verdict) {
    // On Xwayland every write goes through our own connection, which sees the desktop's
    // bridge ask for it. Without an act of the user's seen yet, the server's time now.
    const bool bridged = Desktop::selectionBridged();
    const quint32 time = g_lastInputTime.load(std::memory_order_relaxed);
    if (!onX11() || (!bridged && (!time || !picture)))
        return false;
    if (!m_server) {
        m_server = std::make_unique<Server>();
        if (!m_server->start()) {
            m_server.reset();
            return false;
        }
        // Called on the serving thread.
        m_server->bridged = [](quint64 serial) {
            threadHandOff::post(qApp, [serial] { ClipboardOwner::shared().bridgeAsked(serial); });
        };
    }
    const quint64 serial = bridged ? ++m_serial : 0;
    auto offers = picture ? m_server->pictureOffers(png) : m_server->textOffers(text);
    // The X server's answer is already in: the connection asked who owns it.
    if (!m_server->take(std::move(offers), picture, time ? time : XCB_CURRENT_TIME, serial))
        return false;
    if (!bridged) {
        if (verdict)
            QTimer::singleShot(0, qApp, [verdict] { verdict(Outcome::Taken); });
        return true;
    }
    // The desktop's bridge asks for what it takes at once (KWin's takes an X11 program's
    // selection only while an X11 window is active, and asks nothing otherwise).
    m_pending = std::make_unique<Pending>();
    m_pending->verdict = std::move(verdict);
    m_pending->bridgeSerial = serial;
    m_pending->timer->setSingleShot(true);
    QObject::connect(m_pending->timer, &QTimer::timeout, qApp, [this, serial] {
        if (m_pending && m_pending->bridgeSerial == serial) {
            diagnostics::report(diagnostics::clipboardNotBridged());
            settle(Outcome::Refused);
        }
    });
    m_pending->timer->start(kAnswerWaitMs);
    return true;
}

void ClipboardOwner::bridgeAsked(quint64 serial) {
    if (m_pending && m_pending->bridgeSerial == serial)
        settle(Outcome::Taken);
}

void ClipboardOwner::setPng(const QByteArray &png, Verdict verdict) {
    settle(Outcome::Replaced);
    if (!png.isEmpty() && takeOnX11(true, png, QString(), verdict))
        return;
    auto *mime = new QMimeData;
    mime->setData(QStringLiteral("image/png"), png);
    setThroughQt(mime, std::move(verdict));
}

void ClipboardOwner::setText(const QString &text, Verdict verdict) {
    settle(Outcome::Replaced);
    if (!text.isEmpty() && takeOnX11(false, QByteArray(), text, verdict))
        return;
    auto *mime = new QMimeData;
    mime->setText(text);
    setThroughQt(mime, std::move(verdict));
}

void ClipboardOwner::setThroughQt(QMimeData *mime, Verdict verdict) {
    QClipboard *clipboard = QGuiApplication::clipboard();
    QPointer<QMimeData> ours(mime);
    giveQt(mime);
    // Qt's clipboard gives back the data it was handed only while that is what the
    // clipboard holds: otherwise the desktop's (another program's, or none).
    const bool holds = ours && clipboard->mimeData(QClipboard::Clipboard) == ours.data();
    if (!verdict)
        return;
    if (!holds || !g_answerAwaited.value_or(Desktop::waylandClient())) {
        // Refused outright, or settled by now: X11 tells the new owner at once.
        const Outcome outcome = holds ? Outcome::Taken : Outcome::Refused;
        QTimer::singleShot(0, qApp, [verdict, outcome] { verdict(outcome); });
        return;
    }
    m_pending = std::make_unique<Pending>();
    m_pending->mime = ours;
    m_pending->verdict = std::move(verdict);
    m_pending->focused = QGuiApplication::focusWindow() != nullptr;
    // The desktop either offers the selection back to the client with the keyboard, or
    // cancels it; Qt tells either as a change. Whichever comes, the clipboard then
    // holds ours or not.
    const auto judge = [this](bool answered) {
        if (!m_pending)
            return;
        const bool stillOurs =
            m_pending->mime && QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard) == m_pending->mime.data();
        // No answer to a program with the keyboard: the desktop dropped the selection
        // without a word (mutter does, for one older than the selection it holds). Without
        // the keyboard none comes either way, and only a cancel would have told.
        const bool dropped = !answered && m_pending->focused;
        settle(stillOurs && !dropped ? Outcome::Taken : Outcome::Refused);
    };
    m_pending->changed = QObject::connect(clipboard, &QClipboard::changed, clipboard, [judge](QClipboard::Mode mode) {
        if (mode == QClipboard::Clipboard)
            judge(true);
    });
    m_pending->timer->setSingleShot(true);
    QObject::connect(m_pending->timer, &QTimer::timeout, clipboard, [judge] { judge(false); });
    m_pending->timer->start(kAnswerWaitMs);
}

void ClipboardOwner::setAnswerAwaited(std::optional<bool> awaited) { g_answerAwaited = awaited; }

void ClipboardOwner::settle(Outcome outcome) {
    if (!m_pending)
        return;
    // Taken out first: the verdict may write the clipboard again.
    const std::unique_ptr<Pending> pending = std::move(m_pending);
    const Verdict verdict = pending->verdict;
    QTimer::singleShot(0, qApp, [verdict, outcome] { verdict(outcome); });
}

bool ClipboardOwner::holdsPicture() const {
    if (!m_server)
        return false;
    std::lock_guard lock(m_server->mutex);
    return m_server->owning && m_server->picture;
}

void ClipboardOwner::handOverToQt() {
    if (!m_server)
        return;
    std::vector<Server::Offer> offers;
    bool picture = false;
    {
        std::lock_guard lock(m_server->mutex);
        if (m_server->owning)
            offers = m_server->offers;
        picture = m_server->picture;
    }
    if (offers.empty())
        return;
    auto *mime = new QMimeData;
    if (picture)
        mime->setData(QStringLiteral("image/png"), offers.front().data);
    else
        mime->setText(QString::fromUtf8(offers.front().data));
    giveQt(mime);
}

} // namespace qn

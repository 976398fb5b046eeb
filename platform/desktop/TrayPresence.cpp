#include "platform/desktop/TrayPresence.h"

#include "platform/Background.h"
#include "platform/desktop/x11/XcbConnection.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QGuiApplication>

#include <cstdlib>

namespace qn {

namespace {
const QString kWatcher = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kWatcherPath = QStringLiteral("/StatusNotifierWatcher");

// A tray that embeds icons owns the screen's tray selection. Qt's own X connection is
// asked: xcb lets any thread wait for its reply while Qt reads its events.
bool embeddingTrayRuns() {
    xcb_connection_t *c = xcbConnection();
    if (!c)
        return false;
    int screen = 0;
    char *host = nullptr;
    int display = 0;
    if (xcb_parse_display(nullptr, &host, &display, &screen) == 0)
        screen = 0;
    std::free(host);
    const QByteArray name = "_NET_SYSTEM_TRAY_S" + QByteArray::number(screen);
    const XcbReply<xcb_intern_atom_reply_t> atom(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, true, name.size(), name.constData()), nullptr));
    if (!atom || atom->atom == XCB_ATOM_NONE)
        return false;
    const XcbReply<xcb_get_selection_owner_reply_t> owner(
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom->atom), nullptr));
    return owner && owner->owner != XCB_WINDOW_NONE;
}
} // namespace

TrayPresence::TrayPresence(const QDBusConnection &bus, std::function<bool()> embedderRuns, QObject *parent)
    : QObject(parent), m_bus(bus), m_embedderRuns(std::move(embedderRuns)),
      m_watcherOwner(new QDBusServiceWatcher(kWatcher, m_bus, QDBusServiceWatcher::WatchForOwnerChange, this)) {
    // A watcher that comes, goes or changes hands knows other hosts: it is asked anew.
    connect(m_watcherOwner, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString &, const QString &, const QString &newOwner) {
                if (newOwner.isEmpty()) {
                    ++m_busAsked;
                    noHost();
                } else {
                    askBus();
                }
            });
    // From any sender on the watcher's path: naming the watcher would have Qt look up its
    // owner, a call it waits for.
    m_bus.connect(QString(), kWatcherPath, kWatcher, QStringLiteral("StatusNotifierHostRegistered"), this,
                  SLOT(hostRegistered()));
    m_bus.connect(QString(), kWatcherPath, kWatcher, QStringLiteral("StatusNotifierHostUnregistered"), this,
                  SLOT(hostUnregistered()));
    askBus();
}

TrayPresence &TrayPresence::shared() {
    static TrayPresence *presence = [] {
        const bool x11 = QGuiApplication::platformName() == QLatin1String("xcb");
        auto *made = new TrayPresence(QDBusConnection::sessionBus(),
                                      x11 ? std::function<bool()>(embeddingTrayRuns) : std::function<bool()>());
        made->setParent(qApp);
        return made;
    }();
    return *presence;
}

void TrayPresence::hostRegistered() {
    // Whatever an earlier question still brings back is older than this.
    ++m_busAsked;
    ++m_embedderAsked;
    settle(true, m_embedder, true);
}

void TrayPresence::hostUnregistered() { askBus(); }

void TrayPresence::askBus() {
    const quint64 asked = ++m_busAsked;
    ++m_embedderAsked;
    QDBusMessage get =
        QDBusMessage::createMethodCall(kWatcher, kWatcherPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                       QStringLiteral("Get"));
    get << kWatcher << QStringLiteral("IsStatusNotifierHostRegistered");
    auto *call = new QDBusPendingCallWatcher(m_bus.asyncCall(get), this);
    connect(call, &QDBusPendingCallWatcher::finished, this, [this, call, asked] {
        call->deleteLater();
        if (asked != m_busAsked)
            return;
        const QDBusPendingReply<QDBusVariant> reply = *call;
        // No watcher on the bus answers with an error: no host either.
        if (!reply.isError() && reply.value().variant().toBool())
            settle(true, m_embedder, true);
        else
            noHost();
    });
}

void TrayPresence::noHost() {
    if (!m_embedderRuns) {
        settle(false, false, true);
        return;
    }
    // The answer stays as it was until the embedding tray has been asked: a tray that
    // runs all along is never said to be gone for a moment.
    const quint64 asked = ++m_embedderAsked;
    runInBackground(this, m_embedderRuns, [this, asked](bool runs) {
        if (asked == m_embedderAsked)
            settle(false, runs, true);
    });
}

void TrayPresence::settle(bool notifierHost, bool embedder, bool known) {
    const bool before = available();
    const bool knownBefore = m_known;
    m_notifierHost = notifierHost;
    m_embedder = embedder;
    m_known = known;
    if (m_known != knownBefore)
        Q_EMIT knownChanged();
    if (available() != before)
        Q_EMIT availableChanged();
}

} // namespace qn

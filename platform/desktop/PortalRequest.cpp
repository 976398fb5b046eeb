/*
 * Runs one asynchronous call to an xdg-desktop-portal interface and turns whatever comes back into
 * one PortalAnswer. start subscribes to the Response signal on the Request path predicted from our
 * handle_token and to the bus's NameOwnerChanged, then sends the call. From there, called handles
 * the method's reply, responded the signal, nameOwnerChanged a portal or backend leaving the bus,
 * and the deadline timer silence. Each outcome goes through finish, which sets m_done so that
 * later replies, signals or timeouts are ignored, drops both subscriptions, emits finished and
 * schedules deletion.
 */
#include "platform/desktop/PortalRequest.h"

#include <QDBusArgument>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QRandomGenerator>

namespace qn {

namespace {
const QString kRequestInterface = QStringLiteral("org.freedesktop.portal.Request");
const QString kBusService = QStringLiteral("org.freedesktop.DBus");
const QString kBusPath = QStringLiteral("/org/freedesktop/DBus");
// The desktop's portal hands each request to a backend of the desktop's own, by a name
// of this form (…desktop.gnome, …desktop.kde, …desktop.wlr).
const QString kBackendPrefix = QStringLiteral("org.freedesktop.impl.portal.desktop.");

// The 64-bit random value is written as 16 zero-padded hex digits, so 0xab gives
// quillnest_00000000000000ab; each request thus gets its own Request path.
QString newToken() {
    return QStringLiteral("quillnest_%1").arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'));
}

// What the desktop's portal is asked to do through `interface`, as the user would say it.
QString task(const QString &interface) {
    if (interface.endsWith(QLatin1String(".Screenshot")))
        return QStringLiteral("take pictures of the screen");
    if (interface.endsWith(QLatin1String(".ScreenCast")))
        return QStringLiteral("share the screen");
    if (interface.endsWith(QLatin1String(".GlobalShortcuts")))
        return QStringLiteral("bind keys for programs");
    return QStringLiteral("do what Quillnest asked");
}

// Why a call came back as an error, in the user's words: the bus's own names and
// messages are for the diagnostics, not for a notice.
QString callError(const QDBusError &error, const QString &interface) {
    // Transport errors mean nothing owns the portal's name or the bus is gone. Unknown interface,
    // object or method mean a portal runs but lacks this interface. Anything else gets a generic
    // message naming the task.
    switch (error.type()) {
    case QDBusError::ServiceUnknown:
    case QDBusError::NoServer:
    case QDBusError::Disconnected:
        return QStringLiteral("no desktop portal is running (xdg-desktop-portal is not installed or did not start)");
    case QDBusError::UnknownInterface:
    case QDBusError::UnknownObject: return QStringLiteral("the desktop's portal cannot %1").arg(task(interface));
    case QDBusError::UnknownMethod:
        // GLib's portals say a missing interface this way too.
        return QStringLiteral("the desktop's portal cannot %1").arg(task(interface));
    case QDBusError::AccessDenied: return QStringLiteral("the desktop does not let Quillnest %1").arg(task(interface));
    default: return QStringLiteral("the desktop's portal failed as it was asked to %1").arg(task(interface));
    }
}
} // namespace

// The metatype registration lets finished carry a PortalAnswer over queued connections. The
// deadline fires once and leads to unanswered.
PortalRequest::PortalRequest(const QDBusConnection &bus, QObject *parent) : QObject(parent), m_bus(bus) {
    qRegisterMetaType<qn::PortalAnswer>();
    m_deadline.setSingleShot(true);
    connect(&m_deadline, &QTimer::timeout, this, &PortalRequest::unanswered);
}

// Reached from the deadline and from called on a timed-out reply. If a backend left meanwhile, its
// departure is reported instead of the silence. Otherwise outcome stays at its default, Failed.
void PortalRequest::unanswered() {
    // The question may still be open on the desktop: close it there.
    if (!m_listening.isEmpty())
        m_bus.asyncCall(
            QDBusMessage::createMethodCall(m_service, m_listening, kRequestInterface, QStringLiteral("Close")));
    if (!m_gone.isEmpty()) {
        backendGone(m_gone);
        return;
    }
    PortalAnswer answer;
    answer.error = QStringLiteral("the desktop's portal did not answer");
    answer.unanswered = true;
    finish(std::move(answer));
}

// finish already undoes both subscriptions; this covers an object destroyed before it finished.
// Both calls do nothing when already off.
PortalRequest::~PortalRequest() {
    stopListening();
    watchNames(false);
}

// With base service ":1.42" and token "t" this gives
// /org/freedesktop/portal/desktop/request/1_42/t.
QString PortalRequest::requestPath(const QDBusConnection &bus, const QString &token) {
    // ":1.42" → "1_42"
    QString sender = bus.baseService();
    if (sender.startsWith(QLatin1Char(':')))
        sender.remove(0, 1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    return QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
}

void PortalRequest::start(const QString &interface, const QString &method, const QVariantList &arguments,
                          QVariantMap options, int timeoutMs) {
    m_interface = interface;
    // Queued so that finished is never emitted from inside start, even on this immediate failure.
    if (!m_bus.isConnected()) {
        QMetaObject::invokeMethod(
            this,
            [this] {
                fail(QStringLiteral("the desktop's portal cannot be reached: Quillnest has no connection to the "
                                    "session's message bus"));
            },
            Qt::QueuedConnection);
        return;
    }
    const QString token = newToken();
    // The token goes into the caller's options copy, which becomes the call's trailing a{sv}
    // argument.
    options.insert(QStringLiteral("handle_token"), token);
    // Names are watched before the call goes out, so a backend that leaves during the call is
    // already noted.
    watchNames(true);
    // Before the call: a portal may answer before its reply to the call arrives.
    listenOn(requestPath(m_bus, token));

    QDBusMessage call = QDBusMessage::createMethodCall(m_service, QString::fromLatin1(kPath), interface, method);
    QVariantList all = arguments;
    all << QVariant(options);
    call.setArguments(all);
    // The call's own timeout equals the deadline. Whichever fires first leads to unanswered, and
    // m_done makes the other one a no-op.
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, timeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, &PortalRequest::called);
    m_deadline.start(timeoutMs);
}

void PortalRequest::listenOn(const QString &path) {
    // Any earlier subscription is dropped first. m_listening is set only when connect succeeds, so
    // stopListening and the Close in unanswered act only on a real subscription.
    stopListening();
    // Any sender: asking the bus who owns the portal's name would wait on it. The
    // path carries our own connection's name and a fresh token.
    if (m_bus.connect(QString(), path, kRequestInterface, QStringLiteral("Response"), this,
                      SLOT(responded(QDBusMessage))))
        m_listening = path;
}

void PortalRequest::stopListening() {
    if (m_listening.isEmpty())
        return;
    m_bus.disconnect(QString(), m_listening, kRequestInterface, QStringLiteral("Response"), this,
                     SLOT(responded(QDBusMessage)));
    m_listening.clear();
}

void PortalRequest::watchNames(bool on) {
    // This guard keeps connect and disconnect from being doubled.
    if (on == m_watchingNames)
        return;
    if (on)
        m_watchingNames = m_bus.connect(kBusService, kBusPath, kBusService, QStringLiteral("NameOwnerChanged"), this,
                                        SLOT(nameOwnerChanged(QString, QString, QString)));
    else {
        m_bus.disconnect(kBusService, kBusPath, kBusService, QStringLiteral("NameOwnerChanged"), this,
                         SLOT(nameOwnerChanged(QString, QString, QString)));
        m_watchingNames = false;
    }
}

void PortalRequest::nameOwnerChanged(const QString &name, const QString &oldOwner, const QString &newOwner) {
    // Only names that lost their owner count (old owner set, new one empty); acquisitions and
    // handovers are ignored.
    if (m_done || oldOwner.isEmpty() || !newOwner.isEmpty())
        return;
    if (name == m_service) {
        // Nobody is left to answer.
        backendGone(name);
        return;
    }
    // A backend is only remembered, keeping the first. The portal still answers (response 2 or an
    // error), and that answer is then reported as BackendGone.
    if (name.startsWith(kBackendPrefix) && m_gone.isEmpty())
        m_gone = name;
}

void PortalRequest::called(QDBusPendingCallWatcher *watcher) {
    watcher->deleteLater();
    // The Response signal can finish the request before this reply arrives.
    if (m_done)
        return;
    const QDBusPendingReply<QDBusObjectPath> reply = *watcher;
    if (reply.isError()) {
        if (!m_gone.isEmpty()) {
            backendGone(m_gone);
            return;
        }
        // Timeouts go to unanswered so that the request is also closed on the portal's side.
        switch (reply.error().type()) {
        case QDBusError::NoReply:
        case QDBusError::Timeout:
        case QDBusError::TimedOut: unanswered(); return;
        default: break;
        }
        fail(callError(reply.error(), m_interface));
        return;
    }
    // Portals older than the handle_token option make a path of their own.
    const QString handle = reply.value().path();
    // A differing path replaces the predicted subscription. An empty one keeps it.
    if (!handle.isEmpty() && handle != m_listening)
        listenOn(handle);
}

void PortalRequest::responded(const QDBusMessage &message) {
    if (m_done)
        return;
    // The signature check guarantees that args.at(0) and args.at(1) exist before they are indexed.
    if (message.signature() != QLatin1String("ua{sv}")) {
        fail(QStringLiteral("the desktop's portal answered in a form not understood"));
        return;
    }
    const QVariantList args = message.arguments();
    PortalAnswer answer;
    switch (args.at(0).toUInt()) {
    case 0: answer.outcome = PortalAnswer::Outcome::Granted; break;
    case 1: answer.outcome = PortalAnswer::Outcome::Cancelled; break;
    default:
        // The portal says a backend's crash this way too.
        if (!m_gone.isEmpty()) {
            backendGone(m_gone);
            return;
        }
        answer.outcome = PortalAnswer::Outcome::Ended;
        break;
    }
    // Results are unpacked for every outcome that reaches here, Cancelled and Ended included.
    answer.results = qdbus_cast<QVariantMap>(args.at(1));
    finish(std::move(answer));
}

void PortalRequest::fail(const QString &error) {
    PortalAnswer answer;
    answer.outcome = PortalAnswer::Outcome::Failed;
    answer.error = error;
    finish(std::move(answer));
}

void PortalRequest::backendGone(const QString &name) {
    PortalAnswer answer;
    answer.outcome = PortalAnswer::Outcome::BackendGone;
    answer.gone = name;
    answer.error = QStringLiteral("the desktop's portal (%1) stopped before it answered").arg(name);
    finish(std::move(answer));
}

void PortalRequest::finish(PortalAnswer answer) {
    if (m_done)
        return;
    // m_done is set before emitting, so anything a receiver triggers from its slot is ignored
    // here. deleteLater keeps the object alive until control returns to the event loop.
    m_done = true;
    m_deadline.stop();
    stopListening();
    watchNames(false);
    Q_EMIT finished(answer);
    deleteLater();
}

} // namespace qn

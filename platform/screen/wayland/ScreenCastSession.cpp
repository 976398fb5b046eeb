/*
 * Drives one ScreenCast portal session through a chain of asynchronous requests. open() sends
 * CreateSession, and each answer's handler checks it and asks the next step: SelectSources, then
 * Start, then a direct OpenPipeWireRemote call for the PipeWire descriptor. Refusals and errors go
 * through check() and fail(), and the m_done flag lets the session report at most one of opened()
 * or failed(). The session handle learned in created() is shared by the later steps, by close()
 * and by the Closed-signal listener. parseScreenCastStreams reads the stream list out of Start's
 * answer.
 */
#include "platform/screen/wayland/ScreenCastSession.h"

#include "platform/desktop/PortalRequest.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>
#include <QRandomGenerator>

#include <fcntl.h>

namespace qn {

namespace {
const QString kScreenCast = QStringLiteral("org.freedesktop.portal.ScreenCast");
const QString kSession = QStringLiteral("org.freedesktop.portal.Session");

// The portal's numbers for what is shared and how.
constexpr uint kMonitor = 1;
constexpr uint kCursorHidden = 1; // as the X11 recording: the pointer is not in the movie
// Asks the desktop to keep the choice until the user revokes it, which is what makes Start hand
// back a restore_token.
constexpr uint kPersistUntilRevoked = 2;

// A pair of integers, (ii), as the portal sends a position or a size.
std::optional<std::pair<int, int>> readPair(const QVariant &value) {
    if (!value.canConvert<QDBusArgument>())
        return std::nullopt;
    const auto argument = value.value<QDBusArgument>();
    if (argument.currentType() != QDBusArgument::StructureType || argument.currentSignature() != QLatin1String("(ii)"))
        return std::nullopt;
    int a = 0, b = 0;
    argument.beginStructure();
    argument >> a >> b;
    argument.endStructure();
    return std::make_pair(a, b);
}
} // namespace

std::optional<std::vector<ScreenCastStreamInfo>> parseScreenCastStreams(const QVariant &streams, QString *error) {
    // The reason is written only when the caller passed somewhere to put it, so a null `error` is
    // allowed.
    const auto fail = [error](const QString &why) -> std::optional<std::vector<ScreenCastStreamInfo>> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    if (!streams.isValid())
        return fail(QStringLiteral("the desktop shared no screen"));
    if (!streams.canConvert<QDBusArgument>())
        return fail(QStringLiteral("the desktop's list of shared screens is not understood"));
    const auto argument = streams.value<QDBusArgument>();
    // Each stream is a node id and a property map. An empty array passes this check and is caught
    // after the loop.
    if (argument.currentSignature() != QLatin1String("a(ua{sv})"))
        return fail(QStringLiteral("the desktop's list of shared screens is not understood"));
    std::vector<ScreenCastStreamInfo> found;
    argument.beginArray();
    while (!argument.atEnd()) {
        ScreenCastStreamInfo info;
        QVariantMap properties;
        argument.beginStructure();
        argument >> info.node >> properties;
        argument.endStructure();
        // Every property is optional. A size with a zero or negative side is dropped: (1920, 0)
        // leaves `size` unset.
        if (const auto position = readPair(properties.value(QStringLiteral("position"))))
            info.position = QPoint(position->first, position->second);
        if (const auto size = readPair(properties.value(QStringLiteral("size")));
            size && size->first > 0 && size->second > 0)
            info.size = QSize(size->first, size->second);
        if (const QVariant type = properties.value(QStringLiteral("source_type")); type.isValid())
            info.sourceType = type.toUInt();
        found.push_back(info);
    }
    argument.endArray();
    if (found.empty())
        return fail(QStringLiteral("the desktop shared no screen"));
    return found;
}

ScreenCastSession::ScreenCastSession(const QDBusConnection &bus, QObject *parent)
    : QObject(parent), m_bus(bus), m_service(QString::fromLatin1(PortalRequest::kService)) {}

// Only the signal match is dropped here; the desktop's session is ended by close() alone.
ScreenCastSession::~ScreenCastSession() {
    if (m_listening)
        m_bus.disconnect(QString(), m_session, kSession, QStringLiteral("Closed"), this, SLOT(desktopClosed()));
}

void ScreenCastSession::open(const Options &options) {
    m_options = options;
    // A fresh 64-bit random number as 16 zero-padded hex digits, e.g. 0xabc gives
    // "quillnest_0000000000000abc", so each session asks under its own token.
    const QString token =
        QStringLiteral("quillnest_%1").arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'));
    ask(QStringLiteral("CreateSession"), {}, {{QStringLiteral("session_handle_token"), token}},
        m_options.createTimeoutMs, &ScreenCastSession::created);
}

void ScreenCastSession::ask(const QString &method, const QVariantList &arguments, const QVariantMap &options,
                            int timeoutMs, void (ScreenCastSession::*next)(const PortalAnswer &)) {
    // The request is parented to the session and dies with it. Its finished signal calls `next`,
    // which is how each step hands on to the next.
    auto *request = new PortalRequest(m_bus, this);
    request->setService(m_service);
    connect(request, &PortalRequest::finished, this, next);
    request->start(kScreenCast, method, arguments, options, timeoutMs);
}

bool ScreenCastSession::check(const PortalAnswer &answer, const QString &when, Failure ended) {
    // Cancelled is always the user's Refused. Ended takes the kind the caller passes (Start passes
    // ChoiceNotShared). A lost backend or an error is Failed. Every false branch has already
    // called fail(), so callers only return.
    switch (answer.outcome) {
    case PortalAnswer::Outcome::Granted: return true;
    case PortalAnswer::Outcome::Cancelled:
        fail(Failure::Refused, QStringLiteral("the desktop did not let Quillnest record the screen"));
        return false;
    case PortalAnswer::Outcome::Ended:
        // Not the user's no: the desktop's portal gave up (its backend failed).
        fail(ended, QStringLiteral("the desktop's portal ended the request to share the screen %1, without an answer")
                        .arg(when));
        return false;
    case PortalAnswer::Outcome::BackendGone:
        fail(Failure::Failed, QStringLiteral("the desktop's portal (%1) stopped while Quillnest asked to share the "
                                             "screen; it may have crashed. Try again")
                                  .arg(answer.gone));
        return false;
    case PortalAnswer::Outcome::Failed:
        fail(Failure::Failed, QStringLiteral("the screen cannot be shared: %1").arg(answer.error));
        return false;
    }
    return false;
}

void ScreenCastSession::created(const PortalAnswer &answer) {
    if (!check(answer, QStringLiteral("as it was being opened")))
        return;
    // A string by the portal's documentation; some portals send an object path.
    const QVariant handle = answer.results.value(QStringLiteral("session_handle"));
    // Accepts the handle either as an object path or as a string.
    m_session = handle.canConvert<QDBusObjectPath>() && handle.userType() == qMetaTypeId<QDBusObjectPath>()
                    ? handle.value<QDBusObjectPath>().path()
                    : handle.toString();
    // The handle must be a path beginning with '/'. A missing one (an empty string) fails before
    // any signal is connected.
    if (m_session.isEmpty() || !QDBusObjectPath(m_session).path().startsWith(QLatin1Char('/'))) {
        fail(Failure::Failed, QStringLiteral("the screen cannot be shared: the desktop made no session to share it"));
        return;
    }
    // Listening starts before SelectSources, so the desktop closing the session during the user's
    // choice reaches desktopClosed() as a failure. m_listening records whether the match was made,
    // so disconnect is tried only then.
    m_listening = m_bus.connect(QString(), m_session, kSession, QStringLiteral("Closed"), this, SLOT(desktopClosed()));
    QVariantMap options{{QStringLiteral("types"), kMonitor},
                        {QStringLiteral("multiple"), m_options.allScreens},
                        {QStringLiteral("cursor_mode"), kCursorHidden},
                        {QStringLiteral("persist_mode"), kPersistUntilRevoked}};
    // Without a token the desktop asks the user; with one it may reuse the earlier choice.
    if (!m_options.restoreToken.isEmpty())
        options.insert(QStringLiteral("restore_token"), m_options.restoreToken);
    ask(QStringLiteral("SelectSources"), {QVariant::fromValue(QDBusObjectPath(m_session))}, options,
        m_options.chooseTimeoutMs, &ScreenCastSession::selected);
}

void ScreenCastSession::selected(const PortalAnswer &answer) {
    if (!check(answer, QStringLiteral("while it asked which screen to share")))
        return;
    // The empty string is the parent-window identifier: no window to attach the desktop's dialog
    // to.
    ask(QStringLiteral("Start"), {QVariant::fromValue(QDBusObjectPath(m_session)), QString()}, {},
        m_options.chooseTimeoutMs, &ScreenCastSession::started);
}

void ScreenCastSession::started(const PortalAnswer &answer) {
    // Ended here, after the choice, the desktop could not share what was chosen (KDE's
    // backend so answers a new virtual output KWin cannot make).
    if (!check(answer, QStringLiteral("as the sharing was about to begin"), Failure::ChoiceNotShared))
        return;
    QString error;
    auto streams = parseScreenCastStreams(answer.results.value(QStringLiteral("streams")), &error);
    if (!streams) {
        fail(Failure::Failed, QStringLiteral("the screen cannot be shared: %1").arg(error));
        return;
    }
    m_streams = std::move(*streams);
    // A missing restore_token reads as an empty string, meaning the desktop kept no choice.
    m_restoreToken = answer.results.value(QStringLiteral("restore_token")).toString();
    openRemote();
}

void ScreenCastSession::openRemote() {
    QDBusMessage call = QDBusMessage::createMethodCall(m_service, QString::fromLatin1(PortalRequest::kPath),
                                                       kScreenCast, QStringLiteral("OpenPipeWireRemote"));
    call << QVariant::fromValue(QDBusObjectPath(m_session)) << QVariantMap();
    // This method answers directly rather than through a portal Request, so the reply itself
    // carries the descriptor. It is bounded by the create timeout.
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, m_options.createTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        // A reply that arrives after the session already failed (e.g. the desktop closed it
        // meanwhile) is dropped.
        if (m_done)
            return;
        const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *w;
        if (reply.isError() || !reply.value().isValid()) {
            fail(Failure::Failed, QStringLiteral("the screen cannot be shared: the desktop gave no connection to its "
                                                 "screen sharing service (PipeWire)"));
            return;
        }
        // The reply's descriptor closes with the reply: ours is a copy.
        m_pipeWireFd.reset(fcntl(reply.value().fileDescriptor(), F_DUPFD_CLOEXEC, 3));
        if (!m_pipeWireFd) {
            fail(Failure::Failed, QStringLiteral("the screen cannot be shared: Quillnest has too many files open"));
            return;
        }
        // Set before emitting: from now on fail() does nothing, and the desktop's Closed signal
        // becomes closedByDesktop() instead of a failure.
        m_done = true;
        Q_EMIT opened();
    });
}

void ScreenCastSession::fail(Failure kind, const QString &why) {
    // The first outcome wins. close() runs before failed(), so listeners find the desktop session
    // already ended and the handle cleared.
    if (m_done)
        return;
    m_done = true;
    close();
    Q_EMIT failed(kind, why);
}

void ScreenCastSession::closeOnDesktop(QDBusConnection bus, const QString &service, const QString &sessionHandle) {
    // No handle means no session was made or it was already closed, so nothing is sent.
    if (sessionHandle.isEmpty())
        return;
    // Sent without waiting for any reply.
    bus.send(QDBusMessage::createMethodCall(service, sessionHandle, kSession, QStringLiteral("Close")));
}

void ScreenCastSession::close() {
    if (m_listening) {
        m_bus.disconnect(QString(), m_session, kSession, QStringLiteral("Closed"), this, SLOT(desktopClosed()));
        m_listening = false;
    }
    // Clearing the handle afterwards makes a second close() send nothing.
    closeOnDesktop(m_bus, m_service, m_session);
    m_session.clear();
}

void ScreenCastSession::desktopClosed() {
    // Before the outcome, the desktop closing the session is a failure.
    if (!m_done) {
        fail(Failure::Failed, QStringLiteral("the desktop ended the screen sharing"));
        return;
    }
    // After the outcome, the session is already gone on the desktop's side, so no Close is sent
    // back. Only the listener and the handle are dropped.
    m_bus.disconnect(QString(), m_session, kSession, QStringLiteral("Closed"), this, SLOT(desktopClosed()));
    m_listening = false;
    m_session.clear();
    Q_EMIT closedByDesktop();
}

} // namespace qn

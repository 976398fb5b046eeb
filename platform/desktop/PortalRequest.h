#pragma once
#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QVariantMap>

class QDBusMessage;
class QDBusPendingCallWatcher;

namespace qn {

// What one exchange with the desktop's portal came to.
struct PortalAnswer {
    enum class Outcome {
        Granted,   // response 0: the results hold what was asked for
        Cancelled, // response 1: the user said no (or closed the portal's question)
        // Response 2 (or any other number): the desktop ended it in some other way. That
        // is not the user's no: a denial the desktop keeps, or a failure of its own.
        Ended,
        // The portal, or one of its backends, left the bus while the request was open:
        // it crashed or was stopped. `gone` names it.
        BackendGone,
        Failed, // no answer: `error` says why (no portal, no such interface, …)
    };
    Outcome outcome = Outcome::Failed;
    QVariantMap results;
    QString error;
    QString gone;
    bool unanswered = false; // Failed: nothing came within the request's time

    bool granted() const { return outcome == Outcome::Granted; }
};

// One request of the xdg-desktop-portal kind: the method is called with a
// handle_token of ours among its options, and its answer comes later as the
// `Response` signal of a Request object whose path we know in advance. The signal is
// listened for before the call goes out, so that a portal that answers at once is
// heard. The answer is delivered exactly once, through `finished`, always from the
// event loop (never from inside `start`), and nothing here waits on the portal.
// The object deletes itself after `finished`.
//
// The bus says when a name loses its owner: where the portal itself goes, the request
// ends at once as BackendGone; where one of its backends goes, the portal's own answer
// (it says "ended", response 2) is told as BackendGone too, so a crash is not taken for
// a refusal.
class PortalRequest : public QObject {
    Q_OBJECT
public:
    static constexpr auto kService = "org.freedesktop.portal.Desktop";
    static constexpr auto kPath = "/org/freedesktop/portal/desktop";

    explicit PortalRequest(const QDBusConnection &bus, QObject *parent = nullptr);
    ~PortalRequest() override;

    // Where the portal lives; the desktop's own by default (tests point elsewhere).
    void setService(const QString &service) { m_service = service; }

    // Calls `interface.method(arguments..., options)`. `options` gets our
    // handle_token. No answer within `timeoutMs` (a question left open, a portal that
    // hangs) fails the request and closes it on the portal's side.
    void start(const QString &interface, const QString &method, const QVariantList &arguments, QVariantMap options,
               int timeoutMs);

    // The Request object path a portal makes for `token` asked for over `bus`.
    static QString requestPath(const QDBusConnection &bus, const QString &token);

Q_SIGNALS:
    void finished(const qn::PortalAnswer &answer);

private Q_SLOTS:
    void responded(const QDBusMessage &message);
    void nameOwnerChanged(const QString &name, const QString &oldOwner, const QString &newOwner);

private:
    void listenOn(const QString &path);
    void stopListening();
    void watchNames(bool on);
    void called(QDBusPendingCallWatcher *watcher);
    void finish(PortalAnswer answer);
    void fail(const QString &error);
    void backendGone(const QString &name);
    void unanswered();

    QDBusConnection m_bus;
    QString m_service = QString::fromLatin1(kService);
    QString m_interface;
    QString m_listening;
    bool m_watchingNames = false;
    QString m_gone; // a backend that left the bus while the request was open
    QTimer m_deadline;
    bool m_done = false;
};

} // namespace qn

Q_DECLARE_METATYPE(qn::PortalAnswer)

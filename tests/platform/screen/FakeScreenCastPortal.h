/*
 * Stands in for the desktop portal's ScreenCast object on a D-Bus connection, so screen-capture
 * code can be tested without a desktop. Every call is logged under the mutex, and the last
 * SelectSources options are kept for the test to read. CreateSession, SelectSources and Start each
 * get a reply carrying a request handle, followed by a Response signal on that handle with the
 * configured code and results. OpenPipeWireRemote hands back a file descriptor instead. The
 * metatypes and their streaming operators have to be registered, as the constructor does, before
 * Start can marshal its stream list.
 */
#pragma once
// The desktop's ScreenCast portal as a test chooses it to answer: each step's
// response, the shared screens it lists (or a list of another shape), the token it
// hands out, and the PipeWire connection it opens (a socket to a private daemon).
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QDBusVirtualObject>
#include <QMutex>
#include <QPoint>
#include <QSize>
#include <QStringList>
#include <QVariantMap>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

namespace qn::test {

// One entry of the Start results' stream list, marshalled as a (ua{sv}) structure: a PipeWire node
// id and its properties.
struct FakeCastStream {
    uint node = 0;
    QVariantMap properties;
};
// A two-int structure, (ii), used for the position and size properties of a stream.
struct FakeIntPair {
    int a = 0, b = 0;
};

} // namespace qn::test

// Declared outside the namespace so QVariant::fromValue and qDBusRegisterMetaType can use these
// types.
Q_DECLARE_METATYPE(qn::test::FakeCastStream)
Q_DECLARE_METATYPE(qn::test::FakeIntPair)

namespace qn::test {

inline QDBusArgument &operator<<(QDBusArgument &arg, const FakeCastStream &s) {
    arg.beginStructure();
    arg << s.node << s.properties;
    arg.endStructure();
    return arg;
}
inline const QDBusArgument &operator>>(const QDBusArgument &arg, FakeCastStream &s) {
    arg.beginStructure();
    arg >> s.node >> s.properties;
    arg.endStructure();
    return arg;
}
inline QDBusArgument &operator<<(QDBusArgument &arg, const FakeIntPair &p) {
    arg.beginStructure();
    arg << p.a << p.b;
    arg.endStructure();
    return arg;
}
inline const QDBusArgument &operator>>(const QDBusArgument &arg, FakeIntPair &p) {
    arg.beginStructure();
    arg >> p.a >> p.b;
    arg.endStructure();
    return arg;
}

// The Response codes for the three steps follow the portal's convention, where 0 means success.
struct ScreenCastBehaviour {
    uint createResponse = 0;
    uint selectResponse = 0;
    uint startResponse = 0;
    bool sessionHandle = true;
    // TwoScreens adds a second 1920×1080 screen to the left of the configured one, at node + 100,
    // and lists it first.
    enum class Streams { One, None, Malformed, TwoScreens } streams = Streams::One;
    uint node = 42;
    QPoint position{0, 0};
    QSize size{1920, 1080};
    uint sourceType = 1; // a monitor; 4: a virtual output
    QString newToken = QStringLiteral("token-from-desktop");
    QString pipeWireSocket; // empty: one end of a socket pair nobody reads
    // When set, OpenPipeWireRemote answers with a portal Failed error and no descriptor.
    bool remoteFails = false;
    // The desktop's backend behind the portal (a name of its own on the bus) goes as the
    // start is asked, and the portal says "ended" (2), as it does when its backend crashed.
    bool backendCrashesAtStart = false;
};

inline constexpr auto kFakeBackendName = "org.freedesktop.impl.portal.desktop.quillnesttest";

class FakeScreenCastPortal : public QDBusVirtualObject {
public:
    // Registered with SubPath so calls on request and session objects beneath the desktop path
    // also arrive here.
    FakeScreenCastPortal(QDBusConnection bus, ScreenCastBehaviour behaviour, bool offersScreenCast = true)
        : m_bus(std::move(bus)), m_behaviour(std::move(behaviour)), m_offers(offersScreenCast) {
        qDBusRegisterMetaType<FakeCastStream>();
        qDBusRegisterMetaType<QList<FakeCastStream>>();
        qDBusRegisterMetaType<FakeIntPair>();
        m_bus.registerVirtualObject(QStringLiteral("/org/freedesktop/portal/desktop"), this, QDBusConnection::SubPath);
        m_bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop"));
        // The backend name is only owned when the crash is wanted, so that Start has a name to
        // release.
        if (m_behaviour.backendCrashesAtStart)
            m_bus.registerService(QString::fromLatin1(kFakeBackendName));
    }
    ~FakeScreenCastPortal() override {
        m_bus.unregisterService(QStringLiteral("org.freedesktop.portal.Desktop"));
        m_bus.unregisterObject(QStringLiteral("/org/freedesktop/portal/desktop"), QDBusConnection::UnregisterTree);
    }

    QString introspect(const QString &) const override { return {}; }

    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override {
        QDBusConnection bus = connection;
        const QString member = message.member();
        {
            QMutexLocker lock(&m_mutex);
            // Logged as the last part of the interface plus the member, for example
            // "ScreenCast.Start".
            m_calls << message.interface().section(QLatin1Char('.'), -1) + QLatin1Char('.') + member;
            if (member == QLatin1String("SelectSources"))
                m_selectOptions = optionsOf(message);
        }
        // Calls on request or session objects, such as Close, get an empty success reply.
        if (message.interface() == QLatin1String("org.freedesktop.portal.Request") ||
            message.interface() == QLatin1String("org.freedesktop.portal.Session"))
            return bus.send(message.createReply());
        // A portal without ScreenCast, or a call to any other interface, gets the bus's usual
        // unknown-method error.
        if (!m_offers || message.interface() != QLatin1String("org.freedesktop.portal.ScreenCast"))
            return bus.send(
                message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"),
                                         QStringLiteral("No such interface \u201c%1\u201d on object at path %2")
                                             .arg(message.interface(), message.path())));
        // A unique name such as ":1.42" becomes "1_42", the form the portal uses in request and
        // session paths.
        QString sender = message.service().mid(1);
        sender.replace(QLatin1Char('.'), QLatin1Char('_'));
        if (member == QLatin1String("OpenPipeWireRemote")) {
            if (m_behaviour.remoteFails)
                return bus.send(message.createErrorReply(QStringLiteral("org.freedesktop.portal.Error.Failed"),
                                                         QStringLiteral("no remote")));
            const int fd = pipeWireFd();
            // QDBusUnixFileDescriptor keeps its own duplicate of the descriptor, so the original
            // is closed straight after.
            QDBusUnixFileDescriptor descriptor(fd);
            ::close(fd);
            return bus.send(message.createReply(QVariant::fromValue(descriptor)));
        }
        // The request handle is built from the caller's own handle_token, so the caller can
        // predict the path its Response signal will come on.
        const QString token = optionsOf(message).value(QStringLiteral("handle_token")).toString();
        const QString handle = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
        uint response = 0;
        QVariantMap results;
        if (member == QLatin1String("CreateSession")) {
            response = m_behaviour.createResponse;
            const QString session =
                QStringLiteral("/org/freedesktop/portal/desktop/session/%1/%2")
                    .arg(sender, optionsOf(message).value(QStringLiteral("session_handle_token")).toString());
            {
                QMutexLocker lock(&m_mutex);
                // Kept so that closeSession can later signal on this session's path.
                m_session = session;
            }
            // With sessionHandle off, the results leave out session_handle even though the session
            // was made.
            if (m_behaviour.sessionHandle)
                results.insert(QStringLiteral("session_handle"), session);
        } else if (member == QLatin1String("SelectSources")) {
            response = m_behaviour.selectResponse;
        } else if (member == QLatin1String("Start")) {
            response = m_behaviour.startResponse;
            results = startResults();
            if (m_behaviour.backendCrashesAtStart) {
                // Sent before the answer on the same connection: the bus tells every
                // listener of the name's end before the answer reaches them.
                QDBusMessage release = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                                      QStringLiteral("/org/freedesktop/DBus"),
                                                                      QStringLiteral("org.freedesktop.DBus"),
                                                                      QStringLiteral("ReleaseName"));
                release << QString::fromLatin1(kFakeBackendName);
                bus.send(release);
                // Code 2 with empty results is how the ended session shows up in the Response.
                response = 2;
                results.clear();
            }
        }
        QDBusMessage signal = QDBusMessage::createSignal(handle, QStringLiteral("org.freedesktop.portal.Request"),
                                                         QStringLiteral("Response"));
        signal << response << results;
        // The reply carrying the handle goes out before the Response signal on the same
        // connection.
        bus.send(message.createReply(QVariant::fromValue(QDBusObjectPath(handle))));
        return bus.send(signal);
    }

    // The desktop ends the session (the user stopped the sharing).
    void closeSession() {
        // This signals on the path of the most recent CreateSession.
        QMutexLocker lock(&m_mutex);
        m_bus.send(QDBusMessage::createSignal(m_session, QStringLiteral("org.freedesktop.portal.Session"),
                                              QStringLiteral("Closed")));
    }

    QStringList calls() const {
        // A copy is taken under the lock because handleMessage adds to these while the test reads
        // them.
        QMutexLocker lock(&m_mutex);
        return m_calls;
    }
    QVariantMap selectOptions() const {
        QMutexLocker lock(&m_mutex);
        return m_selectOptions;
    }

private:
    // The options every call ends with, an a{sv} that arrives unread.
    static QVariantMap optionsOf(const QDBusMessage &message) {
        // The last argument is the options map. An argument not yet demarshalled arrives as a
        // QDBusArgument, otherwise as a plain map. A call with no arguments gives an empty map.
        const QVariant last = message.arguments().isEmpty() ? QVariant() : message.arguments().constLast();
        return last.canConvert<QDBusArgument>() ? qdbus_cast<QVariantMap>(last.value<QDBusArgument>()) : last.toMap();
    }

    QVariantMap startResults() const {
        QVariantMap results;
        // An empty newToken leaves restore_token out of the results.
        if (!m_behaviour.newToken.isEmpty())
            results.insert(QStringLiteral("restore_token"), m_behaviour.newToken);
        const auto stream = [this](uint node, QPoint position, QSize size) {
            FakeCastStream s;
            s.node = node;
            s.properties.insert(QStringLiteral("position"),
                                QVariant::fromValue(FakeIntPair{position.x(), position.y()}));
            s.properties.insert(QStringLiteral("size"), QVariant::fromValue(FakeIntPair{size.width(), size.height()}));
            s.properties.insert(QStringLiteral("source_type"), m_behaviour.sourceType);
            return s;
        };
        switch (m_behaviour.streams) {
        case ScreenCastBehaviour::Streams::One:
            results.insert(QStringLiteral("streams"),
                           QVariant::fromValue(QList<FakeCastStream>{
                               stream(m_behaviour.node, m_behaviour.position, m_behaviour.size)}));
            break;
        case ScreenCastBehaviour::Streams::TwoScreens:
            results.insert(QStringLiteral("streams"),
                           QVariant::fromValue(QList<FakeCastStream>{
                               stream(m_behaviour.node + 100, QPoint(-1920, 0), QSize(1920, 1080)),
                               stream(m_behaviour.node, m_behaviour.position, m_behaviour.size)}));
            break;
        case ScreenCastBehaviour::Streams::None:
            results.insert(QStringLiteral("streams"), QVariant::fromValue(QList<FakeCastStream>{}));
            break;
        case ScreenCastBehaviour::Streams::Malformed:
            // A string list where a list of (ua{sv}) structures belongs, to test how malformed
            // results are handled.
            results.insert(QStringLiteral("streams"), QStringList{QStringLiteral("HEADLESS-1")});
            break;
        }
        return results;
    }

    int pipeWireFd() const {
        if (!m_behaviour.pipeWireSocket.isEmpty()) {
            // A configured socket path is tried first. If connecting fails, the code falls back to
            // the socket pair below.
            const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            const QByteArray path = m_behaviour.pipeWireSocket.toUtf8();
            // The address was zeroed and at most size − 1 bytes are copied, so the path stays
            // terminated even when it is cut short.
            std::strncpy(address.sun_path, path.constData(), sizeof(address.sun_path) - 1);
            if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) == 0)
                return fd;
            ::close(fd);
        }
        int pair[2];
        socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair);
        ::close(pair[1]);
        return pair[0];
    }

    QDBusConnection m_bus;
    // The behaviour is const after construction, so handleMessage reads it without the lock.
    const ScreenCastBehaviour m_behaviour;
    const bool m_offers;
    // Guards m_calls, m_selectOptions and m_session. It is mutable so the const accessors can lock
    // it.
    mutable QMutex m_mutex;
    QStringList m_calls;
    QVariantMap m_selectOptions;
    QString m_session;
};

} // namespace qn::test

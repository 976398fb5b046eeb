#pragma once
// A private session bus and a desktop portal of our own on it: the portal exchanges
// are tested against answers chosen per case, with no desktop running.
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <QFile>
#include <QMutex>
#include <QProcess>
#include <QSet>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariantMap>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

namespace qn::test {

// A session bus for the test alone; its address once it is up. It starts no service
// on its own: the machine's real portal must not answer for a missing fake.
class PrivateSessionBus {
public:
    PrivateSessionBus() {
        // The session bus's own settings, less its service folders.
        QFile config(m_folder.filePath(QStringLiteral("bus.conf")));
        if (config.open(QIODevice::WriteOnly))
            config.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                         " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                         "<busconfig><type>session</type><keep_umask/><listen>unix:tmpdir=/tmp</listen>"
                         "<auth>EXTERNAL</auth><policy context=\"default\">"
                         "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                         "<allow own=\"*\"/></policy></busconfig>\n");
        config.close();
        m_daemon.start(QStringLiteral("dbus-daemon"),
                       {QStringLiteral("--config-file=") + config.fileName(), QStringLiteral("--nofork"),
                        QStringLiteral("--print-address=1")});
        if (m_daemon.waitForStarted(5000) && m_daemon.waitForReadyRead(5000))
            m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    }
    ~PrivateSessionBus() {
        for (const QString &name : m_names)
            QDBusConnection::disconnectFromBus(name);
        m_daemon.kill();
        m_daemon.waitForFinished(5000);
    }
    PrivateSessionBus(const PrivateSessionBus &) = delete;
    PrivateSessionBus &operator=(const PrivateSessionBus &) = delete;

    QString address() const { return m_address; }
    // A connection of its own each time (the client's and the portal's).
    QDBusConnection connect(const QString &name) {
        static int made = 0;
        const QString unique = QStringLiteral("%1-%2").arg(name).arg(++made);
        m_names << unique;
        return QDBusConnection::connectToBus(m_address, unique);
    }

private:
    QTemporaryDir m_folder;
    QProcess m_daemon;
    QString m_address;
    QStringList m_names;
};

// What the fake portal does with a call.
struct PortalBehaviour {
    enum class Kind {
        Respond,          // replies with the handle, then the Response signal
        RespondFirst,     // the Response signal before the reply to the call
        RespondElsewhere, // an old portal: a handle path of its own, answered there
        Malformed,        // a Response signal of another shape
        ErrorReply,       // the call fails with `errorName`
        Silent,           // replies with the handle, never answers
    };
    Kind kind = Kind::Respond;
    uint response = 0;
    QVariantMap results;
    QString errorName;
};

// The portal's object: every interface in `interfaces` answers every method the
// same way, as `behaviour` says. Calls arrive on the bus's own thread.
class FakePortal : public QDBusVirtualObject {
public:
    FakePortal(QDBusConnection bus, QSet<QString> interfaces, PortalBehaviour behaviour)
        : m_bus(std::move(bus)), m_interfaces(std::move(interfaces)), m_behaviour(std::move(behaviour)) {
        m_bus.registerVirtualObject(QStringLiteral("/org/freedesktop/portal/desktop"), this, QDBusConnection::SubPath);
        m_bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop"));
    }
    ~FakePortal() override {
        for (std::thread &late : m_late)
            late.join();
        m_bus.unregisterService(QStringLiteral("org.freedesktop.portal.Desktop"));
        m_bus.unregisterObject(QStringLiteral("/org/freedesktop/portal/desktop"), QDBusConnection::UnregisterTree);
    }

    QString introspect(const QString &) const override { return {}; }

    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override {
        QDBusConnection bus = connection;
        {
            QMutexLocker lock(&m_mutex);
            m_calls << message.interface() + QLatin1Char('.') + message.member() + QLatin1Char(' ') + message.path();
            if (message.interface() != QLatin1String("org.freedesktop.portal.Request"))
                m_lastOptions = options(message);
        }
        if (message.interface() == QLatin1String("org.freedesktop.portal.Request"))
            return bus.send(message.createReply());
        if (!m_interfaces.contains(message.interface()))
            // As GLib's portals put it.
            return bus.send(
                message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"),
                                         QStringLiteral("No such interface \u201c%1\u201d on object at path %2")
                                             .arg(message.interface(), message.path())));
        const PortalBehaviour &b = m_behaviour;
        if (b.kind == PortalBehaviour::Kind::ErrorReply)
            return bus.send(message.createErrorReply(b.errorName, QStringLiteral("not for you")));

        QString sender = message.service().mid(1);
        sender.replace(QLatin1Char('.'), QLatin1Char('_'));
        const QString token = options(message).value(QStringLiteral("handle_token")).toString();
        QString handle = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
        if (b.kind == PortalBehaviour::Kind::RespondElsewhere)
            handle = QStringLiteral("/org/freedesktop/portal/desktop/request/old/%1").arg(token.size());

        QDBusMessage response = QDBusMessage::createSignal(handle, QStringLiteral("org.freedesktop.portal.Request"),
                                                           QStringLiteral("Response"));
        if (b.kind == PortalBehaviour::Kind::Malformed)
            response << QStringLiteral("granted");
        else
            response << b.response << b.results;
        const QDBusMessage reply = message.createReply(QVariant::fromValue(QDBusObjectPath(handle)));
        switch (b.kind) {
        case PortalBehaviour::Kind::RespondFirst: bus.send(response); return bus.send(reply);
        case PortalBehaviour::Kind::Silent: return bus.send(reply);
        case PortalBehaviour::Kind::RespondElsewhere:
            // Such a portal answers once its user has: well after its reply.
            {
                QMutexLocker lock(&m_mutex);
                m_late.emplace_back([bus, response]() mutable {
                    std::this_thread::sleep_for(std::chrono::milliseconds(150));
                    bus.send(response);
                });
            }
            return bus.send(reply);
        default: bus.send(reply); return bus.send(response);
        }
    }

    // A call's last argument, a{sv}.
    static QVariantMap options(const QDBusMessage &message) {
        if (message.arguments().isEmpty())
            return {};
        const QVariant last = message.arguments().constLast();
        if (last.canConvert<QDBusArgument>())
            return qdbus_cast<QVariantMap>(last.value<QDBusArgument>());
        return last.toMap();
    }

    QStringList calls() const {
        QMutexLocker lock(&m_mutex);
        return m_calls;
    }
    QVariantMap lastOptions() const {
        QMutexLocker lock(&m_mutex);
        return m_lastOptions;
    }

private:
    QDBusConnection m_bus;
    const QSet<QString> m_interfaces;
    const PortalBehaviour m_behaviour;
    mutable QMutex m_mutex;
    QStringList m_calls;
    QVariantMap m_lastOptions;
    std::vector<std::thread> m_late;
};

} // namespace qn::test

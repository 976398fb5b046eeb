#pragma once
// A desktop notification service of our own (org.freedesktop.Notifications) on a
// private session bus: what the program asks of it is kept, and the user's clicks and
// dismissals are played from the test.
#include "tests/platform/desktop/FakePortal.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QSet>
#include <QStringList>
#include <QVariantList>

namespace qn::test {

class FakeNotifications : public QDBusVirtualObject {
public:
    // `capabilities` as the service tells them; `refuse` answers every Notify with an error.
    FakeNotifications(const QDBusConnection &bus, QStringList capabilities, bool refuse = false)
        : m_bus(bus), m_capabilities(std::move(capabilities)), m_refuse(refuse) {
        m_bus.registerVirtualObject(QStringLiteral("/org/freedesktop/Notifications"), this);
        m_bus.registerService(QStringLiteral("org.freedesktop.Notifications"));
    }
    ~FakeNotifications() override {
        m_bus.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
        m_bus.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
    }

    QString introspect(const QString &) const override { return {}; }
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override {
        const QString member = message.member();
        calls << member;
        if (member == QLatin1String("GetCapabilities")) {
            connection.send(message.createReply(QVariant(m_capabilities)));
        } else if (member == QLatin1String("GetServerInformation") && !serverName.isEmpty()) {
            connection.send(
                message.createReply({serverName, QStringLiteral("test"), QStringLiteral("1"), QStringLiteral("1.2")}));
        } else if (member == QLatin1String("Notify")) {
            if (m_refuse) {
                connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.Failed"),
                                                         QStringLiteral("no notices today")));
                return true;
            }
            notifies << message.arguments();
            const uint replaces = message.arguments().value(1).toUInt();
            const uint id = replaces ? replaces : ++m_lastId;
            m_shown.insert(id);
            connection.send(message.createReply(QVariant(id)));
        } else if (member == QLatin1String("CloseNotification")) {
            const uint id = message.arguments().value(0).toUInt();
            closes << id;
            if (!answersClose)
                return true;
            // As the desktops' services do: the signal before the answer, and none for a
            // notice that is not there.
            if (m_shown.contains(id))
                closed(id, 3);
            connection.send(message.createReply());
        } else {
            return false;
        }
        return true;
    }

    // What the user does with the notice `id`.
    void invoke(uint id, const QString &key) { emitSignal(QStringLiteral("ActionInvoked"), {id, key}); }
    void closed(uint id, uint reason) {
        // An expired popup stays in the desktop's list, where a call still closes it.
        if (reason != 1)
            m_shown.remove(id);
        emitSignal(QStringLiteral("NotificationClosed"), {id, reason});
    }
    uint lastId() const { return m_lastId; }

    // What GetServerInformation tells; empty: the service knows no such call.
    QString serverName;
    // Off: a CloseNotification is kept and never answered, nor the notice closed (a service
    // that hangs).
    bool answersClose = true;
    QStringList calls;
    QList<QVariantList> notifies;
    QList<uint> closes;

private:
    QSet<uint> m_shown;

    void emitSignal(const QString &name, const QVariantList &arguments) {
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                                         QStringLiteral("org.freedesktop.Notifications"), name);
        signal.setArguments(arguments);
        m_bus.send(signal);
    }

    QDBusConnection m_bus;
    QStringList m_capabilities;
    bool m_refuse = false;
    uint m_lastId = 0;
};

} // namespace qn::test

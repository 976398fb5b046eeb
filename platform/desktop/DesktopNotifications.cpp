#include "platform/desktop/DesktopNotifications.h"

#include "BuildInfo.h"
#include "platform/desktop/Desktop.h"
#include "platform/desktop/WindowPlacement.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

namespace qn {

namespace {
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");

QDBusMessage call(const QString &method) { return QDBusMessage::createMethodCall(kService, kPath, kInterface, method); }

// The picture as the service reads one (its "image-data" hint): width, height, row
// length, alpha, bits per sample, samples per pixel, the bytes.
QVariant imageData(const QImage &icon) {
    const QImage rgba = icon.convertToFormat(QImage::Format_RGBA8888);
    QDBusArgument argument;
    argument.beginStructure();
    argument << rgba.width() << rgba.height() << int(rgba.bytesPerLine()) << true << 8 << 4
             << QByteArray(reinterpret_cast<const char *>(rgba.constBits()), rgba.sizeInBytes());
    argument.endStructure();
    return QVariant::fromValue(argument);
}
} // namespace

DesktopNotifications::DesktopNotifications(const QDBusConnection &bus, QObject *parent) : QObject(parent), m_bus(bus) {
    m_bus.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                  SLOT(onActionInvoked(uint, QString)));
    m_bus.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                  SLOT(onNotificationClosed(uint, uint)));
}

DesktopNotifications::~DesktopNotifications() {
    m_bus.disconnect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                     SLOT(onActionInvoked(uint, QString)));
    m_bus.disconnect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                     SLOT(onNotificationClosed(uint, uint)));
}

bool DesktopNotifications::preferred(bool waylandClient, bool swaySocket) { return waylandClient && !swaySocket; }

bool DesktopNotifications::preferred() {
    return preferred(Desktop::waylandClient(), !placement::controlSocket(nullptr).isEmpty());
}

QList<QVariant> DesktopNotifications::notifyArguments(const Notice &notice, uint replacesId, bool bodyMarkup) {
    QStringList actions;
    for (qsizetype i = 0; i < notice.buttons.size(); ++i)
        actions << QString::number(i) << notice.buttons.at(i);
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), QString::fromLatin1(build::kReleaseBundleIdentifier));
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue(uchar(1)));
    // A notice that passes on its own says something of the moment: the desktop keeps
    // no record of it in its list.
    if (notice.expireMs)
        hints.insert(QStringLiteral("transient"), true);
    if (!notice.icon.isNull())
        hints.insert(QStringLiteral("image-data"), imageData(notice.icon));
    // The body is what the program says letter for letter: a service that reads markup
    // must not read a path's "<" as one.
    const QString body = bodyMarkup ? notice.body.toHtmlEscaped() : notice.body;
    return {appName(),
            replacesId,
            QString::fromLatin1(build::kReleaseBundleIdentifier),
            notice.summary,
            body,
            actions,
            hints,
            notice.expireMs ? *notice.expireMs : 0};
}

quint64 DesktopNotifications::show(const Notice &notice) {
    const quint64 serial = ++m_nextSerial;
    Entry entry;
    entry.notice = notice;
    // One never sent yet goes without a word, and this one takes the place it was to take.
    quint64 replaces = m_current;
    if (const auto previous = m_entries.find(m_current); previous != m_entries.end() && !previous->sent) {
        replaces = previous->replaces;
        m_entries.erase(previous);
    }
    entry.replaces = m_entries.contains(replaces) ? replaces : 0;
    m_entries.insert(serial, entry);
    m_current = serial;
    if (!m_capabilities) {
        askCapabilities();
        return serial;
    }
    send(serial);
    return serial;
}

void DesktopNotifications::askCapabilities() {
    if (m_askingCapabilities)
        return;
    m_askingCapabilities = true;
    auto *watcher =
        new QDBusPendingCallWatcher(m_bus.asyncCall(call(QStringLiteral("GetCapabilities")), kCallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        m_askingCapabilities = false;
        const QDBusPendingReply<QStringList> reply = *w;
        if (reply.isError()) {
            failAll(QStringLiteral("the desktop's notification service did not answer: ") + reply.error().message());
            return;
        }
        m_capabilities = reply.value();
        // Only the last one asked for is still to be said.
        if (m_entries.contains(m_current) && !m_entries.value(m_current).sent)
            send(m_current);
    });
}

void DesktopNotifications::failAll(const QString &why) {
    QList<quint64> unsent;
    for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it)
        if (!it->sent)
            unsent << it.key();
    for (const quint64 serial : unsent) {
        m_entries.remove(serial);
        Q_EMIT failed(serial, why);
    }
}

void DesktopNotifications::send(quint64 serial) {
    auto it = m_entries.find(serial);
    if (it == m_entries.end())
        return;
    if (!it->notice.buttons.isEmpty() && !m_capabilities->contains(QStringLiteral("actions"))) {
        m_entries.erase(it);
        Q_EMIT failed(serial, QStringLiteral("the desktop's notices have no buttons"));
        return;
    }
    uint replacesId = 0;
    if (const auto replaced = m_entries.find(it->replaces); it->replaces && replaced != m_entries.end()) {
        // The one before is still on its way: this one waits for its number and then takes
        // its place. Sent beside it, GNOME's shell queues this one behind it, and once the
        // one before is closed it never shows this one's banner.
        if (!replaced->id && !replaced->withdrawn)
            return;
        if (replaced->id && !replaced->closing && !replaced->withdrawn) {
            // Its place on the desktop is taken by this one: the service says nothing of
            // it closing.
            replacesId = replaced->id;
            m_entries.erase(replaced);
        }
        it = m_entries.find(serial);
    }
    it->sent = true;
    QDBusMessage message = call(QStringLiteral("Notify"));
    message.setArguments(
        notifyArguments(it->notice, replacesId, m_capabilities->contains(QStringLiteral("body-markup"))));
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(message, kCallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, serial](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        const QDBusPendingReply<uint> reply = *w;
        const auto entry = m_entries.find(serial);
        if (reply.isError()) {
            // The service may be gone for good, or another may take its name: asked
            // again for the next notice.
            m_capabilities.reset();
            if (entry != m_entries.end()) {
                m_entries.erase(entry);
                Q_EMIT failed(serial, QStringLiteral("the desktop's notification service refused it: ") +
                                          reply.error().message());
            }
            sendWaiting();
            return;
        }
        if (entry == m_entries.end())
            return;
        entry->id = reply.value();
        if (entry->withdrawn) {
            entry->closing = true;
            closeOnService(serial);
        } else {
            Q_EMIT shown(serial, entry->id);
        }
        sendWaiting();
    });
}

void DesktopNotifications::sendWaiting() {
    if (!m_entries.contains(m_current) || m_entries.value(m_current).sent)
        return;
    if (m_capabilities)
        send(m_current);
    else
        askCapabilities();
}

void DesktopNotifications::closeOnService(quint64 serial) {
    const uint id = m_entries.value(serial).id;
    QDBusMessage message = call(QStringLiteral("CloseNotification"));
    message.setArguments({id});
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(message, kCallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, serial](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        // The service tells a closed notice through NotificationClosed; one that could not
        // close it (gone, or the notice was already) will not.
        if (w->isError() && m_entries.remove(serial))
            Q_EMIT closed(serial, 4);
    });
}

void DesktopNotifications::close(quint64 serial) {
    const auto it = m_entries.find(serial);
    if (it == m_entries.end() || it->closing)
        return;
    if (!it->sent) {
        m_entries.erase(it);
        Q_EMIT closed(serial, 3);
        return;
    }
    if (!it->id) {
        it->withdrawn = true;
        return;
    }
    it->closing = true;
    closeOnService(serial);
}

bool DesktopNotifications::isShown(quint64 serial) const {
    const auto it = m_entries.constFind(serial);
    return it != m_entries.cend() && !it->closing && !it->withdrawn;
}

quint64 DesktopNotifications::serialOf(uint id) const {
    for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it)
        if (it->id == id)
            return it.key();
    return 0;
}

void DesktopNotifications::onActionInvoked(uint id, const QString &actionKey) {
    const quint64 serial = id ? serialOf(id) : 0;
    bool number = false;
    const int index = actionKey.toInt(&number);
    if (!serial || !number || index < 0 || index >= m_entries.value(serial).notice.buttons.size())
        return;
    Q_EMIT buttonInvoked(serial, index);
}

void DesktopNotifications::onNotificationClosed(uint id, uint reason) {
    const quint64 serial = id ? serialOf(id) : 0;
    if (!serial)
        return;
    m_entries.remove(serial);
    Q_EMIT closed(serial, reason);
}

} // namespace qn

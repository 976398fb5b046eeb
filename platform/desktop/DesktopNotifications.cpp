#include "platform/desktop/DesktopNotifications.h"

#include "BuildInfo.h"
#include "platform/Background.h"
#include "platform/Diagnostics.h"
#include "platform/desktop/Desktop.h"
#include "platform/desktop/WindowPlacement.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTimer>

#include <algorithm>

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

DesktopNotifications::DesktopNotifications(const QDBusConnection &bus, const QString &memoryFile, QObject *parent)
    : QObject(parent), m_bus(bus), m_memoryFile(memoryFile) {
    m_bus.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                  SLOT(onActionInvoked(uint, QString)));
    m_bus.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                  SLOT(onNotificationClosed(uint, uint)));
    if (m_memoryFile.isEmpty()) {
        m_earlierAsked = m_earlierGone = true;
        return;
    }
    // Whatever the service or the disk does, the first capture and the first notice wait
    // for what an earlier run left only this long.
    auto *deadline = new QTimer(this);
    deadline->setSingleShot(true);
    connect(deadline, &QTimer::timeout, this, &DesktopNotifications::earlierTooLate);
    deadline->start(kEarlierWithinMs);
    // Read off the window's thread; the first notice waits for it.
    runInBackground(
        this, [file = m_memoryFile] { return readMemory(file); },
        [this](const QByteArray &text) {
            m_memoryRead = true;
            m_earlier = parseMemory(text);
            // Too late: kept for the next run to close, and written back with what this
            // one shows.
            if (m_earlierAsked) {
                m_memoryDirty = true;
                writeMemory();
                return;
            }
            closeEarlier();
            sendWaiting();
        });
}

QByteArray DesktopNotifications::readMemory(const QString &file) {
    // Only a plain file: a pipe or a device put there would hold the read forever.
    if (!QFileInfo(file).isFile())
        return {};
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return {};
    QByteArray text = in.read(kMemoryReadLimit);
    // Cut off inside a line: a number cut short is another notice's.
    if (!in.atEnd())
        text.truncate(text.lastIndexOf('\n') + 1);
    return text;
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
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue(uchar(notice.quiet ? 0 : 1)));
    // A notice that passes on its own says something of the moment: the desktop keeps
    // no record of it in its list. One that tells of a fault or of something the user
    // made stays, whatever it was given.
    if (notice.expireMs && !notice.kept)
        hints.insert(QStringLiteral("transient"), true);
    if (!notice.icon.isNull())
        hints.insert(QStringLiteral("image-data"), imageData(notice.icon));
    // The body is what the program says letter for letter: a service that reads markup
    // must not read a path's "<" as one.
    const QString body = bodyMarkup ? notice.body.toHtmlEscaped() : notice.body;
    return {appName(), replacesId, QString::fromLatin1(build::kReleaseBundleIdentifier),  notice.summary, body,
            actions,   hints,      notice.expireMs && !notice.kept ? *notice.expireMs : 0};
}

namespace {
// The place a notice takes over: the passing word's, or its start copy's; none for one that
// stays until closed.
std::optional<QString> placeOf(const DesktopNotifications::Notice &notice) {
    if (!notice.startCopy.isEmpty())
        return QStringLiteral("start ") + notice.startCopy;
    if (notice.kept)
        return std::nullopt;
    return QStringLiteral("passing");
}
} // namespace

quint64 DesktopNotifications::show(const Notice &notice) {
    const quint64 serial = ++m_nextSerial;
    Entry entry;
    entry.notice = notice;
    if (const std::optional<QString> place = placeOf(notice)) {
        const quint64 before = m_lastOf.value(*place);
        // One never sent yet goes without a word, and this one takes the place it was to take.
        quint64 replaces = before;
        if (const auto previous = m_entries.find(before); previous != m_entries.end() && !previous->sent) {
            replaces = previous->replaces;
            m_entries.erase(previous);
        }
        entry.replaces = m_entries.contains(replaces) ? replaces : 0;
        m_lastOf.insert(*place, serial);
    }
    m_entries.insert(serial, entry);
    sendWaiting();
    return serial;
}

void DesktopNotifications::closeAll() {
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        if (!it->sent || !it->id) {
            // Never said, or said and not numbered yet: withdrawn once it is.
            if (it->sent) {
                it->withdrawn = true;
                ++it;
            } else {
                it = m_entries.erase(it);
            }
            continue;
        }
        if (!it->closing) {
            it->closing = true;
            // No answer is awaited: the program is on its way out.
            QDBusMessage message = call(QStringLiteral("CloseNotification"));
            message.setArguments({it->id});
            m_bus.send(message);
        }
        ++it;
    }
    // What it closed is not left for the next run to close (and to wait for) again.
    m_runEnded = true;
    m_memoryDirty = true;
    writeMemory();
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
        sendWaiting();
    });
}

void DesktopNotifications::askServer() {
    if (m_askingServer || m_serverName)
        return;
    m_askingServer = true;
    auto *watcher =
        new QDBusPendingCallWatcher(m_bus.asyncCall(call(QStringLiteral("GetServerInformation")), kCallTimeoutMs),
                                    this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        m_askingServer = false;
        const QDBusMessage reply = w->reply();
        m_serverName = reply.type() == QDBusMessage::ReplyMessage ? reply.arguments().value(0).toString() : QString();
        sendWaiting();
    });
}

bool DesktopNotifications::listsQuietly() const {
    return m_serverName && *m_serverName == QLatin1String("gnome-shell");
}

bool DesktopNotifications::listsExpired() const {
    // Plasma keeps a notice of low urgency out of its history unless its user asked otherwise,
    // but a popup that expired stays there, off the screen.
    return m_serverName && *m_serverName == QLatin1String("Plasma");
}

void DesktopNotifications::askIdentity() {
    if (m_askingIdentity || m_identity)
        return;
    m_askingIdentity = true;
    const auto busCall = [](const QString &method) {
        return QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                              QStringLiteral("/org/freedesktop/DBus"),
                                              QStringLiteral("org.freedesktop.DBus"), method);
    };
    QDBusMessage owner = busCall(QStringLiteral("GetNameOwner"));
    owner.setArguments({kService});
    auto *ownerCall = new QDBusPendingCallWatcher(m_bus.asyncCall(owner, kCallTimeoutMs), this);
    connect(ownerCall, &QDBusPendingCallWatcher::finished, this, [this, busCall](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        const QDBusPendingReply<QString> ownerReply = *w;
        if (ownerReply.isError()) {
            m_askingIdentity = false;
            m_identity = QString();
            closeEarlier();
            sendWaiting();
            return;
        }
        auto *idCall =
            new QDBusPendingCallWatcher(m_bus.asyncCall(busCall(QStringLiteral("GetId")), kCallTimeoutMs), this);
        connect(idCall, &QDBusPendingCallWatcher::finished, this,
                [this, owner = ownerReply.value()](QDBusPendingCallWatcher *w2) {
                    w2->deleteLater();
                    m_askingIdentity = false;
                    const QDBusPendingReply<QString> idReply = *w2;
                    m_identity = idReply.isError() ? QString() : serviceIdentity(idReply.value(), owner);
                    closeEarlier();
                    writeMemory();
                    sendWaiting();
                });
    });
}

bool DesktopNotifications::readyFor(const Entry &entry) const {
    if (!m_capabilities)
        return false;
    // A quiet notice is quiet only where the service is known to keep it off the screen.
    if (entry.notice.quiet && !m_serverName)
        return false;
    // Said after what an earlier run left was closed: never beside it, nor replaced by
    // its closing.
    return m_earlierAsked;
}

void DesktopNotifications::failAll(const QString &why) {
    QList<quint64> unsent;
    for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it)
        if (!it->sent)
            unsent << it.key();
    std::sort(unsent.begin(), unsent.end());
    for (const quint64 serial : unsent) {
        m_entries.remove(serial);
        Q_EMIT failed(serial, why);
    }
}

void DesktopNotifications::send(quint64 serial) {
    auto it = m_entries.find(serial);
    if (it == m_entries.end() || it->sent || !readyFor(*it))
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
        if (replaced->id && !replaced->closing && !replaced->withdrawn && replaced->expiresIntoList &&
            replaced->listed) {
            // Plasma would keep this one in its history without its popup, as the one it
            // replaced: that one goes, and this one is new.
            replaced->closing = true;
            closeOnService(replaced.key());
        } else if (replaced->id && !replaced->closing && !replaced->withdrawn) {
            // Its place on the desktop is taken by this one: the service says nothing of
            // it closing.
            replacesId = replaced->id;
            m_entries.erase(replaced);
        }
        it = m_entries.find(serial);
    }
    it->sent = true;
    if (it->notice.quiet && !listsQuietly()) {
        it->notice.quiet = false;
        it->expiresIntoList = listsExpired();
    }
    it->listed = it->notice.quiet;
    it->sentSince.start();
    Notice said = it->notice;
    if (it->expiresIntoList) {
        // Its buttons go as the popup expires: they come back once it has (a notice without
        // them also differs from their coming back, which Plasma would refuse as a repeat).
        said.buttons.clear();
        said.expireMs = kExpiresAtOnceMs;
        said.kept = false;
    }
    QList<QVariant> arguments =
        notifyArguments(said, replacesId, m_capabilities->contains(QStringLiteral("body-markup")));
    if (it->expiresIntoList) {
        // What must stay is kept in the desktop's history, not taken for a passing word.
        QVariantMap hints = arguments.at(6).toMap();
        hints.remove(QStringLiteral("transient"));
        arguments[6] = hints;
    }
    QDBusMessage message = call(QStringLiteral("Notify"));
    message.setArguments(arguments);
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(message, kCallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, serial](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        const QDBusPendingReply<uint> reply = *w;
        const auto entry = m_entries.find(serial);
        if (reply.isError()) {
            // The service may be gone for good, or another may take its name: asked
            // again for the next notice.
            m_capabilities.reset();
            m_identity.reset();
            m_serverName.reset();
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
        m_memoryDirty = true;
        writeMemory();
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
    QList<quint64> waiting;
    bool quiet = false;
    for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it)
        if (!it->sent) {
            waiting << it.key();
            quiet = quiet || it->notice.quiet;
        }
    if (waiting.isEmpty())
        return;
    if (!m_capabilities) {
        askCapabilities();
        return;
    }
    if (!m_memoryFile.isEmpty() && !m_earlierAsked)
        closeEarlier();
    else if (!m_memoryFile.isEmpty() && !m_identity)
        askIdentity();
    if (quiet)
        askServer();
    // In the order they were given.
    std::sort(waiting.begin(), waiting.end());
    for (const quint64 serial : waiting)
        send(serial);
}

void DesktopNotifications::closeEarlier() {
    if (m_earlierAsked || !m_memoryRead)
        return;
    // Nothing left (the earlier run ended as it should): nothing to ask the bus first.
    if (m_earlier.isEmpty()) {
        m_earlierAsked = true;
        earlierClosed();
        return;
    }
    if (!m_identity) {
        askIdentity();
        return;
    }
    m_earlierAsked = true;
    // Only the same service's numbers are the notices it left: another's may be any other
    // program's notice.
    for (const Remembered &earlier : std::exchange(m_earlier, {})) {
        if (m_identity->isEmpty() || earlier.identity != *m_identity)
            continue;
        QDBusMessage message = call(QStringLiteral("CloseNotification"));
        message.setArguments({earlier.id});
        auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(message, kCallTimeoutMs), this);
        ++m_earlierClosing;
        // Whether it was still there is not told (GNOME sends its closing only to the run
        // that showed it): one asked to close may have been drawn.
        m_earlierClosedAny = true;
        // Closed, or not there any more: gone either way.
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
            w->deleteLater();
            if (--m_earlierClosing == 0)
                earlierClosed();
        });
    }
    m_memoryDirty = true;
    writeMemory();
    if (m_earlierClosing == 0)
        earlierClosed();
}

void DesktopNotifications::earlierClosed() {
    if (m_earlierGone)
        return;
    m_earlierGone = true;
    Q_EMIT earlierNoticesWent(m_earlierClosedAny);
}

void DesktopNotifications::earlierTooLate() {
    if (m_earlierGone)
        return;
    diagnostics::report(diagnostics::earlierDesktopNoticesNotGone());
    // What is still being closed stays asked; what was not read or not asked yet stays
    // remembered for the next run.
    m_earlierAsked = true;
    earlierClosed();
    sendWaiting();
}

void DesktopNotifications::writeMemory() {
    // One write at a time, the newest waiting behind it; none before what earlier runs left
    // is read, which it keeps.
    if (m_memoryWriting || !m_memoryDirty || !m_memoryRead || !m_identity || m_identity->isEmpty())
        return;
    m_memoryWriting = true;
    m_memoryDirty = false;
    runInBackground(
        this,
        [file = m_memoryFile, text = memoryText(remembered())] {
            const QString folder = QFileInfo(file).absolutePath();
            if (!QDir().mkpath(folder))
                return QStringLiteral("cannot make the folder %1").arg(folder);
            QSaveFile out(file);
            if (!out.open(QIODevice::WriteOnly) || out.write(text) != text.size() || !out.commit())
                return out.errorString();
            return QString();
        },
        [this](const QString &why) {
            m_memoryWriting = false;
            // Nothing else is lost: the notices show as ever.
            if (!why.isEmpty() && !std::exchange(m_memoryFailureTold, true))
                diagnostics::report(diagnostics::desktopNoticesNotRemembered(m_memoryFile, why));
            writeMemory();
        });
}

QList<DesktopNotifications::Remembered> DesktopNotifications::remembered() const {
    // What earlier runs left and is not closed yet stays remembered until it is.
    QList<Remembered> out = m_earlier;
    QList<uint> ids;
    for (const Entry &entry : m_entries)
        if (entry.id && !ids.contains(entry.id) && !(m_runEnded && entry.closing))
            ids << entry.id;
    std::sort(ids.begin(), ids.end());
    for (const uint id : ids)
        out.append({*m_identity, id});
    return out;
}

QList<DesktopNotifications::Remembered> DesktopNotifications::parseMemory(const QByteArray &text) {
    // A line a notice: "<bus id> <owner> <number>" (an earlier version put a word before).
    QList<Remembered> out;
    for (const QByteArray &line : text.split('\n')) {
        QList<QByteArray> words = line.split(' ');
        if (words.size() == 4)
            words.removeFirst();
        if (words.size() != 3)
            continue;
        bool ok = false;
        const uint id = words[2].toUInt(&ok);
        if (!ok || !id)
            continue;
        out.append({serviceIdentity(QString::fromUtf8(words[0]), QString::fromUtf8(words[1])), id});
    }
    return out;
}

QByteArray DesktopNotifications::memoryText(const QList<Remembered> &remembered) {
    QByteArray out;
    for (const Remembered &r : remembered)
        out += r.identity.toUtf8() + ' ' + QByteArray::number(r.id) + '\n';
    return out;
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
        if (w->isError() && m_entries.remove(serial)) {
            m_memoryDirty = true;
            writeMemory();
            Q_EMIT closed(serial, 4);
        }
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

bool DesktopNotifications::isOnScreen(quint64 serial) const {
    const auto it = m_entries.constFind(serial);
    return isShown(serial) && !it->listed;
}

bool DesktopNotifications::isGoingIntoList(quint64 serial) const {
    const auto it = m_entries.constFind(serial);
    return isShown(serial) && it->expiresIntoList && !it->listed && it->sentSince.elapsed() < kIntoListWithinMs;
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
    const auto it = m_entries.find(serial);
    // Its popup expired into the desktop's history, as asked: there it stays until the user
    // or the program closes it.
    if (reason == 1 && it->expiresIntoList && !it->listed && !it->closing && !it->withdrawn) {
        it->listed = true;
        giveButtonsBack(serial);
        Q_EMIT listed(serial);
        return;
    }
    m_entries.erase(it);
    m_memoryDirty = true;
    writeMemory();
    Q_EMIT closed(serial, reason);
}

void DesktopNotifications::giveButtonsBack(quint64 serial) {
    const Entry &entry = m_entries.value(serial);
    if (entry.notice.buttons.isEmpty() || !m_capabilities)
        return;
    // Plasma keeps an expired notice expired as it is replaced: the buttons come back with no
    // popup.
    QDBusMessage message = call(QStringLiteral("Notify"));
    message.setArguments(
        notifyArguments(entry.notice, entry.id, m_capabilities->contains(QStringLiteral("body-markup"))));
    // Nothing hangs on its answer: a service that refused leaves the notice without them.
    m_bus.send(message);
}

} // namespace qn

#pragma once
#include <QDBusConnection>
#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QVariant>
#include <optional>

namespace qn {

// The desktop's own notices (org.freedesktop.Notifications on the session bus), for a
// desktop that lets no program place its windows: there a notice of ours would float
// where the desktop puts a window, over the user's work, while the desktop's service
// shows it where every other program's notices go. One notice at a time, as the
// program's own notices are: a new one takes the place of the one before.
// Every call is asynchronous: a service that is slow or gone never holds the window's
// thread; one that is absent or refuses says so through `failed`.
class DesktopNotifications : public QObject {
    Q_OBJECT
public:
    struct Notice {
        QString summary;
        QString body;
        // The notice's buttons by their titles, in order: an invoked one is told by
        // its index.
        QStringList buttons;
        // Gone after this long; never on its own when not set.
        std::optional<int> expireMs;
        // The program's icon, shown beside the notice.
        QImage icon;
    };

    // Talks to the service on `bus`; the session bus in the program.
    explicit DesktopNotifications(const QDBusConnection &bus, QObject *parent = nullptr);
    ~DesktopNotifications() override;

    // Whether the program's notices go through the desktop's service: a Wayland client
    // on a desktop that lets no program place its windows (GNOME, KDE Plasma, one not
    // known here). Sway does through its control socket, and an X server always does:
    // there a notice hangs under the tray icon.
    static bool preferred(bool waylandClient, bool swaySocket);
    static bool preferred();

    // Shows `notice` in place of the one shown before; its number, which the signals
    // name.
    quint64 show(const Notice &notice);
    // Withdraws the notice numbered `serial` if it is still shown (or on its way).
    void close(quint64 serial);
    // Whether the notice numbered `serial` is shown or on its way.
    bool isShown(quint64 serial) const;

    // Notify's arguments for `notice`, replacing the notice `replacesId` (0: none), for
    // a service that reads markup in the body or not.
    static QList<QVariant> notifyArguments(const Notice &notice, uint replacesId, bool bodyMarkup);
    // The app name the desktop shows.
    static QString appName() { return QStringLiteral("Quillnest"); }

    static constexpr int kCallTimeoutMs = 3000;

Q_SIGNALS:
    // The notice could not be shown: no service answers, or it refused or cannot show
    // its buttons.
    void failed(quint64 serial, const QString &why);
    // The service showed it, as its notice `id`.
    void shown(quint64 serial, uint id);
    // The user pressed the button at `index`.
    void buttonInvoked(quint64 serial, int index);
    // Gone: expired, dismissed by the user, or withdrawn (`reason` as the service
    // says: 1 expired, 2 dismissed, 3 closed by a call, 4 other).
    void closed(quint64 serial, uint reason);

private Q_SLOTS:
    void onActionInvoked(uint id, const QString &actionKey);
    void onNotificationClosed(uint id, uint reason);

private:
    void askCapabilities();
    void send(quint64 serial);
    void failAll(const QString &why);
    void closeOnService(quint64 serial);
    // Sends the last notice asked for if it waited for the one before it.
    void sendWaiting();
    quint64 serialOf(uint id) const;

    QDBusConnection m_bus;
    // The service's capabilities, once it told them.
    std::optional<QStringList> m_capabilities;
    bool m_askingCapabilities = false;

    struct Entry {
        Notice notice;
        uint id = 0;
        bool sent = false;
        // Withdrawn before the service gave its number: closed once it does.
        bool withdrawn = false;
        // Asked to close: gone once the service says so.
        bool closing = false;
        // The notice it takes the place of.
        quint64 replaces = 0;
    };
    QHash<quint64, Entry> m_entries;
    quint64 m_nextSerial = 0;
    // The notice shown last: the next one replaces it.
    quint64 m_current = 0;
};

} // namespace qn

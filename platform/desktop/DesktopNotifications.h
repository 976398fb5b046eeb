#pragma once
#include <QDBusConnection>
#include <QElapsedTimer>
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
// shows it where every other program's notices go. A passing word takes the place of
// the passing word before it; a notice that stays until the user closes it takes no
// other's place and none takes its; a notice given at every start takes the place of its
// own copy. What an earlier run left on the desktop (a run that was killed) goes before
// this run says anything.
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
        // It tells of a fault, or of something the user made: it stays beside every
        // other notice until the user closes it, and no later one takes its place (but a
        // start's notice's next copy, named below).
        bool kept = false;
        // A notice given at every start: the name of its copy, which it takes the place
        // of, from this run or an earlier one. Empty for any other.
        QString startCopy;
        // Said again of what the user has already read (a notice set aside for a
        // capture): where the desktop puts a notice of low urgency in its list without
        // showing it on the screen (GNOME Shell), it goes there quietly; where it keeps a
        // notice whose popup expired in its history (KDE Plasma), it goes there with a popup
        // that expires at once, and has its buttons back there; elsewhere it is shown as any
        // other.
        bool quiet = false;
    };

    // Talks to the service on `bus`; the session bus in the program. The numbers the
    // service gave the notices it shows are kept in `memoryFile` (none: not kept), so
    // that the next run closes what a run that was killed left there.
    explicit DesktopNotifications(const QDBusConnection &bus, const QString &memoryFile = {},
                                  QObject *parent = nullptr);
    ~DesktopNotifications() override;

    // Whether the program's notices go through the desktop's service: a Wayland client
    // on a desktop that lets no program place its windows (GNOME, KDE Plasma, one not
    // known here). Sway does through its control socket, and an X server always does:
    // there a notice hangs under the tray icon.
    static bool preferred(bool waylandClient, bool swaySocket);
    static bool preferred();

    // Shows `notice`, in the place of the notice it replaces (see above); its number,
    // which the signals name.
    quint64 show(const Notice &notice);
    // The run ends: every notice it shows is withdrawn, and none waiting is sent.
    void closeAll();
    // Withdraws the notice numbered `serial` if it is still shown (or on its way).
    void close(quint64 serial);
    // Whether the notices an earlier run left on the desktop are gone (none were, or
    // the service answered their closing, or it cannot be known).
    bool earlierNoticesGone() const { return m_earlierGone; }
    // Whether the notice numbered `serial` is shown or on its way.
    bool isShown(quint64 serial) const;
    // Shown, and on the screen rather than only in the desktop's list (a quiet one, once the
    // desktop put it there).
    bool isOnScreen(quint64 serial) const;
    // On its way into the desktop's list by itself (a quiet one whose popup expires at once):
    // `listed` tells when it is there.
    bool isGoingIntoList(quint64 serial) const;

    // Notify's arguments for `notice`, replacing the notice `replacesId` (0: none), for
    // a service that reads markup in the body or not.
    static QList<QVariant> notifyArguments(const Notice &notice, uint replacesId, bool bodyMarkup);
    // The app name the desktop shows.
    static QString appName() { return QStringLiteral("Quillnest"); }

    static constexpr int kCallTimeoutMs = 3000;
    // How long what an earlier run left may take to go, from the start: a service that
    // never answers its closing, or a disk that never gives the memory back, holds the
    // first capture and the first notice no longer.
    static constexpr int kEarlierWithinMs = 2000;
    // The most of the memory file read: it holds a line a notice shown.
    static constexpr qint64 kMemoryReadLimit = 64 * 1024;
    // A quiet notice's popup where the desktop keeps an expired notice in its history: gone
    // before it is drawn.
    static constexpr int kExpiresAtOnceMs = 1;
    // How long such a notice is taken to be on its way into the list: one the desktop has not
    // said expired by then is held on the screen (the pointer rests on it), or was never shown
    // (the user asked for no popups), and is withdrawn like any other.
    static constexpr int kIntoListWithinMs = 1000;

    // What the service is: its bus and its connection there. A number it gave is the
    // same notice's only while this is the same.
    static QString serviceIdentity(const QString &busId, const QString &owner) {
        return busId + QLatin1Char(' ') + owner;
    }
    // The remembered numbers of the notices shown, as the memory file holds them, and
    // back.
    struct Remembered {
        QString identity;
        uint id = 0;
        bool operator==(const Remembered &) const = default;
    };
    static QList<Remembered> parseMemory(const QByteArray &text);
    // The memory file's whole lines, as far as they are read (none from what is not a file).
    static QByteArray readMemory(const QString &file);
    static QByteArray memoryText(const QList<Remembered> &remembered);

Q_SIGNALS:
    // The notice could not be shown: no service answers, or it refused or cannot show
    // its buttons.
    void failed(quint64 serial, const QString &why);
    // The service showed it, as its notice `id`.
    void shown(quint64 serial, uint id);
    // The notice is in the desktop's list, off the screen (see isGoingIntoList).
    void listed(quint64 serial);
    // The notices an earlier run left are gone (earlierNoticesGone); `closedAny`: the service
    // was asked to close at least one, which it may still draw in its next frames.
    void earlierNoticesWent(bool closedAny);
    // The user pressed the button at `index`.
    void buttonInvoked(quint64 serial, int index);
    // Gone: expired, dismissed by the user, or withdrawn (`reason` as the service
    // says: 1 expired, 2 dismissed, 3 closed by a call, 4 other).
    void closed(quint64 serial, uint reason);

private Q_SLOTS:
    void onActionInvoked(uint id, const QString &actionKey);
    void onNotificationClosed(uint id, uint reason);

private:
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
        // Said with a popup that expires at once: in the desktop's list once it says it expired.
        bool expiresIntoList = false;
        // Off the screen, in the desktop's list only.
        bool listed = false;
        // Since it was sent.
        QElapsedTimer sentSince;
    };
    void askCapabilities();
    void askServer();
    // Whether the service keeps a quiet notice in its list, off the screen.
    bool listsQuietly() const;
    // Whether the service keeps a notice whose popup expired in its history (Plasma).
    bool listsExpired() const;
    // Gives the listed notice its buttons back, which the desktop took as its popup expired.
    void giveButtonsBack(quint64 serial);
    void askIdentity();
    bool readyFor(const Entry &entry) const;
    // Closes what an earlier run left with this service, once the memory is read and the
    // service known.
    void closeEarlier();
    void earlierClosed();
    void earlierTooLate();
    void send(quint64 serial);
    void failAll(const QString &why);
    void closeOnService(quint64 serial);
    // Sends the notices that wait, as far as what they wait for is there.
    void sendWaiting();
    void writeMemory();
    // What the memory file is to hold now.
    QList<Remembered> remembered() const;
    quint64 serialOf(uint id) const;

    QDBusConnection m_bus;
    // The service's capabilities, once it told them.
    std::optional<QStringList> m_capabilities;
    bool m_askingCapabilities = false;
    // The service's name (GetServerInformation), once it told it; empty when it did not.
    std::optional<QString> m_serverName;
    bool m_askingServer = false;

    QHash<quint64, Entry> m_entries;
    quint64 m_nextSerial = 0;
    // The last notice of each place: the passing word's, and each start copy's. A notice
    // of that place takes it over.
    QHash<QString, quint64> m_lastOf;
    QString m_memoryFile;
    bool m_memoryRead = false;
    // What earlier runs left, not closed yet.
    QList<Remembered> m_earlier;
    // Their closing was asked (none is sent before), and answered.
    bool m_earlierAsked = false;
    bool m_earlierGone = false;
    int m_earlierClosing = 0;
    bool m_earlierClosedAny = false;
    // closeAll: what closes as the run ends is not remembered for the next.
    bool m_runEnded = false;
    bool m_memoryWriting = false;
    bool m_memoryDirty = false;
    bool m_memoryFailureTold = false;
    // The service's identity once asked (empty: it could not be learnt).
    std::optional<QString> m_identity;
    bool m_askingIdentity = false;
};

} // namespace qn

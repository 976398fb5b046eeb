#pragma once
#include <QDBusConnection>
#include <QDBusMessage>
#include <QKeyCombination>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>

namespace qn {

namespace globalshortcuts {
// A combination as the XDG shortcuts format writes a trigger: the modifiers CTRL, ALT,
// SHIFT and LOGO, then the key's xkbcommon name, joined by "+" ("ALT+SHIFT+s",
// "CTRL+Print", "LOGO+F1"). Empty for no key, or a key that format has no name for:
// the desktop then chooses.
QString triggerOf(QKeyCombination combination);
} // namespace globalshortcuts

// One session of the desktop's org.freedesktop.portal.GlobalShortcuts: the program's
// shortcuts live while it does; the desktop fires Activated for them whichever
// program has the focus. Every exchange is asynchronous (the desktop may ask the user
// first); nothing here waits on the bus.
//
// The desktop lets a session bind its shortcuts once: binding others means a new
// session. Many desktops remember what a program bound, under its shortcut ids, for
// its later sessions: list() says what holds before anything is asked.
class GlobalShortcutsPortal : public QObject {
    Q_OBJECT
public:
    struct Shortcut {
        QString id;
        QString description;
        // Asked for: the preferred trigger (the XDG format). Answered: the desktop's
        // trigger_description, in its own words.
        QString trigger;
        bool operator==(const Shortcut &) const = default;
    };
    enum class Failure {
        // No portal on the bus, or one without GlobalShortcuts.
        NotOffered,
        // The desktop or the user said no (the Request's response 1 or 2).
        Refused,
        // The bus call failed, or the answer was not of the portal's form.
        Broken,
    };
    enum class Step { Open, Bind, List };

    static inline const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
    static inline const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
    static inline const QString kInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
    // How long an exchange may take: one the user may be asked about, any other.
    static constexpr int kAskingMs = 5 * 60 * 1000;
    static constexpr int kAnswerMs = 30 * 1000;

    explicit GlobalShortcutsPortal(QDBusConnection bus = QDBusConnection::sessionBus(), QObject *parent = nullptr);
    // Closes the session: its shortcuts stop firing for this program.
    ~GlobalShortcutsPortal() override;

    // Creates the session: opened() or failed(Open, …).
    void open();
    // After opened(): bound() with what the desktop bound (a subset, maybe none), or
    // failed(Bind, …).
    void bind(const QList<Shortcut> &shortcuts);
    // After opened(): listed() with what the desktop holds for this program.
    void list();
    bool isOpen() const { return !m_session.isEmpty(); }
    QString sessionHandle() const { return m_session; }

    // The shortcuts of an answer (a(sa{sv})); none when the value is not of that form.
    static std::optional<QList<Shortcut>> shortcutsOf(const QVariant &value);

Q_SIGNALS:
    void opened();
    void bound(const QList<qn::GlobalShortcutsPortal::Shortcut> &shortcuts);
    void listed(const QList<qn::GlobalShortcutsPortal::Shortcut> &shortcuts);
    void failed(qn::GlobalShortcutsPortal::Step step, qn::GlobalShortcutsPortal::Failure failure, const QString &why);
    void activated(const QString &id);
    // The user changed a trigger in the desktop's settings.
    void changed(const QList<qn::GlobalShortcutsPortal::Shortcut> &shortcuts);
    // The desktop ended the session.
    void closed();

private Q_SLOTS:
    void onActivated(const QDBusMessage &message);
    void onShortcutsChanged(const QDBusMessage &message);
    void onSessionClosed(const QDBusMessage &message);

private:
    using Answer = std::function<void(uint response, const QVariantMap &results)>;
    void createSession();
    void request(Step step, const QString &method, QList<QVariant> arguments, QVariantMap options, Answer answer);
    void fail(Step step, Failure failure, const QString &why);
    bool ours(const QDBusMessage &message) const;

    QDBusConnection m_bus;
    QString m_session;
    bool m_listening = false;
};

} // namespace qn

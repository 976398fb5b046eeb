#pragma once
#include "platform/keys/SystemHotKey.h"
#include "platform/keys/wayland/GlobalShortcutsPortal.h"

#include <QPointer>

namespace qn {

// A hot key a Wayland desktop binds: the program cannot see keys pressed in other
// programs' windows there, so it asks the desktop, through its GlobalShortcuts portal,
// to bind the combination (as the preferred trigger: the desktop or the user may
// choose another) and hears when it is pressed.
//
// At the first combination the session is opened and what the desktop already holds
// for this program is listed: a binding kept from an earlier start is used as it
// stands, without asking the user again. A new combination is bound in a session of
// its own, and the old session is closed only once the new binding holds; a refusal
// leaves the old binding working (declined()). A desktop without the portal
// (NotOffered) leaves the key to its own keyboard settings, with captureCommand().
class WaylandShortcutHotKey : public SystemHotKey {
    Q_OBJECT
public:
    // `id` names the shortcut to the desktop, which keeps it under that name across
    // starts; `description` is what its settings show.
    WaylandShortcutHotKey(QString id, QString description, QDBusConnection bus = QDBusConnection::sessionBus(),
                          QObject *parent = nullptr);
    ~WaylandShortcutHotKey() override;

    Status setShortcut(QKeyCombination combination) override;
    Status status() const override { return m_status; }
    void suspend() override { m_suspended = true; }
    bool boundByDesktop() const override { return true; }
    QString triggerDescription() const override { return m_trigger; }

    // The combination whose binding holds (or is being asked for).
    QKeyCombination shortcut() const { return m_combination; }
    // Why the last exchange failed, in the bus's words (empty when none did).
    QString lastError() const { return m_error; }

private:
    void begin(bool listFirst);
    void settle(Status status);
    // The shortcut as the answer names it, if it is there.
    static const GlobalShortcutsPortal::Shortcut *find(const QList<GlobalShortcutsPortal::Shortcut> &list,
                                                       const QString &id);

    QString m_id;
    QString m_description;
    QDBusConnection m_bus;
    // The session whose binding holds, and the one being asked for a new combination.
    QPointer<GlobalShortcutsPortal> m_held;
    QPointer<GlobalShortcutsPortal> m_asking;
    QKeyCombination m_combination;
    // What the held session binds, for going back to it when a new one is refused.
    QKeyCombination m_heldCombination;
    QString m_heldTrigger;
    Status m_status = Status::None;
    QString m_trigger;
    QString m_error;
    bool m_suspended = false;
    bool m_notOffered = false;
};

} // namespace qn

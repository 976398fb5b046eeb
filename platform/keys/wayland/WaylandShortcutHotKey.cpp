/*
 * Turns a key combination into a shortcut the desktop binds, one GlobalShortcutsPortal session per
 * asked combination. setShortcut() decides whether to ask at all; begin() opens a session and
 * wires its answers, which either adopt it as the held session or refuse it and fall back to the
 * old one. m_held and m_asking are QPointers, so a session deleted elsewhere reads as null. Each
 * status change goes out through settle() as regrabbed(), carrying the previous status.
 */
#include "platform/keys/wayland/WaylandShortcutHotKey.h"

namespace qn {

WaylandShortcutHotKey::WaylandShortcutHotKey(QString id, QString description, QDBusConnection bus, QObject *parent)
    : SystemHotKey(parent), m_id(std::move(id)), m_description(std::move(description)), m_bus(std::move(bus)) {}

// Deleting a session closes it on the desktop, and its signal connections go with it.
WaylandShortcutHotKey::~WaylandShortcutHotKey() {
    delete m_asking;
    delete m_held;
}

SystemHotKey::Status WaylandShortcutHotKey::setShortcut(QKeyCombination combination) {
    m_suspended = false;
    const bool none = combination.key() == Qt::Key(0) || combination.key() == Qt::Key_unknown;
    // The same combination again (recording ended without a change): what holds stays.
    if (!none && combination == m_combination && m_status != Status::None && m_status != Status::Declined)
        return m_status;
    m_combination = none ? QKeyCombination() : combination;
    if (none) {
        // Clearing the key closes both sessions, so the desktop stops firing for this program.
        delete m_asking;
        delete m_held;
        m_heldCombination = QKeyCombination();
        m_trigger.clear();
        m_status = Status::None;
        return m_status;
    }
    // Known since the first answer: asking again would only be refused again.
    if (m_notOffered) {
        m_status = Status::NotOffered;
        return m_status;
    }
    // A binding an earlier start left is looked for once, before the first ask.
    begin(!m_held && m_heldCombination == QKeyCombination());
    m_status = Status::Waiting;
    return m_status;
}

void WaylandShortcutHotKey::begin(bool listFirst) {
    // A newer combination replaces one still awaiting an answer; that session's late answers are
    // dropped with it.
    delete m_asking;
    auto *portal = new GlobalShortcutsPortal(m_bus, this);
    m_asking = portal;
    const QKeyCombination tried = m_combination;
    // tried is captured by value, so adopt and refuse record the combination this session asked
    // for, not whatever m_combination holds by then.
    auto bind = [this, portal, tried] { portal->bind({{m_id, m_description, globalshortcuts::triggerOf(tried)}}); };
    // The asking session's binding holds from now on; the old one goes.
    auto adopt = [this, portal, tried](const GlobalShortcutsPortal::Shortcut &shortcut) {
        if (m_held != portal)
            delete m_held;
        m_held = portal;
        m_asking = nullptr;
        m_heldCombination = tried;
        m_heldTrigger = shortcut.trigger;
        m_trigger = shortcut.trigger;
        m_error.clear();
        settle(Status::Registered);
    };
    auto refuse = [this, portal, tried](const QString &why) {
        // deleteLater, since this runs inside the portal's own signal.
        portal->deleteLater();
        m_asking = nullptr;
        m_error = why;
        const Status before = m_status;
        // The old binding still works: the hot key is that one again. Told first, so
        // that the status is reported with the choice put back.
        m_combination = m_held ? m_heldCombination : QKeyCombination(tried);
        m_trigger = m_held ? m_heldTrigger : QString();
        m_status = m_held ? Status::Registered : Status::Declined;
        Q_EMIT declined(tried);
        Q_EMIT regrabbed(before);
    };

    connect(portal, &GlobalShortcutsPortal::opened, this, [portal, listFirst, bind] {
        if (listFirst)
            portal->list();
        else
            bind();
    });
    connect(portal, &GlobalShortcutsPortal::listed, this,
            [this, adopt, bind](const QList<GlobalShortcutsPortal::Shortcut> &shortcuts) {
                // A kept binding is adopted with whatever trigger the desktop kept, and no bind is
                // sent.
                if (const auto *kept = find(shortcuts, m_id))
                    adopt(*kept);
                else
                    bind();
            });
    connect(portal, &GlobalShortcutsPortal::bound, this,
            [this, adopt, refuse](const QList<GlobalShortcutsPortal::Shortcut> &shortcuts) {
                // The desktop answers with the subset it bound; the id missing means refused.
                if (const auto *bound = find(shortcuts, m_id))
                    adopt(*bound);
                else
                    refuse(QStringLiteral("the desktop left it unbound"));
            });
    connect(portal, &GlobalShortcutsPortal::failed, this,
            [this, portal, bind, refuse](GlobalShortcutsPortal::Step step, GlobalShortcutsPortal::Failure failure,
                                         const QString &why) {
                if (failure == GlobalShortcutsPortal::Failure::NotOffered) {
                    // Remembered, so later setShortcut() calls answer NotOffered without opening a
                    // session.
                    m_notOffered = true;
                    m_error = why;
                    portal->deleteLater();
                    m_asking = nullptr;
                    settle(Status::NotOffered);
                    return;
                }
                // A desktop that cannot list still binds.
                if (step == GlobalShortcutsPortal::Step::List) {
                    bind();
                    return;
                }
                refuse(why);
            });
    connect(portal, &GlobalShortcutsPortal::activated, this, [this, portal](const QString &id) {
        // Only the held session's presses count; suspend() mutes them until the next
        // setShortcut(). No key code exists here, hence 0.
        if (portal == m_held && id == m_id && !m_suspended)
            Q_EMIT pressed(0);
    });
    connect(portal, &GlobalShortcutsPortal::changed, this,
            [this, portal](const QList<GlobalShortcutsPortal::Shortcut> &shortcuts) {
                const auto *now = find(shortcuts, m_id);
                // Changes reported by a session still being asked about are ignored.
                if (portal != m_held || !now)
                    return;
                m_trigger = m_heldTrigger = now->trigger;
                // Same status again, only to emit regrabbed() so listeners reread the trigger
                // description.
                settle(m_status);
            });
    connect(portal, &GlobalShortcutsPortal::closed, this, [this, portal, refuse] {
        // The held session ending leaves no binding: status Declined, and m_held reads null once
        // deleteLater runs.
        if (portal == m_held) {
            portal->deleteLater();
            m_trigger.clear();
            m_error = QStringLiteral("the desktop ended the session");
            settle(Status::Declined);
        } else if (portal == m_asking) {
            refuse(QStringLiteral("the desktop ended the session"));
        }
    });
    portal->open();
}

void WaylandShortcutHotKey::settle(Status status) {
    // regrabbed() carries the status before the change, even when it is the same as the new one.
    const Status before = m_status;
    m_status = status;
    Q_EMIT regrabbed(before);
}

const GlobalShortcutsPortal::Shortcut *WaylandShortcutHotKey::find(const QList<GlobalShortcutsPortal::Shortcut> &list,
                                                                   const QString &id) {
    // The pointer points into list, so it is only valid while that list lives, here within one
    // slot call.
    for (const auto &shortcut : list)
        if (shortcut.id == id)
            return &shortcut;
    return nullptr;
}

} // namespace qn

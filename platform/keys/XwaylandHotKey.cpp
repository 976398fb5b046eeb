#include "platform/keys/XwaylandHotKey.h"

namespace qn {

XwaylandHotKey::XwaylandHotKey(SystemHotKey *desktop, SystemHotKey *grab, QObject *parent)
    : SystemHotKey(parent), m_desktop(desktop), m_grab(grab) {
    m_desktop->setParent(this);
    m_grab->setParent(this);
    connect(m_desktop, &SystemHotKey::pressed, this, &SystemHotKey::pressed);
    connect(m_grab, &SystemHotKey::pressed, this, [this](quint8 keycode) {
        // A desktop's binding takes the key before any window sees it; the grab stands in
        // only while there is none.
        if (desktopBindsNone() && !m_suspended)
            Q_EMIT pressed(keycode);
    });
    connect(m_desktop, &SystemHotKey::declined, this, &SystemHotKey::declined);
    connect(m_desktop, &SystemHotKey::regrabbed, this, [this](Status before) {
        followDesktop();
        Q_EMIT regrabbed(before);
    });
    // The keyboard changed under the grab: told again, though the desktop's answer stands.
    connect(m_grab, &SystemHotKey::regrabbed, this, [this] { Q_EMIT regrabbed(status()); });
}

SystemHotKey::Status XwaylandHotKey::setShortcut(QKeyCombination combination) {
    m_suspended = false;
    m_combination = combination;
    m_desktop->setShortcut(combination);
    followDesktop();
    return status();
}

void XwaylandHotKey::suspend() {
    m_suspended = true;
    m_desktop->suspend();
    m_grab->suspend();
}

bool XwaylandHotKey::desktopBindsNone() const {
    const Status status = m_desktop->status();
    return status == Status::NotOffered || status == Status::Declined;
}

bool XwaylandHotKey::seenOnlyInX11Windows() const {
    const Status grabbed = m_grab->status();
    return desktopBindsNone() && (grabbed == Status::Registered || grabbed == Status::Unpressable);
}

void XwaylandHotKey::followDesktop() {
    if (m_suspended)
        return;
    const QKeyCombination wanted = desktopBindsNone() ? m_combination : QKeyCombination();
    m_grab->setShortcut(wanted);
}

} // namespace qn

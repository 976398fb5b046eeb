#pragma once
#include "platform/keys/SystemHotKey.h"

namespace qn {

// The hot key of an X11 program on a Wayland desktop (Xwayland). The desktop binds it
// where it lets programs bind keys (its GlobalShortcuts portal): that binding works in
// every window. Where it binds none (no such portal, or it declined), the X server's grab
// is held beside it, and the key works only while an X11 window has the keyboard, since
// Xwayland sees no key pressed in a Wayland window: it is told as such, with the same
// advice as on Wayland (the command to bind in the desktop's keyboard settings).
class XwaylandHotKey : public SystemHotKey {
    Q_OBJECT
public:
    // Takes both: `desktop` asks the desktop, `grab` is the X server's.
    XwaylandHotKey(SystemHotKey *desktop, SystemHotKey *grab, QObject *parent = nullptr);

    Status setShortcut(QKeyCombination combination) override;
    Status status() const override { return m_desktop->status(); }
    void suspend() override;
    bool boundByDesktop() const override { return true; }
    QString triggerDescription() const override { return m_desktop->triggerDescription(); }
    bool seenOnlyInX11Windows() const override;

private:
    // The grab is held while the desktop binds nothing.
    void followDesktop();
    bool desktopBindsNone() const;

    SystemHotKey *m_desktop;
    SystemHotKey *m_grab;
    QKeyCombination m_combination;
    bool m_suspended = false;
};

} // namespace qn

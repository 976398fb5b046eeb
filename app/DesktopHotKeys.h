#pragma once

namespace qn {

// Chooses, once at start, who binds the program's system-wide hot keys: the X server
// on an X11 desktop, the desktop itself (its GlobalShortcuts portal) on a Wayland one.
// Called once the application object exists, before the first hot key is made.
struct DesktopHotKeys {
    // A Wayland session: Qt's wayland platform, or an X11 client of a Wayland desktop
    // (Xwayland), whose key grabs fire only while one of its windows has the focus.
    static bool onWaylandDesktop();
    static void choose();
};

} // namespace qn

#pragma once
#include <QString>

namespace qn {

// Whether the Wayland compositor named by WAYLAND_DISPLAY answers. Asked before the
// application object exists: Qt's Wayland platform would otherwise abort the program
// on a session whose compositor has gone (a stale WAYLAND_DISPLAY).
class WaylandSession {
public:
    WaylandSession() = delete;

    // Empty when the compositor's socket takes a connection; otherwise why not.
    static QString unavailableReason();
};

} // namespace qn

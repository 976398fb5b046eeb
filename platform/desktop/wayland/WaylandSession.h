#pragma once
#include <QString>

namespace qn {

// Whether the Wayland compositor named by WAYLAND_DISPLAY answers, and what it offers
// that decides how the program's windows are drawn. Asked before the application object
// exists: Qt's Wayland platform would otherwise abort the program on a session whose
// compositor has gone (a stale WAYLAND_DISPLAY).
class WaylandSession {
public:
    WaylandSession() = delete;

    struct Answer {
        // Empty when the compositor's socket takes a connection; otherwise why not.
        QString unavailableReason;
        // Whether the compositor draws the title bars of the windows that ask it to
        // (it offers the xdg-decoration protocol): KWin and sway do, mutter does not, and
        // there a window has a title bar only where its program draws one. Taken to be
        // so when the compositor took the connection but did not list what it offers in
        // time.
        bool drawsTitleBars = true;
    };
    static Answer ask();
};

} // namespace qn

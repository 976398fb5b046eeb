#pragma once

#include <QPoint>

class QWidget;

namespace qn {

// A full-screen window of ours with a transparent part (the recorded area) through
// which the live desktop must show, and be what the desktop's screen stream reads.
//
// On X11 the shape hole does that by itself. A Wayland window shows what lies beneath
// only through a picture with an alpha channel, which it gets when its native window is
// made: it is made again, and mapped again. KWin composes the windows beneath a
// translucent full-screen window, so there it stays full-screen, where the desktop puts
// a full-screen window: over its whole output, panels included. Sway draws nothing at all
// beneath a full-screen window (it shows only that window and clears the rest to black),
// and mutter puts black beneath one that is not opaque, so there the window leaves the full-screen state while the
// desktop must show through: it is mapped again, not full-screen, at its screen's fixed size, which a tiling compositor
// floats over the other windows (and draws them beneath) without moving them. Where it floats such a window is its own
// choice (sway: centred beside whatever has the keyboard, on the focused output), so where the desktop lets a program
// move its windows the window is moved over its screen once it has mapped (platform/WindowPlacement.h); a line says
// where it went, or why it stays where the desktop put it. Where the desktop cannot be asked, the window is maximized:
// the desktop gives it its screen less its panels' room, and the window's size tells where it stands (origin()); the
// same line says so.
class SeeThroughWindow {
public:
    SeeThroughWindow() = delete;

    // Whether a window is made see-through on this desktop (a Wayland client's): the
    // windows of ours that stand over it become parts of it, since the desktop, not the
    // program, places a window of its own.
    static bool applies();
    // Whether the window leaves the full-screen state for it: the desktop draws nothing
    // beneath a full-screen window (Desktop::drawsBeneathFullScreen).
    static bool leavesFullScreen();

    // `seeThrough` true: the window is mapped again as described (if shown and not so
    // already); false: it is opaque and full-screen again, shown again if it was shown.
    // Does nothing where `applies()` is false. Returns whether it mapped the window again.
    static bool set(QWidget *window, bool seeThrough);

    // A window of ours that must stay above the see-through window (the recording bar)
    // becomes a part of it, where it stood on the screen: a Wayland client cannot raise a
    // window, and the compositor raises a floating window it gives the keyboard to, so
    // the bar would go under the window at the first click there. Hidden and shown
    // again on the way (its hide and show events run). Nothing unless `window` is in
    // the see-through state; returns whether it took `own`.
    static bool adopt(QWidget *window, QWidget *own);

    // As `adopt`, for a window of ours that shows over what lies beneath (the strokes
    // drawn during a recording, the camera bubble) and goes under the adopted ones.
    static bool embed(QWidget *window, QWidget *own);

    // Raises a window of ours, or a part of a see-through window above its other
    // parts but under those adopted to stay above.
    static void raise(QWidget *own);

    // Where the window's top-left corner stands on its screen (from the screen's corner):
    // none but where the desktop put a see-through window elsewhere and could not be asked
    // to move it. What stands on the screen is drawn that much up and left in the window.
    static QPoint origin(const QWidget *window);

    // Where a point of a widget of ours stands in the screens' coordinates. Qt takes a
    // Wayland window to stand at its screen's corner (the desktop tells it nothing else):
    // its mapToGlobal is off by the origin above.
    static QPoint mapToScreens(const QWidget *widget, QPoint local);

    // Whether the window is in the see-through state now.
    static bool isSet(const QWidget *window);
};

} // namespace qn

#pragma once
#include <QList>
#include <QRect>
#include <QString>
#include <functional>

class QObject;

namespace qn {

// One application window as the X server and the window manager list it.
struct WindowListEntry {
    unsigned long id = 0;
    QString owner; // WM_CLASS class name
    QString title; // _NET_WM_NAME, else WM_NAME
    QRect frame;   // with the window manager's decorations, root coordinates in device pixels
    // The frame is in the desktop's layout, in the same points as the screens' geometry
    // (a Wayland desktop's), not in device pixels.
    bool inPoints = false;
};

// The ordinary windows on the X display, back to front: the window manager's
// stacking list (normal and dialog windows that are not hidden); without a window
// manager, the viewable children of the root. Windows of this process are left
// out. Empty when the program does not run on X11.
QList<WindowListEntry> listApplicationWindows();

// The same list handed to `done` on the thread of `context`, unless `context` is gone
// first: at once where the program's own display connection answers (X11); later where
// the desktop is asked over a connection of its own, which the window's thread never
// waits on.
void listApplicationWindowsLater(QObject *context, std::function<void(QList<WindowListEntry>)> done);

} // namespace qn

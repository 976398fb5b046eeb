#pragma once
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>
#include <functional>
#include <optional>

class QWidget;

namespace qn {

// A Wayland program cannot say where its window stands, and a menu opened from a tray icon
// drawn by the desktop (StatusNotifierItem) has no window of the program to hang from: KWin
// puts such a menu in the middle of the screen, far from the icon that was clicked. KWin
// runs scripts a program hands it over the session bus; one of them moves the menu to the
// pointer, which is on the icon the user just clicked, within the room the panels leave, as
// Plasma opens its own menus there.
class KWinMenuPlacement {
public:
    // Whether the desktop is KWin's that takes such scripts (KDE Plasma on Wayland).
    static bool applies();

    // Has KWin move the next window of this process titled `title` to the pointer, then
    // calls `show` on the window's thread (also where KWin could not be asked: the window
    // then stands where KWin puts it). Nothing here waits on KWin or the disk.
    static void placeNextAtPointer(QWidget *window, const QString &title, std::function<void()> show);
    // The window went: KWin forgets the script.
    static void done();

    // An X11 program of KWin's Wayland desktop (Xwayland) places its menu itself, but the
    // pointer Xwayland knows is where it last crossed an X11 window, not on Plasma's panel.
    // KWin knows: a script it runs tells the program where the pointer is.
    static bool appliesToX11Program();
    struct Pointer {
        QPoint at;
        QRect area; // the room the panels leave on the pointer's screen
        // Where a window of `size` goes: at the pointer, below it where the room under it
        // holds the window, else above it, within the room (as the script above does).
        QPoint placeFor(QSize size) const;
    };
    // Calls `at` on the window's thread with the pointer's place, or with nothing where
    // KWin could not be asked or did not answer within a second (or `context` went).
    static void askPointer(QObject *context, std::function<void(std::optional<Pointer>)> at);
};

} // namespace qn

#pragma once
#include <QPointer>
#include <QString>
#include <functional>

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
};

} // namespace qn

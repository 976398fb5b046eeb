// Which desktops draw the windows beneath a translucent full-screen window of ours, as the
// program tells them from its session: where one does not, the see-through overlay leaves
// the full-screen state and is placed again; where one does, it stays where it is.
#include "platform/desktop/Desktop.h"

#include <gtest/gtest.h>

using namespace qn;

TEST(DesktopTest, DrawsBeneathFullScreenOnX11AndKWinNotOnMutterSwayOrAnUnknownWaylandDesktop) {
    struct Case {
        bool wayland;
        const char *currentDesktop;
        bool swaySocket;
        bool draws;
    };
    const Case cases[] = {
        // An X11 client: the shape hole shows what lies beneath, whatever the desktop.
        {false, "", false, true},
        {false, "sway", true, true},
        {true, "KDE", false, true},
        // Mutter puts black beneath a full-screen window that is not opaque.
        {true, "GNOME", false, false},
        // A list, as distributions write it; names in any case.
        {true, "ubuntu:GNOME", false, false},
        {true, "gnome-classic:GNOME", false, false},
        {true, "kde", false, true},
        {true, "foo:KDE", false, true},
        {true, "sway", true, false},
        // Sway's socket is sway, whatever a session that was started from another says.
        {true, "KDE", true, false},
        // Not known: taken as drawing nothing beneath, the placing that works either way.
        {true, "", false, false},
        {true, "Hyprland", false, false},
        {true, "GNOMEish", false, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Desktop::drawsBeneathFullScreen(c.wayland, QString::fromLatin1(c.currentDesktop), c.swaySocket),
                  c.draws)
            << c.wayland << " " << c.currentDesktop << " " << c.swaySocket;
}

// Where a question over the capture may stay a window of its own (the desktop puts it over
// the overlay) and where it must be a part of the overlay (mutter puts a Qt program's
// dialog near the screen's corner).
TEST(DesktopTest, PlacesWindowsOverTheirParentEverywhereButOnGnomesWayland) {
    struct Case {
        bool wayland;
        const char *currentDesktop;
        bool places;
    };
    const Case cases[] = {
        {false, "GNOME", true}, // an X11 client: mutter under Xwayland places transients
        {false, "", true},
        {true, "GNOME", false},
        {true, "ubuntu:GNOME", false},
        {true, "gnome", false},
        {true, "KDE", true},
        {true, "sway", true},
        {true, "", true},
        {true, "GNOME-Flashback:Unity", true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Desktop::placesWindowsOverTheirParent(c.wayland, QString::fromLatin1(c.currentDesktop)), c.places)
            << c.wayland << " " << c.currentDesktop;
}

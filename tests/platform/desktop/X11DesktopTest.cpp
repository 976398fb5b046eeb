// Which X server the program is a client of, as its RandR outputs tell it.
#include "platform/desktop/x11/X11Desktop.h"

#include <gtest/gtest.h>

// Xwayland names every output it makes XWAYLAND<n>; an X server of its own names them
// after the connectors (Xorg) or by its own rule (Xvfb's "screen").
TEST(X11Desktop, XwaylandIsKnownByItsOutputNames) {
    const std::vector<std::pair<QStringList, bool>> rows = {
        {{QStringLiteral("XWAYLAND0")}, true},
        {{QStringLiteral("XWAYLAND0"), QStringLiteral("XWAYLAND1")}, true},
        {{QStringLiteral("screen")}, false},
        {{QStringLiteral("eDP-1"), QStringLiteral("HDMI-1")}, false},
        // A Wayland output's own name, as the compositor tells its Wayland clients: not
        // what an X server calls it.
        {{QStringLiteral("HEADLESS-1")}, false},
        {{QStringLiteral("xwayland0")}, false},
        {{}, false},
    };
    for (const auto &[outputs, xwayland] : rows)
        EXPECT_EQ(qn::X11Desktop::xwaylandOutputNames(outputs), xwayland)
            << outputs.join(QLatin1Char(',')).toStdString();
}

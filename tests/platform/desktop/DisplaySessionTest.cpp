// The program draws without OpenGL and tells Qt's Wayland client so through its
// environment; programs it starts later (a browser, a file manager) must not inherit that.
#include "platform/desktop/DisplaySession.h"

#include <QByteArray>
#include <gtest/gtest.h>

using namespace qn;

TEST(DisplaySessionTest, TheBufferChoiceIsOursUntilSettledAndTheUsersStays) {
    constexpr char variable[] = "QT_WAYLAND_CLIENT_BUFFER_INTEGRATION";
    struct Case {
        const char *users; // nullptr: the user set nothing
        const char *chosen;
        const char *afterSettled; // nullptr: gone from the environment
    };
    const Case cases[] = {
        {nullptr, displaySession::kNoBufferIntegration, nullptr},
        {"wayland-egl", "wayland-egl", "wayland-egl"},
    };
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.users ? c.users : "(unset)");
        if (c.users)
            qputenv(variable, c.users);
        else
            qunsetenv(variable);
        displaySession::choosePlatform();
        EXPECT_EQ(qgetenv(variable), QByteArray(c.chosen));
        displaySession::settleBufferChoice();
        EXPECT_EQ(qEnvironmentVariableIsSet(variable), c.afterSettled != nullptr);
        if (c.afterSettled) {
            EXPECT_EQ(qgetenv(variable), QByteArray(c.afterSettled));
        }
        // Settled once: a later call takes back nothing the user set meanwhile.
        qputenv(variable, "xdg-later");
        displaySession::settleBufferChoice();
        EXPECT_EQ(qgetenv(variable), QByteArray("xdg-later"));
    }
    qunsetenv(variable);
    qputenv("QT_QPA_PLATFORM", platform);
}

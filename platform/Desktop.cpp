#include "platform/Desktop.h"

#include "platform/DiagnosticLines.h"
#include "platform/Diagnostics.h"
#include "platform/ScreenCastPictures.h"
#include "platform/ScreenPictures.h"
#include "platform/WindowPlacement.h"
#include "platform/X11Desktop.h"

#include <QGuiApplication>

namespace qn {

namespace {
bool g_framesKept = true;
} // namespace

bool Desktop::waylandClient() { return QGuiApplication::platformName().startsWith(QLatin1String("wayland")); }

bool Desktop::framesKeptOutsidePaint() { return g_framesKept; }

bool Desktop::stateChangesWaitForFrame() { return !g_framesKept; }

bool Desktop::translucentWindowsBlend() { return !g_framesKept || X11Desktop::compositingActive(); }

void Desktop::choose() {
    const QString platform = QGuiApplication::platformName();
    const bool wayland = waylandClient();
    g_framesKept = !wayland;
    // An X11 program on a Wayland desktop (Xwayland) reads a black root: the
    // desktop's portal is the one that has the picture there too.
    const bool onWaylandDesktop = wayland || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    // Where it works, a screen sharing kept from the first capture on paints the
    // overlay sooner than the Screenshot portal, which stays behind it;
    // QUILLNEST_SCREEN_PICTURES=screenshot asks only that portal (measured beside it).
    if (onWaylandDesktop && qEnvironmentVariable("QUILLNEST_SCREEN_PICTURES") == QLatin1String("screenshot"))
        ScreenPictureSource::use(std::make_unique<PortalScreenPictures>());
    else if (onWaylandDesktop)
        ScreenPictureSource::use(createScreenCastPictures());
    else
        ScreenPictureSource::use(std::make_unique<X11ScreenPictures>());
    diagnostics::report(diagnostics::desktopChosen(platform, ScreenPictureSource::current().name()));
    // Sway tells its windows' places through its control socket; other Wayland
    // desktops tell programs none.
    QString notSway;
    if (wayland && placement::controlSocket(&notSway).isEmpty())
        diagnostics::report(diagnostics::stepsAside(QStringLiteral("Snapping to windows"),
                                                    QStringLiteral("the desktop tells programs no window places")));
}

} // namespace qn

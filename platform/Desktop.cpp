#include "platform/Desktop.h"

#include "platform/DiagnosticLines.h"
#include "platform/Diagnostics.h"
#include "platform/ScreenPictures.h"

#include <QGuiApplication>

namespace qn {

namespace {
bool g_framesKept = true;
} // namespace

bool Desktop::framesKeptOutsidePaint() { return g_framesKept; }

bool Desktop::stateChangesWaitForFrame() { return !g_framesKept; }

void Desktop::choose() {
    const QString platform = QGuiApplication::platformName();
    const bool wayland = platform.startsWith(QLatin1String("wayland"));
    g_framesKept = !wayland;
    // An X11 program on a Wayland desktop (Xwayland) reads a black root: the
    // desktop's portal is the one that has the picture there too.
    const bool onWaylandDesktop = wayland || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    if (onWaylandDesktop)
        ScreenPictureSource::use(std::make_unique<PortalScreenPictures>());
    else
        ScreenPictureSource::use(std::make_unique<X11ScreenPictures>());
    diagnostics::report(diagnostics::desktopChosen(platform, ScreenPictureSource::current().name()));
    if (wayland)
        diagnostics::report(diagnostics::stepsAside(QStringLiteral("Snapping to windows"),
                                                    QStringLiteral("the desktop tells programs no window places")));
}

} // namespace qn

#include "platform/desktop/DisplaySession.h"

#include "platform/desktop/wayland/WaylandSession.h"
#include "platform/desktop/x11/X11Session.h"

namespace qn::displaySession {

namespace {
// Why the compositor was passed over, said again should the X server fail too.
QString &waylandReason() {
    static QString reason;
    return reason;
}
} // namespace

void choosePlatform() {
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        return;
    // A compositor that does not answer leaves the X server, if any, to try.
    if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        waylandReason() = WaylandSession::unavailableReason();
    const bool wayland = !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") && waylandReason().isEmpty();
    qputenv("QT_QPA_PLATFORM", wayland ? "wayland;xcb" : "xcb");
}

QString unreachableReason() {
    if (!qgetenv("QT_QPA_PLATFORM").startsWith("xcb"))
        return {};
    const QString reason = X11Session::unavailableReason();
    if (reason.isEmpty())
        return {};
    return waylandReason().isEmpty() ? reason : waylandReason() + QStringLiteral("; ") + reason;
}

} // namespace qn::displaySession

#include "platform/desktop/DisplaySession.h"

#include "platform/desktop/wayland/WaylandSession.h"
#include "platform/desktop/x11/X11Session.h"

#include <QGuiApplication>
#include <QOpenGLContext>

namespace qn::displaySession {

namespace {
constexpr char kBufferIntegration[] = "QT_WAYLAND_CLIENT_BUFFER_INTEGRATION";
// Set by choosePlatform() rather than by the user, and not yet taken back.
bool g_bufferIntegrationOurs = false;
// Why the compositor was passed over, said again should the X server fail too.
QString &waylandReason() {
    static QString reason;
    return reason;
}
} // namespace

void choosePlatform() {
    // Every window of the program is drawn in memory and handed over as shared memory,
    // never with OpenGL. Qt's Wayland client would still load the graphics driver's client
    // (EGL and the driver, with LLVM for a software one) at the first window, to learn
    // whether it may draw that window's frame with OpenGL: 0.1 to 0.4 s of a processor and
    // some 50 MB mapped at the first capture, holding the loader's lock meanwhile, so that
    // every other thread's first use of a library (the screen sharing's PipeWire modules
    // among them) waited behind it. No integration of that name exists: Qt loads none.
    // A user's own choice stays.
    if (qEnvironmentVariableIsEmpty(kBufferIntegration)) {
        qputenv(kBufferIntegration, kNoBufferIntegration);
        g_bufferIntegrationOurs = true;
    }
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        return;
    // A compositor that does not answer leaves the X server, if any, to try.
    if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        waylandReason() = WaylandSession::unavailableReason();
    const bool wayland = !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") && waylandReason().isEmpty();
    qputenv("QT_QPA_PLATFORM", wayland ? "wayland;xcb" : "xcb");
}

void settleBufferChoice() {
    if (!g_bufferIntegrationOurs)
        return;
    g_bufferIntegrationOurs = false;
    // Qt reads the variable once, at the first question about OpenGL; asked now, with no
    // driver to load, the answer is a look through its plugins. Taken back then, the
    // variable reaches no program started from here (a browser, a file manager, whose
    // own windows may well draw with OpenGL).
    if (QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        (void)QOpenGLContext::supportsThreadedOpenGL();
    qunsetenv(kBufferIntegration);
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

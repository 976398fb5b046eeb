#include "platform/desktop/DisplaySession.h"

#include "platform/desktop/wayland/WaylandSession.h"
#include "platform/desktop/x11/X11Session.h"

#include <QGuiApplication>
#include <QOpenGLContext>
#include <optional>

namespace qn::displaySession {

namespace {
constexpr char kBufferIntegration[] = "QT_WAYLAND_CLIENT_BUFFER_INTEGRATION";
// Set by choosePlatform() rather than by the user, and not yet taken back.
bool g_bufferIntegrationOurs = false;
bool g_windowsDrawTitleBars = false;
// Why the compositor was passed over, said again should the X server fail too.
QString &waylandReason() {
    static QString reason;
    return reason;
}
} // namespace

void choosePlatform() {
    g_windowsDrawTitleBars = false;
    // Every window of the program is drawn in memory and handed over as shared memory,
    // never with OpenGL. Qt's Wayland client would still load the graphics driver's client
    // (EGL and the driver, with LLVM for a software one) at the first window, to learn
    // whether it may draw that window's frame with OpenGL: 0.1 to 0.4 s of a processor and
    // some 50 MB at the first capture, holding the loader's lock meanwhile, so that every
    // other thread's first use of a library (the screen sharing's PipeWire modules among
    // them) waited behind it. No integration of that name exists: Qt loads none.
    // A user's own choice stays.
    const bool usersIntegration = !qEnvironmentVariableIsEmpty(kBufferIntegration);
    if (!usersIntegration) {
        qputenv(kBufferIntegration, kNoBufferIntegration);
        g_bufferIntegrationOurs = true;
    }
    const QByteArray named = qgetenv("QT_QPA_PLATFORM");
    std::optional<WaylandSession::Answer> compositor;
    bool wayland = named.startsWith("wayland");
    if (named.isEmpty()) {
        // A compositor that does not answer leaves the X server, if any, to try.
        if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
            compositor = WaylandSession::ask();
            waylandReason() = compositor->unavailableReason;
        }
        wayland = compositor && waylandReason().isEmpty();
        qputenv("QT_QPA_PLATFORM", wayland ? "wayland;xcb" : "xcb");
    }
    // Qt draws title bars only with a driver the user chose; the compositor, where it
    // offers to.
    if (!wayland || usersIntegration)
        return;
    if (!compositor)
        compositor = WaylandSession::ask();
    g_windowsDrawTitleBars = !compositor->drawsTitleBars;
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

bool windowsDrawTitleBars() {
    // Fallen back to the X server (Qt's Wayland plugin missing), its window manager draws them.
    return g_windowsDrawTitleBars && !QGuiApplication::platformName().startsWith(QLatin1String("xcb"));
}

ToolkitArguments::ToolkitArguments(int argc, char **argv, const char *instanceName) : m_name(instanceName) {
    m_values.assign(argv, argv + argc);
    if (qgetenv("QT_QPA_PLATFORM").split(';').contains("xcb")) {
        m_values.push_back(m_option.data());
        m_values.push_back(m_name.data());
    }
    m_count = int(m_values.size());
    m_values.push_back(nullptr);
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

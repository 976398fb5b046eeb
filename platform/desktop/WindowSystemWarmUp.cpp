#include "platform/desktop/WindowSystemWarmUp.h"

#include "platform/Background.h"
#include "platform/DiagnosticLines.h"
#include "platform/Diagnostics.h"
#include "platform/desktop/Desktop.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QObject>
#include <QOpenGLContext>
#include <QPointer>
#include <utility>
#include <vector>

namespace qn::windowSystem {

namespace {
// Read and written on the window's thread alone.
bool g_started = false;
bool g_running = false;
std::vector<std::pair<QPointer<QObject>, std::function<void()>>> g_waiting;
} // namespace

void warmUp() {
    // Qt's Wayland client decides whether it may draw a window's frame with OpenGL the
    // first time a window maps. The program tells it to load no graphics driver for that
    // (displaySession::choosePlatform), and the choice is then a look through Qt's
    // plugins; where the user named a driver's integration, it loads the driver's client
    // (EGL and the driver, with LLVM for a software one): 0.1 to 0.4 s of the window's
    // thread, in the first capture's way, and some 50 MB mapped, which is why it waits
    // for a capture. Qt guards that choice for any thread and makes it at the first
    // question about OpenGL, so it is asked here, off the window's thread. An X server's
    // windows need no such choice.
    if (g_started || !Desktop::waylandClient())
        return;
    g_started = true;
    g_running = true;
    // Held by the application, so that what waits on it is told however the caller fares.
    runInBackground(
        QCoreApplication::instance(),
        [] {
            QElapsedTimer took;
            took.start();
            (void)QOpenGLContext::supportsThreadedOpenGL();
            return took.elapsed();
        },
        [](qint64 ms) {
            g_running = false;
            diagnostics::print(diagnostics::windowSystemWarmedUp(ms));
            auto waiting = std::move(g_waiting);
            g_waiting.clear();
            for (auto &[waiter, then] : waiting)
                if (waiter)
                    then();
        });
}

void afterWarmUp(QObject *context, std::function<void()> then) {
    if (!g_running) {
        then();
        return;
    }
    g_waiting.emplace_back(context, std::move(then));
}

} // namespace qn::windowSystem

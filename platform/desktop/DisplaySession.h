#pragma once
#include <QByteArray>
#include <QString>
#include <vector>

namespace qn {

// Which display server the program is a client of, chosen before the application
// object exists: Qt's platform plugin would abort the program on a display that does
// not answer (a stale WAYLAND_DISPLAY, no X server).
namespace displaySession {
// Chooses Qt's platform unless QT_QPA_PLATFORM already names one: a Wayland client
// where the compositor named by WAYLAND_DISPLAY answers (with Xwayland as the
// fallback where Qt's Wayland plugin is missing), an X11 client otherwise. A Wayland
// client draws without OpenGL: Qt's Wayland plugin is told to load no graphics driver
// (kNoBufferIntegration as QT_WAYLAND_CLIENT_BUFFER_INTEGRATION), unless the user named
// one. Qt 6.4's plugin draws a window's title bar only with a driver loaded, and loading
// one loads EGL and the driver (with LLVM for a software one): on GNOME, measured against
// the program without it, 51 MB more resident while idle (92 MB against 41) and the start
// 0.9 s longer on a loaded machine. So none is loaded, and where the compositor draws no
// title bars either, the windows draw their own (windowsDrawTitleBars).
void choosePlatform();
// Once the application object exists: has Qt make its choice of buffers now, then takes
// the variable choosePlatform() set out of the environment, so that no program started
// from this one inherits it. Does nothing where the user had set it.
void settleBufferChoice();
// Whether the program's ordinary windows must draw their own title bars: a Wayland
// compositor that draws none (GNOME's mutter), with Qt drawing none either, as it draws
// them only with a graphics driver loaded.
bool windowsDrawTitleBars();

inline constexpr char kNoBufferIntegration[] = "none";

// The arguments the application object is made with: the program's own and, where the
// X server may be the display (QT_QPA_PLATFORM names xcb), the instance name its windows'
// WM_CLASS carries (`-name`, the X toolkits' option; Qt takes it out of the arguments),
// which Qt would otherwise take from the program's file name. Outlives the application
// object, which keeps them.
class ToolkitArguments {
public:
    ToolkitArguments(int argc, char **argv, const char *instanceName);
    ToolkitArguments(const ToolkitArguments &) = delete;
    ToolkitArguments &operator=(const ToolkitArguments &) = delete;
    int &count() { return m_count; }
    char **values() { return m_values.data(); }

private:
    QByteArray m_option{"-name"};
    QByteArray m_name;
    std::vector<char *> m_values;
    int m_count = 0;
};

// Empty when the chosen display can be reached; otherwise why not (why the compositor
// did not answer either, when one was tried first).
QString unreachableReason();
} // namespace displaySession

} // namespace qn

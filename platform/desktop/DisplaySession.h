#pragma once
#include <QString>

namespace qn {

// Which display server the program is a client of, chosen before the application
// object exists: Qt's platform plugin would abort the program on a display that does
// not answer (a stale WAYLAND_DISPLAY, no X server).
namespace displaySession {
// Chooses Qt's platform unless QT_QPA_PLATFORM already names one: a Wayland client
// where the compositor named by WAYLAND_DISPLAY answers (with Xwayland as the
// fallback where Qt's Wayland plugin is missing), an X11 client otherwise. A Wayland
// client draws without OpenGL: Qt's Wayland plugin is told to load no graphics driver
// (kNoBufferIntegration as QT_WAYLAND_CLIENT_BUFFER_INTEGRATION), unless the user named one.
void choosePlatform();
// Once the application object exists: has Qt make its choice of buffers now, then takes
// the variable choosePlatform() set out of the environment, so that no program started
// from this one inherits it. Does nothing where the user had set it.
void settleBufferChoice();
inline constexpr char kNoBufferIntegration[] = "none";
// Empty when the chosen display can be reached; otherwise why not (why the compositor
// did not answer either, when one was tried first).
QString unreachableReason();
} // namespace displaySession

} // namespace qn

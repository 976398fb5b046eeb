#pragma once
#include <QString>
#include <QStringList>
#include <optional>

namespace qn {

// Small questions to the X11 desktop. Every answer is "none"/false without X11.
namespace X11Desktop {
// The class name (WM_CLASS) of the window the window manager reports as active,
// e.g. "Firefox"; none when no window is active or it has no class.
std::optional<QString> activeWindowClass();
// A compositing manager runs, so translucent windows show what lies beneath.
bool compositingActive();
// The X server is Xwayland, a Wayland desktop's server for its X11 programs: its root
// window reads black, and only the desktop's portal has a picture of the screen. Newer
// ones say so with their own extension; every one names its RandR outputs XWAYLAND….
bool servedByXwayland();
// Whether any of these RandR output names (as Qt's screens carry them) is Xwayland's.
bool xwaylandOutputNames(const QStringList &outputs);
} // namespace X11Desktop

} // namespace qn

/*
 * On a Wayland session, swaps the shortcut registry's hot-key maker so each hot key it makes
 * afterwards is a WaylandShortcutHotKey carrying the registry's description; elsewhere the
 * registry keeps its own maker.
 */
#include "app/DesktopHotKeys.h"

#include "platform/Desktop.h"
#include "platform/ShortcutRegistry.h"
#include "platform/WaylandShortcutHotKey.h"

namespace qn {

bool DesktopHotKeys::onWaylandDesktop() {
    if (Desktop::waylandClient())
        return true;
    return qEnvironmentVariable("XDG_SESSION_TYPE") == QLatin1String("wayland") &&
           !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

void DesktopHotKeys::choose() {
    if (!onWaylandDesktop())
        return;
    ShortcutRegistry::setHotKeyMaker([](const QString &name) -> SystemHotKey * {
        return new WaylandShortcutHotKey(name, ShortcutRegistry::description(name));
    });
}

} // namespace qn

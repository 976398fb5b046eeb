/*
 * Fetches Qt's X connection, or null without a GUI application on X11.
 */
#include "platform/desktop/x11/XcbConnection.h"

#include <QGuiApplication>

namespace qn {

xcb_connection_t *xcbConnection() {
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

} // namespace qn

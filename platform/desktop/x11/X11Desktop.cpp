/*
 * Answers small questions about the X11 desktop over Qt's own xcb connection: which window is
 * active, whether a compositing manager runs, and whether the server is Xwayland. Each question
 * interns the atom it needs, reads a property or selection owner, and checks every reply before
 * using it. Without an X connection, each answer falls back to none or false.
 */
#include "platform/desktop/x11/X11Desktop.h"

#include "platform/desktop/x11/XcbConnection.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QList>
#include <QScreen>

#include <algorithm>
#include <cstring>

namespace qn::X11Desktop {

namespace {
// Only the first screen's root is read; properties such as _NET_ACTIVE_WINDOW are looked up there.
xcb_window_t firstRoot(xcb_connection_t *c) { return xcb_setup_roots_iterator(xcb_get_setup(c)).data->root; }

// With onlyIfExists set, an atom the server has never heard of comes back as XCB_ATOM_NONE, and no
// atom is created.
xcb_atom_t atom(xcb_connection_t *c, const char *name, bool onlyIfExists = true) {
    XcbReply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, onlyIfExists, static_cast<uint16_t>(qstrlen(name)), name),
                              nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

QByteArray property(xcb_connection_t *c, xcb_window_t window, xcb_atom_t property, xcb_atom_t type) {
    XcbReply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, property, type, 0, 1024), nullptr));
    if (!reply || reply->type == XCB_ATOM_NONE)
        return {};
    return QByteArray(static_cast<const char *>(xcb_get_property_value(reply.get())),
                      xcb_get_property_value_length(reply.get()));
}
} // namespace

std::optional<QString> activeWindowClass() {
    xcb_connection_t *c = xcbConnection();
    if (!c)
        return std::nullopt;
    const xcb_atom_t active = atom(c, "_NET_ACTIVE_WINDOW");
    if (active == XCB_ATOM_NONE)
        return std::nullopt;
    const QByteArray value = property(c, firstRoot(c), active, XCB_ATOM_WINDOW);
    // A window id takes four bytes, so anything shorter carries no window.
    if (value.size() < 4)
        return std::nullopt;
    xcb_window_t window = 0;
    std::memcpy(&window, value.constData(), sizeof window);
    if (window == XCB_WINDOW_NONE)
        return std::nullopt;
    // WM_CLASS holds two NUL-terminated texts: instance name, then class name.
    const QList<QByteArray> parts = property(c, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING).split('\0');
    // For example, "navigator\0Firefox\0" splits into "navigator", "Firefox" and "", and the class
    // is "Firefox".
    if (parts.size() < 2 || parts.at(1).isEmpty())
        return std::nullopt;
    return QString::fromLocal8Bit(parts.at(1));
}

bool compositingActive() {
    xcb_connection_t *c = xcbConnection();
    if (!c)
        return false;
    // The atom is created if it is missing (onlyIfExists false), so the selection query always
    // names a real atom.
    const xcb_atom_t selection = atom(c, "_NET_WM_CM_S0", false);
    XcbReply<xcb_get_selection_owner_reply_t> reply(
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr));
    // The selection has an owner exactly while a compositing manager holds it.
    return reply && reply->owner != XCB_WINDOW_NONE;
}

bool xwaylandOutputNames(const QStringList &outputs) {
    return std::any_of(outputs.begin(), outputs.end(),
                       [](const QString &name) { return name.startsWith(QLatin1String("XWAYLAND")); });
}

bool servedByXwayland() {
    xcb_connection_t *c = xcbConnection();
    if (!c)
        return false;
    static const char kExtension[] = "XWAYLAND";
    XcbReply<xcb_query_extension_reply_t> reply(
        xcb_query_extension_reply(c, xcb_query_extension(c, static_cast<uint16_t>(qstrlen(kExtension)), kExtension),
                                  nullptr));
    // If the extension is absent, the output names decide instead.
    if (reply && reply->present)
        return true;
    QStringList outputs;
    for (const QScreen *screen : QGuiApplication::screens())
        outputs.append(screen->name());
    return xwaylandOutputNames(outputs);
}

} // namespace qn::X11Desktop

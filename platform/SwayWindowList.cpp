/*
 * Walks sway's tree depth first and collects each shown client window into one of three lists,
 * which windowsInTree joins in back-to-front order: tiled, then floating, then full-screen.
 */
#include "platform/SwayWindowList.h"

#include <QJsonArray>

namespace qn::sway {

namespace {
struct Found {
    QList<WindowListEntry> tiled, floating, fullScreen;
};

QRect rectOf(const QJsonObject &node) {
    const QJsonObject r = node.value(QLatin1String("rect")).toObject();
    return QRect(r.value(QLatin1String("x")).toInt(), r.value(QLatin1String("y")).toInt(),
                 r.value(QLatin1String("width")).toInt(), r.value(QLatin1String("height")).toInt());
}

// `floating` is passed down unchanged through "nodes" and set for everything under
// "floating_nodes", so a window inside a floating container counts as floating.
void walk(const QJsonObject &node, bool floating, qint64 ownPid, Found &found) {
    // The scratchpad's hidden workspace, on sway's own output.
    if (node.value(QLatin1String("type")).toString() == QLatin1String("output") &&
        node.value(QLatin1String("name")).toString().startsWith(QLatin1String("__")))
        return;
    // A view (a client's window) has the process that made it.
    if (node.contains(QLatin1String("pid"))) {
        // A node with a pid is taken as a leaf: its own children are never walked.
        const QRect frame = rectOf(node);
        if (!node.value(QLatin1String("visible")).toBool() || frame.isEmpty() ||
            qint64(node.value(QLatin1String("pid")).toDouble()) == ownPid)
            return;
        WindowListEntry entry;
        entry.id = static_cast<unsigned long>(node.value(QLatin1String("id")).toDouble());
        entry.title = node.value(QLatin1String("name")).toString();
        // A Wayland client's app id; an X11 one's class.
        entry.owner = node.value(QLatin1String("app_id")).toString();
        if (entry.owner.isEmpty())
            entry.owner =
                node.value(QLatin1String("window_properties")).toObject().value(QLatin1String("class")).toString();
        entry.frame = frame;
        entry.inPoints = true;
        // Any nonzero full-screen mode puts the window in the full-screen list, even when it is
        // also floating.
        if (node.value(QLatin1String("fullscreen_mode")).toInt() != 0)
            found.fullScreen.append(entry);
        else
            (floating ? found.floating : found.tiled).append(entry);
        return;
    }
    for (const QJsonValue &child : node.value(QLatin1String("nodes")).toArray())
        walk(child.toObject(), floating, ownPid, found);
    for (const QJsonValue &child : node.value(QLatin1String("floating_nodes")).toArray())
        walk(child.toObject(), true, ownPid, found);
}
} // namespace

QList<WindowListEntry> windowsInTree(const QJsonObject &tree, qint64 ownPid) {
    Found found;
    walk(tree, false, ownPid, found);
    return found.tiled + found.floating + found.fullScreen;
}

} // namespace qn::sway

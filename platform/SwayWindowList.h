#pragma once
#include "platform/WindowList.h"

#include <QJsonObject>

namespace qn::sway {

// The windows sway shows, read from its tree (the IPC's get_tree answer), back to front:
// the tiled ones, then the floating ones in their stacking order, then a full-screen
// one. Only what shows counts: the visible workspace of each output, the front tab of a
// tabbed container, nothing behind a full-screen window. Windows of process `ownPid`
// are left out. Frames are in the layout's points, with sway's borders and title bars.
QList<WindowListEntry> windowsInTree(const QJsonObject &tree, qint64 ownPid);

} // namespace qn::sway

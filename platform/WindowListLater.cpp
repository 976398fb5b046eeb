#include "platform/WindowList.h"

#include <QObject>

namespace qn {

// Calls `done` at once, inside this call, and only when both arguments are non-null.
void listApplicationWindowsLater(QObject *context, std::function<void(QList<WindowListEntry>)> done) {
    if (context && done)
        done(listApplicationWindows());
}

} // namespace qn

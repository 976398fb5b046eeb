#pragma once
#include "app/state/RecordingsFolder.h"

#include <QString>

#include <memory>

namespace qn {

// A movie of the program's, known as the recordings folder that holds it (held open,
// whatever became of its path) and its name there: what is done with it (a save, its
// removal, a notice naming it) is done in that folder, never through a path that may
// lead elsewhere by then.
struct HeldMovie {
    std::shared_ptr<RecordingsFolder> folder; // null: there is no movie
    QString name;

    // The movie's path for a notice: empty unless the folder holds it at this moment.
    // Reads the disk, so never on the window's thread.
    QString pathNow() const { return folder && !name.isEmpty() ? folder->pathOf(name) : QString(); }
};

} // namespace qn

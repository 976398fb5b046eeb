#include "platform/movie/MovieDestination.h"

#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace qn {

namespace {
// Whether the folder held is the one its path leads to (through the links the user
// may have on the way), or has moved.
bool stillAt(const safeFile::Folder &folder, const QString &path) {
    struct stat held {
    }, named{};
    return ::fstat(folder.fd(), &held) == 0 && ::stat(QFile::encodeName(path).constData(), &named) == 0 &&
           held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}
} // namespace

MovieDestination movieDestination(const HeldFolder &recordingFolder,
                                  const std::function<safeFile::PrivateFolder()> &again) {
    MovieDestination destination{recordingFolder, recordingFolder, {}};
    if (recordingFolder.folder->removed()) {
        const QFileInfo path(recordingFolder.path);
        const safeFile::PrivateFolder made =
            again ? again() : safeFile::privateFolder(path.absolutePath(), {path.fileName()}, safeFile::Making::Make);
        destination.into = {made.folder, made.path};
        destination.problem = made.problem;
    } else if (!stillAt(*recordingFolder.folder, recordingFolder.path)) {
        if (const QString now = recordingFolder.folder->currentPath(); !now.isEmpty())
            destination.into.path = destination.from.path = now;
    }
    return destination;
}

} // namespace qn

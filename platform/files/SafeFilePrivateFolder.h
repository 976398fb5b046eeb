#pragma once
#include "platform/files/SafeFileFolder.h"

#include <QString>
#include <QStringList>

namespace qn::safeFile {

// The one rule for folders of ours alone (recordings, caches, preferences): `base`
// is reached from the root folder by folder, each opened without following a link
// and checked, so that no other user can move it or put another in its place: owned
// by the user or root, and writable by no one else unless sticky (whose entries only
// their owners can move). A link on the way to `base` (a home or cache moved to
// another disk) is followed only when it is the user's or root's. Below `base`,
// `steps` are the program's own: real folders (not links), owned by the user, closed
// up to 0700 when more open. Make makes what is missing (0700); LookOnly makes
// nothing and gives a missing folder as it would be made (there is nothing in it),
// with `problem` set when it could not be made there (a read-only or full disk), so
// that a look picks the folder a making would.
enum class Making { Make, LookOnly };
struct PrivateFolder {
    FolderPtr folder; // open when the folder is there and will do
    QString path;     // base and steps; empty when there is no such folder
    QString problem;  // "<folder> <why>", empty when all is well
    int error = 0;    // the system's reason when a folder could not be made
};
PrivateFolder privateFolder(const QString &base, const QStringList &steps, Making making);

// Creates `folder` (and its parents) and closes it to the owner by the rule of
// privateFolder(): a link there is the user's own arrangement (a dotfiles folder),
// used as it is but never closed up through. False when the folder cannot be had.
bool ensurePrivateFolder(const QString &folder);

} // namespace qn::safeFile

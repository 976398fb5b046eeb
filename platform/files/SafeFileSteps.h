#pragma once
#include "platform/files/SafeFile.h"

#include <QByteArray>
#include <QString>
#include <optional>
#include <sys/stat.h>

// The file system steps a save is placed with, shared by the writer (SafeFile.cpp)
// and the placing's undo (SafeFileSteps.cpp). Every one works on names relative to a
// folder's descriptor and never follows a link at the last step.
namespace qn::safeFile::steps {

// The words of an errno value.
QString reason(int error);
// The folder part of a path ("." for a bare name) and its last part.
QByteArray folderOf(const QByteArray &path);
QByteArray nameOf(const QByteArray &path);

// The rename is in the folder's entries: without this, a crash soon after can bring
// back the old file (or none) even though the new one's data is on disk. A failure
// here is not reported: the file is already in place, and "not saved" would be untrue.
void syncFolder(int dirfd, const QByteArray &folder);
// Gives `source` the name `target` only where nothing is there, as atomically as the
// file system allows.
Outcome placeAt(int dirfd, const QByteArray &source, const QByteArray &target, QString *error);

Identity identityOf(const struct stat &st);
// Whether `name` in `dirfd` is the very file `expected` (no link, no folder).
bool isFile(int dirfd, const QByteArray &name, const Identity &expected);
// What is at `name` now, a regular file only.
std::optional<Identity> fileAt(int dirfd, const QByteArray &name);
// Whether nothing at all is at `name`.
bool isNothing(int dirfd, const QByteArray &name);
// Whether renameat2's exchange failed for want of the file system's support.
bool cannotSwap(int error);

// Tells the tests' hook that a step was made (testing::setStepHook).
void stepDone(const char *step);

} // namespace qn::safeFile::steps

#pragma once
#include "platform/movie/MovieWriter.h"

#include <QString>

// The recovery's rules for tests whose recordings are named freely ("Killed.mov"):
// every name is one the program gives, and a folder removed under the recovery is
// made again where `again` says (none: nothing is made again).
inline qn::MovieWriter::LeftoverRules everyNameOwn(std::function<qn::safeFile::PrivateFolder()> again = {}) {
    return {[](const QString &) { return true; }, std::move(again)};
}

// The held-folder recovery of the folder at `path`, by those rules.
inline std::vector<qn::MovieWriter::RecoveredMovie> recoverIn(const QString &path) {
    return qn::MovieWriter::recoverLeftovers(qn::safeFile::Folder::open(path), path, everyNameOwn());
}

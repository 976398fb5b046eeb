#pragma once
#include "platform/files/SafeFile.h"
#include "platform/movie/MovieWriter.h"

#include <QString>

#include <vector>

namespace qn {

// The recordings a killed or crashed writer left in a folder, and what the next
// start makes of them (MovieWriter::recoverLeftovers and forgetRecovered say what).
std::vector<MovieWriter::RecoveredMovie> recoverLeftoverRecordings(const safeFile::FolderPtr &folder,
                                                                   const QString &folderPath,
                                                                   const MovieWriter::LeftoverRules &rules);
void forgetRecoveredRecordings(const safeFile::FolderPtr &folder, const QString &folderPath,
                               const std::vector<MovieWriter::RecoveredMovie> &movies);

} // namespace qn

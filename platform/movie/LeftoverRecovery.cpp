#include "platform/movie/LeftoverRecovery.h"

#include "platform/MovieEncoder.h"
#include "platform/movie/FfmpegHandles.h"
#include "platform/movie/FragmentTiming.h"
#include "platform/movie/FragmentedMovie.h"
#include "platform/movie/RecordingFile.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qn {

namespace {
// Why a leftover holds nothing that plays. A kill loses nothing that was written, so
// a recording written to for well past the time its first fragment closes, yet
// without one, lost it on the disk (a failing disk, a power loss); else it was
// stopped before its first fragment was written. Where the file system keeps no
// birth time, the kill is the answer, as it is the likelier.
QString whyNothingPlays(int fd) {
    struct statx times {};
    if (::statx(fd, "", AT_EMPTY_PATH, STATX_BTIME | STATX_MTIME, &times) == 0 && (times.stx_mask & STATX_BTIME)) {
        const auto micros = [](const statx_timestamp &t) { return int64_t(t.tv_sec) * 1'000'000 + t.tv_nsec / 1000; };
        if (micros(times.stx_mtime) - micros(times.stx_btime) >= kFragmentUs + kFragmentSoundWaitUs + 1'000'000)
            return QStringLiteral("the disk did not keep what was written to it: it failed, or the power went off");
    }
    return QStringLiteral("it was stopped before its first second reached the disk");
}
} // namespace

std::vector<MovieWriter::RecoveredMovie> recoverLeftoverRecordings(const safeFile::FolderPtr &held,
                                                                   const QString &folderPath) {
    av_log_set_level(AV_LOG_ERROR);
    std::vector<MovieWriter::RecoveredMovie> found;
    if (!held || !held->isOpen())
        return found;
    const HeldFolder folder{held, folderPath};
    const RoomRule room{MovieWriter::Settings().minFreeBytes, {}};
    for (const QString &name : held->names()) {
        if (!isRecordingFileName(name))
            continue;
        RecordingFile file;
        file.fd =
            ::openat(held->fd(), QFile::encodeName(name).constData(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        // Held: a writer is still at it. Renamed or removed since the listing: it was
        // finished by its writer or by another start-up's recovery.
        if (file.fd < 0 || ::flock(file.fd, LOCK_EX | LOCK_NB) != 0 || !sameFile(file.fd, *held, name))
            continue;
        // A file someone else put here is theirs: never made into a movie of ours.
        struct stat owner {};
        if (::fstat(file.fd, &owner) != 0 || owner.st_uid != ::geteuid())
            continue;
        // Its movie was placed already (by a finish or a recovery cut short, or by
        // this recovery, whose notice was not shown yet): it is named again.
        if (const FinishedMarker done = finishedMovieOf(file.fd); isFinishedMovie(folder, done)) {
            found.push_back({folder.filePath(done.name), true, {}, name});
            continue;
        }
        // The word a finish left beside a movie it put elsewhere, whose movie is gone
        // (the user took it away): nothing to name.
        if (isFinishedWordOnly(file.fd)) {
            ::unlinkat(held->fd(), QFile::encodeName(name).constData(), 0);
            continue;
        }
        const FragmentScan scan = scanFragments(file.fd);
        if (!scan.header || scan.fragments == 0) {
            char start[8] = {};
            // A disk that lost what was written may leave zeros in its place.
            const bool ours = ::pread(file.fd, start, sizeof start, 0) < 8 || std::memcmp(start + 4, "ftyp", 4) == 0 ||
                              std::all_of(std::begin(start), std::end(start), [](char c) { return c == 0; });
            if (!ours)
                continue; // not a recording of this program: not for us to remove
            // Nothing in it plays: removed, and the notice says that nothing is kept.
            ::unlinkat(held->fd(), QFile::encodeName(name).constData(), 0);
            found.push_back({{}, false, whyNothingPlays(file.fd), name});
            continue;
        }
        // The leftover stays, its end naming the movie, until a notice has named it
        // (forgetRecoveredRecordings): a recovery cut short names it at the next start.
        const FinishedMovie done =
            finishFragmented(file.fd, folder, name, scan.playableLength, folder, finalNameFor(name), room, false);
        found.push_back({done.path, done.playable, done.error, name});
    }
    return found;
}

void forgetRecoveredRecordings(const safeFile::FolderPtr &held, const QString &folderPath,
                               const std::vector<MovieWriter::RecoveredMovie> &movies) {
    if (!held || !held->isOpen())
        return;
    const HeldFolder folder{held, folderPath};
    for (const MovieWriter::RecoveredMovie &movie : movies)
        if (movie.ok && !movie.recording.isEmpty() && !movie.path.isEmpty())
            forgetRecording(folder, movie.recording, QFileInfo(movie.path).fileName());
}

} // namespace qn

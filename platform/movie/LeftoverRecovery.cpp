#include "platform/movie/LeftoverRecovery.h"

#include "platform/UniqueFd.h"
#include "platform/movie/FfmpegHandles.h"
#include "platform/movie/FragmentTiming.h"
#include "platform/movie/FragmentedMovie.h"
#include "platform/movie/MovieDestination.h"
#include "platform/movie/MovieEncoder.h"
#include "platform/movie/RecordingFile.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qn {

namespace {
// A word beside a movie is a name and a few figures: far less than this.
constexpr off_t kWordMaxBytes = 4096;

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

// The leftover open as `fd` holds nothing that plays: whether it is what a recording
// of the program leaves then (nothing, zeros where a failing disk lost what was
// written, or the start of a recording's header), rather than a file of someone else's.
bool isRecordingStart(int fd, const FragmentScan &scan) {
    char start[8] = {};
    const ssize_t read = ::pread(fd, start, sizeof start, 0);
    if (read < ssize_t(sizeof start))
        return true;
    if (std::all_of(std::begin(start), std::end(start), [](char c) { return c == 0; }))
        return true;
    return std::memcmp(start + 4, "ftyp", 4) == 0 && !scan.plainMovie;
}

// The movie a data-folder word names when the word's bytes are lost: read back as
// zeros (a power loss kept its size but not its bytes), or empty (the program ended
// between making the word and writing it). The movie of its name beside it. An empty
// word is told from a recording ended before its first byte, whose movie's name was
// free when it was made, by its time: the movie was there before the word (its last
// change no later than the word's making), never a file put at that name since.
// Empty when the leftover is no such word. The word is written again, so that it
// names the movie until a notice has, as it would have (`writable`: else it stays
// as it is).
QString movieOfLostWord(int fd, const HeldFolder &folder, const QString &name, bool writable) {
    struct stat word {};
    if (::fstat(fd, &word) != 0 || word.st_size > kWordMaxBytes)
        return {};
    char bytes[kWordMaxBytes];
    if (word.st_size > 0 && (::pread(fd, bytes, size_t(word.st_size), 0) != word.st_size ||
                             !std::all_of(bytes, bytes + word.st_size, [](char c) { return c == 0; })))
        return {};
    const QString movie = finalNameFor(name);
    struct stat there {};
    if (::fstatat(folder.folder->fd(), QFile::encodeName(movie).constData(), &there, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(there.st_mode) || there.st_uid != ::geteuid() || there.st_size == 0)
        return {};
    const auto ns = [](const timespec &t) { return int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec; };
    if (word.st_size == 0 && ns(there.st_ctim) > ns(word.st_mtim))
        return {};
    if (writable && ::unlinkat(folder.folder->fd(), QFile::encodeName(name).constData(), 0) == 0)
        (void)leaveFinishedWord(*folder.folder, movie, there.st_size);
    return movie;
}

// The folder looked through went during the recovery (a cache cleaner, or a link put
// in its place) while the leftover was still held open: its movie is made from it in
// the folder `rules` gives, with a word beside it that names it at the next start
// until the user was told.
MovieWriter::RecoveredMovie recoverElsewhere(int fd, const HeldFolder &folder, const QString &name, int64_t length,
                                             const MovieWriter::LeftoverRules &rules, const FinishedMovie &failed) {
    MovieWriter::RecoveredMovie lost{failed.path, failed.playable, failed.error, name, {}};
    if (!rules.folderAgain || !folder.folder->removed())
        return lost;
    const MovieDestination destination = movieDestination(folder, rules.folderAgain);
    if (!destination.into.folder) {
        lost.error = QStringLiteral("its folder was removed, and there is no private folder to put it in: %1")
                         .arg(destination.problem);
        return lost;
    }
    const RoomRule room{MovieWriter::Settings().minFreeBytes, {}};
    const FinishedMovie done =
        finishFragmented(fd, destination.from, name, length, destination.into, finalNameFor(name), room, true);
    if (!done.playable)
        return {done.path, false, done.error, name, {}};
    struct stat placed {};
    const QString movieName = QFileInfo(done.path).fileName();
    if (::fstatat(destination.into.folder->fd(), QFile::encodeName(movieName).constData(), &placed,
                  AT_SYMLINK_NOFOLLOW) == 0)
        (void)leaveFinishedWord(*destination.into.folder, movieName, placed.st_size);
    return {done.path, true, done.error, name, destination.into.folder};
}

// A leftover in a folder that is read-only now (a disk mounted so, or turned so by an
// error): nothing can be made of it or removed yet, and nothing written to say the
// user was told, so every start while it stays so names it, and where it waits; the
// first start that can write there makes it a movie. None when it is not ours to
// tell of (another's, held by a writer, a movie the user saved, nothing of ours).
std::optional<MovieWriter::RecoveredMovie> lookReadOnly(const HeldFolder &folder, const QString &name) {
    const UniqueFd fd(::openat(folder.folder->fd(), QFile::encodeName(name).constData(),
                               O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    // Shared: a writer holds its own lock, and another start's look may read it too.
    struct stat owner {};
    if (!fd || ::flock(fd.get(), LOCK_SH | LOCK_NB) != 0 || !sameFile(fd.get(), *folder.folder, name) ||
        ::fstat(fd.get(), &owner) != 0 || !S_ISREG(owner.st_mode) || owner.st_uid != ::geteuid())
        return std::nullopt;
    if (const FinishedMarker done = finishedMovieOf(fd.get()); isFinishedMovie(folder, done))
        return MovieWriter::RecoveredMovie{folder.filePath(done.name), true, {}, name, {}};
    if (isFinishedWordOnly(fd.get()))
        return std::nullopt;
    const FragmentScan scan = scanFragments(fd.get());
    if (scan.plainMovie || ((!scan.header || scan.fragments == 0) && !isRecordingStart(fd.get(), scan)))
        return std::nullopt;
    if (const QString movie = movieOfLostWord(fd.get(), folder, name, false); !movie.isEmpty())
        return MovieWriter::RecoveredMovie{folder.filePath(movie), true, {}, name, {}};
    MovieWriter::RecoveredMovie waiting{
        folder.filePath(name), false, QStringLiteral("its folder is read-only"), name, {}};
    waiting.waiting = true;
    return waiting;
}
} // namespace

std::vector<MovieWriter::RecoveredMovie> recoverLeftoverRecordings(const safeFile::FolderPtr &held,
                                                                   const QString &folderPath,
                                                                   const MovieWriter::LeftoverRules &rules) {
    av_log_set_level(AV_LOG_ERROR);
    std::vector<MovieWriter::RecoveredMovie> found;
    if (!held || !held->isOpen() || !rules.ownName)
        return found;
    const HeldFolder folder{held, folderPath};
    const RoomRule room{MovieWriter::Settings().minFreeBytes, {}};
    for (const QString &name : held->names()) {
        // Only a name the program gives its recordings: a file the user named so is
        // theirs, whatever it holds.
        if (!isRecordingFileName(name) || !rules.ownName(finalNameFor(name)))
            continue;
        RecordingFile file;
        file.fd =
            ::openat(held->fd(), QFile::encodeName(name).constData(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        if (file.fd < 0 && errno == EROFS) {
            if (std::optional<MovieWriter::RecoveredMovie> told = lookReadOnly(folder, name))
                found.push_back(*told);
            continue;
        }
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
            found.push_back({folder.filePath(done.name), true, {}, name, {}});
            continue;
        }
        // The word a finish left beside a movie it put elsewhere, whose movie is gone
        // (the user took it away): nothing to name.
        if (isFinishedWordOnly(file.fd)) {
            ::unlinkat(held->fd(), QFile::encodeName(name).constData(), 0);
            continue;
        }
        const FragmentScan scan = scanFragments(file.fd);
        // An ordinary movie under a recording's name: the user saved it here (or over
        // the recording itself). It plays as it is, and it is theirs.
        if (scan.plainMovie)
            continue;
        if (!scan.header || scan.fragments == 0) {
            if (!isRecordingStart(file.fd, scan))
                continue; // not a recording of this program: not for us to remove
            // The word beside a movie put here, zeroed by a power loss or left empty by
            // a kill: the movie is named, and the word written again to name it until
            // a notice has.
            if (const QString movie = movieOfLostWord(file.fd, folder, name, true); !movie.isEmpty()) {
                found.push_back({folder.filePath(movie), true, {}, name, {}});
                continue;
            }
            // Nothing in it plays: removed, and the notice says that nothing is kept.
            ::unlinkat(held->fd(), QFile::encodeName(name).constData(), 0);
            found.push_back({{}, false, whyNothingPlays(file.fd), name, {}});
            continue;
        }
        // The leftover stays, its end naming the movie, until a notice has named it
        // (forgetRecoveredRecordings): a recovery cut short names it at the next start.
        const FinishedMovie done =
            finishFragmented(file.fd, folder, name, scan.playableLength, folder, finalNameFor(name), room, false);
        if (done.playable)
            found.push_back({done.path, true, done.error, name, {}});
        else
            found.push_back(recoverElsewhere(file.fd, folder, name, scan.playableLength, rules, done));
    }
    return found;
}

void forgetRecoveredRecordings(const safeFile::FolderPtr &held, const QString &folderPath,
                               const std::vector<MovieWriter::RecoveredMovie> &movies) {
    if (!held || !held->isOpen())
        return;
    const HeldFolder folder{held, folderPath};
    for (const MovieWriter::RecoveredMovie &movie : movies) {
        if (!movie.ok || movie.recording.isEmpty() || movie.path.isEmpty())
            continue;
        const QString movieName = QFileInfo(movie.path).fileName();
        // Made elsewhere: the word beside it goes; the leftover went with its folder.
        if (movie.folder)
            forgetRecording({movie.folder, QFileInfo(movie.path).absolutePath()}, recordingNameFor(movieName),
                            movieName);
        else
            forgetRecording(folder, movie.recording, movieName);
    }
}

} // namespace qn

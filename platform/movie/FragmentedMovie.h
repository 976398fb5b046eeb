#pragma once
#include "platform/files/SafeFile.h"
#include "platform/movie/MovieWriter.h"

#include <QString>

#include <cstdint>
#include <functional>

namespace qn {

// A recording is written as fragmented QuickTime, a header and then one fragment
// (moof + mdat) per second or less, so that the file is a playable movie up to its
// last complete fragment whatever ends the process. These helpers read such a file
// back and turn it into the ordinary movie (moov before mdat) users get.

struct FragmentScan {
    bool header = false;        // ftyp and moov are there
    int fragments = 0;          // complete fragments after the header
    int64_t playableLength = 0; // bytes up to the end of the last complete atom that counts
    // An ordinary movie, not a recording: its index (moov) announces no fragments, or
    // media data stands outside any fragment (a movie with its index at the end,
    // whole or cut). A recording is never written so.
    bool plainMovie = false;
};
// Walks the top-level atoms of an open file; a fragment cut short counts for nothing.
FragmentScan scanFragments(int fd);

// What the free space check needs: the reserve to keep and who says how much is free.
struct RoomRule {
    int64_t reserveBytes = 0;
    std::function<int64_t(const QString &folder)> freeSpace; // empty: statvfs of the folder held
};
int64_t freeBytesIn(const safeFile::Folder &folder, const QString &folderPath, const RoomRule &rule);

// A folder held open and its path, for the words.
struct HeldFolder {
    safeFile::FolderPtr folder;
    QString path;
    QString filePath(const QString &name) const { return path + QLatin1Char('/') + name; }
};

struct FinishedMovie {
    QString path;                // where the movie is now; empty when nothing was kept
    bool playable = false;       // a movie is at path
    bool keptFragmented = false; // it is the recording as written, not turned
    QString error;               // why it is not the ordinary movie, or why nothing is left
};

// Turns the recording `recordingName` in `from` (open as `fd`, held by the caller's
// lock, playable up to `length` bytes) into the ordinary movie by stream copy, in
// `into` under `wantedName` or the next free name after it ("name 2.mov"...), and
// with `removeRecording` removes the recording (else its end names the movie, as
// after a finish cut short, and forgetRecording() removes it later). Without room for
// the copy, or when the copy fails, the recording itself is moved to that name:
// still a movie, only fragmented. Every step is made in the folders held, never
// through their paths. `from` may have been removed (the file is still read through
// `fd`); `into` is then another folder.
// `placed`, when given (with `removeRecording`), is called with the movie's name in
// `into` once it has it and before the recording goes: until then a kill leaves the
// recording, whose end names the movie for the next start; from then on only what
// the caller wrote down in `placed` does.
FinishedMovie finishFragmented(int fd, const HeldFolder &from, const QString &recordingName, int64_t length,
                               const HeldFolder &into, const QString &wantedName, const RoomRule &room,
                               bool removeRecording = true,
                               const std::function<void(const QString &placedName)> &placed = {});
// Removes the recording `recordingName` in `folder` once its end names `movieName`,
// a movie that is there: its work is done.
bool forgetRecording(const HeldFolder &folder, const QString &recordingName, const QString &movieName);

// The movie a recording was already turned into (its finish placed the movie and was
// stopped before it removed the recording): its name beside the recording and its
// size in bytes. An empty name when there is none.
struct FinishedMarker {
    QString name;
    int64_t bytes = -1;
};
FinishedMarker finishedMovieOf(int fd);

// Whether the movie `movieName` in `folder` is the one the marker names (its size).
bool isFinishedMovie(const HeldFolder &folder, const FinishedMarker &marker);

// A movie put where the user does not look (its folder could not be made again) is
// named at the next start: beside it, its recording's name holds nothing but the
// marker naming it, which the start's look names like a finish cut short, and then
// removes. False when it could not be left.
bool leaveFinishedWord(const safeFile::Folder &folder, const QString &movieName, int64_t movieBytes);
// Whether the open file is such a word and nothing else.
bool isFinishedWordOnly(int fd);

// Names that belong together: "X.mov" is recorded as "X.recording.mov"
// (recordingNameFor), turned in ".X.mov.part" beside it (the name the safe writer
// gives the movie's copy first).
QString partNameFor(const QString &movieName);
// "X.mov", "X 2.mov", "X 3.mov"...: the n-th name to try for a movie.
QString numberedName(const QString &wanted, int n);

} // namespace qn

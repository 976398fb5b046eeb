#pragma once
#include "platform/files/SafeFile.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

namespace qn {

// What the program made itself in a recordings folder, and how long it has seen each
// of those files there: the cleaning removes nothing else. A name alone cannot tell
// (the user may save a movie there, or name one like ours), nor can the file's time
// (the clock may have been wrong when it was written).
//
// The record is a small file in the folder itself (recordName()), so that each folder
// keeps its own and a folder moved or removed takes its record along. It lists each
// file by name and by what it was when the program marked it (inode, size, time of
// its last write); a file changed or replaced since (a save over it) is the user's
// and leaves the record. It is replaced whole (safeFile), changed under a lock on the
// folder (two displays of one user share it), and removed when it lists nothing. The
// lock is never waited on for long: the other program may be stopped or stuck.
// When it cannot be read, nothing is removed: a file the program cannot tell about
// is kept.
//
// Age: what the program saw pass between its own looks at the folder. Within one
// boot of the machine that is the clock that counts since boot, suspend included,
// which nothing sets; across a restart, the wall clock's step only when the system
// had it synchronised both times, otherwise nothing. A clock set back or forward thus
// never makes a fresh movie old; time the program cannot measure makes a movie stay
// longer, never shorter.
//
// Any thread; every call reads and writes the folder, so never the window's thread.
// `now` stands in for the clock (tests); none reads it when the record is at hand.
class OwnMovies {
public:
    OwnMovies() = delete;

    struct Clock {
        QByteArray boot;          // which boot of the machine; empty when unknown
        qint64 sinceBootMs = 0;   // time since that boot, suspend included
        qint64 wallMs = 0;        // the wall clock, milliseconds since 1970
        bool wallTrusted = false; // the system had the wall clock synchronised
        static Clock now();
    };

    // The record's file name in each folder.
    static QString recordName();

    // Whether the user was shown a movie as it was marked: a movie a recording's
    // finish made is not, until its window shows it (told()); should the program end
    // first, the next start tells it (untold()).
    enum class Shown { Yes, NotYet };
    // `name` in `folder` is a movie the program has just made there (finished, or
    // recovered from a leftover): its age starts now. Only a regular file of the
    // user's with a movie's name (Helper::isMovieName), in a folder of the user's
    // alone, is marked. False when it could not be. While another process holds the
    // record (longer than a moment), the mark is left beside it and taken in by the
    // next change of the record, from this process or another: true then too.
    static bool mark(const safeFile::Folder &folder, const QString &name, std::optional<Clock> now = std::nullopt,
                     Shown shown = Shown::Yes);
    // The movie `name`, marked NotYet, was shown to the user: its age starts now.
    static void told(const safeFile::Folder &folder, const QString &name, std::optional<Clock> now = std::nullopt);
    // The movies marked NotYet whose program is gone without showing them, as they
    // were made: the start tells them (then told()). The cleaning never takes one.
    static QStringList untold(const safeFile::Folder &folder, std::optional<Clock> now = std::nullopt);
    // `name` is no longer the program's (the user saved over it, or it was removed);
    // left beside the record the same way while another holds it.
    static void forget(const safeFile::Folder &folder, const QString &name, std::optional<Clock> now = std::nullopt);

    // The cleaning of one folder: counts the time seen since the last look, drops
    // what is gone or changed, and removes what has been seen `keep` or longer, but
    // for the names in `spared` and the movies not told yet. Only what was marked is
    // ever removed: never a file by its name alone. Returns the names removed. While another
    // process holds the record, it waits a moment at most and removes nothing: the
    // next look does it.
    static QStringList removeOld(const safeFile::Folder &folder, std::chrono::milliseconds keep,
                                 const QStringList &spared = {}, std::optional<Clock> now = std::nullopt);

    // The time counted between two looks, by the rule above.
    static std::chrono::milliseconds elapsed(const Clock &from, const Clock &to);
};

} // namespace qn

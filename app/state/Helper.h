#pragma once
#include "platform/files/SafeFile.h"

#include <QDateTime>
#include <QList>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <optional>

namespace qn {

// Small shared services: default file names, the recordings' folder, and where the
// action bar (535x48) and the tool column (48x375) go beside the crop area.
class Helper {
public:
    Helper() = delete;

    // Where recordings are written and unsaved movies wait: "Quillnest/Recordings" in
    // the user's cache folder ($XDG_CACHE_HOME, else ~/.cache), on disk and kept across
    // restarts, unlike /tmp. Only a folder of the user's alone will do (a directory,
    // not a link, owned by the user, mode 0700, and every folder on the way to it
    // safe from other users: safeFile::privateFolder); `problem` says why there is
    // none, and `path` is then empty. (A place found, not its owner: the movies in it
    // are the class RecordingsFolder's.) One rule picks it for recording, for the look
    // at start and for the cleaning: the first cache folder that gives one.
    struct RecordingsPlace {
        QString path;
        QString problem;
        // The folder held open, when it is there: a recording works in it alone.
        safeFile::FolderPtr folder;
        // The system's reason when a folder could not be made ("No space left"), and
        // where that folder would have been.
        int error = 0;
        QString wanted;
    };
    // Make: the folder is made when missing, for a recording. LookOnly: nothing is
    // made, and a folder that is not there yet is given as it would be (there is
    // nothing in it to look through), so that an idle start leaves no trace; one that
    // could not be made there (a read-only or full disk) is passed over as Make would.
    using Making = safeFile::Making;
    static RecordingsPlace recordingsFolder(Making making);
    // Every recordings folder that is there and will do, in the order of the rule:
    // where recordings of earlier runs may wait (a cache folder that was read-only
    // then, and is not now, sent them to the next one).
    static QList<RecordingsPlace> existingRecordingsFolders();
    // Those, and the recordings folder among the user's data ($XDG_DATA_HOME, else
    // ~/.local/share), where a recording goes when its own folder could not be made
    // again: what the start looks through for leftovers and for movies put where the
    // user did not look. The cleaning never looks through the data folder.
    static QList<RecordingsPlace> foldersToRecover();
    // Where a movie goes when its folder went under it (a cache cleaner removed it,
    // or it was replaced by a link): the recordings folder made again (in either
    // cache folder), else the program's folder among the user's data, which a cache
    // cleaner leaves alone. A folder replaced by a link or a file is never gone
    // through. With neither, the reasons of both.
    static safeFile::PrivateFolder recordingsFolderAgain();

    // Movies never saved are kept this long after they were finished (as the program
    // counts it: OwnMovies); the start of the program removes older ones.
    static constexpr int kUnsavedMovieDays = 14;
    // How long such a movie stays, in the words of every notice that names one the
    // cleaning will take: "(for 14 days)".
    static QString unsavedMovieKeptFor();
    // Whether `fileName` is a name the program gives a movie ("<program> yyyy-MM-dd
    // HH.mm.ss.mov", with " 2", " 3"... when that was taken).
    static bool isMovieName(const QString &fileName);
    // The program the user is in as a capture opens (the class of the active window):
    // the names proposed for that capture's screenshot and movie take it, for once the
    // overlay is up the active window is the overlay. Until the first capture, a name
    // takes the program active when it is asked for.
    static void rememberActiveProgram();
    // "<program> yyyy-MM-dd HH.mm.ss" at this moment, "Video" or "Screenshot" standing
    // in for a program without a name. Any thread.
    static QString videoFileName();
    static QString screenshotFileName();

    // `crop` is the crop area, `bounds` the overlay view's (or screen's) rectangle,
    // both with y growing downwards. A null crop area gives (0, 0).
    static QPointF bottomMenuPosition(const QRectF &crop, const QRectF &bounds);
    static QPointF controlsMenuPosition(const QRectF &crop, const QRectF &bounds);

    // Where a window of `wanted`'s size may stand while a movie records `crop` (the
    // recording reads that part of the root window, whatever lies on it): `wanted`
    // itself when it is on a screen and clear of the crop area; else beside the crop
    // area on `cropScreen`, as near `wanted` as fits; else on another of `screens`,
    // at its side nearest the crop area. None when no screen has room outside it
    // (a single screen cropped whole). All rectangles are global, y downwards.
    static std::optional<QRect> outsideRecorded(const QRect &wanted, const QRect &crop, const QRect &cropScreen,
                                                const QList<QRect> &screens);

    // The parts behind the functions above, with their inputs explicit.
    // The first of `candidates` (cache folders, tried in order) that gives a private
    // "Quillnest/Recordings"; relative or empty candidates are skipped.
    static RecordingsPlace recordingsFolderIn(const QStringList &candidates, Making making = Making::Make);
    // The cache folders tried, in order: $XDG_CACHE_HOME, then ~/.cache.
    static QStringList cacheCandidates();
    // The data folders tried, in order: $XDG_DATA_HOME, then ~/.local/share.
    static QStringList dataCandidates();
    // "<application> yyyy-MM-dd HH.mm.ss"; the fallback stands in for a missing or
    // empty application name; "/" and control characters become "-".
    static QString fileName(const std::optional<QString> &application, const QString &fallback, const QDateTime &time);
};

} // namespace qn

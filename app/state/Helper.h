#pragma once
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
    // not a link, owned by the user, mode 0700, in a folder no one else can swap it
    // in); `problem` says why there is none, and `path` is then empty.
    struct RecordingsFolder {
        QString path;
        QString problem;
    };
    // Make: the folder is made when missing, for a recording. LookOnly: nothing is
    // made, and a folder that is not there yet is given as it would be (there is
    // nothing in it to look through), so that an idle start leaves no trace.
    enum class Making { Make, LookOnly };
    static RecordingsFolder recordingsFolder(Making making);
    // Movies never saved are kept this long after they were finished; the start of
    // the program removes older ones.
    static constexpr int kUnsavedMovieDays = 14;
    // Removes from `folder` the finished movies (and half-made copies) last written
    // before `cutoff`: only regular files of the user's own, never a recording that
    // is under way or waits for recovery. Returns their paths.
    static QStringList removeUnsavedMovies(const QString &folder, const QDateTime &cutoff);
    // The folder's path, empty when there is none.
    static QString tempFolder();
    // A new movie's path in that folder; empty when there is no folder.
    static QString videoFileURL();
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
    static RecordingsFolder recordingsFolderIn(const QStringList &candidates, Making making = Making::Make);
    // "<application> yyyy-MM-dd HH.mm.ss"; the fallback stands in for a missing or
    // empty application name; "/" and control characters become "-".
    static QString fileName(const std::optional<QString> &application, const QString &fallback, const QDateTime &time);
};

} // namespace qn

/*
 * Finds the private recordings folder by trying the cache folders in order, names captures after
 * the remembered active program and the time, and places the action bar, the tool column and
 * windows that must stay off a recording. Every folder lookup goes through recordingsFolderIn,
 * which returns the first candidate that gives a private folder and otherwise collects the
 * reasons. The remembered program is shared under a mutex: rememberActiveProgram writes it as a
 * capture opens, and the file-name functions read it from any thread.
 */
#include "app/state/Helper.h"

#include "editor_ui/ControlsMenu.h"
#include "platform/desktop/Desktop.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qn {

namespace {
constexpr qreal kBarWidth = 535, kBarHeight = 48;
constexpr qreal kColumnWidth = ControlsMenu::kWidth, kColumnHeight = ControlsMenu::kHeight;
// kMargin keeps the bar and the column off screen edges and off the crop area; kGap is the wider
// space left between the crop area and the tool column.
constexpr qreal kMargin = 16, kGap = 32;

// The program active as the last capture opened. The movie's name is made on the
// recording's own thread.
struct RememberedProgram {
    std::mutex mutex;
    // Tells "not remembered yet" from "remembered, without a name", so that after the first
    // capture a nameless program gives the fallback name instead of a fresh desktop query.
    bool remembered = false;
    std::optional<QString> name;
};

RememberedProgram &rememberedProgram() {
    static RememberedProgram program;
    return program;
}

std::optional<QString> activeProgram() {
    RememberedProgram &program = rememberedProgram();
    {
        std::lock_guard lock(program.mutex);
        if (program.remembered)
            return program.name;
    }
    // Asked outside the lock, so a slow desktop query never holds up rememberActiveProgram.
    return Desktop::activeWindowClass();
}

} // namespace

// Empty or relative candidates are skipped, and two spellings of one folder are tried once. The
// first private folder wins; otherwise every distinct problem is joined, and the first system
// error is kept together with the folder it was for.
Helper::RecordingsPlace Helper::recordingsFolderIn(const QStringList &candidates, Making making) {
    QStringList tried;
    QStringList problems;
    int error = 0;
    QString wanted;
    for (const QString &candidate : candidates) {
        // A relative folder would be taken from wherever the program was started.
        if (candidate.isEmpty() || !QDir::isAbsolutePath(candidate))
            continue;
        // cleanPath drops trailing slashes and "..", so "/home/u/.cache/" from XDG_CACHE_HOME and
        // "/home/u/.cache" from HOME compare equal.
        const QString cache = QDir::cleanPath(candidate);
        if (tried.contains(cache))
            continue;
        tried << cache;
        const safeFile::PrivateFolder found =
            safeFile::privateFolder(cache, {QStringLiteral("Quillnest"), QStringLiteral("Recordings")}, making);
        if (found.problem.isEmpty())
            return {found.path, {}, found.folder, 0, {}};
        // Two cache folders in one unsafe place have one problem: said once.
        if (!problems.contains(found.problem))
            problems << found.problem;
        // Only the first error is kept, so a later candidate cannot replace the reason or the path
        // given for the earlier one.
        if (!error && found.error) {
            error = found.error;
            wanted = cache + QStringLiteral("/Quillnest/Recordings");
        }
    }
    // No problem at all means no candidate was absolute: both variables were missing or relative.
    if (problems.isEmpty())
        problems << QStringLiteral("no home folder is known");
    return {{}, problems.join(QStringLiteral("; ")), {}, error, wanted};
}

QStringList Helper::cacheCandidates() {
    // An empty or relative XDG_CACHE_HOME is still listed; recordingsFolderIn skips it.
    QStringList candidates{qEnvironmentVariable("XDG_CACHE_HOME")};
    QString home = qEnvironmentVariable("HOME");
    // The account's home only stands in for a missing HOME, never for one that was
    // given and would not do.
    if (!QDir::isAbsolutePath(home))
        if (const passwd *user = ::getpwuid(::geteuid()); user && user->pw_dir)
            home = QFile::decodeName(user->pw_dir);
    if (QDir::isAbsolutePath(home))
        candidates << home + QStringLiteral("/.cache");
    return candidates;
}

Helper::RecordingsPlace Helper::recordingsFolder(Making making) {
    return recordingsFolderIn(cacheCandidates(), making);
}

QList<Helper::RecordingsPlace> Helper::existingRecordingsFolders() {
    QList<RecordingsPlace> found;
    QStringList seen;
    for (const QString &candidate : cacheCandidates()) {
        // Each candidate is tried alone, so a usable folder under the second cache folder is
        // listed even when the first one also has one.
        const RecordingsPlace one = recordingsFolderIn({candidate}, Making::LookOnly);
        if (one.folder && !seen.contains(one.path)) {
            seen << one.path;
            found << one;
        }
    }
    return found;
}

QStringList Helper::dataCandidates() {
    QStringList candidates{qEnvironmentVariable("XDG_DATA_HOME")};
    // Unlike the cache folders, a missing HOME has no passwd fallback here.
    if (const QString home = qEnvironmentVariable("HOME"); QDir::isAbsolutePath(home))
        candidates << home + QStringLiteral("/.local/share");
    return candidates;
}

QList<Helper::RecordingsPlace> Helper::foldersToRecover() {
    QList<RecordingsPlace> found = existingRecordingsFolders();
    // Looked at without making it, and added only when its path differs from every cache folder
    // found.
    const RecordingsPlace kept = recordingsFolderIn(dataCandidates(), Making::LookOnly);
    if (kept.folder &&
        std::none_of(found.cbegin(), found.cend(), [&](const RecordingsPlace &one) { return one.path == kept.path; }))
        found << kept;
    return found;
}

safeFile::PrivateFolder Helper::recordingsFolderAgain() {
    // The cache folders are made again first; the data folder is made only when none of them
    // works.
    const RecordingsPlace again = recordingsFolder(Making::Make);
    if (again.folder)
        return {again.folder, again.path, {}, 0};
    const RecordingsPlace kept = recordingsFolderIn(dataCandidates(), Making::Make);
    if (kept.folder)
        return {kept.folder, kept.path, {}, 0};
    // Both reasons are given; the cache folders' system error wins when there is one.
    return {{}, {}, again.problem + QStringLiteral("; ") + kept.problem, again.error ? again.error : kept.error};
}

QString Helper::unsavedMovieKeptFor() { return QStringLiteral("(for %1 days)").arg(kUnsavedMovieDays); }

bool Helper::isMovieName(const QString &fileName) {
    // A program part of at least one character, a space, the date, the time with dots, an optional
    // space and number, then ".mov"; a name without the program part never matches.
    static const QRegularExpression movie(
        QStringLiteral("^.+ \\d{4}-\\d\\d-\\d\\d \\d\\d\\.\\d\\d\\.\\d\\d(?: \\d+)?\\.mov$"));
    return movie.match(fileName).hasMatch();
}

QString Helper::fileName(const std::optional<QString> &application, const QString &fallback, const QDateTime &time) {
    // Trimmed, so a name of blanks also falls back.
    QString prefix = application.value_or(QString()).trimmed();
    if (prefix.isEmpty())
        prefix = fallback;
    // A "/" would split the name into folders, and control characters such as a newline would
    // break it, so each becomes "-". The result carries no extension.
    for (QChar &c : prefix)
        if (c == QLatin1Char('/') || c.category() == QChar::Other_Control)
            c = QLatin1Char('-');
    return prefix + QLatin1Char(' ') + time.toString(QStringLiteral("yyyy-MM-dd HH.mm.ss"));
}

void Helper::rememberActiveProgram() {
    // The desktop is asked before the lock is taken, so that readers are not kept waiting on it.
    std::optional<QString> name = Desktop::activeWindowClass();
    RememberedProgram &program = rememberedProgram();
    std::lock_guard lock(program.mutex);
    // Set even when the program has no name, so that later names take the fallback.
    program.remembered = true;
    program.name = std::move(name);
}

QString Helper::videoFileName() {
    return fileName(activeProgram(), QStringLiteral("Video"), QDateTime::currentDateTime());
}

QString Helper::screenshotFileName() {
    return fileName(activeProgram(), QStringLiteral("Screenshot"), QDateTime::currentDateTime());
}

// Placement keeps its margins from the edges of `bounds`, wherever that rectangle
// lies, so that a screen right of or below the first one is treated alike.
QPointF Helper::bottomMenuPosition(const QRectF &c, const QRectF &s) {
    if (c == QRectF())
        return {0, 0};
    qreal x;
    // The bar's right edge is normally aligned with the crop's right edge. Example: a screen from
    // 0 to 1920 and a crop whose right edge is 400 give 16 >= 400 - 535, so the bar is pinned to
    // the left margin at x 16. A crop reaching the right margin pins the bar to that margin
    // instead.
    if (s.left() + kMargin >= c.right() - kBarWidth)
        x = s.left() + kMargin;
    else if (c.right() >= s.right() - kMargin)
        x = s.right() - kBarWidth - kMargin;
    else
        x = c.right() - kBarWidth;

    // Below the crop area when the bar and both margins fit under it, else above it, else beside
    // the tool column.
    if (c.bottom() + kMargin < s.bottom() - kBarHeight - kMargin)
        return {x, c.bottom() + kMargin};
    if (c.top() >= s.top() + kBarHeight + kMargin)
        return {x, c.top() - kBarHeight - kMargin};

    // The bar's bottom aligned with the crop's bottom, but never lower than the screen's bottom
    // margin.
    const qreal lowest = std::min(c.bottom() - kBarHeight, s.bottom() - kBarHeight - kMargin);
    // Room on the right: the bar goes past the tool column, a gap and a column width right of the
    // crop.
    if (s.right() >= c.right() + kBarWidth + kMargin)
        return {c.right() + kGap + kColumnWidth, c.bottom() - kBarHeight};
    if (c.left() - kBarWidth - kGap >= s.left() && c.right() <= s.right() - kMargin - kColumnWidth)
        return {c.left() - kBarWidth - kMargin, lowest};
    if (c.left() - kBarWidth - kColumnWidth - kColumnWidth >= s.left() &&
        c.right() >= s.right() - kMargin - kColumnWidth)
        return {c.left() - kBarWidth - kGap - kColumnWidth, lowest};
    // No side has room: the bar sits on the screen's bottom margin, over the crop area.
    return {x, s.bottom() - kBarHeight - kMargin};
}

QPointF Helper::controlsMenuPosition(const QRectF &c, const QRectF &s) {
    if (c == QRectF())
        return {0, 0};
    // The column avoids the bar, so its place starts from the bar's x.
    const qreal bx = bottomMenuPosition(c, s).x();
    const qreal dx = s.right() - c.right();
    const qreal dy = s.bottom() - c.bottom();
    // True when the crop area nearly fills the screen: near the top and the left, with its
    // bottom-right corner within 80 of the screen's. A crop of the whole screen gives dx = dy = 0.
    // The column is then lifted a further 64 above the bottom margin.
    const bool nearAllEdges = c.top() < s.top() + kMargin + kBarHeight && c.left() < s.left() + kGap + kColumnWidth &&
                              std::hypot(dx, dy) < 80;
    const qreal shift = nearAllEdges ? 64 : 0;
    // Right of the crop by a margin, but never past the screen's right margin; the column's bottom
    // is aligned with the crop's bottom within the bottom margin.
    const qreal x0 = std::min(c.right() + kMargin, s.right() - kColumnWidth - kMargin);
    const qreal y0 = std::min(c.bottom() - kColumnHeight, s.bottom() - kColumnHeight - kMargin - shift);
    // Right of an action bar pinned to the left edge: margin, bar, margin.
    const qreal besidePinnedBar = s.left() + kMargin + kBarWidth + kMargin;
    // A crop shorter than the column near the bottom, where the bar sits.
    const bool shortAtBottom = c.height() < kColumnHeight && c.bottom() > s.bottom() - kGap - kBarHeight;

    QPointF p;
    // The bar is pinned to the left edge. If the column would run above the top margin or the crop
    // is short at the bottom, it moves beside the bar.
    if (s.left() + kMargin >= bx) {
        if (s.top() + kMargin > y0 || shortAtBottom)
            p = {besidePinnedBar, y0};
        else
            p = {x0, y0};
    } else if (c.right() >= s.right() - kGap - kColumnWidth && c.left() >= s.left() + kGap + kColumnWidth) {
        if (s.top() + kMargin > y0 || shortAtBottom)
            p = {std::min(c.left() - kColumnWidth - kMargin, bx - kColumnWidth - kMargin), y0};
        else
            p = {c.left() - kMargin - kColumnWidth, y0};
    } else if (c.bottom() <= s.bottom() - kBarHeight - kColumnHeight - kBarHeight &&
               c.right() >= s.right() - kMargin - kColumnWidth) {
        p = {c.right() - kColumnWidth, c.bottom() + kGap + kBarHeight};
    } else if (c.top() >= s.top() + kBarHeight + kColumnHeight + kBarHeight &&
               c.right() >= s.right() - kMargin - kColumnWidth && c.bottom() >= s.bottom() - kGap - kBarHeight) {
        p = {c.right() - kColumnWidth, c.top() - kGap - kColumnHeight - kBarHeight};
    } else if (c.top() >= s.top() + kGap + kColumnHeight && c.right() >= s.right() - kMargin - kColumnWidth &&
               c.bottom() <= s.bottom() - kGap - kBarHeight) {
        p = {c.right() - kColumnWidth, c.top() - kMargin - kColumnHeight};
    } else {
        p = {x0, y0};
    }
    // Only the top is clamped; the branches above already keep x and the bottom inside.
    if (p.y() <= s.top() + kMargin)
        p.setY(s.top() + kMargin);
    return p;
}

std::optional<QRect> Helper::outsideRecorded(const QRect &wanted, const QRect &crop, const QRect &cropScreen,
                                             const QList<QRect> &screens) {
    const auto onAScreen = [&](const QRect &r) {
        return std::any_of(screens.cbegin(), screens.cend(), [&](const QRect &s) { return s.contains(r); }) ||
               cropScreen.contains(r);
    };
    // An empty crop records nothing, so `wanted` is returned as it is, even off every screen.
    if (crop.isEmpty() || (!wanted.intersects(crop) && onAScreen(wanted)))
        return wanted;
    const QSize size = wanted.size();
    // Kept inside `s`, a margin from its edges where there is room for one.
    const auto clampInto = [&](QPoint p, const QRect &s) {
        // The margin shrinks when the room is scarce. Example: a 300-wide screen and a 280-wide
        // window give (300 - 280) / 2 = 10, so mx is 10. A window wider than the screen gives 0,
        // and the max keeps it at the left edge.
        const int mx = std::min<int>(kMargin, std::max(0, (s.width() - size.width()) / 2));
        const int my = std::min<int>(kMargin, std::max(0, (s.height() - size.height()) / 2));
        // QRect's right() is left + width - 1, hence the + 1.
        p.setX(std::clamp(p.x(), s.left() + mx, std::max(s.left() + mx, s.right() + 1 - mx - size.width())));
        p.setY(std::clamp(p.y(), s.top() + my, std::max(s.top() + my, s.bottom() + 1 - my - size.height())));
        return QRect(p, size);
    };
    const auto distance = [&](const QRect &r) { return (r.topLeft() - wanted.topLeft()).manhattanLength(); };

    // Beside the crop area: right, left, below, above, whichever is nearest; a
    // margin from the crop area where the room allows one (being outside comes first).
    std::optional<QRect> best;
    // The margin from the crop, cut to the room left beyond the window. Example: 300 of room and a
    // width of 290 give a gap of 10.
    const auto gap = [](int room, int extent) { return std::clamp(room - extent, 0, int(kMargin)); };
    const int right = cropScreen.right() - crop.right(), left = crop.left() - cropScreen.left();
    const int below = cropScreen.bottom() - crop.bottom(), above = crop.top() - cropScreen.top();
    const QList<QPoint> beside{{crop.right() + 1 + gap(right, size.width()), wanted.y()},
                               {crop.left() - gap(left, size.width()) - size.width(), wanted.y()},
                               {wanted.x(), crop.bottom() + 1 + gap(below, size.height())},
                               {wanted.x(), crop.top() - gap(above, size.height()) - size.height()}};
    for (int i = 0; i < beside.size(); ++i) {
        // Only the axis along the crop area's side may move to fit the screen.
        QRect r = clampInto(beside[i], cropScreen);
        // The clamp may pull the rectangle back into the crop, so the offset along the crop's side
        // is restored. A rectangle that then leaves the screen fails the contains check.
        if (i < 2)
            r.moveLeft(beside[i].x());
        else
            r.moveTop(beside[i].y());
        // The nearest is the one whose top-left corner has the smallest Manhattan distance from
        // `wanted`'s.
        if (cropScreen.contains(r) && !r.intersects(crop) && (!best || distance(r) < distance(*best)))
            best = r;
    }
    if (best)
        return best;

    // Another screen: at its side that faces the crop area, level with the crop
    // area's middle where it can be.
    std::optional<QRect> other;
    int otherDistance = 0;
    for (const QRect &s : screens) {
        // The crop's own screen, screens overlapping the crop (they may be recorded) and screens
        // too small for the window are passed over.
        if (s == cropScreen || s.intersects(crop) || s.width() < size.width() || s.height() < size.height())
            continue;
        // The screen's point nearest the crop's centre, with the window centred on it and clamped
        // inside.
        const QPoint nearest(std::clamp(crop.center().x(), s.left(), s.right()),
                             std::clamp(crop.center().y(), s.top(), s.bottom()));
        const QRect r = clampInto(nearest - QPoint(size.width() / 2, size.height() / 2), s);
        // Screens are ranked by how far that point lies from the crop's centre, not by where the
        // window lands.
        const int d = (nearest - crop.center()).manhattanLength();
        if (!other || d < otherDistance) {
            other = r;
            otherDistance = d;
        }
    }
    // Empty when no other screen qualifies.
    return other;
}

} // namespace qn

#include "app/state/Helper.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace qn;

TEST(HelperFileName, ApplicationNameAndCaptureTime) {
    const QDateTime t(QDate(2026, 12, 9), QTime(15, 31, 4));
    struct Case {
        std::optional<QString> application;
        QString expected;
    };
    const Case cases[] = {
        {QStringLiteral("Web"), QStringLiteral("Web 2026-12-09 15.31.04")},
        {std::nullopt, QStringLiteral("Screenshot 2026-12-09 15.31.04")},
        {QStringLiteral(""), QStringLiteral("Screenshot 2026-12-09 15.31.04")},
        {QStringLiteral("  "), QStringLiteral("Screenshot 2026-12-09 15.31.04")},
        {QStringLiteral("AC/DC Player"), QStringLiteral("AC-DC Player 2026-12-09 15.31.04")},
        {QStringLiteral("../../etc"), QStringLiteral("..-..-etc 2026-12-09 15.31.04")},
        {QStringLiteral("Evil\nName\x01"), QStringLiteral("Evil-Name- 2026-12-09 15.31.04")},
        {QStringLiteral("Café Été"), QStringLiteral("Café Été 2026-12-09 15.31.04")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Helper::fileName(c.application, QStringLiteral("Screenshot"), t), c.expected);
    // Hours always on the 24-hour clock; two names in the same second are equal.
    const QDateTime evening(QDate(2026, 1, 2), QTime(21, 5, 9));
    EXPECT_EQ(Helper::fileName({}, QStringLiteral("Video"), evening), QStringLiteral("Video 2026-01-02 21.05.09"));
    EXPECT_EQ(Helper::fileName({}, QStringLiteral("Video"), evening),
              Helper::fileName({}, QStringLiteral("Video"), evening));
}

namespace {
QString recordingsIn(const QString &cache) { return cache + QStringLiteral("/Quillnest/Recordings"); }

mode_t modeOf(const QString &path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode : 0;
}
} // namespace

TEST(HelperRecordingsFolder, PrivateFolderInTheCacheFolderMadeWhereMissing) {
    QTemporaryDir home;
    // A fresh account: no ~/.cache yet.
    const QString cache = home.filePath(QStringLiteral(".cache"));
    const Helper::RecordingsFolder found = Helper::recordingsFolderIn({cache});
    EXPECT_EQ(found.path, recordingsIn(cache));
    EXPECT_TRUE(found.problem.isEmpty());
    EXPECT_TRUE(S_ISDIR(modeOf(found.path)));
    EXPECT_EQ(modeOf(found.path) & 0777, 0700u);
    EXPECT_EQ(modeOf(cache + QStringLiteral("/Quillnest")) & 0777, 0700u);
    // Asking again finds the same folder.
    EXPECT_EQ(Helper::recordingsFolderIn({cache}).path, found.path);
}

// A look at start makes nothing: a folder not there yet holds nothing to look through.
TEST(HelperRecordingsFolder, ALookOnlyMakesNothing) {
    QTemporaryDir home;
    const QString cache = home.filePath(QStringLiteral(".cache"));
    const Helper::RecordingsFolder looked = Helper::recordingsFolderIn({cache}, Helper::Making::LookOnly);
    EXPECT_EQ(looked.path, recordingsIn(cache));
    EXPECT_TRUE(QDir(home.path()).isEmpty());
    // What is there is judged as when making it.
    ASSERT_TRUE(QDir().mkpath(cache));
    QTemporaryDir elsewhere, fallback;
    ASSERT_TRUE(QFile::link(elsewhere.path(), cache + QStringLiteral("/Quillnest")));
    EXPECT_EQ(Helper::recordingsFolderIn({cache, fallback.path()}, Helper::Making::LookOnly).path,
              recordingsIn(fallback.path()));
    EXPECT_TRUE(QDir(fallback.path()).isEmpty());
}

TEST(HelperRecordingsFolder, OpenFolderOfOursIsClosedUp) {
    QTemporaryDir cache;
    const QString folder = recordingsIn(cache.path());
    ASSERT_TRUE(QDir().mkpath(folder));
    ::chmod(QFile::encodeName(folder).constData(), 0777);
    EXPECT_EQ(Helper::recordingsFolderIn({cache.path()}).path, folder);
    EXPECT_EQ(modeOf(folder) & 0777, 0700u);
}

// Whatever stands where the folder would be and is not ours alone, the folder is not
// used: the next candidate is, and with none left there is no folder and a reason.
TEST(HelperRecordingsFolder, AnythingButAFolderOfOursAloneIsPassedOver) {
    struct Case {
        const char *what;
        std::function<bool(const QString &cache, const QString &elsewhere)> plant;
        const char *reason;
        bool needsRoot;
    };
    const Case cases[] = {
        {"a file",
         [](const QString &c, const QString &) {
             QDir().mkpath(c + QStringLiteral("/Quillnest"));
             return QFile(recordingsIn(c)).open(QIODevice::WriteOnly);
         },
         "is not a folder", false},
        {"a link to a folder",
         [](const QString &c, const QString &e) {
             QDir().mkpath(c + QStringLiteral("/Quillnest"));
             return QFile::link(e, recordingsIn(c));
         },
         "is a link", false},
        {"a link for the app's folder",
         [](const QString &c, const QString &e) { return QFile::link(e, c + QStringLiteral("/Quillnest")); },
         "is a link", false},
        {"a cache folder others can write",
         [](const QString &c, const QString &) { return ::chmod(QFile::encodeName(c).constData(), 0777) == 0; },
         "can be written by other users", false},
        {"another user's folder",
         [](const QString &c, const QString &) {
             const QByteArray app = QFile::encodeName(c + QStringLiteral("/Quillnest"));
             return ::mkdir(app.constData(), 0755) == 0 && ::chown(app.constData(), 65534, 65534) == 0;
         },
         "belongs to another user", true},
    };
    for (const Case &c : cases) {
        if (c.needsRoot && ::geteuid() != 0)
            continue;
        QTemporaryDir planted, elsewhere, fallback;
        ASSERT_TRUE(c.plant(planted.path(), elsewhere.path())) << c.what;
        const Helper::RecordingsFolder next = Helper::recordingsFolderIn({planted.path(), fallback.path()});
        EXPECT_EQ(next.path, recordingsIn(fallback.path())) << c.what;
        const Helper::RecordingsFolder none = Helper::recordingsFolderIn({planted.path()});
        EXPECT_TRUE(none.path.isEmpty()) << c.what;
        EXPECT_TRUE(none.problem.contains(QLatin1String(c.reason))) << c.what << " " << none.problem.toStdString();
        // Nothing was written through a link.
        EXPECT_TRUE(QDir(elsewhere.path()).isEmpty()) << c.what;
    }
}

TEST(HelperRecordingsFolder, RelativeOrEmptyCandidatesAreNeverUsed) {
    const QString before = QDir::currentPath();
    QTemporaryDir cwd;
    ASSERT_TRUE(QDir::setCurrent(cwd.path()));
    const Helper::RecordingsFolder none =
        Helper::recordingsFolderIn({QString(), QStringLiteral("relative"), QStringLiteral("./x")});
    QDir::setCurrent(before);
    EXPECT_TRUE(none.path.isEmpty());
    EXPECT_FALSE(none.problem.isEmpty());
    EXPECT_TRUE(QDir(cwd.path()).isEmpty());
}

TEST(HelperRecordingsFolder, VideoFileIsAMovInTheFolderNamedByTheEnvironment) {
    QTemporaryDir cache;
    const QByteArray saved = qgetenv("XDG_CACHE_HOME");
    qputenv("XDG_CACHE_HOME", QFile::encodeName(cache.path()));
    const QString url = Helper::videoFileURL();
    qputenv("XDG_CACHE_HOME", saved);
    EXPECT_TRUE(url.endsWith(QStringLiteral(".mov")));
    EXPECT_TRUE(url.startsWith(recordingsIn(cache.path()) + QLatin1Char('/'))) << url.toStdString();
}

// The cleaning takes exactly what the program leaves in a recordings folder, once it
// is old enough: finished movies and the temporary files of their copies, by the
// names the program gives them; never a recording, a stranger's file, a link, a file
// of another user, or a movie a notice names.
TEST(HelperRecordingsFolder, TheCleaningRemovesExactlyTheProgramsOldLeftovers) {
    QTemporaryDir cache;
    const Helper::RecordingsFolder folder = Helper::recordingsFolderIn({cache.path()});
    ASSERT_TRUE(folder.folder);
    const QDateTime now = QDateTime::currentDateTime();
    struct Case {
        QString name;
        int ageDays;
        bool removed;
        std::function<void(const QString &path)> make = {};
    };
    const QString spared = QStringLiteral("Named 2026-11-01 10.00.00.mov");
    const Case cases[] = {
        {QStringLiteral("Video 2026-11-01 10.00.00.mov"), 15, true},
        {QStringLiteral("Video 2026-11-01 10.00.00 2.mov"), 15, true},
        {QStringLiteral("Video 2026-11-29 10.00.00.mov"), 13, false},
        {QStringLiteral(".Video 2026-11-01 10.00.00.mov.part"), 15, true},
        {QStringLiteral(".Video 2026-11-01 10.00.00.mov.part-k2x9a"), 15, true},
        {QStringLiteral(".quillnest.part"), 15, true},
        {QStringLiteral(".quillnest.part-1z"), 15, true},
        {QStringLiteral(".notes.txt.part"), 15, false},
        {QStringLiteral("Video 2026-11-01 10.00.00.recording.mov"), 30, false},
        {QStringLiteral("holiday.mov"), 30, false},
        {QStringLiteral("notes.txt"), 30, false},
        {spared, 30, false},
        {QStringLiteral("Link 2026-11-01 10.00.00.mov"), 30, false,
         [](const QString &path) { QFile::link(QStringLiteral("/etc/hostname"), path); }},
        {QStringLiteral("Theirs 2026-11-01 10.00.00.mov"), 30, ::geteuid() != 0,
         [](const QString &path) {
             QFile(path).open(QIODevice::WriteOnly);
             if (::geteuid() == 0)
                 ::chown(QFile::encodeName(path).constData(), 65534, 65534);
         }},
    };
    for (const Case &c : cases) {
        const QString path = folder.path + QLatin1Char('/') + c.name;
        if (c.make)
            c.make(path);
        else
            QFile(path).open(QIODevice::WriteOnly);
        const timespec old[2] = {{now.addDays(-c.ageDays).toSecsSinceEpoch(), 0},
                                 {now.addDays(-c.ageDays).toSecsSinceEpoch(), 0}};
        ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), old, AT_SYMLINK_NOFOLLOW);
    }
    const QStringList removed = Helper::removeUnsavedMoviesIn(folder, now.addDays(-Helper::kUnsavedMovieDays),
                                                              {folder.path + QLatin1Char('/') + spared});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const QString path = folder.path + QLatin1Char('/') + c.name;
        EXPECT_EQ(removed.contains(path), c.removed);
        EXPECT_EQ(QFileInfo(path).exists() || QFileInfo(path).isSymLink(), !c.removed);
    }
    EXPECT_TRUE(QFileInfo::exists(QStringLiteral("/etc/hostname")));
}

// Every recordings folder that is there is looked through, in the rule's order; one
// not made yet is not listed (there is nothing in it).
TEST(HelperRecordingsFolder, EveryExistingFolderIsLookedThrough) {
    QTemporaryDir xdg, home;
    const QByteArray savedCache = qgetenv("XDG_CACHE_HOME"), savedHome = qgetenv("HOME");
    qputenv("XDG_CACHE_HOME", QFile::encodeName(xdg.path()));
    qputenv("HOME", QFile::encodeName(home.path()));
    const auto paths = [] {
        QStringList out;
        for (const Helper::RecordingsFolder &f : Helper::existingRecordingsFolders())
            out << f.path;
        return out;
    };
    const QStringList none = paths();
    ASSERT_FALSE(Helper::recordingsFolderIn({home.filePath(QStringLiteral(".cache"))}).path.isEmpty());
    const QStringList homeOnly = paths();
    ASSERT_FALSE(Helper::recordingsFolderIn({xdg.path()}).path.isEmpty());
    const QStringList both = paths();
    qputenv("XDG_CACHE_HOME", savedCache);
    qputenv("HOME", savedHome);
    EXPECT_TRUE(none.isEmpty());
    EXPECT_EQ(homeOnly, QStringList{recordingsIn(home.filePath(QStringLiteral(".cache")))});
    EXPECT_EQ(both, (QStringList{recordingsIn(xdg.path()), recordingsIn(home.filePath(QStringLiteral(".cache")))}));
}

namespace {
struct Placement {
    QRectF crop;
    QRectF bounds;
    QPointF expected;
    const char *what;
};
const QRectF kScreen(0, 0, 1440, 900);
} // namespace

TEST(HelperPlacement, ActionBar) {
    const Placement cases[] = {
        {QRectF(), kScreen, {0, 0}, "no crop area"},
        {QRectF(100, 100, 100, 100), kScreen, {16, 216}, "narrow crop at the left: pinned to the left edge, below"},
        {QRectF(600, 100, 400, 300), kScreen, {465, 416}, "below, right-aligned with the crop"},
        {QRectF(1000, 100, 440, 300), kScreen, {889, 416}, "crop at the right edge: pinned to the right"},
        {QRectF(600, 500, 400, 390), kScreen, {465, 436}, "no room below: above"},
        {QRectF(0, 0, 1440, 900), kScreen, {889, 836}, "crop covers the screen: bottom of the screen"},
        {QRectF(100, 0, 500, 900), kScreen, {680, 852}, "full height: right of the crop, beyond the column"},
        {QRectF(640, 0, 700, 900), kScreen, {89, 836}, "full height, room left: left of the crop"},
        {QRectF(700, 0, 700, 900), kScreen, {85, 836}, "full height near the right edge: left, beyond the column"},
        {QRectF(2020, 100, 100, 100), QRectF(1920, 0, 1440, 900), {1936, 216}, "second screen: margin from its edge"},
    };
    for (const Placement &c : cases)
        EXPECT_EQ(Helper::bottomMenuPosition(c.crop, c.bounds), c.expected) << c.what;
}

TEST(HelperPlacement, ToolColumn) {
    const Placement cases[] = {
        {QRectF(), kScreen, {0, 0}, "no crop area"},
        {QRectF(600, 100, 400, 300), kScreen, {1016, 25}, "right of the crop, bottoms aligned"},
        {QRectF(100, 100, 100, 100), kScreen, {567, 16}, "bar pinned left, crop near the top"},
        {QRectF(100, 500, 100, 100), kScreen, {216, 225}, "bar pinned left, room beside the crop"},
        {QRectF(100, 780, 100, 100), kScreen, {567, 505}, "bar pinned left, short crop at the bottom"},
        {QRectF(1000, 100, 420, 600), kScreen, {936, 325}, "no room right: left of the crop"},
        {QRectF(1000, 780, 420, 100), kScreen, {821, 505}, "no room right, short crop at the bottom: left of the bar"},
        {QRectF(50, 50, 1340, 300), kScreen, {1342, 430}, "wide crop: under the bar under the crop"},
        {QRectF(50, 500, 1340, 390), kScreen, {1342, 45}, "wide crop at the bottom: over the bar over the crop"},
        {QRectF(50, 420, 1340, 380), kScreen, {1342, 29}, "wide crop: directly over it"},
        {QRectF(0, 0, 1440, 900), kScreen, {1376, 445}, "crop covers the screen: lifted by 64"},
        {QRectF(2020, 100, 100, 100), QRectF(1920, 0, 1440, 900), {2487, 16}, "second screen to the right"},
        {QRectF(100, 1180, 100, 100), QRectF(0, 1080, 1440, 900), {567, 1096}, "second screen below"},
    };
    for (const Placement &c : cases)
        EXPECT_EQ(Helper::controlsMenuPosition(c.crop, c.bounds), c.expected) << c.what;
}

TEST(HelperPlacement, OutsideTheRecordedArea) {
    // Two screens as the e2e display has them: the second one right of and lower
    // than the first.
    const QRect a(0, 0, 1920, 1080), b(1920, 200, 1280, 1024);
    const QSize bar(170, 299);
    struct Case {
        QRect wanted, crop, cropScreen;
        QList<QRect> screens;
        std::optional<QRect> expected;
        const char *what;
    };
    const Case cases[] = {
        {{{1000, 100}, bar}, {100, 100, 600, 400}, a, {a, b}, QRect({1000, 100}, bar), "already clear: stays"},
        {{{1300, 500}, bar}, {100, 100, 1400, 800}, a, {a, b}, QRect({1516, 500}, bar), "right of the crop"},
        {{{300, 500}, bar}, {300, 100, 1620, 800}, a, {a, b}, QRect({114, 500}, bar), "left of the crop"},
        {{{800, 300}, bar}, {0, 0, 1920, 700}, a, {a}, QRect({800, 716}, bar), "below, on one screen"},
        {{{800, 300}, bar},
         {0, 300, 1920, 780},
         a,
         {a},
         QRect({800, 0}, bar),
         "above: closer than the margin rather than inside"},
        {{{1700, 700}, bar}, a, a, {a, b}, QRect({1936, 390}, bar), "whole screen: the other screen's near side"},
        {{{2500, 700}, bar}, b, b, {a, b}, QRect({1734, 562}, bar), "whole second screen: the first one"},
        {{{1700, 700}, bar}, a, a, {a}, std::nullopt, "one screen, cropped whole: nowhere"},
        {{{1700, 700}, bar}, a, a, {a, QRect(1920, 0, 100, 100)}, std::nullopt, "the other screen is too small"},
        {{{1700, 700}, bar}, QRect(), a, {a}, QRect({1700, 700}, bar), "no crop area: stays"},
    };
    for (const Case &c : cases) {
        const auto got = Helper::outsideRecorded(c.wanted, c.crop, c.cropScreen, c.screens);
        EXPECT_EQ(got, c.expected) << c.what;
        if (got && !c.crop.isEmpty()) {
            EXPECT_FALSE(got->intersects(c.crop)) << c.what;
        }
    }
}

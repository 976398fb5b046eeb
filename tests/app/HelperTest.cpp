/*
 * Tests the helpers behind captures: file names built from the application and the capture time,
 * the private recordings folder in the cache folder, the cleaning of unsaved movies, and where the
 * action bar and tool column go around a crop. recordingsFolderIn walks its candidate cache
 * folders in order. It makes, or only inspects, the app folder and its Recordings child, and
 * returns the first one that is a real folder owned by the user, or no path and a problem text.
 * OwnMovies records the movies the program made, with a clock reading; RecordingsFolder::clean
 * uses that record through the held folder descriptor.
 */
#include "app/state/Helper.h"

#include "app/state/OwnMovies.h"
#include "app/state/RecordingsFolder.h"
#include "platform/files/SafeFile.h"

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

// A name is the application name, or the fallback when that is missing or blank, followed by the
// capture time with dots between hours, minutes and seconds.
TEST(HelperFileName, ApplicationNameAndCaptureTime) {
    const QDateTime t(QDate(2026, 12, 9), QTime(15, 31, 4));
    struct Case {
        std::optional<QString> application;
        QString expected;
    };
    // Slashes, newlines and control characters each become a dash, so the name stays a single path
    // component; accented letters are kept.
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
// Where recordings go under a given cache folder: the app folder, then Recordings inside it.
QString recordingsIn(const QString &cache) { return cache + QStringLiteral("/Quillnest/Recordings"); }

// lstat makes a link report itself rather than its target; a failed call gives 0, which matches no
// folder type or mode.
mode_t modeOf(const QString &path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode : 0;
}
} // namespace

TEST(HelperRecordingsFolder, PrivateFolderInTheCacheFolderMadeWhereMissing) {
    QTemporaryDir home;
    // A fresh account: no ~/.cache yet.
    const QString cache = home.filePath(QStringLiteral(".cache"));
    // The candidate does not exist yet, so the call makes the cache folder, the app folder and
    // Recordings.
    const Helper::RecordingsPlace found = Helper::recordingsFolderIn({cache});
    EXPECT_EQ(found.path, recordingsIn(cache));
    EXPECT_TRUE(found.problem.isEmpty());
    EXPECT_TRUE(S_ISDIR(modeOf(found.path)));
    // Both levels the call made are private to the owner, mode 0700.
    EXPECT_EQ(modeOf(found.path) & 0777, 0700u);
    EXPECT_EQ(modeOf(cache + QStringLiteral("/Quillnest")) & 0777, 0700u);
    // Asking again finds the same folder.
    EXPECT_EQ(Helper::recordingsFolderIn({cache}).path, found.path);
}

// A look at start makes nothing: a folder not there yet holds nothing to look through.
TEST(HelperRecordingsFolder, ALookOnlyMakesNothing) {
    QTemporaryDir home;
    const QString cache = home.filePath(QStringLiteral(".cache"));
    // LookOnly returns where the folder would be without making anything, so the temporary home
    // stays empty.
    const Helper::RecordingsPlace looked = Helper::recordingsFolderIn({cache}, Helper::Making::LookOnly);
    EXPECT_EQ(looked.path, recordingsIn(cache));
    EXPECT_TRUE(QDir(home.path()).isEmpty());
    // What is there is judged as when making it.
    ASSERT_TRUE(QDir().mkpath(cache));
    QTemporaryDir elsewhere, fallback;
    // The app folder is replaced by a link. Looking only must pass over it to the fallback, as
    // making would, and must create nothing in the fallback.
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
    // Each case plants something in a fresh cache folder, gives the text the problem must contain,
    // and says whether setting it up needs root.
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
             // Giving the folder to another uid with chown needs root, which is why this case is
             // marked needsRoot.
             return ::mkdir(app.constData(), 0755) == 0 && ::chown(app.constData(), 65534, 65534) == 0;
         },
         "belongs to another user", true},
    };
    for (const Case &c : cases) {
        // Without root the case that needs it is skipped, so an unprivileged run checks four of
        // the five cases.
        if (c.needsRoot && ::geteuid() != 0)
            continue;
        QTemporaryDir planted, elsewhere, fallback;
        ASSERT_TRUE(c.plant(planted.path(), elsewhere.path())) << c.what;
        // With a fallback after the planted candidate, the folder in the fallback is chosen.
        const Helper::RecordingsPlace next = Helper::recordingsFolderIn({planted.path(), fallback.path()});
        EXPECT_EQ(next.path, recordingsIn(fallback.path())) << c.what;
        // With only the planted candidate there is no folder, and the problem text says why.
        const Helper::RecordingsPlace none = Helper::recordingsFolderIn({planted.path()});
        EXPECT_TRUE(none.path.isEmpty()) << c.what;
        EXPECT_TRUE(none.problem.contains(QLatin1String(c.reason))) << c.what << " " << none.problem.toStdString();
        // Nothing was written through a link.
        EXPECT_TRUE(QDir(elsewhere.path()).isEmpty()) << c.what;
    }
}

TEST(HelperRecordingsFolder, RelativeOrEmptyCandidatesAreNeverUsed) {
    const QString before = QDir::currentPath();
    QTemporaryDir cwd;
    // The current directory moves into a temporary one, so any relative candidate that was used
    // would leave a trace there.
    ASSERT_TRUE(QDir::setCurrent(cwd.path()));
    const Helper::RecordingsPlace none =
        Helper::recordingsFolderIn({QString(), QStringLiteral("relative"), QStringLiteral("./x")});
    // The directory is restored before the checks, so a failed assertion cannot leave the process
    // inside a directory about to be deleted.
    QDir::setCurrent(before);
    EXPECT_TRUE(none.path.isEmpty());
    EXPECT_FALSE(none.problem.isEmpty());
    EXPECT_TRUE(QDir(cwd.path()).isEmpty());
}

// The environment names the cache folder recordings go to, and what is handed on is
// that very folder held open (a recording is made in it by its descriptor), with a
// movie name the cleaning knows for the program's.
TEST(HelperRecordingsFolder, TheFolderNamedByTheEnvironmentIsHandedOnHeld) {
    QTemporaryDir cache;
    const QByteArray saved = qgetenv("XDG_CACHE_HOME");
    qputenv("XDG_CACHE_HOME", QFile::encodeName(cache.path()));
    // recordingsFolder reads XDG_CACHE_HOME when it is called, so the variable can be restored
    // straight after.
    const Helper::RecordingsPlace place = Helper::recordingsFolder(Helper::Making::Make);
    qputenv("XDG_CACHE_HOME", saved);
    ASSERT_EQ(place.path, recordingsIn(cache.path()));
    ASSERT_TRUE(place.folder && place.folder->isOpen());
    struct stat held {
    }, named{};
    // Matching device and inode show that the held descriptor refers to the folder at the returned
    // path.
    ASSERT_EQ(::fstat(place.folder->fd(), &held), 0);
    ASSERT_EQ(::stat(QFile::encodeName(place.path).constData(), &named), 0);
    EXPECT_EQ(held.st_dev, named.st_dev);
    EXPECT_EQ(held.st_ino, named.st_ino);
    const QString movie = Helper::videoFileName() + QStringLiteral(".mov");
    EXPECT_TRUE(Helper::isMovieName(movie)) << movie.toStdString();
}

namespace {
// Seconds in a day, used to build later looks.
constexpr qint64 kDay = 24 * 3600;
// The wall-clock time at which every recording below is made.
const QDateTime kRecorded(QDate(2026, 12, 1), QTime(10, 0), Qt::UTC);

// The program's clock as a look reads it.
OwnMovies::Clock clockAt(const char *boot, qint64 sinceBootS, const QDateTime &wall, bool synchronised) {
    // A look's clock: a boot identifier, milliseconds since boot, wall-clock milliseconds, and
    // whether the wall clock was synchronised.
    return {QByteArray(boot), sinceBootS * 1000, wall.toMSecsSinceEpoch(), synchronised};
}
// The look at recording time: boot-a, 1000 seconds after boot, synchronised.
const OwnMovies::Clock kMade = clockAt("boot-a", 1000, kRecorded, true);
// A later look in the same boot, with since-boot time and wall time both moved on by the same
// amount.
OwnMovies::Clock sameBootLater(qint64 seconds) {
    return clockAt("boot-a", 1000 + seconds, kRecorded.addSecs(seconds), true);
}

// Writes a few fixed bytes by default; a file that cannot be opened fails the calling test.
void writeFile(const QString &path, const QByteArray &bytes = QByteArrayLiteral("\0\0\0\x08"
                                                                                "free")) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

void setWritten(const QString &path, const QDateTime &when) {
    // Sets both access and modification time to a whole second; AT_SYMLINK_NOFOLLOW keeps a link's
    // target from being touched.
    const timespec times[2] = {{when.toSecsSinceEpoch(), 0}, {when.toSecsSinceEpoch(), 0}};
    ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW);
}
} // namespace

// The cleaning removes only what the program made and the user never saved, once the
// program has seen it for two weeks: its movies (finished or recovered) and the
// temporary files of its copies. Never a movie saved over its recording, a file of
// the user's however it is named or dated, a recording, a link, a file of another
// user, a movie a notice names; and a clock set wrong never makes a movie old.
TEST(HelperRecordingsFolder, TheCleaningRemovesOnlyWhatTheProgramMadeOnceItSawItTwoWeeks) {
    using Folder = Helper::RecordingsPlace;
    // A movie the program made: the file is written, then marked in the record with the
    // recording-time look.
    const auto recorded = [](const Folder &folder, const QString &name) {
        writeFile(folder.path + QLatin1Char('/') + name);
        ASSERT_TRUE(OwnMovies::mark(*folder.folder, name, kMade));
    };
    // A file the program never marked, dated thirty days earlier, so its age alone would qualify
    // it.
    const auto planted = [](const Folder &folder, const QString &name) {
        writeFile(folder.path + QLatin1Char('/') + name);
        setWritten(folder.path + QLatin1Char('/') + name, kRecorded.addDays(-30));
    };
    // Each case gives a name, how the file is made, the later look, whether that look's cleaning
    // removes it, whether a notice spares it by name, and the look at making time.
    struct Case {
        const char *what;
        QString name;
        std::function<void(const Folder &, const QString &name)> make;
        OwnMovies::Clock later;
        bool removed;
        bool spared = false;
        // The look when it was made (a start, or the day's look) finds it new.
        OwnMovies::Clock made = kMade;
    };
    const OwnMovies::Clock kUnsynchronised = clockAt("boot-a", 1000, kRecorded, false);
    const QString movie = QStringLiteral("Video 2026-12-01 10.00.00.mov");
    // 15 days removes and 13 does not, so the limit lies between them. Within one boot, age comes
    // from the since-boot difference. Across a restart, the wall clock counts only when it was
    // synchronised at both looks. A since-boot value that goes back within one boot makes nothing
    // old.
    const Case cases[] = {
        {"recorded, seen 15 days", movie, recorded, sameBootLater(15 * kDay), true},
        {"recorded under a taken name, seen 15 days", QStringLiteral("Video 2026-12-01 10.00.00 2.mov"), recorded,
         sameBootLater(15 * kDay), true},
        {"recorded, seen 13 days", movie, recorded, sameBootLater(13 * kDay), false},
        {"saved over its own recording", movie,
         [&](const Folder &folder, const QString &name) {
             // The recording is copied away and placed back over itself with safeFile::copy as a
             // user file, which must count as saving it.
             recorded(folder, name);
             QTemporaryDir elsewhere;
             const QString copy = elsewhere.filePath(QStringLiteral("movie.mov"));
             ASSERT_TRUE(QFile::copy(folder.path + QLatin1Char('/') + name, copy));
             ASSERT_EQ(safeFile::copy(copy, folder.path + QLatin1Char('/') + name, safeFile::Mode::UserFile), "");
         },
         sameBootLater(20 * kDay), false},
        {"forgotten (saved)", movie,
         [&](const Folder &folder, const QString &name) {
             recorded(folder, name);
             // After forget the movie is treated as saved and is never removed.
             OwnMovies::forget(*folder.folder, name, kMade);
         },
         sameBootLater(20 * kDay), false},
        {"written to by the user after it was made", movie,
         [&](const Folder &folder, const QString &name) {
             recorded(folder, name);
             QFile file(folder.path + QLatin1Char('/') + name);
             // Appending after marking changes the file, so it is treated as the user's.
             ASSERT_TRUE(file.open(QIODevice::Append));
             file.write("more");
         },
         sameBootLater(20 * kDay), false},
        {"the user's own, named like a movie and written a month ago",
         QStringLiteral("Holiday 2026-11-20 10.00.18.mov"), planted, sameBootLater(20 * kDay), false},
        {"recorded while the clock was six years behind, looked at a minute later", movie,
         [&](const Folder &folder, const QString &name) {
             writeFile(folder.path + QLatin1Char('/') + name);
             setWritten(folder.path + QLatin1Char('/') + name, kRecorded.addYears(-6));
             // Marked while the wall clock read six years early and was unsynchronised. A minute
             // later the since-boot difference is only sixty seconds, so the six-year jump does
             // not make it old.
             ASSERT_TRUE(OwnMovies::mark(*folder.folder, name, clockAt("boot-a", 1000, kRecorded.addYears(-6), false)));
         },
         sameBootLater(60), false},
        {"the clock jumped 20 days ahead across a restart, not synchronised", movie, recorded,
         clockAt("boot-b", 30, kRecorded.addDays(20), false), false},
        {"restarted 15 days later, the clock synchronised both times", movie, recorded,
         clockAt("boot-b", 30, kRecorded.addDays(15), true), true},
        {"restarted 15 days later, synchronised only now", movie,
         [&](const Folder &folder, const QString &name) {
             writeFile(folder.path + QLatin1Char('/') + name);
             // Marked with an unsynchronised look, which is also the case's making-time look.
             ASSERT_TRUE(OwnMovies::mark(*folder.folder, name, kUnsynchronised));
         },
         clockAt("boot-b", 30, kRecorded.addDays(15), true), false, false, kUnsynchronised},
        {"restarted 15 days later, synchronised only before", movie, recorded,
         clockAt("boot-b", 30, kRecorded.addDays(15), false), false},
        {"the clock since boot going back (a machine restored)", movie, recorded,
         clockAt("boot-a", 10, kRecorded.addDays(20), true), false},
        // Named like a copy's temporary file, but never written down as made: it may
        // hold a file of the user's that a placing cut short moved there.
        {"named like a copy's part", QStringLiteral(".Video 2026-12-01 10.00.00.mov.part"), planted,
         sameBootLater(30 * kDay), false},
        {"named like a copy's part with a random tail", QStringLiteral(".Video 2026-12-01 10.00.00.mov.part-k2x9a"),
         planted, sameBootLater(30 * kDay), false},
        {"named like a copy's part for a long name", QStringLiteral(".quillnest.part"), planted,
         sameBootLater(30 * kDay), false},
        {"named like a file moved aside by a placing", QStringLiteral(".Video 2026-12-01 10.00.00.mov.replaced.part"),
         planted, sameBootLater(30 * kDay), false},
        {"a part of another file's copy", QStringLiteral(".notes.txt.part"), planted, sameBootLater(30 * kDay), false},
        {"a recording's leftover", QStringLiteral("Video 2026-12-01 10.00.00.recording.mov"),
         [&](const Folder &folder, const QString &name) {
             planted(folder, name);
             // A recording's leftover cannot be marked at all, so it can never count as made.
             EXPECT_FALSE(OwnMovies::mark(*folder.folder, name, kMade));
         },
         sameBootLater(30 * kDay), false},
        {"a stranger", QStringLiteral("holiday.mov"), planted, sameBootLater(30 * kDay), false},
        {"named by this start's notice", movie, recorded, sameBootLater(20 * kDay), false, true},
        {"replaced by a link", movie,
         [&](const Folder &folder, const QString &name) {
             recorded(folder, name);
             QFile::remove(folder.path + QLatin1Char('/') + name);
             // The marked name now is a link to a system file. The cleaning must leave the link
             // and never remove through it; the target is checked after the loop.
             QFile::link(QStringLiteral("/etc/hostname"), folder.path + QLatin1Char('/') + name);
         },
         sameBootLater(20 * kDay), false},
        {"given to another user", movie,
         [&](const Folder &folder, const QString &name) {
             recorded(folder, name);
             // Only root can give the file away; without root the record forgets the movie
             // instead, which must also keep it.
             if (::geteuid() == 0)
                 ::chown(QFile::encodeName(folder.path + QLatin1Char('/') + name).constData(), 65534, 65534);
             else
                 OwnMovies::forget(*folder.folder, name, kMade);
         },
         sameBootLater(20 * kDay), false},
        {"its record damaged", movie,
         [&](const Folder &folder, const QString &name) {
             recorded(folder, name);
             // The record is overwritten with content it cannot read, so the marked movie is no
             // longer known and stays.
             writeFile(folder.path + QLatin1Char('/') + OwnMovies::recordName(), "Quillnest movies 1\nclock x\n");
         },
         sameBootLater(20 * kDay), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir cache;
        // A fresh private folder for each case, so no case sees another's files or record.
        const Folder folder = Helper::recordingsFolderIn({cache.path()});
        ASSERT_TRUE(folder.folder);
        const QString path = folder.path + QLatin1Char('/') + c.name;
        c.make(folder, c.name);
        // The cleaning as the program runs it: through the folder held open, sparing by name.
        const RecordingsFolder held(folder.folder, folder.path);
        // Runs one cleaning at the given look and returns the full paths it removed; a spared case
        // passes its own name as the one a notice names.
        const auto clean = [&](std::optional<OwnMovies::Clock> now) {
            QStringList removed;
            for (const QString &name : held.clean(std::chrono::days(Helper::kUnsavedMovieDays),
                                                  c.spared ? QStringList{c.name} : QStringList{}, now))
                removed << folder.path + QLatin1Char('/') + name;
            return removed;
        };
        // In every case, the cleaning at the making-time look removes nothing.
        EXPECT_EQ(clean(c.made), QStringList{});
        const QStringList removed = clean(c.later);
        EXPECT_EQ(removed, c.removed ? QStringList{path} : QStringList{});
        // isSymLink covers a link whose target is gone, which exists alone would report as
        // missing.
        EXPECT_EQ(QFileInfo(path).exists() || QFileInfo(path).isSymLink(), !c.removed);
    }
    // The link's target outlives every case.
    EXPECT_TRUE(QFileInfo::exists(QStringLiteral("/etc/hostname")));
}

// Every recordings folder that is there is looked through, in the rule's order; one
// not made yet is not listed (there is nothing in it).
TEST(HelperRecordingsFolder, EveryExistingFolderIsLookedThrough) {
    QTemporaryDir xdg, home;
    const QByteArray savedCache = qgetenv("XDG_CACHE_HOME"), savedHome = qgetenv("HOME");
    // Both variables point at empty temporary folders, so only the folders made below can be
    // found.
    qputenv("XDG_CACHE_HOME", QFile::encodeName(xdg.path()));
    qputenv("HOME", QFile::encodeName(home.path()));
    const auto paths = [] {
        QStringList out;
        for (const Helper::RecordingsPlace &f : Helper::existingRecordingsFolders())
            out << f.path;
        return out;
    };
    // Nothing has been made yet, so nothing is listed.
    const QStringList none = paths();
    ASSERT_FALSE(Helper::recordingsFolderIn({home.filePath(QStringLiteral(".cache"))}).path.isEmpty());
    const QStringList homeOnly = paths();
    ASSERT_FALSE(Helper::recordingsFolderIn({xdg.path()}).path.isEmpty());
    const QStringList both = paths();
    qputenv("XDG_CACHE_HOME", savedCache);
    qputenv("HOME", savedHome);
    EXPECT_TRUE(none.isEmpty());
    EXPECT_EQ(homeOnly, QStringList{recordingsIn(home.filePath(QStringLiteral(".cache")))});
    // The environment's cache folder comes first, then the one under HOME.
    EXPECT_EQ(both, (QStringList{recordingsIn(xdg.path()), recordingsIn(home.filePath(QStringLiteral(".cache")))}));
}

// The start also looks through the data folder a recording goes to when its own could
// not be made again; the cleaning never does.
TEST(HelperRecordingsFolder, TheStartLooksThroughTheDataFolderTooTheCleaningDoesNot) {
    QTemporaryDir cache, data, home;
    const QByteArray savedCache = qgetenv("XDG_CACHE_HOME"), savedData = qgetenv("XDG_DATA_HOME"),
                     savedHome = qgetenv("HOME");
    qputenv("XDG_CACHE_HOME", QFile::encodeName(cache.path()));
    qputenv("XDG_DATA_HOME", QFile::encodeName(data.path()));
    qputenv("HOME", QFile::encodeName(home.path()));
    const auto paths = [](const QList<Helper::RecordingsPlace> &folders) {
        QStringList out;
        for (const Helper::RecordingsPlace &f : folders)
            out << f.path;
        return out;
    };
    ASSERT_FALSE(Helper::recordingsFolderIn({cache.path()}).path.isEmpty());
    // The data folder has not been made yet, so only the cache folder is offered for recovery.
    const QStringList beforeData = paths(Helper::foldersToRecover());
    ASSERT_FALSE(Helper::recordingsFolderIn({data.path()}).path.isEmpty());
    const QStringList recovered = paths(Helper::foldersToRecover());
    const QStringList cleaned = paths(Helper::existingRecordingsFolders());
    qputenv("XDG_CACHE_HOME", savedCache);
    qputenv("XDG_DATA_HOME", savedData);
    qputenv("HOME", savedHome);
    EXPECT_EQ(beforeData, QStringList{recordingsIn(cache.path())});
    EXPECT_EQ(recovered, (QStringList{recordingsIn(cache.path()), recordingsIn(data.path())}));
    // The cleaning lists only the cache folder, even once the data folder exists.
    EXPECT_EQ(cleaned, QStringList{recordingsIn(cache.path())});
}

namespace {
// One placement case: the crop, the bounds of its screen, the expected top-left point, and a
// label.
struct Placement {
    QRectF crop;
    QRectF bounds;
    QPointF expected;
    const char *what;
};
// A 1440 by 900 screen at the origin.
const QRectF kScreen(0, 0, 1440, 900);
} // namespace

TEST(HelperPlacement, ActionBar) {
    // The expected points keep a 16-pixel margin. The narrow crop ends at y 200 and the bar sits
    // at 216; on a screen starting at x 1920 the bar starts at 1936. An empty crop gives the
    // origin.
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
    // Depending on the room around the crop and the bar, the column goes right or left of the
    // crop, or over or under the bar. On a second screen the same margin applies from that
    // screen's edges: bounds starting at y 1080 put a top-pinned column at 1096.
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
    // The bar is 170 by 299; every expected rectangle keeps that size and moves only its origin.
    const QSize bar(170, 299);
    struct Case {
        QRect wanted, crop, cropScreen;
        QList<QRect> screens;
        std::optional<QRect> expected;
        const char *what;
    };
    // When the crop fills its whole screen, the bar moves to another screen big enough to hold it;
    // with none, there is no place. Right of a crop ending at x 1500 the bar goes to 1516, again
    // 16 beyond it.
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
        // Any place returned for a real crop must not overlap the crop.
        if (got && !c.crop.isEmpty()) {
            EXPECT_FALSE(got->intersects(c.crop)) << c.what;
        }
    }
}

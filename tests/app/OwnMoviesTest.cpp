#include "app/state/OwnMovies.h"

#include "app/state/Helper.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <functional>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace qn;

namespace {
OwnMovies::Clock at(qint64 seconds) { return {QByteArrayLiteral("boot-a"), seconds * 1000, seconds * 1000, false}; }
constexpr qint64 kFifteenDays = 15 * 24 * 3600;

QStringList entries(const QString &folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}
} // namespace

// The record is there only while it lists something: a folder the program only
// looked at, or whose movies all went, holds nothing but what the user sees.
TEST(OwnMovies, TheRecordIsThereOnlyWhileItListsAMovie) {
    QTemporaryDir cache;
    const Helper::RecordingsPlace folder = Helper::recordingsFolderIn({cache.path()});
    ASSERT_TRUE(folder.folder);
    EXPECT_EQ(OwnMovies::removeOld(*folder.folder, std::chrono::days(14), {}, at(0)), QStringList{});
    EXPECT_EQ(entries(folder.path), QStringList{});

    const QString saved = QStringLiteral("Video 2026-12-01 10.00.00.mov");
    const QString unsaved = QStringLiteral("Video 2026-12-01 11.00.00.mov");
    for (const QString &name : {saved, unsaved}) {
        QFile file(folder.path + QLatin1Char('/') + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(OwnMovies::mark(*folder.folder, name, at(0)));
    }
    EXPECT_EQ(entries(folder.path), (QStringList{OwnMovies::recordName(), saved, unsaved}));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(folder.path + QLatin1Char('/') + OwnMovies::recordName()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // The saved movie's recording removed, as a save elsewhere does.
    ASSERT_TRUE(QFile::remove(folder.path + QLatin1Char('/') + saved));
    OwnMovies::forget(*folder.folder, saved, at(10));
    EXPECT_EQ(OwnMovies::removeOld(*folder.folder, std::chrono::days(14), {}, at(kFifteenDays)), QStringList{unsaved});
    EXPECT_EQ(entries(folder.path), QStringList{});
}

// Two displays of one user (two processes), or a finish and the day's look, change
// the record at the same moment: none of their marks is lost.
TEST(OwnMovies, MarksMadeAtTheSameMomentAreAllKept) {
    QTemporaryDir cache;
    const Helper::RecordingsPlace folder = Helper::recordingsFolderIn({cache.path()});
    ASSERT_TRUE(folder.folder);
    QStringList names;
    for (int i = 0; i < 12; ++i) {
        names << QStringLiteral("Video 2026-12-01 10.00.%1.mov").arg(i, 2, 10, QLatin1Char('0'));
        QFile file(folder.path + QLatin1Char('/') + names.last());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    std::vector<std::thread> threads;
    for (const QString &name : names)
        threads.emplace_back([&folder, name] {
            // A folder opened anew, as another process has it.
            const safeFile::FolderPtr own = safeFile::Folder::open(folder.path);
            OwnMovies::mark(*own, name, at(0));
            OwnMovies::removeOld(*own, std::chrono::days(14), {}, at(1));
        });
    for (std::thread &t : threads)
        t.join();
    QStringList removed = OwnMovies::removeOld(*folder.folder, std::chrono::days(14), {}, at(kFifteenDays));
    removed.sort();
    EXPECT_EQ(removed, names);
}

// A record where other users could change it would let them pick what the cleaning
// removes: none is made there, and the movie is kept.
TEST(OwnMovies, NoRecordInAFolderOthersCanWrite) {
    QTemporaryDir shared;
    ASSERT_EQ(::chmod(QFile::encodeName(shared.path()).constData(), 0777), 0);
    const QString name = QStringLiteral("Video 2026-12-01 10.00.00.mov");
    QFile file(shared.filePath(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    const safeFile::FolderPtr folder = safeFile::Folder::open(shared.path());
    ASSERT_TRUE(folder);
    EXPECT_FALSE(OwnMovies::mark(*folder, name, at(0)));
    EXPECT_EQ(OwnMovies::removeOld(*folder, std::chrono::days(14), {}, at(kFifteenDays)), QStringList{});
    EXPECT_FALSE(QFileInfo::exists(shared.filePath(OwnMovies::recordName())));
    EXPECT_TRUE(QFileInfo::exists(shared.filePath(name)));
}

// Two looks in one boot are known as such, also from inside a time namespace, whose
// clock since boot is moved: were the boot not told, no time would ever count.
TEST(OwnMovies, TwoLooksInOneBootAreKnownAsSuch) {
    const OwnMovies::Clock first = OwnMovies::Clock::now();
    const OwnMovies::Clock second = OwnMovies::Clock::now();
    EXPECT_FALSE(first.boot.isEmpty());
    EXPECT_EQ(first.boot, second.boot);
    EXPECT_GE(second.sinceBootMs, first.sinceBootMs);
}

// The record is a file on the disk, and the cleaning removes what it names: a line
// that names a file anywhere but in its own folder, or not by one of the program's
// own names, is ignored, even with that file's very inode, size and time. Nor does
// a name that leads back in count: the program never writes one.
TEST(OwnMovies, TheRecordNamesOnlyTheProgramsFilesInItsOwnFolder) {
    const QString movie = QStringLiteral("Holiday 2026-01-01 10.00.00.mov");
    struct Case {
        const char *what;
        QByteArray name; // as the line gives it; "<cache>" stands for the cache folder
        QString file;    // the file that name reaches, under the cache folder
        bool removed;
    };
    const Case cases[] = {
        {"its own movie (the fixture works)", movie.toUtf8(), "Quillnest/Recordings/" + movie, true},
        {"a movie one folder up", "../" + movie.toUtf8(), "Quillnest/" + movie, false},
        {"a movie at an absolute path", "<cache>/Videos/" + movie.toUtf8(), "Videos/" + movie, false},
        {"its own movie through '.'", "./" + movie.toUtf8(), "Quillnest/Recordings/" + movie, false},
        {"its own movie out and back in", "../Recordings/" + movie.toUtf8(), "Quillnest/Recordings/" + movie, false},
        {"a NUL that cuts the name short", QByteArray("Holiday") + '\0' + QByteArray(" 2026-01-01 10.00.00.mov"),
         QStringLiteral("Quillnest/Recordings/Holiday"), false},
        {"a file not named as the program names them", "notes.txt", QStringLiteral("Quillnest/Recordings/notes.txt"),
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir cache;
        const Helper::RecordingsPlace folder = Helper::recordingsFolderIn({cache.path()});
        ASSERT_TRUE(folder.folder);
        ASSERT_TRUE(QDir(cache.path()).mkpath(QStringLiteral("Videos")));
        const QString file = cache.filePath(c.file);
        {
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("a movie");
        }
        QByteArray name = c.name;
        name.replace("<cache>", QFile::encodeName(cache.path()));
        // The program itself never takes such a name in.
        EXPECT_EQ(OwnMovies::mark(*folder.folder, QString::fromUtf8(name), at(0)), c.removed);

        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &st), 0);
        const qint64 writtenNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
        const QByteArray line = "0 " + QByteArray::number(quint64(st.st_ino)) + ' ' + QByteArray::number(st.st_size) +
                                ' ' + QByteArray::number(writtenNs) + ' ' + name + '\n';
        QFile record(folder.path + QLatin1Char('/') + OwnMovies::recordName());
        ASSERT_TRUE(record.open(QIODevice::WriteOnly | QIODevice::Truncate));
        record.write("Quillnest movies 1\nclock boot-a 0 0 0\n" + line);
        record.close();

        const QStringList removed = OwnMovies::removeOld(*folder.folder, std::chrono::days(14), {}, at(kFifteenDays));
        EXPECT_EQ(removed.size(), c.removed ? 1 : 0) << removed.join(QLatin1Char(',')).toStdString();
        EXPECT_EQ(QFileInfo::exists(file), !c.removed);
    }
}

// Another program of the user's holding the record (stopped, or stuck on its disk)
// keeps no look waiting: the cleaning removes nothing this time, and a mark or a
// forget made meanwhile is left beside the record and taken in by the next look that
// gets it, counted from when it was made.
TEST(OwnMovies, ARecordHeldByAnotherIsNotWaitedForAndNoMarkIsLost) {
    QTemporaryDir cache;
    const Helper::RecordingsPlace folder = Helper::recordingsFolderIn({cache.path()});
    ASSERT_TRUE(folder.folder);
    const QString old = QStringLiteral("Video 2026-12-01 10.00.00.mov");
    const QString marked = QStringLiteral("Video 2026-12-01 11.00.00.mov");
    const QString forgotten = QStringLiteral("Video 2026-12-01 12.00.00.mov");
    for (const QString &name : {old, marked, forgotten}) {
        QFile file(folder.path + QLatin1Char('/') + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    ASSERT_TRUE(OwnMovies::mark(*folder.folder, old, at(0)));
    ASSERT_TRUE(OwnMovies::mark(*folder.folder, forgotten, at(0)));
    const QString recordPath = folder.path + QLatin1Char('/') + OwnMovies::recordName();
    const auto record = [&] {
        QFile file(recordPath);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    const QByteArray before = record();

    {
        // The other program's hold: an open of its own of the folder, locked.
        const int other = ::open(QFile::encodeName(folder.path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(other, 0);
        ASSERT_EQ(::flock(other, LOCK_EX), 0);
        constexpr qint64 kTwoDays = 2 * 24 * 3600;
        struct Case {
            const char *what;
            std::function<void()> call;
        };
        const Case cases[] = {
            {"the cleaning",
             [&] {
                 EXPECT_EQ(OwnMovies::removeOld(*folder.folder, std::chrono::days(14), {}, at(kFifteenDays)),
                           QStringList{});
             }},
            {"a mark", [&] { EXPECT_TRUE(OwnMovies::mark(*folder.folder, marked, at(kTwoDays))); }},
            {"a forget", [&] { OwnMovies::forget(*folder.folder, forgotten, at(kTwoDays)); }},
        };
        for (const Case &c : cases) {
            SCOPED_TRACE(c.what);
            const auto started = std::chrono::steady_clock::now();
            c.call();
            EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
            EXPECT_EQ(record(), before);
        }
        ::close(other);
    }
    // Changes no program of ours wrote: nothing comes of them, and they go.
    const QByteArray oldLine = "Quillnest movies change 1\nclock boot-a 0 0 0\nmark 1 0 0 ";
    const struct {
        const char *name;
        QByteArray bytes;
    } strangers[] = {{"garbage", "rm -rf ~\n"},
                     {"outside", oldLine + "../Video 2026-12-01 13.00.00.mov\n"},
                     {"not a movie's name", oldLine + "notes.txt\n"}};
    for (const auto &stranger : strangers) {
        QFile file(folder.path + QStringLiteral("/.quillnest-movies.change-") + QLatin1String(stranger.name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(stranger.bytes);
    }
    // Let go: the next look takes in what was left, forgets what was forgotten, and
    // counts the mark from when it was made.
    EXPECT_EQ(OwnMovies::removeOld(*folder.folder, std::chrono::days(14), {}, at(kFifteenDays)), QStringList{old});
    EXPECT_FALSE(record().contains("notes.txt"));
    EXPECT_FALSE(record().contains("13.00.00"));
    EXPECT_EQ(entries(folder.path), (QStringList{OwnMovies::recordName(), marked, forgotten}));
    EXPECT_EQ(OwnMovies::removeOld(*folder.folder, std::chrono::days(14), {}, at(kFifteenDays + 3 * 24 * 3600)),
              QStringList{marked});
    EXPECT_EQ(entries(folder.path), QStringList{forgotten});
}

// A movie a recording's finish made and its program never showed (killed first) is
// listed for the start to tell, and the cleaning never takes it before: its days are
// counted from the notice that says them. One whose program still runs is its own.
TEST(OwnMovies, AMovieItsProgramNeverShowedIsToldBeforeItsDaysCount) {
    QTemporaryDir cache;
    const Helper::RecordingsPlace folder = Helper::recordingsFolderIn({cache.path()});
    ASSERT_TRUE(folder.folder);
    const QString gone = QStringLiteral("Video 2026-12-01 10.00.00.mov");
    const QString living = QStringLiteral("Video 2026-12-01 11.00.00.mov");
    for (const QString &name : {gone, living}) {
        QFile file(folder.path + QLatin1Char('/') + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("a movie");
    }
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        ::_exit(OwnMovies::mark(*folder.folder, gone, at(0), OwnMovies::Shown::NotYet) ? 0 : 1);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_TRUE(OwnMovies::mark(*folder.folder, living, at(0), OwnMovies::Shown::NotYet));

    EXPECT_EQ(OwnMovies::untold(*folder.folder, at(10)), QStringList{gone});
    EXPECT_EQ(OwnMovies::removeOld(*folder.folder, std::chrono::days(14), {}, at(kFifteenDays)), QStringList{});
    OwnMovies::told(*folder.folder, gone, at(kFifteenDays));
    OwnMovies::told(*folder.folder, living, at(kFifteenDays));
    EXPECT_EQ(OwnMovies::untold(*folder.folder, at(kFifteenDays)), QStringList{});
    constexpr qint64 kDay = 24 * 3600;
    EXPECT_EQ(OwnMovies::removeOld(*folder.folder, std::chrono::days(14), {}, at(kFifteenDays + 13 * kDay)),
              QStringList{});
    QStringList removed = OwnMovies::removeOld(*folder.folder, std::chrono::days(14), {}, at(kFifteenDays + 15 * kDay));
    removed.sort();
    EXPECT_EQ(removed, (QStringList{gone, living}));
}

// Where the file system has no unnamed files, a kill while the record (or a change
// left beside it) was written leaves its named part. The next change of the record
// removes such a part of its own; a file of someone else's under such a name, a
// change's part whose process still runs, and a movie's part (which may hold a file of
// the user's that a save cut short moved there) all stay.
TEST(OwnMovies, APartOfItsOwnRecordAKillLeftIsRemovedAndNothingElse) {
    QTemporaryDir cache;
    const Helper::RecordingsPlace folder = Helper::recordingsFolderIn({cache.path()});
    ASSERT_TRUE(folder.folder);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        ::_exit(0);
    ::waitpid(child, nullptr, 0);
    const auto changePart = [](pid_t pid) {
        return QStringLiteral("..quillnest-movies.change-000000000100000000000-%1-0.part").arg(pid);
    };
    const struct {
        QString name;
        QByteArray bytes;
        bool removed;
    } cases[] = {
        {QStringLiteral("..quillnest-movies.part"), "Quillnest movies 1\nclock boot-a 0 0 0\n0 12 3", true},
        {QStringLiteral("..quillnest-movies.part-k3j2"), "", true},
        {QStringLiteral("..quillnest-movies.part-a1"), "Quillnest mo", true},
        {QStringLiteral("..quillnest-movies.part-b2"), "the user's own notes", false},
        {QStringLiteral("..quillnest-movies.part-c3"), "Quillnest movies 10\n", false},
        {changePart(child), "Quillnest movies change 1\nclock", true},
        {changePart(::getpid()), "Quillnest movies change 1\nclock", false},
        {QStringLiteral(".Video 2026-12-01 10.00.00.mov.part"), "", false},
        {QStringLiteral(".quillnest-movies.part"), "", false},
    };
    for (const auto &c : cases) {
        QFile file(folder.path + QLatin1Char('/') + c.name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << c.name.toStdString();
        ASSERT_EQ(file.write(c.bytes), c.bytes.size());
    }
    // The start's look at the folder, which changes the record even with nothing in it.
    EXPECT_EQ(OwnMovies::removeOld(*folder.folder, std::chrono::days(14), {}, at(0)), QStringList{});
    const QStringList left = entries(folder.path);
    for (const auto &c : cases)
        EXPECT_EQ(left.contains(c.name), !c.removed) << c.name.toStdString();

    // The record is written beside what stays, and a movie marked as before.
    const QString movie = QStringLiteral("Video 2026-12-01 11.00.00.mov");
    QFile file(folder.path + QLatin1Char('/') + movie);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_TRUE(OwnMovies::mark(*folder.folder, movie, at(0)));
    EXPECT_TRUE(entries(folder.path).contains(OwnMovies::recordName()));
    EXPECT_EQ(OwnMovies::removeOld(*folder.folder, std::chrono::days(14), {}, at(kFifteenDays)), QStringList{movie});
}

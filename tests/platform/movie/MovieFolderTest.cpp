#include "platform/files/SafeFile.h"
#include "platform/movie/MovieWriter.h"
#include "tests/platform/movie/LeftoverRules.h"
#include "tests/platform/movie/MovieProbe.h"
#include "tests/platform/sound/FakeSources.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <sys/stat.h>
#include <thread>

using namespace qn;

namespace {

constexpr int64_t kFrameUs = 33'333;

// A user's folders in a test folder: "Recordings" where recordings go, "data" where a
// movie goes when that folder cannot be made again (a link or a file stands there).
struct Folders {
    QTemporaryDir dir;
    QString recordings() const { return dir.filePath(QStringLiteral("Recordings")); }
    QString data() const { return dir.filePath(QStringLiteral("data")); }

    Folders() { ::mkdir(QFile::encodeName(recordings()).constData(), 0700); }

    // The rule the program gives the writer: the same folder made again, else the
    // data folder.
    safeFile::PrivateFolder again() const {
        safeFile::PrivateFolder made =
            safeFile::privateFolder(dir.path(), {QStringLiteral("Recordings")}, safeFile::Making::Make);
        if (made.problem.isEmpty())
            return made;
        return safeFile::privateFolder(dir.path(), {QStringLiteral("data")}, safeFile::Making::Make);
    }

    // A small silent movie `name` in the recordings' folder, made again by that rule.
    MovieWriter::Settings settings(const QString &name) const {
        MovieWriter::Settings settings;
        settings.path = QDir(recordings()).filePath(name);
        settings.width = 64;
        settings.height = 48;
        settings.audio = false;
        settings.folderAgain = [this] { return again(); };
        return settings;
    }
};

void removeFolder(const QString &path) { ASSERT_TRUE(QDir(path).removeRecursively()) << path.toStdString(); }

void replaceByLink(const QString &path, const QString &target) {
    removeFolder(path);
    ASSERT_TRUE(QFile::link(target, path));
}

// Pictures from `from` up to `to` (frame numbers), each a shade of its own.
void record(MovieWriter &writer, int from, int to) {
    for (int i = from; i < to; ++i)
        while (!writer.appendVideo(std::make_shared<SolidFrame>(64, 48, QColor((i * 7) % 256, 0, 0)),
                                   int64_t(i) * kFrameUs))
            std::this_thread::yield();
}

bool waitFor(const std::function<bool()> &done, std::chrono::seconds within = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + within;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

QStringList filesIn(const QString &folder) { return QDir(folder).entryList(QDir::Files | QDir::Hidden); }

// Whether the folder held has `name`, the very file at `path`: the writer's word on
// where a file is holds for the folder it hands on, not only for a path.
bool holdsAt(const MovieWriter::HeldFile &held, const QString &path) {
    struct stat inFolder {
    }, atPath{};
    return held.folder &&
           ::fstatat(held.folder->fd(), QFile::encodeName(held.name).constData(), &inFolder, AT_SYMLINK_NOFOLLOW) ==
               0 &&
           ::lstat(QFile::encodeName(path).constData(), &atPath) == 0 && inFolder.st_dev == atPath.st_dev &&
           inFolder.st_ino == atPath.st_ino;
}

} // namespace

// A cache cleaner removes the recording's folder, or only the file: the recording
// would live only as long as the process. Within about a second it is a file with a
// name again, in the folder made again, holding all that was written, and the writer
// says where; the rest of the movie follows it there.
TEST(MovieFolder, ARecordingThatLostItsNameMovesIntoAFolderAtOnce) {
    for (const bool wholeFolder : {true, false}) {
        SCOPED_TRACE(wholeFolder ? "folder removed" : "file removed");
        Folders folders;
        MovieWriter writer;
        MovieWriter::Settings settings = folders.settings(QStringLiteral("a.mov"));
        std::mutex mutex;
        QStringList moved;
        bool existedWhenTold = false;
        // The folder made again is handed on as the one the program made, not a copy.
        safeFile::FolderPtr madeAgain;
        bool madeAgainHandedOn = false;
        settings.folderAgain = [&] {
            safeFile::PrivateFolder made = folders.again();
            std::lock_guard lock(mutex);
            madeAgain = made.folder;
            return made;
        };
        settings.moved = [&](const MovieWriter::HeldFile &recording) {
            const QString path = QDir(recording.folderPath).filePath(recording.name);
            std::lock_guard lock(mutex);
            moved << path;
            existedWhenTold = holdsAt(recording, path);
            madeAgainHandedOn = wholeFolder ? recording.folder == madeAgain : !madeAgain;
        };
        ASSERT_TRUE(writer.start(settings, nullptr));
        const QString recording = QDir(folders.recordings()).filePath(QStringLiteral("a.recording.mov"));
        const qint64 header = QFileInfo(recording).size();
        record(writer, 0, 45);
        // The writer put its first fragments in the file.
        ASSERT_TRUE(waitFor([&] { return QFileInfo(recording).size() > header; }));
        if (wholeFolder)
            removeFolder(folders.recordings());
        else
            ASSERT_TRUE(QFile::remove(recording));
        ASSERT_TRUE(waitFor([&] {
            std::lock_guard lock(mutex);
            return !moved.isEmpty();
        }));
        {
            std::lock_guard lock(mutex);
            ASSERT_EQ(moved, QStringList{recording});
            EXPECT_TRUE(existedWhenTold);
            EXPECT_TRUE(madeAgainHandedOn);
        }
        // Until the finish, the movie is known in the folder the recording went to.
        const MovieWriter::HeldFile going = writer.movie();
        EXPECT_EQ(going.name, QStringLiteral("a.mov"));
        EXPECT_EQ(QDir(going.folderPath).filePath(going.name), settings.path);
        // What was written before the move plays from the new file (a kill now keeps it).
        EXPECT_GT(MovieProbe::read(recording, false).videoDuration, 0.4);
        record(writer, 45, 90);
        ASSERT_TRUE(writer.finish(90 * kFrameUs)) << writer.errorText().toStdString();
        EXPECT_EQ(writer.path(), settings.path);
        EXPECT_TRUE(holdsAt(writer.movie(), settings.path));
        EXPECT_EQ(writer.movie().folder, going.folder);
        EXPECT_EQ(MovieProbe::decodeErrors(writer.path()), QString());
        EXPECT_NEAR(MovieProbe::read(writer.path(), false).videoDuration, 3.0, 0.05);
        EXPECT_EQ(filesIn(folders.recordings()), QStringList{QStringLiteral("a.mov")});
    }
}

// The folder changes while the movie is being made in it, after the recording was
// copied and before the movie took its name. The recording is still open: the movie
// is kept, and the writer names where it is now, never the path it was to have.
TEST(MovieFolder, AFolderThatChangesAsTheMovieIsMadeStillGivesTheMovieWhereItSays) {
    enum class Change { Removed, ReplacedByLink, Renamed, RemovedWithNowhereElse };
    struct Case {
        const char *name;
        Change change;
        bool programEnding;     // no notice of this run will be seen
        QString expectedFolder; // relative to the test folder; empty: nothing kept
        bool wordLeft;          // a word beside the movie names it at the next start
    };
    const Case cases[] = {
        {"removed", Change::Removed, true, QStringLiteral("Recordings"), false},
        {"replaced by a link, the program ending", Change::ReplacedByLink, true, QStringLiteral("data"), true},
        {"replaced by a link, the program going on", Change::ReplacedByLink, false, QStringLiteral("data"), false},
        {"renamed", Change::Renamed, true, QStringLiteral("Recordings.old"), false},
        {"removed, nowhere else", Change::RemovedWithNowhereElse, true, QString(), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Folders folders;
        QTemporaryDir elsewhere;
        MovieWriter writer;
        MovieWriter::Settings settings = folders.settings(QStringLiteral("b.mov"));
        settings.folderAgain = [&]() -> safeFile::PrivateFolder {
            if (c.change == Change::RemovedWithNowhereElse)
                return {{}, {}, QStringLiteral("no folder of the user's own"), 0};
            return folders.again();
        };
        // The free space is asked for just before the copy: the folder changes there.
        std::atomic<bool> finishing{false};
        std::atomic<bool> changed{false};
        settings.freeSpace = [&](const QString &) -> int64_t {
            if (finishing && !changed.exchange(true)) {
                switch (c.change) {
                case Change::Removed:
                case Change::RemovedWithNowhereElse: removeFolder(folders.recordings()); break;
                case Change::ReplacedByLink: replaceByLink(folders.recordings(), elsewhere.path()); break;
                case Change::Renamed:
                    EXPECT_TRUE(QDir().rename(folders.recordings(), folders.recordings() + QStringLiteral(".old")));
                    break;
                }
            }
            return int64_t(1) << 40;
        };
        ASSERT_TRUE(writer.start(settings, nullptr));
        const MovieWriter::HeldFile started = writer.movie();
        ASSERT_TRUE(started.folder);
        EXPECT_EQ(started.folderPath, folders.recordings());
        EXPECT_EQ(started.name, QStringLiteral("b.mov"));
        // The same folder at every call.
        EXPECT_EQ(writer.movie().folder, started.folder);
        record(writer, 0, 60);
        finishing = true;
        const bool made = writer.finish(60 * kFrameUs, c.programEnding);
        EXPECT_TRUE(changed);
        const QString path = writer.path();
        const MovieWriter::HeldFile held = writer.movie();
        if (c.expectedFolder.isEmpty()) {
            EXPECT_FALSE(made);
            EXPECT_EQ(path, QString());
            EXPECT_FALSE(held.folder);
            const QString error = writer.errorText();
            EXPECT_TRUE(error.contains(QStringLiteral("no folder of the user's own"))) << error.toStdString();
            EXPECT_FALSE(error.contains(QStringLiteral("directory No such"))) << error.toStdString();
            EXPECT_EQ(error.count(QStringLiteral("No such file or directory")), 0) << error.toStdString();
            continue;
        }
        ASSERT_TRUE(made) << writer.errorText().toStdString();
        EXPECT_EQ(path, QDir(folders.dir.filePath(c.expectedFolder)).filePath(QStringLiteral("b.mov")));
        ASSERT_TRUE(QFileInfo::exists(path));
        // The movie is handed on in the folder that holds it: the one it started in
        // when that was only renamed, another one when it had to be made again.
        EXPECT_TRUE(holdsAt(held, path));
        EXPECT_EQ(held.folderPath, QFileInfo(path).absolutePath());
        EXPECT_EQ(held.folder == started.folder, c.change == Change::Renamed);
        EXPECT_EQ(MovieProbe::decodeErrors(path), QString());
        EXPECT_NEAR(MovieProbe::read(path, false).videoDuration, 2.0, 0.05);
        // Nothing went through the link.
        EXPECT_EQ(filesIn(elsewhere.path()), QStringList());
        const QStringList beside = filesIn(QFileInfo(path).absolutePath());
        if (!c.wordLeft) {
            EXPECT_EQ(beside, QStringList{QStringLiteral("b.mov")});
            continue;
        }
        // The next start's look names the movie put where the user did not look, once.
        EXPECT_EQ(beside, (QStringList{QStringLiteral("b.mov"), QStringLiteral("b.recording.mov")}));
        const safeFile::FolderPtr data = safeFile::Folder::open(folders.data());
        const auto found = MovieWriter::recoverLeftovers(data, folders.data(), everyNameOwn());
        ASSERT_EQ(found.size(), 1u);
        EXPECT_TRUE(found[0].ok);
        EXPECT_EQ(found[0].path, path);
        MovieWriter::forgetRecovered(data, folders.data(), found);
        EXPECT_EQ(filesIn(folders.data()), QStringList{QStringLiteral("b.mov")});
        EXPECT_TRUE(MovieWriter::recoverLeftovers(data, folders.data(), everyNameOwn()).empty());
    }
}

// A word left beside a movie the user has since taken away names nothing: it goes
// without a notice.
TEST(MovieFolder, AWordWhoseMovieIsGoneGoesQuietly) {
    Folders folders;
    MovieWriter writer;
    MovieWriter::Settings settings = folders.settings(QStringLiteral("c.mov"));
    QTemporaryDir elsewhere;
    std::atomic<bool> finishing{false};
    settings.freeSpace = [&](const QString &) -> int64_t {
        if (finishing.exchange(false))
            replaceByLink(folders.recordings(), elsewhere.path());
        return int64_t(1) << 40;
    };
    ASSERT_TRUE(writer.start(settings, nullptr));
    record(writer, 0, 30);
    finishing = true;
    ASSERT_TRUE(writer.finish(30 * kFrameUs, true)) << writer.errorText().toStdString();
    ASSERT_TRUE(QFile::remove(writer.path()));
    const safeFile::FolderPtr data = safeFile::Folder::open(folders.data());
    EXPECT_TRUE(MovieWriter::recoverLeftovers(data, folders.data(), everyNameOwn()).empty());
    EXPECT_EQ(filesIn(folders.data()), QStringList());
}

// The finish tells its caller the movie while the recording, whose end names that
// movie for the next start, is still there beside it: a kill at any instant leaves
// either that recording or what the caller wrote down. With room for the copy, and
// without it (the recording itself becomes the movie).
TEST(MovieFolder, TheMovieIsToldWhileItsRecordingStillNamesIt) {
    for (const bool room : {true, false}) {
        SCOPED_TRACE(room ? "copied" : "no room for the copy");
        Folders folders;
        MovieWriter writer;
        MovieWriter::Settings settings = folders.settings(QStringLiteral("d.mov"));
        // The disk fills only as the finish looks for room for its copy.
        std::atomic<bool> finishing{false};
        settings.freeSpace = [&](const QString &) -> int64_t { return room || !finishing ? int64_t(1) << 40 : 0; };
        ASSERT_TRUE(writer.start(settings, nullptr));
        record(writer, 0, 30);
        finishing = true;
        QStringList told;
        QStringList whenTold;
        QString decodedWhenTold = QStringLiteral("(not told)");
        const auto placed = [&](const MovieWriter::HeldFile &movie) {
            told << QDir(movie.folderPath).filePath(movie.name);
            whenTold = filesIn(folders.recordings());
            decodedWhenTold = MovieProbe::decodeErrors(told.last());
        };
        ASSERT_TRUE(writer.finish(30 * kFrameUs, false, placed)) << writer.errorText().toStdString();
        EXPECT_EQ(writer.keptFragmented(), !room);
        EXPECT_EQ(told, QStringList{settings.path});
        EXPECT_EQ(whenTold, (QStringList{QStringLiteral("d.mov"), QStringLiteral("d.recording.mov")}));
        EXPECT_EQ(decodedWhenTold, QString());
        EXPECT_EQ(filesIn(folders.recordings()), QStringList{QStringLiteral("d.mov")});
        EXPECT_EQ(MovieProbe::decodeErrors(writer.path()), QString());
        EXPECT_NEAR(MovieProbe::read(writer.path(), false).videoDuration, 1.0, 0.05);
    }
}

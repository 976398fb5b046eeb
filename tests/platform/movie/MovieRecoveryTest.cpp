#include "platform/files/SafeFile.h"
#include "platform/movie/MovieWriter.h"
#include "tests/platform/movie/LeftoverRules.h"
#include "tests/platform/movie/MovieProbe.h"
#include "tests/platform/sound/FakeSources.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <random>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace qn;

namespace {

// What a writer leaves while it works or when it did not end: recordings and
// half-made copies.
QStringList unfinished(const QString &folder) {
    return QDir(folder).entryList({QStringLiteral("*.recording.mov"), QStringLiteral(".*.part")},
                                  QDir::Files | QDir::Hidden);
}

QByteArray contents(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// The test's child process records until it is killed; it tells how much of the
// movie it has handed to the encoder.
struct RecordingChild {
    QProcess process;
    QString movie;
    int64_t encodedUs = 0;

    void start(const QString &path, const QStringList &more = {}) {
        process.start(QStringLiteral(QN_MOVIE_WRITER_CHILD), QStringList{path} + more);
        ASSERT_TRUE(process.waitForStarted(10'000)) << process.errorString().toStdString();
    }
    // Reads what the child says until `until` is true of it.
    void readUntil(const std::function<bool()> &until) {
        while (!until()) {
            if (!process.canReadLine()) {
                ASSERT_TRUE(process.waitForReadyRead(60'000))
                    << "the child said nothing: " << process.readAllStandardError().toStdString();
                continue;
            }
            const QString line = QString::fromLocal8Bit(process.readLine()).trimmed();
            if (line.startsWith(QStringLiteral("recording ")))
                movie = line.mid(10);
            else if (line.startsWith(QStringLiteral("encoded ")))
                encodedUs = line.mid(8).toLongLong();
        }
    }
    void kill() {
        // A child that is gone has pid 0, and kill(0, …) would reach every process of
        // the test run's group.
        const auto pid = pid_t(process.processId());
        ASSERT_GT(pid, 0);
        ::kill(pid, SIGKILL);
        ASSERT_TRUE(process.waitForFinished(10'000));
        EXPECT_EQ(process.exitStatus(), QProcess::CrashExit);
    }
};

// A small movie (64x48, no sound to wait for) written by this process at `path`.
void startSmall(MovieWriter &writer, const QString &path) {
    MovieWriter::Settings settings;
    settings.path = path;
    settings.width = 64;
    settings.height = 48;
    ASSERT_TRUE(writer.start(settings, nullptr));
}

} // namespace

// A recording killed mid-way leaves a file that the next start turns into an
// ordinary movie, losing no more than its last second; one whose end was torn
// off loses the torn fragment only. While its writer lives, nothing touches it.
TEST(MovieRecovery, AKilledRecordingBecomesAMovieMissingAtMostItsLastSecond) {
    QTemporaryDir dir;
    RecordingChild child;
    child.start(dir.filePath(QStringLiteral("Killed.mov")));
    child.readUntil([&] { return child.encodedUs >= 3'500'000; });

    // Another process's writer is alive: its recording is not a leftover.
    EXPECT_TRUE(recoverIn(dir.path()).empty());
    const QString recording = dir.filePath(QStringLiteral("Killed.recording.mov"));
    EXPECT_TRUE(QFileInfo::exists(recording));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("Killed.mov"))));

    child.kill();
    const double recorded = double(child.encodedUs) / 1e6;
    // The same leftover with its last fragment torn, as a full page cache or a
    // crash in the middle of a write leaves it.
    QByteArray torn = contents(recording);
    ASSERT_GT(torn.size(), 2000);
    torn.chop(700);
    writeFile(dir.filePath(QStringLiteral("Torn.recording.mov")), torn);

    const auto recovered = recoverIn(dir.path());
    ASSERT_EQ(recovered.size(), 2u);
    struct Expected {
        QString name;
        double atLeast;
    };
    const Expected expected[] = {{QStringLiteral("Killed.mov"), recorded - 0.7},
                                 {QStringLiteral("Torn.mov"), recorded - 1.4}};
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(expected[i].name.toStdString());
        EXPECT_TRUE(recovered[i].ok) << recovered[i].error.toStdString();
        EXPECT_EQ(recovered[i].path, dir.filePath(expected[i].name));
        EXPECT_TRUE(recovered[i].error.isEmpty()) << recovered[i].error.toStdString();
        EXPECT_TRUE(MovieProbe::indexFirst(recovered[i].path));
        EXPECT_EQ(MovieProbe::decodeErrors(recovered[i].path), QString());
        const MovieProbe p = MovieProbe::read(recovered[i].path);
        EXPECT_GE(p.videoDuration, expected[i].atLeast);
        EXPECT_LE(p.videoDuration, recorded + 1.0);
        EXPECT_GE(p.audioDuration, expected[i].atLeast);
        EXPECT_NEAR(p.formatDuration, std::max(p.videoDuration, p.audioDuration), 0.05);
        EXPECT_EQ(p.width, 160);
    }
    // Until the user was told, the leftovers stay, naming their movies: a start cut
    // short here names the same movies at the next one, and makes no second copy.
    const auto again = recoverIn(dir.path());
    ASSERT_EQ(again.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_TRUE(again[i].ok);
        EXPECT_EQ(again[i].path, recovered[i].path);
    }
    EXPECT_EQ(QDir(dir.path()).entryList({QStringLiteral("*.mov")}, QDir::Files | QDir::Hidden).size(), 4);
    MovieWriter::forgetRecovered(safeFile::Folder::open(dir.path()), dir.path(), recovered);
    EXPECT_TRUE(unfinished(dir.path()).isEmpty()) << unfinished(dir.path()).join(' ').toStdString();
    // Once told is enough: a later start finds nothing left.
    EXPECT_TRUE(recoverIn(dir.path()).empty());
}

// What a kill leaves holds the sound of the pictures it holds: a fragment goes to
// the disk with the pictures and the sound of its time, though the sound comes a
// little later than the pictures (as from a sound server) and a still screen sends a
// picture only now and then. A movie recovered from it has picture and sound of one
// length, whether the screen moved or stood still. Sound that lags far behind (a
// server on a machine too busy to serve it) holds no picture back: the kill costs
// the pictures no more than its last second, and the sound only what had not come.
// Sound that came after its fragment closed is in the file as soon as it came, not
// only with the next fragment: the kill that comes just before that one closes
// costs no more of it than had not come.
TEST(MovieRecovery, AKilledRecordingKeepsTheSoundOfItsPictures) {
    struct Case {
        const char *name;
        QStringList arguments;
        double soundLag;
        int64_t killAtUs; // pictures encoded when the kill comes
    };
    const Case cases[] = {
        {"a moving screen", {QStringLiteral("1")}, 0, 3'000'000},
        {"a still screen, the sound a little late", {QStringLiteral("1"), QStringLiteral("still")}, 0, 3'000'000},
        {"a moving screen, the sound 0.9 s late", {QStringLiteral("1"), QStringLiteral("lagging")}, 0.9, 3'000'000},
        {"a moving screen, the sound 0.6 s late, killed late in a fragment",
         {QStringLiteral("1"), QStringLiteral("late")},
         0.6,
         3'200'000}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        RecordingChild child;
        child.start(dir.filePath(QStringLiteral("Killed.mov")), c.arguments);
        child.readUntil([&] { return child.encodedUs >= c.killAtUs; });
        child.kill();
        const double recorded = double(child.encodedUs) / 1e6;
        const auto recovered = recoverIn(dir.path());
        ASSERT_EQ(recovered.size(), 1u);
        ASSERT_TRUE(recovered[0].ok) << recovered[0].error.toStdString();
        const MovieProbe p = MovieProbe::read(recovered[0].path);
        std::printf("%s: recorded %.2f s, recovered %.2f s of picture and %.2f s of sound\n", c.name, recorded,
                    p.videoDuration, p.audioDuration);
        EXPECT_GE(p.videoDuration, recorded - 1.0);
        if (c.soundLag == 0) {
            EXPECT_NEAR(p.audioDuration, p.videoDuration, 0.1);
        } else {
            EXPECT_GE(p.audioDuration, p.videoDuration - c.soundLag);
            EXPECT_LE(p.audioDuration, p.videoDuration);
            // All the sound that had come by the kill, but for what the sound encoder
            // held (two pieces and a part) and one step of what came since (a tenth of
            // a second): not what waited for the next fragment of pictures besides.
            EXPECT_GE(p.audioDuration, std::min(p.videoDuration, recorded - c.soundLag - 0.2));
        }
    }
}

// The sound a picture was handed over after is in the file once that picture counts
// as encoded: a sound server that hung and went on hands over all it missed at once,
// just before a picture, and the process dies the moment that picture counts. The
// movie kept has the sound of all its pictures.
TEST(MovieRecovery, SoundHandedOverBeforeAPictureIsKeptOnceThePictureIsEncoded) {
    QTemporaryDir dir;
    RecordingChild child;
    child.start(dir.filePath(QStringLiteral("Burst.mov")), {QStringLiteral("1"), QStringLiteral("burst")});
    ASSERT_TRUE(child.process.waitForFinished(60'000));
    ASSERT_EQ(child.process.exitStatus(), QProcess::CrashExit) << child.process.readAllStandardError().toStdString();
    const auto recovered = recoverIn(dir.path());
    ASSERT_EQ(recovered.size(), 1u);
    ASSERT_TRUE(recovered[0].ok) << recovered[0].error.toStdString();
    const MovieProbe p = MovieProbe::read(recovered[0].path);
    std::printf("recovered %.2f s of picture and %.2f s of sound\n", p.videoDuration, p.audioDuration);
    // The sound stopped after half a second: what the file kept past it came at once.
    EXPECT_GE(p.videoDuration, 1.0);
    EXPECT_NEAR(p.audioDuration, p.videoDuration, 0.1);
}

// Killed before its first second reached the disk, a recording holds nothing to
// keep: the next start says so and removes it.
TEST(MovieRecovery, ARecordingKilledInItsFirstSecondIsReportedAndRemoved) {
    QTemporaryDir dir;
    RecordingChild child;
    child.start(dir.filePath(QStringLiteral("Short.mov")));
    child.readUntil([&] { return !child.movie.isEmpty(); });
    child.kill();
    ASSERT_TRUE(QFileInfo::exists(dir.filePath(QStringLiteral("Short.recording.mov"))));
    const auto recovered = recoverIn(dir.path());
    ASSERT_EQ(recovered.size(), 1u);
    EXPECT_FALSE(recovered[0].ok);
    EXPECT_FALSE(recovered[0].error.isEmpty());
    // Nothing is kept, and the report names no file that would be missing.
    EXPECT_TRUE(recovered[0].path.isEmpty()) << recovered[0].path.toStdString();
    EXPECT_EQ(recovered[0].recording, QStringLiteral("Short.recording.mov"));
    EXPECT_TRUE(unfinished(dir.path()).isEmpty());
    EXPECT_TRUE(QDir(dir.path()).isEmpty());
}

// A leftover with nothing that plays is removed, and the reason given is the true
// one: a kill loses nothing written, so a file written to for seconds yet holding no
// whole fragment was lost by its disk (a failing disk, a power loss before a sync),
// while one without a fragment and written only at its start was stopped then.
TEST(MovieRecovery, ALeftoverWithNothingToPlayIsToldWhyTruly) {
    struct Case {
        const char *name;
        QByteArray bytes;
        int writtenForSeconds; // how long after its birth it was last written
        const char *why;
    };
    const QByteArray zeros(4096, '\0');
    const Case cases[] = {
        {"Empty at once", {}, 0, "it was stopped before its first second reached the disk"},
        {"Empty after seconds", {}, 5, "the disk did not keep what was written to it"},
        {"Zeros after seconds", zeros, 5, "the disk did not keep what was written to it"},
    };
    QTemporaryDir dir;
    for (const Case &c : cases) {
        const QString path = dir.filePath(QLatin1String(c.name) + QStringLiteral(".recording.mov"));
        writeFile(path, c.bytes);
        const timespec times[2] = {{::time(nullptr) + c.writtenForSeconds, 0},
                                   {::time(nullptr) + c.writtenForSeconds, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
    }
    struct statx birth {};
    if (::statx(AT_FDCWD, QFile::encodeName(dir.path()).constData(), 0, STATX_BTIME, &birth) != 0 ||
        !(birth.stx_mask & STATX_BTIME))
        GTEST_SKIP() << "the file system keeps no birth times";
    const std::vector<MovieWriter::RecoveredMovie> recovered = recoverIn(dir.path());
    ASSERT_EQ(recovered.size(), std::size(cases));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto movie = std::find_if(recovered.begin(), recovered.end(), [&](const auto &m) {
            return m.recording == QLatin1String(c.name) + QStringLiteral(".recording.mov");
        });
        ASSERT_NE(movie, recovered.end());
        EXPECT_FALSE(movie->ok);
        EXPECT_TRUE(movie->path.isEmpty());
        EXPECT_TRUE(movie->error.startsWith(QLatin1String(c.why))) << movie->error.toStdString();
    }
    EXPECT_TRUE(QDir(dir.path()).isEmpty());
}

// A leftover that is not the user's own (planted by another user where that user
// could write) is never made into a movie of the user's, removed, or reported.
TEST(MovieRecovery, ALeftoverOfAnotherUserIsLeftAlone) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give a file to another user (CI runs as root)";
    QTemporaryDir dir;
    RecordingChild child;
    child.start(dir.filePath(QStringLiteral("Planted.mov")));
    child.readUntil([&] { return child.encodedUs >= 1'500'000; });
    child.kill();
    const QString planted = dir.filePath(QStringLiteral("Planted.recording.mov"));
    const QByteArray before = contents(planted);
    ASSERT_EQ(::chown(QFile::encodeName(planted).constData(), 65534, 65534), 0);
    ::chmod(QFile::encodeName(planted).constData(), 0666);

    EXPECT_TRUE(recoverIn(dir.path()).empty());
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("Planted.recording.mov")});
    EXPECT_EQ(contents(planted), before);
}

// Killed after the movie got its name and before the recording was removed: the
// next start removes the recording and reports the movie that is there, and makes
// no second copy of it. Should another file hold that name by then, the recording
// is no movie's yet: it is recovered anew beside it, and that file stays.
TEST(MovieRecovery, AFinishKilledBeforeTheRecordingWasRemovedMakesNoSecondMovie) {
    const QString strace = QStringLiteral("/usr/bin/strace");
    if (!QFileInfo(strace).isExecutable())
        GTEST_SKIP() << "needs strace to stop a finish at the removal of the recording";
    for (const bool replaced : {false, true}) {
        SCOPED_TRACE(replaced ? "another file under the movie's name" : "the movie it made");
        QTemporaryDir dir;
        RecordingChild child;
        child.start(dir.filePath(QStringLiteral("Twice.mov")));
        child.readUntil([&] { return child.encodedUs >= 2'000'000; });
        child.kill();
        const QString recording = dir.filePath(QStringLiteral("Twice.recording.mov"));

        // A recovery killed by the kernel at the moment it removes the recording.
        QProcess recovery;
        // The removal names the recording in the folder held: by its name alone.
        recovery.start(strace,
                       {QStringLiteral("-qq"), QStringLiteral("-f"), QStringLiteral("-P"),
                        QFileInfo(recording).fileName(), QStringLiteral("-e"), QStringLiteral("trace=unlink,unlinkat"),
                        QStringLiteral("-e"), QStringLiteral("inject=unlink,unlinkat:signal=KILL"),
                        QStringLiteral(QN_MOVIE_WRITER_CHILD), QStringLiteral("--recover"), dir.path()});
        ASSERT_TRUE(recovery.waitForFinished(60'000));
        if (recovery.exitCode() == 1 && recovery.readAllStandardError().contains("ptrace"))
            GTEST_SKIP() << "ptrace is not allowed here";
        ASSERT_TRUE(QFileInfo::exists(recording)) << "the recovery was not stopped at the removal";
        const QString movie = dir.filePath(QStringLiteral("Twice.mov"));
        ASSERT_TRUE(QFileInfo::exists(movie));
        if (replaced) {
            QFile::remove(movie);
            writeFile(movie, "another movie that took the name");
        }
        const QByteArray there = contents(movie);

        const auto recovered = recoverIn(dir.path());
        ASSERT_EQ(recovered.size(), 1u);
        EXPECT_TRUE(recovered[0].ok) << recovered[0].error.toStdString();
        MovieWriter::forgetRecovered(safeFile::Folder::open(dir.path()), dir.path(), recovered);
        EXPECT_EQ(contents(movie), there);
        if (!replaced) {
            EXPECT_EQ(recovered[0].path, movie);
            EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("Twice.mov")});
            EXPECT_EQ(MovieProbe::decodeErrors(movie), QString());
        } else {
            EXPECT_EQ(recovered[0].path, dir.filePath(QStringLiteral("Twice 2.mov")));
            EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name),
                      (QStringList{QStringLiteral("Twice 2.mov"), QStringLiteral("Twice.mov")}));
            EXPECT_EQ(MovieProbe::decodeErrors(recovered[0].path), QString());
        }
    }
}

// The folder removed (a cache cleaner) while the start makes a leftover into a movie:
// the leftover is still held open, so its movie is made in the folder made again,
// and a word beside it names it at the next start until a notice has named it.
TEST(MovieRecovery, ALeftoverWhoseFolderGoesDuringItsRecoveryIsKeptElsewhereAndNamedUntilTold) {
    const QString strace = QStringLiteral("/usr/bin/strace");
    if (!QFileInfo(strace).isExecutable())
        GTEST_SKIP() << "needs strace to hold the recovery in its sync";
    QTemporaryDir base;
    const QString folder = base.filePath(QStringLiteral("Recordings"));
    const QString again = base.filePath(QStringLiteral("again"));
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(QDir().mkpath(again));
    RecordingChild child;
    child.start(QDir(folder).filePath(QStringLiteral("Gone.mov")));
    child.readUntil([&] { return child.encodedUs >= 2'000'000; });
    child.kill();

    // A start that ends before its notice: it forgets nothing.
    const QString log = base.filePath(QStringLiteral("fsync.log"));
    QProcess recovery;
    recovery.start(strace, {QStringLiteral("-qq"), QStringLiteral("-f"), QStringLiteral("-y"), QStringLiteral("-o"),
                            log, QStringLiteral("-e"), QStringLiteral("trace=fsync"), QStringLiteral("-e"),
                            QStringLiteral("inject=fsync:delay_enter=1500000"), QStringLiteral(QN_MOVIE_WRITER_CHILD),
                            QStringLiteral("--recover"), folder, again, QStringLiteral("untold")});
    ASSERT_TRUE(recovery.waitForStarted(10'000));
    // Its movie's copy is being put on the disk in the folder: the folder goes now.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!contents(log).contains("fsync(") || !contents(log).contains(QFile::encodeName(folder + QLatin1Char('/')))) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << contents(log).toStdString();
        ASSERT_NE(recovery.state(), QProcess::NotRunning) << recovery.readAllStandardError().toStdString();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(QDir(folder).removeRecursively());
    ASSERT_TRUE(recovery.waitForFinished(60'000));
    const QString said = QString::fromLocal8Bit(recovery.readAllStandardOutput());
    if (recovery.exitCode() == 1 && recovery.readAllStandardError().contains("ptrace"))
        GTEST_SKIP() << "ptrace is not allowed here";
    const QString made = QDir(again).filePath(QStringLiteral("Recordings"));
    const QString movie = QDir(made).filePath(QStringLiteral("Gone.mov"));
    EXPECT_EQ(said.trimmed().toStdString(), "ok " + movie.toStdString());
    EXPECT_EQ(MovieProbe::decodeErrors(movie), QString());
    EXPECT_GE(MovieProbe::read(movie, false).videoDuration, double(child.encodedUs) / 1e6 - 1.0);
    EXPECT_EQ(QDir(made).entryList(QDir::Files | QDir::Hidden, QDir::Name),
              (QStringList{QStringLiteral("Gone.mov"), QStringLiteral("Gone.recording.mov")}));

    // The next start names it, once it is told, no more.
    const auto named = recoverIn(made);
    ASSERT_EQ(named.size(), 1u);
    EXPECT_TRUE(named[0].ok);
    EXPECT_EQ(named[0].path, movie);
    MovieWriter::forgetRecovered(safeFile::Folder::open(made), made, named);
    EXPECT_EQ(QDir(made).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("Gone.mov")});
    EXPECT_TRUE(recoverIn(made).empty());
}

// Without room for the copy, a leftover is kept as recorded under its movie's name;
// until a notice has named that movie the leftover keeps its own name too, so that a
// start cut short names the movie again at the next one instead of losing it.
TEST(MovieRecovery, ALeftoverKeptAsRecordedIsNamedAgainUntilTold) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to mount a small tmpfs (CI runs as root)";
    QTemporaryDir base;
    const QString disk = base.filePath(QStringLiteral("disk"));
    ASSERT_TRUE(QDir().mkpath(disk));
    // Far less than the reserve a copy keeps back: the copy is never made here.
    if (::mount("tmpfs", QFile::encodeName(disk).constData(), "tmpfs", 0, "size=16m") != 0)
        GTEST_SKIP() << "needs the right to mount a tmpfs: " << std::strerror(errno);
    struct Unmount {
        QString at;
        ~Unmount() { ::umount2(QFile::encodeName(at).constData(), MNT_DETACH); }
    } unmount{disk};
    // Recorded where there was room, the leftover is brought to the small disk.
    QTemporaryDir roomy;
    RecordingChild child;
    child.start(roomy.filePath(QStringLiteral("Kept.mov")));
    child.readUntil([&] { return child.encodedUs >= 2'000'000; });
    child.kill();
    const QString leftover = QDir(disk).filePath(QStringLiteral("Kept.recording.mov"));
    ASSERT_TRUE(QFile::copy(roomy.filePath(QStringLiteral("Kept.recording.mov")), leftover));
    const QString movie = QDir(disk).filePath(QStringLiteral("Kept.mov"));

    const auto recovered = recoverIn(disk);
    ASSERT_EQ(recovered.size(), 1u);
    EXPECT_TRUE(recovered[0].ok);
    EXPECT_FALSE(recovered[0].error.isEmpty()); // kept as recorded, and why
    EXPECT_EQ(recovered[0].path, movie);
    EXPECT_TRUE(QFileInfo::exists(leftover));
    EXPECT_EQ(MovieProbe::decodeErrors(movie), QString());
    // Cut short before the notice: the next start names the same movie, once.
    const auto again = recoverIn(disk);
    ASSERT_EQ(again.size(), 1u);
    EXPECT_TRUE(again[0].ok);
    EXPECT_EQ(again[0].path, movie);
    MovieWriter::forgetRecovered(safeFile::Folder::open(disk), disk, again);
    EXPECT_EQ(QDir(disk).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("Kept.mov")});
    EXPECT_EQ(MovieProbe::decodeErrors(movie), QString());
    EXPECT_TRUE(recoverIn(disk).empty());
}

// The word left beside a movie put where the user does not look, its bytes lost:
// read back as zeros (a power loss kept its size, not its bytes) or empty (a kill
// between its making and its write). The movie beside it is named, and the word names
// it until told; such a word with no movie of its name beside it names nothing that
// is not there, and an empty one names no file put at that name after it was made
// (the recording of a kill before its first byte, whose name was free then).
TEST(MovieRecovery, AWordWhoseBytesWereLostNamesTheMovieBesideIt) {
    struct Case {
        const char *name;
        const char *word;   // "zeroed" or "empty"
        const char *beside; // at the movie's name: "file", "link", "none", "later" (a file since)
        bool named;
    };
    const Case cases[] = {
        {"Beside", "zeroed", "file", true},
        {"Alone", "zeroed", "none", false},
        {"Linked", "zeroed", "link", false},
        {"EmptyBeside", "empty", "file", true},
        {"EmptyAlone", "empty", "none", false},
        {"EmptyLinked", "empty", "link", false},
        {"EmptyBeforeAFile", "empty", "later", false},
    };
    QTemporaryDir dir;
    QTemporaryDir elsewhere;
    const QString outside = elsewhere.filePath(QStringLiteral("outside.mov"));
    writeFile(outside, "not the user's movie");
    for (const Case &c : cases) {
        const QString word = dir.filePath(QLatin1String(c.name) + QStringLiteral(".recording.mov"));
        const QString movie = dir.filePath(QLatin1String(c.name) + QStringLiteral(".mov"));
        if (std::strcmp(c.beside, "file") == 0)
            writeFile(movie, "the whole movie");
        // As long as a word naming such a movie is.
        writeFile(word, std::strcmp(c.word, "zeroed") == 0 ? QByteArray(42 + 10, '\0') : QByteArray());
        if (std::strcmp(c.beside, "link") == 0) {
            ASSERT_TRUE(QFile::link(outside, movie));
        } else if (std::strcmp(c.beside, "later") == 0) {
            // Made a while before the file came.
            const timespec times[2] = {{0, UTIME_OMIT}, {::time(nullptr) - 10, 0}};
            ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(word).constData(), times, 0), 0);
            writeFile(movie, "the user's own");
        }
    }
    const std::vector<MovieWriter::RecoveredMovie> recovered = recoverIn(dir.path());
    ASSERT_EQ(recovered.size(), std::size(cases));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString recording = QLatin1String(c.name) + QStringLiteral(".recording.mov");
        const auto movie =
            std::find_if(recovered.begin(), recovered.end(), [&](const auto &m) { return m.recording == recording; });
        ASSERT_NE(movie, recovered.end());
        EXPECT_EQ(movie->ok, c.named) << movie->error.toStdString();
        EXPECT_EQ(movie->path, c.named ? dir.filePath(QLatin1String(c.name) + QStringLiteral(".mov")) : QString());
        EXPECT_FALSE(movie->waiting);
        // Named: the word waits for the notice, naming its movie again.
        EXPECT_EQ(QFileInfo::exists(dir.filePath(recording)), c.named);
    }
    const auto again = recoverIn(dir.path());
    ASSERT_EQ(again.size(), 2u);
    QStringList named;
    for (const auto &movie : again) {
        EXPECT_TRUE(movie.ok);
        named << movie.path;
    }
    named.sort();
    EXPECT_EQ(named, (QStringList{dir.filePath(QStringLiteral("Beside.mov")),
                                  dir.filePath(QStringLiteral("EmptyBeside.mov"))}));
    MovieWriter::forgetRecovered(safeFile::Folder::open(dir.path()), dir.path(), again);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name),
              (QStringList{QStringLiteral("Beside.mov"), QStringLiteral("EmptyBeforeAFile.mov"),
                           QStringLiteral("EmptyBeside.mov"), QStringLiteral("EmptyLinked.mov"),
                           QStringLiteral("Linked.mov")}));
    EXPECT_EQ(contents(dir.filePath(QStringLiteral("Beside.mov"))), "the whole movie");
    EXPECT_EQ(contents(dir.filePath(QStringLiteral("EmptyBeside.mov"))), "the whole movie");
    EXPECT_EQ(contents(dir.filePath(QStringLiteral("EmptyBeforeAFile.mov"))), "the user's own");
    EXPECT_EQ(contents(outside), "not the user's movie");
    EXPECT_TRUE(recoverIn(dir.path()).empty());
}

// A leftover in a folder that is read-only at the start (a disk mounted so, or turned
// so by an error) is named where it waits, and nothing there is changed; the first
// start that can write there makes it a movie. What is no leftover of ours is passed
// over there as anywhere.
TEST(MovieRecovery, ALeftoverInAReadOnlyFolderWaitsWholeUntilItCanBeWritten) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to mount a small tmpfs (CI runs as root)";
    QTemporaryDir base;
    const QString disk = base.filePath(QStringLiteral("disk"));
    ASSERT_TRUE(QDir().mkpath(disk));
    const QByteArray at = QFile::encodeName(disk);
    // Room enough for a recording and its copy beside the reserve a writer keeps back.
    if (::mount("tmpfs", at.constData(), "tmpfs", 0, "size=256m,mode=0700") != 0)
        GTEST_SKIP() << "needs the right to mount a tmpfs: " << std::strerror(errno);
    struct Unmount {
        QString at;
        ~Unmount() { ::umount2(QFile::encodeName(at).constData(), MNT_DETACH); }
    } unmount{disk};
    RecordingChild child;
    child.start(QDir(disk).filePath(QStringLiteral("Waiting.mov")));
    child.readUntil([&] { return child.encodedUs >= 1'500'000; });
    child.kill();
    // Beside it: a word zeroed by a power loss beside its movie, and a file of the
    // user's under a recording's name.
    writeFile(QDir(disk).filePath(QStringLiteral("Zeroed.recording.mov")), QByteArray(52, '\0'));
    writeFile(QDir(disk).filePath(QStringLiteral("Zeroed.mov")), "the whole movie");
    writeFile(QDir(disk).filePath(QStringLiteral("Notes.recording.mov")), "the user's notes");
    const auto snapshot = [&] {
        QStringList all;
        for (const QString &name : QDir(disk).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name))
            all << name + QLatin1Char(' ') + QString::fromLatin1(contents(QDir(disk).filePath(name)).toHex());
        return all;
    };
    const QStringList before = snapshot();
    ASSERT_EQ(::mount("tmpfs", at.constData(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=256m,mode=0700"), 0)
        << std::strerror(errno);
    const QString leftover = QDir(disk).filePath(QStringLiteral("Waiting.recording.mov"));
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start);
        const auto found = recoverIn(disk);
        ASSERT_EQ(found.size(), 2u);
        const auto &waiting = found[0].recording == QLatin1String("Waiting.recording.mov") ? found[0] : found[1];
        const auto &zeroed = &waiting == &found[0] ? found[1] : found[0];
        EXPECT_FALSE(waiting.ok);
        EXPECT_TRUE(waiting.waiting);
        EXPECT_EQ(waiting.path, leftover);
        EXPECT_EQ(waiting.error, QStringLiteral("its folder is read-only"));
        EXPECT_TRUE(zeroed.ok);
        EXPECT_EQ(zeroed.path, QDir(disk).filePath(QStringLiteral("Zeroed.mov")));
        // Told: nothing can go yet, and nothing does.
        MovieWriter::forgetRecovered(safeFile::Folder::open(disk), disk, found);
        EXPECT_EQ(snapshot(), before);
    }
    ASSERT_EQ(::mount("tmpfs", at.constData(), "tmpfs", MS_REMOUNT, "size=256m,mode=0700"), 0) << std::strerror(errno);
    const auto made = recoverIn(disk);
    ASSERT_EQ(made.size(), 2u);
    for (const auto &movie : made) {
        EXPECT_TRUE(movie.ok) << movie.error.toStdString();
        EXPECT_FALSE(movie.waiting);
    }
    MovieWriter::forgetRecovered(safeFile::Folder::open(disk), disk, made);
    EXPECT_EQ(QDir(disk).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name),
              (QStringList{QStringLiteral("Notes.recording.mov"), QStringLiteral("Waiting.mov"),
                           QStringLiteral("Zeroed.mov")}));
    EXPECT_EQ(MovieProbe::decodeErrors(QDir(disk).filePath(QStringLiteral("Waiting.mov"))), QString());
    EXPECT_GE(MovieProbe::read(QDir(disk).filePath(QStringLiteral("Waiting.mov")), false).videoDuration, 0.5);
}

// The recovery touches only what the program itself left: a recording's file under
// a name the program gives, of the user's, held by nobody, and written as a
// recording is. An ordinary movie under a recording's name (the user saved it there,
// or over the program's own recording) is theirs: it stays as it is, whole or cut,
// with no word about it. What holds nothing that plays is removed only when it is
// the program's own.
TEST(MovieRecovery, OnlyTheProgramsOwnLeftoversAreRecoveredOrRemoved) {
    QTemporaryDir dir;
    // A real leftover: a recording killed after two seconds.
    QTemporaryDir killedIn;
    RecordingChild child;
    child.start(killedIn.filePath(QStringLiteral("Video 0.mov")));
    child.readUntil([&] { return child.encodedUs >= 2'000'000; });
    child.kill();
    const QByteArray leftover = contents(killedIn.filePath(QStringLiteral("Video 0.recording.mov")));
    const qsizetype firstFragment = leftover.indexOf("moof") - 4;
    ASSERT_GT(firstFragment, 0);
    const qsizetype ftypSize = qsizetype(uint8_t(leftover[2])) << 8 | uint8_t(leftover[3]);
    ASSERT_EQ(leftover.mid(4, 4), QByteArray("ftyp"));
    // An ordinary movie, as a save writes it (its index first).
    const QString plainPath = killedIn.filePath(QStringLiteral("Plain.mov"));
    MovieWriter writer;
    startSmall(writer, plainPath);
    for (int i = 0; i < 45; ++i)
        // The encoder takes a few pictures at a time.
        while (!writer.appendVideo(std::make_shared<SolidFrame>(64, 48, i % 2 ? Qt::blue : Qt::red), i * 33'333))
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_TRUE(writer.finish(1'500'000));
    const QByteArray plain = contents(plainPath);
    ASSERT_TRUE(MovieProbe::indexFirst(plainPath));

    enum class Then { Recovered, Removed, Untouched };
    struct Case {
        const char *name; // "<name>.recording.mov"
        QByteArray bytes;
        Then then;
        bool locked = false;
    };
    const Case cases[] = {
        {"Video 1", leftover, Then::Recovered},
        {"my clip", leftover, Then::Untouched}, // not a name the program gives
        {"Video 2", plain, Then::Untouched},    // saved over the program's own recording
        {"my plain", plain, Then::Untouched},
        {"Video 3", plain.left(plain.size() * 2 / 3), Then::Untouched}, // an ordinary movie cut short
        {"Video 4", {}, Then::Removed},
        {"Video 5", leftover.left(ftypSize), Then::Removed},
        {"Video 6", leftover.left(firstFragment), Then::Removed}, // a recording's header alone
        {"Video 7", QByteArray(4096, '\0'), Then::Removed},
        {"my empty", {}, Then::Untouched},
        {"Video 8", "not a movie at all", Then::Untouched},
        {"Video 9", leftover, Then::Untouched, true}, // its writer is still at it
    };
    std::vector<int> locks;
    for (const Case &c : cases) {
        const QString path = dir.filePath(QLatin1String(c.name) + QLatin1String(kRecordingSuffix));
        writeFile(path, c.bytes);
        if (c.locked) {
            locks.push_back(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC));
            ASSERT_EQ(::flock(locks.back(), LOCK_EX | LOCK_NB), 0);
        }
    }
    const MovieWriter::LeftoverRules programsNames{[](const QString &movie) {
                                                       return movie.startsWith(QLatin1String("Video "));
                                                   },
                                                   {}};
    const auto recovered = MovieWriter::recoverLeftovers(safeFile::Folder::open(dir.path()), dir.path(), programsNames);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString recording = QLatin1String(c.name) + QLatin1String(kRecordingSuffix);
        const QString path = dir.filePath(recording);
        const auto told = std::find_if(recovered.begin(), recovered.end(),
                                       [&](const MovieWriter::RecoveredMovie &m) { return m.recording == recording; });
        switch (c.then) {
        case Then::Recovered:
            ASSERT_NE(told, recovered.end());
            EXPECT_TRUE(told->ok) << told->error.toStdString();
            EXPECT_EQ(told->path, dir.filePath(QLatin1String(c.name) + QStringLiteral(".mov")));
            EXPECT_EQ(MovieProbe::decodeErrors(told->path), QString());
            break;
        case Then::Removed:
            ASSERT_NE(told, recovered.end());
            EXPECT_FALSE(told->ok);
            EXPECT_TRUE(told->path.isEmpty());
            EXPECT_FALSE(QFileInfo::exists(path));
            break;
        case Then::Untouched:
            EXPECT_EQ(told, recovered.end()) << told->path.toStdString() << " " << told->error.toStdString();
            EXPECT_EQ(contents(path), c.bytes);
            EXPECT_FALSE(QFileInfo::exists(dir.filePath(QLatin1String(c.name) + QStringLiteral(".mov"))));
            break;
        }
    }
    EXPECT_EQ(recovered.size(), 5u);
    // The user's movies still play whole.
    EXPECT_EQ(MovieProbe::decodeErrors(dir.filePath(QStringLiteral("Video 2.recording.mov"))), QString());
    EXPECT_NEAR(MovieProbe::read(dir.filePath(QStringLiteral("Video 2.recording.mov")), false).videoDuration, 1.5,
                0.05);
    for (const int fd : locks)
        ::close(fd);
}

// What is not a leftover stays as it is: a recording this process is writing, a
// finished movie, and a file that only has the ending of one.
TEST(MovieRecovery, LivingRecordingsAndOtherFilesAreNotTouched) {
    QTemporaryDir dir;
    const QString live = dir.filePath(QStringLiteral("Live.mov"));
    MovieWriter writer;
    startSmall(writer, live);
    ASSERT_TRUE(writer.appendVideo(std::make_shared<SolidFrame>(64, 48, Qt::blue), 0));
    const QString done = dir.filePath(QStringLiteral("Done.mov"));
    const QString stranger = dir.filePath(QStringLiteral("Notes.recording.mov"));
    writeFile(done, "a finished movie");
    writeFile(stranger, "not a movie at all");

    EXPECT_TRUE(recoverIn(dir.path()).empty());
    EXPECT_TRUE(QFileInfo::exists(dir.filePath(QStringLiteral("Live.recording.mov"))));
    EXPECT_EQ(contents(done), QByteArray("a finished movie"));
    EXPECT_EQ(contents(stranger), QByteArray("not a movie at all"));

    ASSERT_TRUE(writer.finish(500'000));
    EXPECT_EQ(writer.path(), live);
    EXPECT_EQ(MovieProbe::decodeErrors(writer.path()), QString());
    EXPECT_TRUE(recoverIn(dir.path()).empty());
    EXPECT_EQ(contents(stranger), QByteArray("not a movie at all"));
}

// The disk filled by another process mid-recording: the writer takes nothing more,
// and what reached the disk stays a movie, ordinary when room came back before the
// end, else kept as recorded under the movie's name.
class MovieWriterFullDisk : public testing::TestWithParam<bool> {};

TEST_P(MovieWriterFullDisk, KeepsWhatReachedTheDisk) {
    const bool roomBeforeFinish = GetParam();
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to mount a small tmpfs (CI runs as root)";
    QTemporaryDir base;
    const QString disk = base.filePath(QStringLiteral("disk"));
    ASSERT_TRUE(QDir().mkpath(disk));
    if (::mount("tmpfs", QFile::encodeName(disk).constData(), "tmpfs", 0, "size=8m") != 0)
        GTEST_SKIP() << "needs the right to mount a tmpfs (root in a container without it): " << std::strerror(errno);
    struct Unmount {
        QString at;
        ~Unmount() { ::umount2(QFile::encodeName(at).constData(), MNT_DETACH); }
    } unmount{disk};

    MovieWriter::Settings settings;
    settings.path = QDir(disk).filePath(QStringLiteral("Full.mov"));
    settings.width = 160;
    settings.height = 120;
    settings.minFreeBytes = 0; // only the disk's own "no space" stops it
    MovieWriter writer;
    ASSERT_TRUE(writer.start(settings, nullptr));
    std::mt19937 random(7);
    int64_t frame = 0;
    const std::vector<int16_t> sound(1470, 1000);
    // Noise: pictures the encoder cannot make small.
    auto feed = [&] {
        auto picture = std::make_shared<SolidFrame>(160, 120, Qt::black);
        for (auto &byte : picture->bytes)
            byte = uint8_t(random());
        if (writer.appendVideo(picture, frame * 33'333)) {
            writer.appendAudio(sound.data(), sound.size());
            ++frame;
        }
    };
    while (writer.encodedFrames() < 60 && !writer.diskFull())
        feed();
    ASSERT_FALSE(writer.diskFull()) << "the tmpfs filled before the other process did";
    const double beforeFill = double(writer.encodedFrames()) / 30.0;

    QProcess filler;
    filler.start(QStringLiteral("dd"),
                 {QStringLiteral("if=/dev/zero"), QStringLiteral("of=") + disk + "/filler", QStringLiteral("bs=64k")});
    ASSERT_TRUE(filler.waitForFinished(60'000));
    // A minute of movie at most; the next fragment finds the disk full long before.
    while (!writer.diskFull() && frame < 30 * 60)
        feed();
    ASSERT_TRUE(writer.diskFull());
    EXPECT_EQ(writer.errorText(), QStringLiteral("The disk is full."));
    EXPECT_FALSE(writer.appendVideo(std::make_shared<SolidFrame>(160, 120, Qt::red), (frame + 1) * 33'333));

    if (roomBeforeFinish) {
        ASSERT_TRUE(QFile::remove(disk + "/filler"));
    }
    ASSERT_TRUE(writer.finish(frame * 33'333));
    EXPECT_EQ(writer.status(), MovieWriter::Status::Completed);
    EXPECT_EQ(writer.path(), settings.path);
    EXPECT_EQ(writer.keptFragmented(), !roomBeforeFinish);
    if (roomBeforeFinish) {
        EXPECT_TRUE(MovieProbe::indexFirst(writer.path()));
    }
    EXPECT_EQ(MovieProbe::decodeErrors(writer.path()), QString());
    const MovieProbe p = MovieProbe::read(writer.path());
    EXPECT_GE(p.videoDuration, beforeFill - 1.05);
    EXPECT_GE(p.audioDuration, beforeFill - 1.05);
    EXPECT_TRUE(unfinished(disk).isEmpty()) << unfinished(disk).join(' ').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Disk, MovieWriterFullDisk, testing::Values(false, true),
                         [](const auto &info) { return info.param ? "RoomCameBack" : "StillFull"; });

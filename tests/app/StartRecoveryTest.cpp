#include "app/state/StartRecovery.h"

#include "app/state/Helper.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

using namespace qn;

namespace startRecoveryTest {
namespace {
const QString kMovie = QStringLiteral("Video 2026-12-01 10.00.00.mov");
const QString kRecording = QStringLiteral("Video 2026-12-01 10.00.00.recording.mov");

// The user's folders of the whole program in a temporary one for one test.
class Folders {
public:
    Folders() {
        for (const char *name : {"HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"})
            m_saved.push_back({name, qgetenv(name)});
        qputenv("HOME", QFile::encodeName(m_dir.path()));
        qputenv("XDG_CACHE_HOME", QFile::encodeName(m_dir.filePath(QStringLiteral("cache"))));
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_dir.filePath(QStringLiteral("data"))));
    }
    ~Folders() {
        for (const auto &[name, value] : m_saved)
            qputenv(name, value);
    }
    QString path(const QString &name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;
    std::vector<std::pair<const char *, QByteArray>> m_saved;
};
} // namespace

// A save whose program still holds its record is that program's: the start leaves it
// and tells nothing of it, the cleaning spares its movie, and once the program lets it
// go (killed), a later look settles it and tells the user.
TEST(StartRecovery, ASaveHeldElsewhereIsLeftUntilItsProgramIsGone) {
    Folders folders;
    const Helper::RecordingsPlace place = Helper::recordingsFolder(Helper::Making::Make);
    ASSERT_FALSE(place.path.isEmpty()) << place.problem.toStdString();
    const RecordingsFolder folder(place.folder, place.path);
    {
        QFile movie(QDir(place.path).filePath(kMovie));
        ASSERT_TRUE(movie.open(QIODevice::WriteOnly));
        movie.write("the movie");
    }
    ASSERT_TRUE(folder.mark(kMovie));
    QDir().mkpath(folders.path(QStringLiteral("out")));
    RecordingsFolder::Save save;
    save.movie = kMovie;
    save.recording = kRecording;
    save.destination = QFile::encodeName(folders.path(QStringLiteral("out/my movie.mov")));
    // The other program's save, under way.
    std::optional<RecordingsFolder::Save> theirs = folder.beginSave(save);
    ASSERT_TRUE(theirs);
    const QString record = QDir(place.path).filePath(theirs->record);
    // A link of the program's own that a save's copy went through, left by a kill: it
    // may be the other program's copy's way now.
    const QString link = QDir(place.path).filePath(QStringLiteral(".quillnest-to-3f9a0c1b2d4e5f60"));
    ASSERT_TRUE(QFile::link(folders.path(QStringLiteral("out/elsewhere.mov")), link));

    std::vector<StartRecovery::Look> told;
    StartRecovery recovery;
    recovery.start([&](const StartRecovery::Look &look) { told.push_back(look); }, std::chrono::milliseconds(20));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !recovery.looking(); }, 10'000));
    EXPECT_TRUE(told.empty());
    EXPECT_EQ(recovery.heldElsewhere(), QStringList{record});
    EXPECT_TRUE(QFileInfo::exists(record));
    EXPECT_FALSE(QFileInfo::exists(QString::fromUtf8(save.destination)));
    EXPECT_TRUE(QFileInfo::exists(QDir(place.path).filePath(kMovie)));
    EXPECT_TRUE(QFileInfo(link).isSymLink());

    // Its program is gone: the record is free.
    theirs.reset();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !told.empty(); }, 10'000));
    ASSERT_EQ(told.size(), 1u);
    ASSERT_EQ(told[0].folders.size(), 1);
    ASSERT_EQ(told[0].folders[0].saves.size(), 1u);
    EXPECT_EQ(told[0].folders[0].saves[0].kind, RecordingsFolder::SaveOutcome::Kind::Saved);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !recovery.looking() && !QFileInfo::exists(record); }, 10'000));
    EXPECT_TRUE(recovery.heldElsewhere().isEmpty());
    QFile saved(QString::fromUtf8(save.destination));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), "the movie");
    // A look again sees only the records it waited for: the link waits for a start
    // that sees every record free.
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    StartRecovery next;
    next.start([](const StartRecovery::Look &) {});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !next.looking(); }, 10'000));
    EXPECT_FALSE(QFileInfo(link).isSymLink());
    EXPECT_FALSE(QFileInfo::exists(folders.path(QStringLiteral("out/elsewhere.mov"))));
}

// A movie the start names is told with its time only where the cleaning will take it:
// in a recordings folder of the cache, not in the data folder, which is never cleaned.
// (A word beside each movie, zeroed by a power loss, has the start name them.)
TEST(StartRecovery, OnlyTheMoviesTheCleaningWillTakeAreToldWithTheirTime) {
    Folders folders;
    const Helper::RecordingsPlace cache = Helper::recordingsFolder(Helper::Making::Make);
    ASSERT_FALSE(cache.path.isEmpty()) << cache.problem.toStdString();
    const QString data = folders.path(QStringLiteral("data/Quillnest/Recordings"));
    ASSERT_TRUE(QDir().mkpath(data));
    ASSERT_TRUE(QFile::setPermissions(data, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    for (const QString &folder : {cache.path, data}) {
        QFile movie(QDir(folder).filePath(kMovie));
        ASSERT_TRUE(movie.open(QIODevice::WriteOnly));
        movie.write("the movie");
        QFile word(QDir(folder).filePath(kRecording));
        ASSERT_TRUE(word.open(QIODevice::WriteOnly));
        word.write(QByteArray(42 + kMovie.size(), '\0'));
    }
    std::vector<StartRecovery::Look> told;
    StartRecovery recovery;
    recovery.start([&](const StartRecovery::Look &look) { told.push_back(look); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !recovery.looking(); }, 10'000));
    ASSERT_EQ(told.size(), 1u);
    QStringList named, timed;
    for (const StartRecovery::Folder &folder : told[0].folders) {
        for (const MovieWriter::RecoveredMovie &movie : folder.recovered)
            if (movie.ok)
                named << movie.path;
        timed << folder.timed;
    }
    named.sort();
    const QStringList both{QDir(cache.path).filePath(kMovie), QDir(data).filePath(kMovie)};
    EXPECT_EQ(named, both);
    EXPECT_EQ(timed, QStringList{QDir(cache.path).filePath(kMovie)});
    // Neither seen yet: every start names them until the user closes the notice.
    QStringList unseen;
    for (const StartRecovery::Folder &folder : told[0].folders)
        unseen << folder.unseen;
    unseen.sort();
    EXPECT_EQ(unseen, both);
    EXPECT_TRUE(recovery.waitsForSeen());
    // Told: the words go, the movies stay.
    for (const QString &folder : {cache.path, data}) {
        EXPECT_FALSE(QFileInfo::exists(QDir(folder).filePath(kRecording)));
        EXPECT_TRUE(QFileInfo::exists(QDir(folder).filePath(kMovie)));
    }
}

// A movie its program finished as it ended, never shown, is named by every start until the
// user has closed the notice that names it (a run that ends first never had it seen); once
// seen, no start names it, and the cleaning counts its days from then.
TEST(StartRecovery, AMovieNeverShownIsNamedAtEveryStartUntilSeen) {
    Folders folders;
    const Helper::RecordingsPlace place = Helper::recordingsFolder(Helper::Making::Make);
    ASSERT_FALSE(place.path.isEmpty()) << place.problem.toStdString();
    const QString movie = QDir(place.path).filePath(kMovie);
    {
        QFile file(movie);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("the movie");
    }
    // Its program ends without showing it.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        ::_exit(RecordingsFolder(place.folder, place.path).mark(kMovie, OwnMovies::Shown::NotYet) ? 0 : 1);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    // A start: what its notice names as never shown.
    const auto untoldAt = [](StartRecovery &recovery) {
        QStringList untold;
        recovery.start([&](const StartRecovery::Look &look) {
            for (const StartRecovery::Folder &folder : look.folders)
                untold << folder.untold;
        });
        EXPECT_TRUE(QTest::qWaitFor([&] { return !recovery.looking(); }, 10'000));
        return untold;
    };
    for (int start = 0; start < 2; ++start) {
        StartRecovery recovery;
        EXPECT_EQ(untoldAt(recovery), QStringList{movie}) << start;
        // Never its time while unseen.
        EXPECT_EQ(OwnMovies::removeOld(*place.folder, std::chrono::milliseconds(0)), QStringList{});
    }
    {
        StartRecovery recovery;
        ASSERT_EQ(untoldAt(recovery), QStringList{movie});
        // Its Close, then the desktop's word that it closed: seen once.
        recovery.untoldSeen();
        recovery.untoldSeen();
        ASSERT_TRUE(QTest::qWaitFor([&] { return OwnMovies::untold(*place.folder).isEmpty(); }, 10'000));
    }
    StartRecovery next;
    EXPECT_EQ(untoldAt(next), QStringList{});
    EXPECT_TRUE(QFileInfo::exists(movie));
    // Seen: its days count.
    EXPECT_EQ(OwnMovies::removeOld(*place.folder, std::chrono::milliseconds(0)), QStringList{kMovie});
}

} // namespace startRecoveryTest

#include "app/state/StartRecovery.h"

#include "app/state/Helper.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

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

    std::vector<StartRecovery::Look> told;
    StartRecovery recovery;
    recovery.start([&](const StartRecovery::Look &look) { told.push_back(look); }, std::chrono::milliseconds(20));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !recovery.looking(); }, 10'000));
    EXPECT_TRUE(told.empty());
    EXPECT_EQ(recovery.heldElsewhere(), QStringList{record});
    EXPECT_TRUE(QFileInfo::exists(record));
    EXPECT_FALSE(QFileInfo::exists(QString::fromUtf8(save.destination)));
    EXPECT_TRUE(QFileInfo::exists(QDir(place.path).filePath(kMovie)));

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
}

} // namespace startRecoveryTest

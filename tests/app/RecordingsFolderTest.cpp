#include "app/state/RecordingsFolder.h"

#include "app/state/Helper.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>

using namespace qn;

// A namespace of its own: the unity build puts this file beside others with helpers
// of the same names.
namespace recordingsFolderTest {
namespace {
using Kind = RecordingsFolder::SaveOutcome::Kind;
OwnMovies::Clock at(qint64 seconds) { return {QByteArrayLiteral("boot-a"), seconds * 1000, seconds * 1000, false}; }
constexpr qint64 kFifteenDays = 15 * 24 * 3600;
const QString kMovie = QStringLiteral("Video 2026-12-01 10.00.00.mov");
const QString kRecording = QStringLiteral("Video 2026-12-01 10.00.00.recording.mov");

bool writeFile(const QString &path, const QByteArray &bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray readFile(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}

QStringList visible(const QString &folder) {
    return QDir(folder).entryList(QDir::Files | QDir::System, QDir::Name); // not the hidden records
}

// A private recordings folder with the program's finished movie in it, marked at 0 s.
struct Fixture {
    QTemporaryDir cache;
    QTemporaryDir out;
    Helper::RecordingsPlace found = Helper::recordingsFolderIn({cache.path()});
    std::shared_ptr<RecordingsFolder> folder = std::make_shared<RecordingsFolder>(found.folder, found.path);
    QString movie() const { return found.path + QLatin1Char('/') + kMovie; }
    QString destination() const { return out.path() + QStringLiteral("/my movie.mov"); }
    Fixture() {
        EXPECT_TRUE(writeFile(movie(), QByteArrayLiteral("the movie")));
        EXPECT_TRUE(OwnMovies::mark(*found.folder, kMovie, at(0)));
    }
    RecordingsFolder::Save save(bool replace = false) const { return {{}, kMovie, kRecording, destination(), replace}; }
};
} // namespace

// What the folder held says of a movie after its path was changed under it: a notice
// names the movie where it is now, or nothing; nothing is made or removed anywhere else.
TEST(RecordingsFolder, AFolderChangedUnderItNamesOnlyWhatItHolds) {
    struct Case {
        const char *what;
        std::function<void(const QString &folder, const QString &elsewhere)> change;
        bool held;          // the movie is still named, at its folder's new place
        bool followsRename; // that place is not the old path
    };
    const Case cases[] = {
        {"left alone", [](const QString &, const QString &) {}, true, false},
        {"removed", [](const QString &f, const QString &) { QDir(f).removeRecursively(); }, false, false},
        {"renamed", [](const QString &f, const QString &e) { ASSERT_TRUE(QDir().rename(f, e)); }, true, true},
        {"replaced by a link",
         [](const QString &f, const QString &e) {
             ASSERT_TRUE(QDir().rename(f, e));
             ASSERT_TRUE(QFile::link(QDir::tempPath(), f));
         },
         true, true},
        {"replaced by a file",
         [](const QString &f, const QString &e) {
             ASSERT_TRUE(QDir().rename(f, e));
             ASSERT_TRUE(writeFile(f, "not a folder"));
         },
         true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Fixture fx;
        const QString elsewhere = fx.cache.path() + QStringLiteral("/moved");
        c.change(fx.found.path, elsewhere);
        const QString named = fx.folder->pathOf(kMovie);
        EXPECT_EQ(!named.isEmpty(), c.held) << named.toStdString();
        if (c.held) {
            EXPECT_EQ(named, (c.followsRename ? elsewhere : fx.found.path) + QLatin1Char('/') + kMovie);
            EXPECT_EQ(readFile(named), "the movie");
        }
        // A save is written down only where the movie is.
        QString error;
        EXPECT_EQ(!fx.folder->beginSave(fx.save(), &error).isEmpty(), c.held) << error.toStdString();
        // Removing goes to the movie in the folder held, never through what stands at its path.
        EXPECT_EQ(fx.folder->remove(kMovie), QString());
        EXPECT_EQ(fx.folder->pathOf(kMovie), QString());
        if (c.held) {
            EXPECT_FALSE(QFileInfo::exists(named));
        }
    }
}

// A save under way, or one cut short, keeps its movie from the cleaning; an ended one
// leaves it to the cleaning's own rule.
TEST(RecordingsFolder, TheCleaningNeverTakesAMovieWhoseSaveIsWrittenDown) {
    Fixture fx;
    const QString record = fx.folder->beginSave(fx.save());
    ASSERT_FALSE(record.isEmpty());
    ASSERT_EQ(fx.folder->saves().size(), 1u);
    EXPECT_EQ(fx.folder->clean(std::chrono::days(14), {}, at(kFifteenDays)), QStringList{});
    EXPECT_TRUE(QFileInfo::exists(fx.movie()));

    EXPECT_TRUE(fx.folder->endSave(record));
    EXPECT_TRUE(fx.folder->saves().empty());
    EXPECT_EQ(fx.folder->clean(std::chrono::days(14), {}, at(2 * kFifteenDays)), QStringList{kMovie});
}

// The record reads back what was written, a path of any bytes included, and a record
// naming anything but a movie of this folder (a way out of it, another name) is no save.
TEST(RecordingsFolder, ASaveRecordNamesOnlyTheFoldersOwnMovies) {
    Fixture fx;
    RecordingsFolder::Save odd = fx.save(true);
    odd.destination = fx.out.path() + QStringLiteral("/two\nlines ünï.mov");
    ASSERT_FALSE(fx.folder->beginSave(odd).isEmpty());
    const std::vector<RecordingsFolder::Save> read = fx.folder->saves();
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].movie, kMovie);
    EXPECT_EQ(read[0].recording, kRecording);
    EXPECT_EQ(read[0].destination, odd.destination);
    EXPECT_TRUE(read[0].replace);

    for (const char *movie :
         {"../Video 2026-12-01 10.00.00.mov", "/etc/Video 2026-12-01 10.00.00.mov", "..", "notes.txt"}) {
        SCOPED_TRACE(movie);
        const QByteArray planted = "Quillnest save 1\nmovie " + QByteArray(movie) + "\nrecording " +
                                   QFile::encodeName(kRecording) + "\nreplace 1\nto /tmp/x.mov";
        const QString name = fx.found.path + QStringLiteral("/.quillnest-save-planted");
        ASSERT_TRUE(writeFile(name, planted));
        EXPECT_EQ(fx.folder->saves().size(), 1u);
        QFile::remove(name);
    }
}

// What the next start makes of a save cut short, by the dialog's rule for replacing:
// only a file that was there when the user agreed to replace it is replaced.
TEST(RecordingsFolder, ASaveCutShortIsFinishedOrKeepsItsMovie) {
    struct Case {
        const char *what;
        bool replace;      // a file was there when the user chose, and they agreed
        const char *there; // what stands at the destination now; null: nothing
        bool movieGone;    // the movie is no longer in its folder
        Kind kind;
        const char *destinationAfter;
        bool movieStays;
    };
    const Case cases[] = {
        {"nothing there", false, nullptr, false, Kind::Saved, "the movie", false},
        {"the old file, agreed to replace", true, "old", false, Kind::Saved, "the movie", false},
        {"the copy had become whole", false, "the movie", false, Kind::Saved, "the movie", false},
        {"a file that came since", false, "someone's", false, Kind::NotSaved, "someone's", true},
        {"the movie gone", false, nullptr, true, Kind::Lost, "(missing)", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Fixture fx;
        if (c.there) {
            ASSERT_TRUE(writeFile(fx.destination(), c.there));
        }
        ASSERT_FALSE(fx.folder->beginSave(fx.save(c.replace)).isEmpty());
        if (c.movieGone) {
            ASSERT_TRUE(QFile::remove(fx.movie()));
        }
        const std::vector<RecordingsFolder::Save> saves = fx.folder->saves();
        ASSERT_EQ(saves.size(), 1u);
        const RecordingsFolder::SaveOutcome outcome = fx.folder->finishSave(saves[0]);
        EXPECT_EQ(outcome.kind, c.kind) << outcome.why.toStdString();
        EXPECT_EQ(readFile(fx.destination()), c.destinationAfter);
        fx.folder->settle(outcome);
        EXPECT_TRUE(fx.folder->saves().empty());
        EXPECT_EQ(QFileInfo::exists(fx.movie()), c.movieStays);
        // A movie kept because its save did not happen is the user's for good.
        EXPECT_EQ(fx.folder->clean(std::chrono::days(14), {}, at(kFifteenDays)), QStringList{});
        EXPECT_EQ(QFileInfo::exists(fx.movie()), c.movieStays);
    }
}

// Cut short during the finish: the recording became a movie at the start, under the
// name the recovery gave it; and a save over the movie itself leaves it in place.
TEST(RecordingsFolder, ASaveCutShortFollowsTheRecoveredMovieAndASaveOverItselfStays) {
    Fixture fx;
    const QString recovered = QStringLiteral("Video 2026-12-01 10.00.00 2.mov");
    ASSERT_TRUE(QFile::rename(fx.movie(), fx.found.path + QLatin1Char('/') + recovered));
    ASSERT_FALSE(fx.folder->beginSave(fx.save()).isEmpty());
    const RecordingsFolder::SaveOutcome outcome =
        fx.folder->finishSave(fx.folder->saves()[0], [&](const QString &recording) {
            return recording == kRecording ? recovered : QString();
        });
    EXPECT_EQ(outcome.kind, Kind::Saved);
    EXPECT_EQ(outcome.movie, recovered);
    EXPECT_EQ(readFile(fx.destination()), "the movie");
    fx.folder->settle(outcome);
    EXPECT_EQ(visible(fx.found.path), QStringList{});

    Fixture over;
    RecordingsFolder::Save itself = over.save(true);
    itself.destination = over.movie();
    ASSERT_FALSE(over.folder->beginSave(itself).isEmpty());
    const RecordingsFolder::SaveOutcome same = over.folder->finishSave(over.folder->saves()[0]);
    EXPECT_EQ(same.kind, Kind::Saved);
    EXPECT_TRUE(same.overMovie);
    over.folder->settle(same);
    EXPECT_EQ(over.folder->clean(std::chrono::days(14), {}, at(kFifteenDays)), QStringList{});
    EXPECT_EQ(readFile(over.movie()), "the movie");
}

} // namespace recordingsFolderTest

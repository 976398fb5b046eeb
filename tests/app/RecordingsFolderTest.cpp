#include "app/state/RecordingsFolder.h"

#include "app/state/Helper.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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

// The names in a folder as the system's bytes (QDir turns bytes that are no text into others).
std::vector<QByteArray> rawNames(const QByteArray &folder) {
    std::vector<QByteArray> names;
    if (DIR *dir = ::opendir(folder.constData())) {
        while (const dirent *entry = ::readdir(dir))
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                names.emplace_back(entry->d_name);
        ::closedir(dir);
    }
    return names;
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
    // The save as the dialog's answer writes it down: what is at the destination now
    // is what the user agreed to replace.
    RecordingsFolder::Save save() const {
        RecordingsFolder::Save s;
        s.movie = kMovie;
        s.recording = kRecording;
        s.destination = QFile::encodeName(destination());
        s.there = RecordingsFolder::Agreed::at(s.destination);
        return s;
    }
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
        EXPECT_EQ(fx.folder->beginSave(fx.save(), &error).has_value(), c.held) << error.toStdString();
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
    const std::optional<RecordingsFolder::Save> written = fx.folder->beginSave(fx.save());
    ASSERT_TRUE(written);
    const QString record = written->record;
    ASSERT_EQ(fx.folder->saves().size(), 1u);
    EXPECT_EQ(fx.folder->clean(std::chrono::days(14), {}, at(kFifteenDays)), QStringList{});
    EXPECT_TRUE(QFileInfo::exists(fx.movie()));

    EXPECT_TRUE(fx.folder->endSave(record));
    EXPECT_TRUE(fx.folder->saves().empty());
    EXPECT_EQ(fx.folder->clean(std::chrono::days(14), {}, at(2 * kFifteenDays)), QStringList{kMovie});
}

// The record reads back what was written, a path of any bytes included (bytes that
// are no text too), and a record naming anything but a movie of this folder (a way
// out of it, another name) is no save.
TEST(RecordingsFolder, ASaveRecordNamesOnlyTheFoldersOwnMovies) {
    Fixture fx;
    ASSERT_TRUE(writeFile(fx.destination(), "old"));
    RecordingsFolder::Save odd = fx.save();
    odd.destination = QFile::encodeName(fx.out.path()) + "/two\nlines \xc3\xbc caf\xe9.mov";
    ASSERT_TRUE(fx.folder->beginSave(odd));
    const std::vector<RecordingsFolder::Save> read = fx.folder->saves();
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].movie, kMovie);
    EXPECT_EQ(read[0].recording, kRecording);
    EXPECT_EQ(read[0].destination, odd.destination);
    EXPECT_EQ(read[0].there, odd.there);
    EXPECT_EQ(read[0].there.kind, RecordingsFolder::Agreed::Kind::File);

    for (const char *movie :
         {"../Video 2026-12-01 10.00.00.mov", "/etc/Video 2026-12-01 10.00.00.mov", "..", "notes.txt"}) {
        SCOPED_TRACE(movie);
        const QByteArray planted = "Quillnest save 2\nmovie " + QByteArray(movie) + "\nrecording " +
                                   QFile::encodeName(kRecording) + "\nthere nothing\nto /tmp/x.mov";
        const QString name = fx.found.path + QStringLiteral("/.quillnest-save-planted");
        ASSERT_TRUE(writeFile(name, planted));
        EXPECT_EQ(fx.folder->saves().size(), 1u);
        QFile::remove(name);
    }
    for (const char *there : {"there file 1 2 3", "there link 1 2 3 4 target 5", "there maybe", "replace 1"}) {
        SCOPED_TRACE(there);
        const QByteArray planted = "Quillnest save 2\nmovie " + QFile::encodeName(kMovie) + "\nrecording " +
                                   QFile::encodeName(kRecording) + '\n' + there + "\nto /tmp/x.mov";
        const QString name = fx.found.path + QStringLiteral("/.quillnest-save-planted");
        ASSERT_TRUE(writeFile(name, planted));
        EXPECT_EQ(fx.folder->saves().size(), 1u);
        QFile::remove(name);
    }
}

// What the next start makes of a save cut short: only the very file that stood at the
// destination when the user agreed to replace it is replaced; anything else there now
// (a newer file, one changed since, a link to elsewhere) is left alone, and the movie
// is kept.
TEST(RecordingsFolder, ASaveCutShortReplacesOnlyTheFileAgreedTo) {
    struct Case {
        const char *what;
        // What stood at the destination when the user chose it (null: nothing), and
        // what happens there before the next start.
        const char *agreed;
        std::function<void(const QString &destination, const QString &elsewhere)> since;
        Kind kind;
        const char *destinationAfter; // through any link
        const char *elsewhereAfter;
        bool movieStays;
    };
    const auto nothing = [](const QString &, const QString &) {};
    const auto link = [](const QString &d, const QString &e) {
        ASSERT_TRUE(writeFile(e, "other"));
        ASSERT_TRUE(QFile::link(e, d));
    };
    const Case cases[] = {
        {"nothing there", nullptr, nothing, Kind::Saved, "the movie", "(missing)", false},
        {"the old file, agreed to replace", "old", nothing, Kind::Saved, "the movie", "(missing)", false},
        {"the copy had become whole", "old",
         [](const QString &d, const QString &) { ASSERT_TRUE(writeFile(d, "the movie")); }, Kind::Saved, "the movie",
         "(missing)", false},
        {"a file that came where there was none", nullptr,
         [](const QString &d, const QString &) { ASSERT_TRUE(writeFile(d, "someone's")); }, Kind::NotSaved, "someone's",
         "(missing)", true},
        {"a newer file in place of the one agreed to", "old",
         [](const QString &d, const QString &) {
             ASSERT_TRUE(QFile::remove(d));
             ASSERT_TRUE(writeFile(d, "new"));
         },
         Kind::NotSaved, "new", "(missing)", true},
        {"the file agreed to, written since", "old",
         [](const QString &d, const QString &) {
             QFile file(d);
             ASSERT_TRUE(file.open(QIODevice::Append));
             file.write(" and more");
         },
         Kind::NotSaved, "old and more", "(missing)", true},
        {"a link to a file elsewhere in place of the one agreed to", "old",
         [&](const QString &d, const QString &e) {
             ASSERT_TRUE(QFile::remove(d));
             link(d, e);
         },
         Kind::NotSaved, "other", "other", true},
        {"a link where there was none", nullptr, link, Kind::NotSaved, "other", "other", true},
        {"the file agreed to, gone since", "old", [](const QString &d, const QString &) { QFile::remove(d); },
         Kind::Saved, "the movie", "(missing)", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Fixture fx;
        const QString elsewhere = fx.out.path() + QStringLiteral("/elsewhere.mov");
        if (c.agreed) {
            ASSERT_TRUE(writeFile(fx.destination(), c.agreed));
        }
        ASSERT_TRUE(fx.folder->beginSave(fx.save()));
        c.since(fx.destination(), elsewhere);
        const RecordingsFolder::Taken taken = fx.folder->takeSaves();
        ASSERT_EQ(taken.free.size(), 1u);
        const RecordingsFolder::SaveOutcome outcome = fx.folder->finishSave(taken.free[0]);
        EXPECT_EQ(outcome.kind, c.kind) << outcome.why.toStdString();
        EXPECT_EQ(readFile(fx.destination()), c.destinationAfter);
        EXPECT_EQ(readFile(elsewhere), c.elsewhereAfter);
        fx.folder->settle(outcome);
        EXPECT_TRUE(fx.folder->saves().empty());
        EXPECT_EQ(QFileInfo::exists(fx.movie()), c.movieStays);
        // A movie kept because its save did not happen is the user's for good.
        EXPECT_EQ(fx.folder->clean(std::chrono::days(14), {}, at(kFifteenDays)), QStringList{});
        EXPECT_EQ(QFileInfo::exists(fx.movie()), c.movieStays);
    }
}

// A link the user chose to save over: the start replaces what it leads to only while
// the same link leads to the same file.
TEST(RecordingsFolder, ASaveOverALinkFollowsOnlyTheLinkAgreedTo) {
    struct Case {
        const char *what;
        bool retarget; // the link is made again, leading to another file
        const char *target, *other;
    };
    const Case cases[] = {
        {"the same link", false, "the movie", "other"},
        {"the link led elsewhere since", true, "target", "other"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Fixture fx;
        const QString target = fx.out.path() + QStringLiteral("/target.mov");
        const QString other = fx.out.path() + QStringLiteral("/other.mov");
        ASSERT_TRUE(writeFile(target, "target"));
        ASSERT_TRUE(writeFile(other, "other"));
        ASSERT_TRUE(QFile::link(target, fx.destination()));
        ASSERT_TRUE(fx.folder->beginSave(fx.save()));
        if (c.retarget) {
            ASSERT_TRUE(QFile::remove(fx.destination()));
            ASSERT_TRUE(QFile::link(other, fx.destination()));
        }
        const RecordingsFolder::SaveOutcome outcome = fx.folder->finishSave(fx.folder->takeSaves().free.at(0));
        EXPECT_EQ(outcome.kind, c.retarget ? Kind::NotSaved : Kind::Saved) << outcome.why.toStdString();
        EXPECT_EQ(readFile(target), c.target);
        EXPECT_EQ(readFile(other), c.other);
        EXPECT_TRUE(QFileInfo(fx.destination()).isSymLink());
    }
}

// A record of the version before: "replace 1" said a file was there, not which, so no
// file there now can be shown to be it and none is replaced; "replace 0" said none was.
TEST(RecordingsFolder, AnOlderRecordReplacesNothing) {
    struct Case {
        const char *replace;
        const char *there; // at the destination at the start; null: nothing
        Kind kind;
        const char *after;
    };
    const Case cases[] = {
        {"replace 1", "old", Kind::NotSaved, "old"},
        {"replace 0", "someone's", Kind::NotSaved, "someone's"},
        {"replace 1", nullptr, Kind::Saved, "the movie"},
        {"replace 0", nullptr, Kind::Saved, "the movie"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.replace) + (c.there ? " over a file" : " where nothing is"));
        Fixture fx;
        if (c.there) {
            ASSERT_TRUE(writeFile(fx.destination(), c.there));
        }
        const QByteArray planted = "Quillnest save 1\nmovie " + QFile::encodeName(kMovie) + "\nrecording " +
                                   QFile::encodeName(kRecording) + '\n' + c.replace + "\nto " +
                                   QFile::encodeName(fx.destination());
        ASSERT_TRUE(writeFile(fx.found.path + QStringLiteral("/.quillnest-save-0123456789abcdef"), planted));
        const RecordingsFolder::Taken taken = fx.folder->takeSaves();
        ASSERT_EQ(taken.free.size(), 1u);
        const RecordingsFolder::SaveOutcome outcome = fx.folder->finishSave(taken.free[0]);
        EXPECT_EQ(outcome.kind, c.kind) << outcome.why.toStdString();
        EXPECT_EQ(readFile(fx.destination()), c.after);
    }
}

// A destination whose name is bytes that are no text is saved to that very name.
TEST(RecordingsFolder, ASaveCutShortIsFinishedToTheVeryBytesOfItsDestination) {
    Fixture fx;
    const QByteArray destination = QFile::encodeName(fx.out.path()) + "/caf\xe9.mov";
    RecordingsFolder::Save save = fx.save();
    save.destination = destination;
    save.there = RecordingsFolder::Agreed::at(destination);
    ASSERT_TRUE(fx.folder->beginSave(save));
    const RecordingsFolder::SaveOutcome outcome = fx.folder->finishSave(fx.folder->takeSaves().free.at(0));
    EXPECT_EQ(outcome.kind, Kind::Saved) << outcome.why.toStdString();
    fx.folder->settle(outcome);
    QFile saved;
    const int fd = ::open(destination.constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0) << "not at the very name";
    ASSERT_TRUE(saved.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle));
    EXPECT_EQ(saved.readAll(), "the movie");
    // Nothing at the name the bytes would turn into as text, nor of the way there.
    EXPECT_EQ(rawNames(QFile::encodeName(fx.out.path())), std::vector<QByteArray>{"caf\xe9.mov"});
    ::unlink(destination.constData()); // which the temporary folder cannot remove by its text name
    EXPECT_EQ(QDir(fx.found.path)
                  .entryList({QStringLiteral(".quillnest-to-*")}, QDir::AllEntries | QDir::Hidden | QDir::System),
              QStringList{});
}

// A save record is its program's while the program holds it: a start (another
// display's program, or this one looking again) finds it held and leaves it, and
// settles it only once no one holds it; the cleaning spares its movie either way.
TEST(RecordingsFolder, ASaveHeldByItsProgramIsLeftToIt) {
    struct Case {
        const char *what;
        bool letGo; // the program that wrote it is gone
    };
    for (const Case &c : {Case{"held", false}, Case{"let go", true}}) {
        SCOPED_TRACE(c.what);
        Fixture fx;
        std::optional<RecordingsFolder::Save> written = fx.folder->beginSave(fx.save());
        ASSERT_TRUE(written);
        // Another look at the folder, as another program's start makes it.
        const RecordingsFolder other(safeFile::Folder::open(fx.found.path), fx.found.path);
        if (c.letGo)
            written.reset();
        const RecordingsFolder::Taken taken = other.takeSaves();
        EXPECT_EQ(taken.free.size(), c.letGo ? 1u : 0u);
        EXPECT_EQ(taken.held, c.letGo ? QStringList{} : QStringList{fx.folder->saves().at(0).record});
        // Taken, it is held by the one that took it: a second look finds it held.
        if (c.letGo) {
            EXPECT_TRUE(fx.folder->takeSaves().free.empty());
            EXPECT_EQ(fx.folder->takeSaves().held.size(), 1);
        }
        EXPECT_EQ(other.clean(std::chrono::days(14), {}, at(kFifteenDays)), QStringList{});
        EXPECT_TRUE(QFileInfo::exists(fx.movie()));
        EXPECT_EQ(fx.folder->saves().size(), 1u);
    }
}

// Settled by one start while another waited to look: the record the second one then
// holds is no longer in the folder, and it is no save.
TEST(RecordingsFolder, ASaveSettledElsewhereIsNotTakenAgain) {
    Fixture fx;
    ASSERT_TRUE(fx.folder->beginSave(fx.save()).has_value());
    RecordingsFolder::Taken first = fx.folder->takeSaves();
    ASSERT_EQ(first.free.size(), 1u);
    const RecordingsFolder::SaveOutcome outcome = fx.folder->finishSave(first.free[0]);
    fx.folder->settle(outcome);
    first.free.clear();
    EXPECT_TRUE(fx.folder->takeSaves().free.empty());
    EXPECT_TRUE(fx.folder->takeSaves().held.empty());
}

// Cut short during the finish: the recording became a movie at the start, under the
// name the recovery gave it; and a save over the movie itself leaves it in place.
TEST(RecordingsFolder, ASaveCutShortFollowsTheRecoveredMovieAndASaveOverItselfStays) {
    Fixture fx;
    const QString recovered = QStringLiteral("Video 2026-12-01 10.00.00 2.mov");
    ASSERT_TRUE(QFile::rename(fx.movie(), fx.found.path + QLatin1Char('/') + recovered));
    ASSERT_TRUE(fx.folder->beginSave(fx.save()));
    const RecordingsFolder::SaveOutcome outcome =
        fx.folder->finishSave(fx.folder->takeSaves().free.at(0), [&](const QString &recording) {
            return recording == kRecording ? recovered : QString();
        });
    EXPECT_EQ(outcome.kind, Kind::Saved);
    EXPECT_EQ(outcome.movie, recovered);
    EXPECT_EQ(readFile(fx.destination()), "the movie");
    fx.folder->settle(outcome);
    EXPECT_EQ(visible(fx.found.path), QStringList{});

    Fixture over;
    RecordingsFolder::Save itself = over.save();
    itself.destination = QFile::encodeName(over.movie());
    itself.there = RecordingsFolder::Agreed::at(itself.destination);
    ASSERT_TRUE(over.folder->beginSave(itself));
    const RecordingsFolder::SaveOutcome same = over.folder->finishSave(over.folder->takeSaves().free.at(0));
    EXPECT_EQ(same.kind, Kind::Saved);
    EXPECT_TRUE(same.overMovie);
    over.folder->settle(same);
    EXPECT_EQ(over.folder->clean(std::chrono::days(14), {}, at(kFifteenDays)), QStringList{});
    EXPECT_EQ(readFile(over.movie()), "the movie");
    EXPECT_TRUE(over.folder->isAt(kMovie, itself.destination));
    EXPECT_FALSE(over.folder->isAt(kMovie, QFile::encodeName(over.destination())));
}

// The program's own files in the recordings folder are never a save's destination: a
// record naming one (planted, or written by a save the dialog let through) is not
// followed there at the start, and a live save there is refused; the file stays as it
// was and the movie is kept.
TEST(RecordingsFolder, TheProgramsOwnFilesAreNoDestination) {
    // A home of this test's own, whose cache and data folders hold the other folders.
    struct Home {
        QTemporaryDir dir;
        std::vector<std::pair<const char *, std::optional<QByteArray>>> saved;
        Home() {
            for (const char *name : {"HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"})
                saved.emplace_back(name, qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt);
            qputenv("HOME", QFile::encodeName(dir.path()));
            qputenv("XDG_CACHE_HOME", QFile::encodeName(dir.filePath(QStringLiteral("cache"))));
            qputenv("XDG_DATA_HOME", QFile::encodeName(dir.filePath(QStringLiteral("data"))));
        }
        ~Home() {
            for (const auto &[name, value] : saved)
                value ? qputenv(name, *value) : qunsetenv(name);
        }
    } home;
    struct Case {
        const char *what;
        // Makes the destination in the fixture's recordings folder; returns its path.
        std::function<QString(const QString &folder, const QString &out)> make;
    };
    const auto own = [](const char *name) {
        return [name](const QString &folder, const QString &) -> QString {
            const QString path = folder + QLatin1Char('/') + QLatin1String(name);
            if (!QFileInfo::exists(path)) {
                EXPECT_TRUE(writeFile(path, "ours"));
            }
            return path;
        };
    };
    const Case cases[] = {
        {"the list of movies", own(".quillnest-movies")},
        {"a change of the list", own(".quillnest-movies.change-1a2b")},
        {"another save's record", own(".quillnest-save-00000000000000ff")},
        {"a link of the program's own", own(".quillnest-to-1a2b")},
        {"a copy's temporary file", own(".Video 2026-12-01 10.00.00.mov.part")},
        {"a user's link to the list of movies",
         [&](const QString &folder, const QString &out) -> QString {
             own(".quillnest-movies")(folder, out);
             EXPECT_TRUE(QFile::link(folder + QStringLiteral("/.quillnest-movies"), out + QStringLiteral("/list.mov")));
             return out + QStringLiteral("/list.mov");
         }},
        // The other folders the program keeps movies in, whichever holds this one.
        {"a user's link to the list of movies among the user's data",
         [&](const QString &, const QString &out) -> QString {
             const Helper::RecordingsPlace data = Helper::recordingsFolderIn(Helper::dataCandidates());
             EXPECT_TRUE(data.folder);
             own(".quillnest-movies")(data.path, out);
             EXPECT_TRUE(
                 QFile::link(data.path + QStringLiteral("/.quillnest-movies"), out + QStringLiteral("/data.mov")));
             return out + QStringLiteral("/data.mov");
         }},
        {"a user's link to a save's record in the cache folder",
         [&](const QString &, const QString &out) -> QString {
             const Helper::RecordingsPlace cache = Helper::recordingsFolderIn(Helper::cacheCandidates());
             EXPECT_TRUE(cache.folder);
             own(".quillnest-save-00000000000000aa")(cache.path, out);
             EXPECT_TRUE(QFile::link(cache.path + QStringLiteral("/.quillnest-save-00000000000000aa"),
                                     out + QStringLiteral("/cache.mov")));
             return out + QStringLiteral("/cache.mov");
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Fixture fx;
        const QString destination = c.make(fx.found.path, fx.out.path());
        const QString ownFile = QFileInfo(destination).canonicalFilePath();
        const QByteArray before = readFile(ownFile);
        EXPECT_TRUE(fx.folder->isOwnFile(QFile::encodeName(destination)));
        // The live save.
        safeFile::Placed placed = safeFile::Placed::Done;
        const QByteArray bytes = QFile::encodeName(destination);
        EXPECT_FALSE(fx.folder->copyOut(kMovie, bytes, RecordingsFolder::Agreed::at(bytes), &placed).isEmpty());
        EXPECT_EQ(placed, safeFile::Placed::Failed);
        EXPECT_EQ(readFile(ownFile), before);
        // A record naming it, as the start finds it.
        RecordingsFolder::Save save = fx.save();
        save.destination = bytes;
        save.there = RecordingsFolder::Agreed::at(bytes);
        ASSERT_TRUE(fx.folder->beginSave(save));
        std::vector<RecordingsFolder::Save> free = fx.folder->takeSaves().free;
        ASSERT_FALSE(free.empty());
        for (const RecordingsFolder::Save &found : free) {
            const RecordingsFolder::SaveOutcome outcome = fx.folder->finishSave(found);
            EXPECT_EQ(outcome.kind, Kind::NotSaved);
            EXPECT_EQ(outcome.why, QStringLiteral("it is a file Quillnest keeps for itself in its recordings folder"));
            EXPECT_EQ(readFile(ownFile), before);
            // Kept for good, which the list itself says from here on.
            fx.folder->settle(outcome);
        }
        EXPECT_EQ(readFile(fx.movie()), "the movie");
    }
    // A user's file in the folder, even one named like a recording, is a destination
    // like any other; a recording whose recorder holds it is not.
    Fixture fx;
    for (const char *name : {".quillnest-movies.mov", ".quillnest-moviesX", "quillnest-movies"}) {
        EXPECT_FALSE(fx.folder->isOwnFile(QFile::encodeName(fx.found.path + QLatin1Char('/') + QLatin1String(name))))
            << name;
    }
    const QString named = fx.found.path + QStringLiteral("/my clip.recording.mov");
    EXPECT_FALSE(fx.folder->isOwnFile(QFile::encodeName(named)));
    ASSERT_TRUE(writeFile(named, "a recording"));
    EXPECT_FALSE(fx.folder->isOwnFile(QFile::encodeName(named)));
    const int held = ::open(QFile::encodeName(named).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    EXPECT_TRUE(fx.folder->isOwnFile(QFile::encodeName(named)));
    ::close(held);
}

// A live save's copy takes its place only over what the user agreed to, whatever
// came there while it was on its way (another save of this program or another
// session's); the movie stays in the folder either way.
TEST(RecordingsFolder, ACopyOutReplacesOnlyWhatWasAgreedTo) {
    using Placed = safeFile::Placed;
    struct Case {
        const char *what;
        std::function<void(const QString &destination, const QString &other)> answered, during;
        Placed placed;
        const char *after; // what the destination reads as, links followed
    };
    const auto nothing = [](const QString &, const QString &) {};
    const auto old = [](const QString &d, const QString &) { ASSERT_TRUE(writeFile(d, "old")); };
    const auto anotherSave = [](const QString &d, const QString &) {
        QFile::remove(d);
        ASSERT_TRUE(writeFile(d, "another save's"));
    };
    const auto linked = [](const QString &d, const QString &o) {
        ASSERT_TRUE(writeFile(o + QStringLiteral(".target"), "target"));
        ASSERT_TRUE(QFile::link(o + QStringLiteral(".target"), d));
    };
    const Case cases[] = {
        {"nothing agreed, nothing there", nothing, nothing, Placed::Done, "the movie"},
        {"nothing agreed, another save got there first", nothing, anotherSave, Placed::SomethingElseThere,
         "another save's"},
        {"the agreed file", old, nothing, Placed::Done, "the movie"},
        {"another file in place of the agreed one", old, anotherSave, Placed::SomethingElseThere, "another save's"},
        {"the agreed link", linked, nothing, Placed::Done, "the movie"},
        {"the agreed link, led elsewhere since", linked,
         [](const QString &d, const QString &o) {
             ASSERT_TRUE(writeFile(o, "other"));
             ASSERT_TRUE(QFile::remove(d));
             ASSERT_TRUE(QFile::link(o, d));
         },
         Placed::SomethingElseThere, "other"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Fixture fx;
        const QString other = fx.out.path() + QStringLiteral("/other.mov");
        c.answered(fx.destination(), other);
        const QByteArray destination = QFile::encodeName(fx.destination());
        const RecordingsFolder::Agreed agreed = RecordingsFolder::Agreed::at(destination);
        const std::optional<RecordingsFolder::Save> save = fx.folder->beginSave(fx.save());
        ASSERT_TRUE(save);
        Placed placed = Placed::Failed;
        const QString error = fx.folder->copyOut(kMovie, destination, agreed, &placed, fx.folder->writeDownIn(*save),
                                                 [&](const QString &) { c.during(fx.destination(), other); });
        EXPECT_EQ(placed, c.placed) << error.toStdString();
        EXPECT_EQ(error.isEmpty(), c.placed == Placed::Done);
        EXPECT_EQ(readFile(fx.destination()), c.after);
        EXPECT_EQ(readFile(fx.movie()), "the movie");
        // Nothing of the placing is left beside the destination.
        EXPECT_FALSE(visible(fx.out.path()).isEmpty());
        EXPECT_EQ(QDir(fx.out.path())
                      .entryList(QDir::Hidden | QDir::Files | QDir::System)
                      .filter(QRegularExpression(QStringLiteral("^\\."))),
                  QStringList{});
    }
    // Without a record to write the swap down in, the agreed file is not replaced.
    Fixture fx;
    ASSERT_TRUE(writeFile(fx.destination(), "old"));
    const QByteArray destination = QFile::encodeName(fx.destination());
    Placed placed = Placed::Done;
    EXPECT_EQ(fx.folder->copyOut(kMovie, destination, RecordingsFolder::Agreed::at(destination), &placed),
              QStringLiteral("the save could not be written down, so nothing there is replaced"));
    EXPECT_EQ(placed, Placed::Failed);
    EXPECT_EQ(readFile(fx.destination()), "old");
    EXPECT_EQ(QDir(fx.out.path()).entryList(QDir::Hidden | QDir::Files | QDir::System), QStringList{"my movie.mov"});
}

// The links a save's copy goes through, left by a kill: the program's own go, never
// followed; a link or file of another kind, or of another name, stays.
TEST(RecordingsFolder, OnlyTheProgramsOwnLinksLeftBehindGoAndNothingTheyLeadTo) {
    struct Case {
        const char *name;
        const char *kind; // "link" to the file outside, "dangling" link, "file", "folder"
        bool removed;
    };
    const Case cases[] = {
        {".quillnest-to-3f9a0c1b2d4e5f60", "link", true},
        {".quillnest-to-7", "dangling", true},
        {".quillnest-to-0123456789abcdef0", "link", false}, // longer than the program makes
        {".quillnest-to-notes", "link", false},
        {".quillnest-to-ABCD", "link", false},
        {".quillnest-to-", "link", false},
        {"quillnest-to-abcd", "link", false},
        {".quillnest-to-abcd", "file", false},
        {".quillnest-to-beef", "folder", false},
    };
    Fixture fx;
    const QString outside = fx.out.path() + QStringLiteral("/outside.mov");
    ASSERT_TRUE(writeFile(outside, "not ours"));
    const QDir folder(fx.found.path);
    for (const Case &c : cases) {
        const QString at = folder.filePath(QLatin1String(c.name));
        const QString kind = QLatin1String(c.kind);
        bool made = false;
        if (kind == QLatin1String("link"))
            made = QFile::link(outside, at);
        else if (kind == QLatin1String("dangling"))
            made = ::symlink("/nowhere/caf\xe9.mov", QFile::encodeName(at).constData()) == 0;
        else if (kind == QLatin1String("file"))
            made = writeFile(at, "the user's");
        else
            made = folder.mkdir(QLatin1String(c.name));
        ASSERT_TRUE(made) << c.name;
    }
    QStringList expected;
    for (const Case &c : cases)
        if (c.removed)
            expected << QLatin1String(c.name);
    QStringList removed = fx.folder->removeLeftLinks();
    removed.sort();
    expected.sort();
    EXPECT_EQ(removed, expected);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        struct stat st {};
        const bool there = ::lstat(QFile::encodeName(folder.filePath(QLatin1String(c.name))).constData(), &st) == 0;
        EXPECT_EQ(there, !c.removed);
    }
    EXPECT_EQ(readFile(outside), "not ours");
    EXPECT_EQ(readFile(fx.movie()), "the movie");
}

namespace {
const char *g_killAt = nullptr;
void killAtStep(const char *step) {
    if (g_killAt && std::strcmp(step, g_killAt) == 0)
        ::raise(SIGKILL);
}
} // namespace

// A live save's placing killed after any of its steps, in an ordinary folder and in
// the recordings folder itself: the next start puts the file that stood there back
// (or, agreed to and replaced, lets it go), finishes or tells the save, and leaves
// nothing hidden beside the destination; the cleaning 15 days on takes nothing of it.
TEST(RecordingsFolder, APlacingKilledAtAnyStepIsPutRightByTheNextStart) {
    struct Case {
        bool inRecordings;
        bool agreedFile; // else a file another program wrote there after the answer
        const char *step;
        Kind kind;
        const char *after;
    };
    std::vector<Case> cases;
    for (const bool inRecordings : {false, true}) {
        for (const char *step : {"written down", "swapped", "agreed removed"})
            cases.push_back({inRecordings, true, step, Kind::Saved, "the movie"});
        for (const char *step : {"written down", "swapped", "swapped back"})
            cases.push_back({inRecordings, false, step, Kind::NotSaved, "written after"});
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.inRecordings ? "the recordings folder, " : "an ordinary folder, ") +
                     (c.agreedFile ? "the agreed file, " : "a file written after the answer, ") + c.step);
        Fixture fx;
        const QString folder = c.inRecordings ? fx.found.path : fx.out.path();
        const QString destination = folder + QStringLiteral("/Clip 2026-12-01 10.00.00.mov");
        ASSERT_TRUE(writeFile(destination, "agreed"));
        RecordingsFolder::Save entry = fx.save();
        entry.destination = QFile::encodeName(destination);
        entry.there = RecordingsFolder::Agreed::at(entry.destination);
        if (!c.agreedFile) {
            ASSERT_TRUE(writeFile(folder + QStringLiteral("/.x"), "written after"));
            ASSERT_TRUE(QFile::remove(destination));
            ASSERT_TRUE(QFile::rename(folder + QStringLiteral("/.x"), destination));
        }
        std::optional<RecordingsFolder::Save> save = fx.folder->beginSave(entry);
        ASSERT_TRUE(save);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            g_killAt = c.step;
            safeFile::testing::setStepHook(&killAtStep);
            safeFile::Placed placed = safeFile::Placed::Failed;
            fx.folder->copyOut(kMovie, entry.destination, entry.there, &placed, fx.folder->writeDownIn(*save));
            ::_exit(3);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the placing never came to " << c.step;
        save.reset(); // this program's hold goes with the child it stands for

        // The next start.
        const RecordingsFolder::Taken taken = fx.folder->takeSaves();
        ASSERT_EQ(taken.free.size(), 1u);
        const RecordingsFolder::SaveOutcome outcome = fx.folder->finishSave(taken.free[0]);
        EXPECT_EQ(outcome.kind, c.kind) << outcome.why.toStdString();
        EXPECT_EQ(readFile(destination), c.after);
        EXPECT_EQ(outcome.kept, QList<QByteArray>{});
        fx.folder->settle(outcome);
        const auto hidden = [&] {
            QStringList names = QDir(folder).entryList(QDir::Hidden | QDir::Files | QDir::System);
            names.removeAll(OwnMovies::recordName());
            return names.filter(QRegularExpression(QStringLiteral("^\\.")));
        };
        EXPECT_EQ(hidden(), QStringList{});
        EXPECT_EQ(QFileInfo::exists(fx.movie()), c.kind == Kind::NotSaved);
        fx.folder->clean(std::chrono::days(14), {}, at(kFifteenDays));
        EXPECT_EQ(readFile(destination), c.after);
        EXPECT_EQ(hidden(), QStringList{});
    }
}

} // namespace recordingsFolderTest

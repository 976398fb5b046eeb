#include "app/state/MovieSaves.h"

#include "app/state/Helper.h"
#include "platform/Background.h"
#include "platform/Diagnostics.h"
#include "platform/movie/MovieWriter.h"

#include <QFile>
#include <QPointer>

#include <algorithm>

namespace qn {

// One save under way. Its holder is the dialog at first (cancelled, the save goes with
// it), then, once the user chose where, the owner until the copy has ended.
class MovieSaves::Save : public QObject {
public:
    Save(const QString &recording, int capture, QObject *holder)
        : QObject(holder), recording(recording), capture(capture) {}
    const QString recording; // the movie's name as the capture knew it when the dialog opened
    const int capture;       // the capture it is saved from
    QString destination;     // where the user chose
    // The save as written down in the movie's folder, for the next start should this
    // run end before the copy is whole; none when it could not be written. Held (its
    // lock) while this object lives.
    std::shared_ptr<RecordingsFolder> recordFolder;
    std::optional<RecordingsFolder::Save> written;
    // What stood at the destination when the dialog asked: the one thing the copy may
    // replace, whether or not the save could be written down.
    RecordingsFolder::Agreed agreed;
    // What is copied: the movie as it was finished, in the folder that holds it.
    Movie movie;
    std::function<void(const Outcome &)> done;
    // The two steps before the copy, which go on side by side: the save written down
    // (or found impossible) and the recording's finish, with the movie it became.
    bool writtenDown = false;
    std::optional<Movie> finished;
};

struct MovieSaves::Copy {
    QString error;
    bool overRecording = false;
    QString keptAt;                                // where the movie is when the copy failed; empty when nowhere
    QString at;                                    // where the movie is after the copy; empty when nowhere
    std::optional<RecordingsFolder::Save> written; // the record as it follows the movie
    std::shared_ptr<RecordingsFolder> recordFolder;
};

namespace {
struct WrittenDown {
    std::optional<RecordingsFolder::Save> save;
    QString error;
};
} // namespace

MovieSaves::MovieSaves(QObject *parent) : QObject(parent) {}

MovieSaves::~MovieSaves() = default;

MovieSaves::Save *MovieSaves::begin(const QString &recording, int capture, QObject *holder) {
    auto *save = new Save(recording, capture, holder);
    ++m_running;
    connect(save, &QObject::destroyed, this, &MovieSaves::ended);
    return save;
}

void MovieSaves::ended() {
    --m_running;
    removeSaved();
}

void MovieSaves::saveTo(Save *save, const QString &destination, const RecordingsFolder::Agreed &agreed,
                        std::shared_ptr<RecordingsFolder> folder, Finish finish,
                        std::function<void(const Outcome &)> done) {
    if (destination.isEmpty())
        return;
    save->destination = destination;
    save->done = std::move(done);
    // The dialog closes now; the save goes on.
    save->setParent(this);
    diagnostics::report(diagnostics::finishingMovie(destination));
    // The recording ends at once, beside the save's writing down, whose sync a hung
    // disk can hold for long: nothing the user sees waits for that (the capture has
    // closed as they answered), and a recording another capture starts meanwhile is
    // never the one this save stops. The copy waits for both; from the save's writing
    // down on, a run cut short leaves it for the next start to finish or to tell about.
    finish([this, save = QPointer<Save>(save)](const Movie &movie) {
        if (!save)
            return;
        save->finished = movie;
        if (save->writtenDown)
            copyFinished(save, movie);
    });
    RecordingsFolder::Save entry;
    entry.movie = save->recording;
    entry.recording = recordingNameFor(entry.movie);
    entry.destination = QFile::encodeName(destination);
    // The dialog asked before replacing what is there, and read it as it asked: the
    // copy, and the next start, may replace that very file and nothing else. What came
    // since (another program's file, another save's copy taking its place) was never
    // agreed to, however soon after the answer.
    entry.there = agreed;
    save->agreed = agreed;
    runInBackground(
        save,
        [folder, entry]() mutable {
            WrittenDown down;
            if (!folder) {
                down.error = QStringLiteral("the movie's folder is not known");
                return down;
            }
            down.save = folder->beginSave(entry, &down.error);
            return down;
        },
        [this, save, folder](const WrittenDown &down) {
            save->recordFolder = folder;
            save->written = down.save;
            save->writtenDown = true;
            diagnostics::report(!down.save ? diagnostics::movieSaveNotWrittenDown(save->destination, down.error)
                                           : diagnostics::movieSaveWrittenDown(save->destination));
            if (save->finished)
                copyFinished(save, *save->finished);
        });
}

void MovieSaves::copyFinished(Save *save, const Movie &finished) {
    // A movie whose capture had gone by its finish is in the folder its save was
    // written down in.
    save->movie = finished;
    if (!save->movie.folder)
        save->movie.folder = save->recordFolder;
    const Movie &movie = save->movie;
    // The copy of a long recording takes seconds: off the window's thread.
    runInBackground(
        save,
        // The movie copied where the user chose to save it; any thread. The save's
        // record follows the movie when its finish gave it another name or folder, and
        // ends once the copy is whole.
        [recordFolder = save->recordFolder, written = save->written, folder = movie.folder, name = movie.name,
         destination = save->destination, agreed = save->agreed]() mutable {
            Copy copy;
            if (!folder) {
                copy.error = QStringLiteral("%1 could not be read: its folder is gone").arg(name);
                copy.written = written;
                copy.recordFolder = recordFolder;
                return copy;
            }
            if (written && (folder != recordFolder || written->movie != name)) {
                RecordingsFolder::Save moved = *written;
                moved.movie = name;
                if (std::optional<RecordingsFolder::Save> record = folder->beginSave(moved)) {
                    recordFolder->endSave(written->record);
                    recordFolder = folder;
                    written = record;
                }
            }
            const QByteArray where = QFile::encodeName(destination);
            // Saved over the movie itself (the dialog went to the recordings' folder and
            // the finish gave the movie that name): it is where the user wants it, and
            // is the user's movie now, which the cleaning never takes.
            copy.overRecording = folder->isAt(name, where) && !folder->isOwnFile(where);
            if (copy.overRecording) {
                folder->forget(name);
            } else {
                // Only what the user agreed to replace is replaced, checked as the copy
                // takes its place: another save that got there first (this program's or
                // another session's) is left alone, and this one did not happen.
                safeFile::Placed placed = safeFile::Placed::Failed;
                // Its steps go into the save's record, for the next start should a kill cut
                // the placing short.
                const safeFile::WriteDown writeDown =
                    recordFolder && written ? recordFolder->writeDownIn(*written) : safeFile::WriteDown();
                copy.error = folder->copyOut(name, where, agreed, &placed, writeDown, [&](const QString &part) {
                    // Someone reading along (a terminal) learns what a copy cut short
                    // would leave, where the file system cannot keep it unnamed.
                    diagnostics::report(diagnostics::copyingMovie(destination, part));
                });
                if (placed != safeFile::Placed::Done && copy.error.isEmpty())
                    copy.error = QStringLiteral("the movie could not be placed");
            }
            if (copy.error.isEmpty()) {
                if (recordFolder && written)
                    recordFolder->endSave(written->record);
            }
            copy.at = folder->pathOf(name);
            if (!copy.error.isEmpty())
                copy.keptAt = copy.at;
            copy.written = written;
            copy.recordFolder = recordFolder;
            return copy;
        },
        [this, save](const Copy &copy) { copied(save, copy); });
}

void MovieSaves::copied(Save *save, const Copy &copy) {
    Outcome outcome{save->destination, copy.error, copy.keptAt, {}};
    if (!copy.error.isEmpty()) {
        diagnostics::report(diagnostics::movieSaveFailed(save->destination, copy.error));
        // The movie stays in the recordings' folder, and the user is told where, as
        // that folder holds it now; one that went with its folder is said lost.
        outcome.notice =
            copy.keptAt.isEmpty()
                ? QStringLiteral(
                      "Could not save the movie to %1: %2. The movie is lost: its folder no longer holds it.")
                      .arg(save->destination, copy.error)
                : QStringLiteral("Could not save the movie to %1: %2. The movie is still kept at %3 %4.")
                      .arg(save->destination, copy.error, copy.keptAt, Helper::unsavedMovieKeptFor());
        // Another save of this movie that went through leaves it where the notice
        // says it is.
        const Movie &movie = save->movie;
        const auto same = [&](const Saved &m) { return m.folder == movie.folder && m.name == movie.name; };
        m_saved.erase(std::remove_if(m_saved.begin(), m_saved.end(), same), m_saved.end());
        if (!copy.keptAt.isEmpty() && movie.folder)
            m_kept.push_back({movie.folder, movie.name, save->capture});
        // Told (the caller shows the notice at once): the save is over. Its lock goes
        // with the last copy of the record, after it left the folder.
        if (copy.recordFolder && copy.written)
            runInBackground(
                this, [folder = copy.recordFolder, written = *copy.written] { return folder->endSave(written.record); },
                [](bool) {});
    } else {
        diagnostics::report(diagnostics::savedMovie(save->destination));
        const Movie &movie = save->movie;
        const auto same = [&](const Saved &m) { return m.folder == movie.folder && m.name == movie.name; };
        const bool kept = std::any_of(m_kept.cbegin(), m_kept.cend(), same);
        const bool known = kept || std::any_of(m_saved.cbegin(), m_saved.cend(), same);
        if (kept && !copy.overRecording && !copy.at.isEmpty())
            diagnostics::report(diagnostics::recordingOfSavedMovieKept(copy.at, QStringLiteral("a notice names it")));
        if (!copy.overRecording && movie.folder && !known)
            m_saved.push_back({movie.folder, movie.name, save->capture});
    }
    if (save->done)
        save->done(outcome);
    // Not at once: this runs inside the copy's watcher, which the save holds.
    save->deleteLater();
}

void MovieSaves::setOpenCapture(std::optional<int> capture) {
    m_openCapture = capture;
    removeSaved();
}

void MovieSaves::keepTold(const Movie &movie) {
    if (!movie.folder || movie.name.isEmpty())
        return;
    const auto same = [&](const Saved &m) { return m.folder == movie.folder && m.name == movie.name; };
    m_saved.erase(std::remove_if(m_saved.begin(), m_saved.end(), same), m_saved.end());
    if (std::none_of(m_kept.cbegin(), m_kept.cend(), same))
        m_kept.push_back({movie.folder, movie.name, 0});
}

void MovieSaves::removeSaved() {
    if (m_running > 0)
        return;
    std::vector<Saved> movies;
    for (auto it = m_saved.begin(); it != m_saved.end();) {
        if (m_openCapture == it->capture) {
            ++it;
            continue;
        }
        movies.push_back(*it);
        it = m_saved.erase(it);
    }
    if (movies.empty())
        return;
    struct Removal {
        QString path;
        QString error;
    };
    runInBackground(
        this,
        [movies] {
            std::vector<Removal> done;
            for (const Saved &movie : movies) {
                const QString path = movie.folder->pathOf(movie.name);
                done.push_back({path.isEmpty() ? movie.name : path, movie.folder->remove(movie.name)});
            }
            return done;
        },
        [](const std::vector<Removal> &done) {
            for (const Removal &r : done)
                diagnostics::report(r.error.isEmpty() ? diagnostics::recordingOfSavedMovieRemoved(r.path)
                                                      : diagnostics::recordingOfSavedMovieKept(r.path, r.error));
        });
}

} // namespace qn

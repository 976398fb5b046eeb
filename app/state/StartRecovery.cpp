#include "app/state/StartRecovery.h"

#include "platform/Background.h"
#include "platform/Diagnostics.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <utility>

namespace qn {

namespace {
// Which leftovers are the program's, and where one goes when its folder goes during
// the recovery: where a recording goes then.
MovieWriter::LeftoverRules leftoverRules() { return {&Helper::isMovieName, &Helper::recordingsFolderAgain}; }

// One folder's look: its leftovers recovered, then the saves cut short (`only`: those
// records alone, when given) finished or their movies kept.
StartRecovery::Folder lookAt(const Helper::RecordingsPlace &place, bool cleaned, const QStringList &only = {}) {
    StartRecovery::Folder looked{place, {}, {}, {}, {}, cleaned, {}};
    const RecordingsFolder held(place.folder, place.path);
    // Held from here on: no other start settles these, nor does this one settle a
    // save its program still makes.
    RecordingsFolder::Taken taken = held.takeSaves(only);
    looked.held = taken.held;
    if (!only.isEmpty() && taken.free.empty())
        return looked;
    // A link a save's copy went through, left by a kill: with every record here held
    // by this start or by none (a save live in another program copies through none),
    // no copy goes through one now. A look again, which sees only some records,
    // leaves them to the next start.
    if (only.isEmpty() && taken.held.isEmpty())
        held.removeLeftLinks();
    looked.recovered = MovieWriter::recoverLeftovers(place.folder, place.path, leftoverRules());
    for (const MovieWriter::RecoveredMovie &movie : looked.recovered) {
        // Made of the program's own recording: its movie as much as one finished in
        // the ordinary way. Marked before the leftover that names it goes, so that a
        // start cut short marks it at the next.
        // A folder made again under the same path holds it now, not the one looked through.
        // Not seen yet: the notice names it, and so does every start until the user closes
        // that notice (a run that ends first never had it seen); its days count from then.
        // One in a folder made again is told of at this start only, as the folder that
        // would note it seen is another.
        if (!movie.ok || movie.path.isEmpty() || QFileInfo(movie.path).absolutePath() != place.path)
            continue;
        const bool here = !movie.folder || movie.folder == place.folder;
        if (RecordingsFolder(movie.folder ? movie.folder : place.folder, place.path)
                .mark(QFileInfo(movie.path).fileName(), here ? OwnMovies::Shown::NotYet : OwnMovies::Shown::Yes)) {
            if (here)
                looked.unseen << movie.path;
            if (cleaned)
                looked.timed << movie.path;
        }
    }
    // A save the user was shown under way, cut short before its copy was whole:
    // finished now, or the notice says where the movie is.
    const auto recoveredAs = [&](const QString &recording) {
        for (const MovieWriter::RecoveredMovie &movie : looked.recovered)
            if (movie.ok && movie.recording == recording && QFileInfo(movie.path).absolutePath() == place.path)
                return QFileInfo(movie.path).fileName();
        return QString();
    };
    for (const RecordingsFolder::Save &save : taken.free) {
        looked.saves.push_back(held.finishSave(save, recoveredAs));
        looked.savedPaths << held.pathOf(looked.saves.back().movie);
    }
    // A movie finished as its program ended, never shown: the start's look names it
    // (a look again is about saves alone). One the look names already is told there.
    if (only.isEmpty())
        for (const QString &name : held.untold()) {
            const QString path = held.pathOf(name);
            const bool named =
                std::any_of(looked.recovered.cbegin(), looked.recovered.cend(),
                            [&](const MovieWriter::RecoveredMovie &movie) { return movie.path == path; }) ||
                std::any_of(looked.saves.cbegin(), looked.saves.cend(),
                            [&](const RecordingsFolder::SaveOutcome &save) { return save.movie == name; });
            if (!path.isEmpty() && !named)
                looked.untold << path;
        }
    return looked;
}

bool tellsAnything(const StartRecovery::Look &look) {
    for (const StartRecovery::Folder &folder : look.folders)
        if (!folder.recovered.empty() || !folder.saves.empty() || !folder.untold.isEmpty())
            return true;
    return false;
}
} // namespace

StartRecovery::StartRecovery(QObject *parent) : QObject(parent) {
    connect(&m_again, &QTimer::timeout, this, &StartRecovery::lookAgain);
}

void StartRecovery::start(Notice notice, std::chrono::milliseconds again) {
    m_notice = std::move(notice);
    m_again.setInterval(again);
    m_looking = true;
    runInBackground(
        this,
        [] {
            Look look;
            look.chosen = Helper::recordingsFolder(Helper::Making::LookOnly).path;
            QStringList named;
            QStringList cleaned;
            for (const Helper::RecordingsPlace &place : Helper::existingRecordingsFolders())
                cleaned << place.path;
            // Every folder a recording may have gone to, not only the one the next
            // goes to: a cache folder read-only then sent it to the next one, a
            // folder removed under it to the data folder.
            for (const Helper::RecordingsPlace &place : Helper::foldersToRecover()) {
                look.folders << lookAt(place, cleaned.contains(place.path));
                for (const MovieWriter::RecoveredMovie &movie : look.folders.last().recovered)
                    if (!movie.path.isEmpty())
                        named << movie.path;
            }
            look.removed = RecordingsFolder::cleanEvery(named);
            return look;
        },
        [this](const Look &look) {
            for (const QString &path : look.removed)
                diagnostics::print(diagnostics::unsavedMovieRemoved(path));
            // Before the notice, which the user may close at once.
            for (const Folder &folder : look.folders)
                if (!folder.untold.isEmpty() || !folder.unseen.isEmpty())
                    m_untold << Folder{folder.place, {}, {}, {}, {}, folder.cleaned, {}, folder.untold + folder.unseen};
            // The last word of the look comes after its notice: a reader that has it
            // has all.
            if (tellsAnything(look) && m_notice)
                m_notice(look);
            told(look, true);
        });
}

// Told: the leftovers that kept their movies' names until now may go, and so do the
// saves cut short (a saved movie leaves its folder).
void StartRecovery::told(const Look &look, bool first) {
    runInBackground(
        this,
        [folders = look.folders] {
            QStringList saved;
            for (const Folder &looked : folders) {
                MovieWriter::forgetRecovered(looked.place.folder, looked.place.path, looked.recovered);
                const RecordingsFolder held(looked.place.folder, looked.place.path);
                for (const RecordingsFolder::SaveOutcome &save : looked.saves) {
                    held.settle(save);
                    if (save.kind == RecordingsFolder::SaveOutcome::Kind::Saved)
                        saved << save.save.shownDestination();
                }
            }
            return saved;
        },
        [this, look, first](const QStringList &saved) {
            for (const QString &destination : saved)
                diagnostics::report(diagnostics::savedMovie(destination));
            // Each record held elsewhere is told once when found, and once when its
            // look ends.
            const QStringList before = heldElsewhere();
            m_held.clear();
            for (const Folder &folder : look.folders)
                if (!folder.held.isEmpty())
                    m_held << Folder{folder.place, {}, {}, {}, folder.held, folder.cleaned, {}};
            const QStringList now = heldElsewhere();
            for (const QString &record : now)
                if (!before.contains(record))
                    diagnostics::print(diagnostics::saveHeldElsewhere(record));
            for (const QString &record : before)
                if (!now.contains(record))
                    diagnostics::print(diagnostics::saveHeldElsewhereOver(record));
            if (first)
                diagnostics::print(diagnostics::recordingsFolderChecked(look.chosen));
            m_looking = false;
            if (m_held.isEmpty())
                m_again.stop();
            else if (!m_again.isActive())
                m_again.start();
        });
}

void StartRecovery::untoldSeen() {
    if (m_untold.isEmpty())
        return;
    runInBackground(
        this,
        [folders = std::exchange(m_untold, {})] {
            QStringList seen;
            for (const Folder &looked : folders) {
                const RecordingsFolder held(looked.place.folder, looked.place.path);
                for (const QString &path : looked.untold) {
                    held.told(QFileInfo(path).fileName());
                    seen << path;
                }
            }
            return seen;
        },
        [](const QStringList &seen) {
            for (const QString &path : seen)
                diagnostics::print(diagnostics::untoldMovieSeen(path));
        });
}

QStringList StartRecovery::heldElsewhere() const {
    QStringList records;
    for (const Folder &folder : m_held)
        for (const QString &record : folder.held)
            records << QDir(folder.place.path).filePath(record);
    return records;
}

void StartRecovery::lookAgain() {
    // A look still under way on a slow disk is not joined by another.
    if (m_looking || m_held.isEmpty())
        return;
    m_looking = true;
    runInBackground(
        this,
        [folders = m_held] {
            Look look;
            for (const Folder &folder : folders)
                look.folders << lookAt(folder.place, folder.cleaned, folder.held);
            return look;
        },
        [this](const Look &look) {
            for (const Folder &folder : look.folders)
                if (!folder.unseen.isEmpty())
                    m_untold << Folder{folder.place, {}, {}, {}, {}, folder.cleaned, {}, folder.unseen};
            if (tellsAnything(look) && m_notice)
                m_notice(look);
            told(look, false);
        });
}

} // namespace qn

#pragma once
#include "app/state/OwnMovies.h"
#include "platform/UniqueFd.h"
#include "platform/files/SafeFile.h"

#include <QByteArray>

#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace qn {

// The one owner of the program's movies in one recordings folder, which it holds by
// its descriptor: whatever becomes of the folder's path (removed, replaced by a
// link, renamed), every step on a movie is taken in this very folder, and a movie is
// named to the user only when the folder holds it at that moment. Callers know a
// movie by its name in the folder, never by a path that could lead elsewhere.
//
// A save under way is written down here (a small file per save beside the record of
// the program's movies, OwnMovies) from the moment the user chose where until its
// copy is whole at the destination: a save cut short by a kill or a crash is found
// by the next start, and the cleaning never takes a movie one of them names. The
// program that writes a record holds a lock on it until the save ends, so that a
// start (of another display's program, or its own) settles only the saves of a
// program that is gone.
//
// Any thread; every call but path() reads or writes the disk, so never the window's.
class RecordingsFolder {
public:
    RecordingsFolder(safeFile::FolderPtr folder, QString path);
    // The folder of `path` as it is now, when it is the user's alone; none otherwise.
    static std::shared_ptr<RecordingsFolder> open(const QString &path);

    const safeFile::FolderPtr &folder() const { return m_folder; }
    bool isOpen() const { return m_folder && m_folder->isOpen(); }
    // Where the folder is now (it may have been moved); the path it was opened at
    // when the kernel cannot tell; empty once it was removed.
    QString path() const;
    // The path of `name` for a notice: empty unless the folder holds a file of the
    // user's by that name now.
    QString pathOf(const QString &name) const;
    bool holds(const QString &name) const;
    // Whether `destination` (links followed) is the file `name` of this folder itself:
    // the same device and inode, whatever paths lead to either.
    bool isAt(const QString &name, const QByteArray &destination) const;

    // The movie `name` is the program's own, for the cleaning (OwnMovies::mark);
    // NotYet: the user has not seen it yet, which told() says once it was shown.
    bool mark(const QString &name, OwnMovies::Shown shown = OwnMovies::Shown::Yes) const;
    void told(const QString &name) const;
    // The movies here that their program never showed (OwnMovies::untold).
    QStringList untold() const;
    // It is no longer the program's (saved over, or kept for good).
    void forget(const QString &name) const;
    // Removes `name` from the folder and its record; empty when it is gone (also
    // when it was already), else the system's reason.
    QString remove(const QString &name) const;
    // What stood at a save's destination when the user chose it: the start may
    // replace that very file and nothing else (safeFile::Agreement).
    using FileIdentity = safeFile::Identity;
    using Agreed = safeFile::Agreement;

    // Copies the movie `name` to `destination` (the system's bytes; a file the user
    // chose, so links are followed by the rule of safeFile::copy), replacing only
    // what `agreed` names, checked in the very step that replaces it
    // (safeFile::Writer::commitAgreed); `placed` tells how the placing ended. Empty
    // on success, else the reason. The movie is opened in the folder held, not by
    // its path. A destination that is one of the program's own files here is refused
    // (Failed).
    // Each step of the placing that puts a file of the user's under a name of ours,
    // and the copy's temporary file where it has a name, is written down in the
    // save's record before it is made (`writeDown`: writeDownIn() of the record's
    // folder); without one nothing that stands at the destination is replaced.
    QString copyOut(const QString &name, const QByteArray &destination, const Agreed &agreed, safeFile::Placed *placed,
                    const safeFile::WriteDown &writeDown = {},
                    const std::function<void(const QString &temporary)> &started = {}) const;
    // Whether `destination`, or what its links lead to, is one of the program's own
    // files in this folder or another it keeps movies in (Helper::foldersToRecover),
    // which no save may replace: the list of its movies and its changes, a save's
    // record, a link of its own, a temporary file of a copy, a recording under way.
    bool isOwnFile(const QByteArray &destination) const;

    struct Save {
        QString record;         // the save's own file in the folder
        QString movie;          // the movie's name in the folder
        QString recording;      // the recording it is finished from ("….recording.mov")
        QByteArray destination; // where the user chose, as the system's bytes
        Agreed there;           // what stood there then, which the user agreed to replace
        // The lock on the record while this program holds it (its own save, or one it
        // took over from a program that is gone): as long as it is held, no other
        // start settles the save. Released when the last copy of the save goes.
        std::shared_ptr<const UniqueFd> held;
        // The steps of placings written down for it (copyOut), the kill's leftovers
        // a start puts right first.
        std::vector<safeFile::PlacingStep> steps;
        // The destination for a notice (bytes that are no text shown as best they can).
        QString shownDestination() const;
    };
    // Writes the save down, synced and held, before anyone is told it is under way.
    // Returns it with its record's name and lock, or none with `error` set.
    std::optional<Save> beginSave(const Save &save, QString *error = nullptr) const;
    // How a step is written down in `save`'s record here, which this program holds:
    // appended to that very file (the lock is on it) and synced. False when the
    // record is not held or could not be written.
    safeFile::WriteDown writeDownIn(const Save &save) const;
    // The save's copy is whole (or the user was told it did not happen).
    bool endSave(const QString &record) const;
    // The saves written down here and not ended, held or not.
    std::vector<Save> saves() const;
    // Those whose program is gone, each now held by this one (a save is settled by
    // one program alone), and the records another program still holds: looked at
    // again later; `only` narrows the look to those records. Never waits on a lock.
    struct Taken {
        std::vector<Save> free;
        QStringList held;
    };
    Taken takeSaves(const QStringList &only = {}) const;

    // The cleaning of this folder (OwnMovies::removeOld): never a movie in `spared`
    // nor one a save written down names. Returns the names removed.
    QStringList clean(std::chrono::milliseconds keep, const QStringList &spared = {},
                      std::optional<OwnMovies::Clock> now = std::nullopt) const;

    // What the start makes of a save written down here that never ended: the movie
    // (`recovered` says what the leftovers' recovery made of each recording: its
    // name → the movie's name) copied to its destination, replacing only the very
    // file the user agreed to replace (Save::there), or a reason why not.
    struct SaveOutcome {
        enum class Kind { Saved, NotSaved, Lost };
        Save save;
        Kind kind = Kind::Lost;
        QString movie;          // the movie's name in the folder (Saved, NotSaved)
        QString why;            // NotSaved, Lost
        bool overMovie = false; // the destination is the movie itself
        // Files of the user's a placing cut short had under names of ours, which could
        // not go back to where they stood: where each is now (the system's bytes).
        QList<QByteArray> kept;
    };
    SaveOutcome finishSave(const Save &save, const std::function<QString(const QString &)> &recovered = {}) const;
    // The outcome told: the save ends; a saved movie leaves the folder, one kept
    // because its save did not happen stays for good.
    void settle(const SaveOutcome &outcome) const;

    // The cleaning of every folder a recording may have gone to
    // (Helper::existingRecordingsFolders), for kUnsavedMovieDays; never a movie at a
    // path in `spared`. Returns the paths removed.
    static QStringList cleanEvery(const QStringList &spared = {}, std::optional<OwnMovies::Clock> now = std::nullopt);

    static bool isSaveRecordName(const QString &name);

    // Removes the links of the program's own (the way a save's copy takes to a name
    // that is no text) that a kill during such a copy left behind: links alone, by
    // their name, never followed. Only while no other program holds a save record
    // here, whose start may be copying through one now. Returns the names removed.
    QStringList removeLeftLinks() const;

private:
    safeFile::FolderPtr m_folder;
    QString m_path;
};

} // namespace qn

#pragma once
#include "app/state/Helper.h"
#include "app/state/RecordingsFolder.h"
#include "platform/movie/MovieWriter.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <functional>
#include <vector>

namespace qn {

// What the start makes of what earlier runs left in the recordings folders, in its
// order: in every folder a recording may have gone to, the recordings a run cut short
// left are made movies (and marked the program's own, before their leftovers go);
// the saves a run cut short wrote down are finished, or their movies kept; the movies
// left unsaved past their time go, never one the look names. The user is told, and
// only then do the leftovers and the saves' records go, so that a start cut short
// tells again at the next.
//
// A save whose record another program still holds (the user's other display, saving
// now) is its program's: it is left alone and looked at again while this program
// runs, until its program lets it go (finished: the record is gone; killed: it is
// settled here, and told).
//
// Lives on the window's thread; every look runs in the background.
class StartRecovery : public QObject {
public:
    static constexpr std::chrono::milliseconds kLookAgain = std::chrono::seconds(2);

    // What one look found in one folder.
    struct Folder {
        Helper::RecordingsPlace place;
        std::vector<MovieWriter::RecoveredMovie> recovered;
        std::vector<RecordingsFolder::SaveOutcome> saves; // saves cut short, finished or not
        QStringList savedPaths;                           // where the movie of each is now, as a notice names it
        QStringList held;                                 // save records another program holds
        bool cleaned = false;                             // the cleaning goes through this folder
        // The paths of the recovered movies the cleaning will take in time
        // (Helper::kUnsavedMovieDays): marked the program's own in a folder it cleans.
        QStringList timed;
        // The paths of movies a recording's finish made that their program ended
        // without showing (OwnMovies::untold): their days count once the user has closed
        // the notice that names them (untoldSeen()).
        QStringList untold;
        // The paths of the movies this look recovered, marked not seen yet: named again by
        // every start until the user closes the notice (untoldSeen()).
        QStringList unseen;
    };
    struct Look {
        QList<Folder> folders;
        QStringList removed; // the cleaning's
        QString chosen;      // the folder the next recording goes to, by the one rule
    };
    // Shows the user what a look found (nothing to show: not called). Called on the
    // window's thread; what it names is settled once it returns.
    using Notice = std::function<void(const Look &)>;

    explicit StartRecovery(QObject *parent = nullptr);

    // The start's look, in the background; then `notice`. Saves held elsewhere are
    // looked at again every `again`.
    void start(Notice notice, std::chrono::milliseconds again = kLookAgain);
    // The user closed the notice that named the start's movies never shown (Folder::untold):
    // their days count from now, and no later start names them. Until then every start
    // names them again, as a run that ends first never had them seen. Once; in the
    // background.
    void untoldSeen();
    // The start's notice names movies the user has not seen yet: closing it sees them.
    bool waitsForSeen() const { return !m_untold.isEmpty(); }
    // A look is under way (the start's, or one again).
    bool looking() const { return m_looking; }
    // The save records (their paths) another program held at the last look.
    QStringList heldElsewhere() const;

private:
    void told(const Look &look, bool first);
    void lookAgain();

    Notice m_notice;
    QTimer m_again;
    // Per folder, the records held elsewhere at the last look.
    QList<Folder> m_held;
    // Per folder, the movies never shown that the start's look named, until seen.
    QList<Folder> m_untold;
    bool m_looking = false;
};

} // namespace qn

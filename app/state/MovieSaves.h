#pragma once
#include "app/state/HeldMovie.h"
#include "app/state/RecordingsFolder.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace qn {

// The saves of the program's movies to where the user chose, in steps: the answer in
// the dialog; then, side by side, the save written down beside the movie
// (RecordingsFolder::beginSave) and the recording's finish (by the caller, which knows
// the recorder); once both are done, the copy off the window's thread; and what the
// user is told. And what becomes of a saved movie's
// recording: it stays while a save under way may copy it (a second save from the same
// capture) and while its capture is open; then it goes, as the user has the movie
// where they chose.
//
// Lives on the window's thread; every step on the disk runs in the background.
class MovieSaves : public QObject {
public:
    explicit MovieSaves(QObject *parent = nullptr);
    ~MovieSaves() override;

    // A finished movie: the folder that holds it and its name there.
    using Movie = HeldMovie;
    // What the save came to, for the caller's notice.
    struct Outcome {
        QString destination;
        QString error;  // empty: saved
        QString keptAt; // the movie's path when the copy failed; empty when it is gone
        QString notice; // what the user reads when it failed
    };
    // Finishes the recording and hands on the movie it became, once.
    using Finish = std::function<void(std::function<void(const Movie &)> finished)>;

    class Save;
    // A save of `recording` (the movie's name as the capture knows it when the dialog opens)
    // from the capture `capture`. `holder` (the dialog) holds it until the user chose
    // where: gone with it, the save goes too.
    Save *begin(const QString &recording, int capture, QObject *holder);
    // The user chose `destination`, agreeing to replace `agreed` there (what the dialog
    // found and asked about, as it was then): the save is written down in `folder`
    // (the movie's, none when it is not known), `finish` asked for the movie, which is
    // copied there, replacing that very file and nothing else; `done` is told what
    // came of it.
    void saveTo(Save *save, const QString &destination, const RecordingsFolder::Agreed &agreed,
                std::shared_ptr<RecordingsFolder> folder, Finish finish, std::function<void(const Outcome &)> done);

    // Which capture is open now (none: no capture); the recordings of the movies saved
    // from any other go once no save is under way.
    void setOpenCapture(std::optional<int> capture);
    // The user was told that `movie` is kept where it is now (its recordings folder went
    // during the recording, or there was no room to finish it): a save of it copies it
    // and leaves it there, so that what the notice says stays true while it stands.
    void keepTold(const Movie &movie);

private:
    struct Copy;
    void ended();
    void copyFinished(Save *save, const Movie &movie);
    void copied(Save *save, const Copy &copy);
    void removeSaved();

    struct Saved {
        std::shared_ptr<RecordingsFolder> folder; // the folder that holds the recording
        QString name;                             // the recording's name in it
        int capture = 0;
    };
    std::vector<Saved> m_saved;
    // Movies a save of which did not happen: the user was told they are kept, so no
    // other save of the same movie takes them away.
    std::vector<Saved> m_kept;
    int m_running = 0; // saves under way: their Save objects alive
    std::optional<int> m_openCapture;
};

} // namespace qn

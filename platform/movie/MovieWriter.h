#pragma once
#include "platform/files/SafeFile.h"
#include "platform/screen/ScreenStream.h"

#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace qn {

// A movie being recorded is "<name>.recording.mov" beside the "<name>.mov" it will
// become; only files with this ending are ever taken for a recording's leftovers.
inline constexpr char kRecordingSuffix[] = ".recording.mov";
// "X.mov" is recorded as "X.recording.mov"; the one spelling of that pairing.
inline QString recordingNameFor(const QString &finalName) {
    return QFileInfo(finalName).completeBaseName() + QLatin1String(kRecordingSuffix);
}
inline QString finalNameFor(const QString &recordingName) {
    return recordingName.chopped(qsizetype(sizeof kRecordingSuffix - 1)) + QStringLiteral(".mov");
}
inline bool isRecordingFileName(const QString &name) {
    return name.size() > qsizetype(sizeof kRecordingSuffix - 1) && name.endsWith(QLatin1String(kRecordingSuffix));
}

// A QuickTime movie (H.264 video tagged BT.709, AAC mono audio) written by FFmpeg,
// which is loaded when the first movie starts (MovieEncoder.h).
// Appends return at once: encoding and writing happen on the writer's own thread.
// Video times must increase; a frame at or before the last one is dropped, never
// an error. Audio samples are taken as one gapless run starting at time 0.
//
// While recording, the movie is "<name>.recording.mov" beside path(), written in
// fragments of at most a second that reach the file as they close, and locked for
// as long as the writer lives: whatever ends the process, the file plays up to its
// last second, and recoverLeftovers() tells it apart from a recording still going
// on (also one of another display). finish() turns it into path(), an ordinary
// movie with its index first, by stream copy.
class MovieWriter {
public:
    enum class Status { Unknown = 0, Writing = 1, Completed = 2, Failed = 3, Cancelled = 4 };

    // A file of the writer's as the folder that holds it, held open whatever became
    // of its path since, and its name there: what is done with the file afterwards is
    // done in that folder, never through a path that may lead elsewhere by then.
    struct HeldFile {
        safeFile::FolderPtr folder; // null: nothing of it is anywhere
        QString folderPath;         // the folder's path as last known, for the user's eyes
        QString name;
    };

    struct Settings {
        QString path;
        int width = 0; // even sizes; odd ones are cut down by one
        int height = 0;
        int fps = 30;
        int sampleRate = 44100;
        int audioBitRate = 128000;
        QString preset = QStringLiteral("veryfast");
        int crf = 23;
        int maxQueuedFrames = 3; // pictures waiting for the encoder
        // Below this much free space on the movie's disk the writer takes nothing
        // more, so that what it has can still be finished into a playable movie.
        int64_t minFreeBytes = int64_t(64) << 20;
        // Free bytes of the disk that holds a folder; empty means statvfs.
        std::function<int64_t(const QString &folder)> freeSpace;
        // False: the movie has no sound track, and appendAudio takes nothing.
        bool audio = true;
        // The folder of `path`, held open since it was checked: the recording, its
        // movie and every step between are made in it alone, whatever becomes of its
        // path. Empty: the folder of `path` is opened at start.
        safeFile::FolderPtr folder;
        // Where the movie goes when that folder was removed during the recording (a
        // cache cleaner): a private folder made again. Empty: the same path made again.
        std::function<safeFile::PrivateFolder()> folderAgain;
        // Told once, on the writer's thread, when it takes nothing more (the disk
        // full, or a write failed): errorText() says why.
        std::function<void()> stopped;
        // Told, on a thread of the writer's, when the recording lost its name (its
        // folder removed) and goes on in `recording`, a new file in the folder made
        // again (folderAgain) or in the same folder: path() and movie() name the new movie.
        std::function<void(const HeldFile &recording)> moved;
    };

    struct RecoveredMovie {
        QString path;    // where the movie is now, the leftover when it stays as it was, or empty when nothing is kept
        bool ok = false; // a playable movie is at path
        QString error;   // when ok: why it was kept as recorded; else why nothing was made
        QString recording; // the leftover's file name, to tell the user which recording this was
        // The folder held that `path` is in, when it is not the one looked through
        // (that one was removed during the recovery); null otherwise.
        safeFile::FolderPtr folder;
        // Left as it was, to be made a movie at a later start: its folder is read-only
        // now. `path` is the recording, `error` says why.
        bool waiting = false;
    };

    // What the recovery needs to know of the program: which leftovers are its own,
    // and where it puts what it holds when the folder goes during the recovery.
    struct LeftoverRules {
        // Whether `movieName` ("X.mov" of "X.recording.mov") is a name the program
        // gives its movies. Empty: none is.
        std::function<bool(const QString &movieName)> ownName;
        // A private folder made again when the one looked through was removed (or
        // replaced) during the recovery. Empty: there is none, and what went with
        // the folder is lost. Made by the caller, so that the folder it holds outlives
        // the encoder's module.
        std::function<safeFile::PrivateFolder()> folderAgain;
    };

    MovieWriter();
    ~MovieWriter();
    MovieWriter(const MovieWriter &) = delete;
    MovieWriter &operator=(const MovieWriter &) = delete;

    // Opens the file and its encoders and starts the writer's thread (the status
    // becomes Writing). False with `error` set when any of it fails. The file is
    // made new, never one that is there already (nor one a link points to): when
    // the name is taken, " 2", " 3"... goes before the extension; path() tells
    // the name used.
    bool start(const Settings &settings, QString *error);
    QString path() const;
    // Where path() is, as the folder held and a name in it: while recording, the
    // folder the recording is in and the name its movie is to have; once finished,
    // the movie, or the recording when no movie could be made of it; no folder when
    // nothing of it is anywhere (also before a start). A folder the settings gave (or
    // folderAgain made) comes back as that very pointer; one the writer opened itself
    // comes as a folder of the caller's own, the same pointer at every call.
    HeldFile movie() const;
    // A new picture at `ptsUs` (microseconds on the movie's time line). False when
    // the picture was not taken (queue full, out of order, not writing).
    bool appendVideo(FrameBufferPtr picture, int64_t ptsUs);
    // The last picture lasts at least until `ptsUs`: nothing is encoded now.
    void holdVideo(int64_t ptsUs);
    // The recording is paused: all it has taken goes into the file now, and sound
    // that arrives late for the time before the pause follows it, so that a kill
    // during a pause of any length keeps it. The next picture resumes the movie.
    void pause();
    void appendAudio(const int16_t *samples, size_t count);
    // Audio samples taken so far.
    int64_t audioSamples() const;
    // Ends the movie at `endUs` (the last picture is held until then, the sound is
    // cut or padded with silence to the same end) and waits until the file is
    // complete. True when a playable movie is at path(). Safe to call twice and when
    // never started. path() can change here, only when its name was taken by
    // someone else during the recording. `programEnding`: no notice of this run will be
    // seen, so a movie put where the user does not look (its folder could not be
    // made again) is named at the next start instead.
    // `placed` is called on this thread with the movie once it has its name and
    // before its recording goes (not when the finish keeps nothing, or keeps the
    // recording under its own name): a kill before it returns leaves the recording,
    // whose end names the movie at the next start, so what the caller must know of
    // the movie at the next start is written down there, with no instant between.
    using Placed = std::function<void(const HeldFile &movie)>;
    bool finish(int64_t endUs, bool programEnding = false, const Placed &placed = {});
    // The disk had no room to turn the recording into the ordinary movie: the
    // recording itself, playable but fragmented, is at path().
    bool keptFragmented() const;
    // How much of the movie (from its start) is known to be on the disk: the
    // recording is synced every second and at each pause, and only what was synced
    // survives a failing disk or a power loss. 0 when none of it is known to be.
    int64_t syncedUs() const;
    Status status() const;
    QString errorText() const;
    // Pictures the writer had to turn away because the encoder was behind.
    int64_t droppedFrames() const;
    // The disk ran low: nothing more is taken; finish() still completes the movie.
    bool diskFull() const;
    int64_t encodedFrames() const;

    // Finishes the recordings in `folder` that a killed or crashed writer left (the
    // last, torn fragment is dropped) the way finish() does, each under its own
    // movie name, and names the movies of finishes cut short after their movie was
    // placed. Only the program's own leftovers are touched: a recording's file that
    // no process holds, of the user's, under a name `rules` says is the program's,
    // and written as a recording is. Every other file is left as it is, an ordinary
    // movie above all (the user saved it there, or over a recording: it plays, and it
    // is theirs), with no word about it. A leftover of the program's with nothing
    // that plays is removed, and the answer says why.
    // Each leftover stays, its end naming its movie, until forgetRecovered() once
    // the user was told: a recovery cut short names the movie at the next start.
    // When the folder is removed under the recovery, the movie is made from the
    // leftover still held open in the folder `rules` gives, and a word left beside it
    // names it at the next start until forgetRecovered().
    // Cheap when there is nothing to do (the folder is listed, FFmpeg is not
    // loaded); when there is, it takes as long as copying those files, so call it
    // off the GUI thread. Every step is made in the folder held.
    static std::vector<RecoveredMovie> recoverLeftovers(const safeFile::FolderPtr &folder, const QString &folderPath,
                                                        const LeftoverRules &rules);
    // Removes the leftovers of `movies` (recoverLeftovers' answer) whose movies are
    // in place. Off the GUI thread.
    static void forgetRecovered(const safeFile::FolderPtr &folder, const QString &folderPath,
                                const std::vector<RecoveredMovie> &movies);
    // The names of the recordings' files in `folder` ("*.recording.mov").
    static QStringList leftoverNames(const safeFile::Folder &folder);

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace qn

#include "platform/movie/FfmpegHandles.h"
#include "platform/movie/FragmentQueue.h"
#include "platform/movie/FragmentTiming.h"
#include "platform/movie/FragmentedMovie.h"
#include "platform/movie/LeftoverRecovery.h"
#include "platform/movie/MovieDestination.h"
#include "platform/movie/MovieEncoder.h"
#include "platform/movie/MovieMuxer.h"
#include "platform/movie/PictureEncoder.h"
#include "platform/movie/RecordingFile.h"
#include "platform/movie/RecordingSync.h"
#include "platform/movie/SoundEncoder.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <new>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace qn {

namespace {
// How far the sound may lag the pictures before silence fills it. A sound server
// that hung hands over what it missed when it goes on (PulseAudio renders seconds of
// it at once), so its sound is waited for that long; a microphone that went away is
// filled in by the recorder at once.
constexpr int64_t kSoundSlackUs = 10'000'000;

class FfmpegMovieEncoder final : public MovieEncoder {
public:
    using Settings = MovieWriter::Settings;
    using Status = MovieWriter::Status;

    FfmpegMovieEncoder();
    ~FfmpegMovieEncoder() override;

    bool start(const Settings &settings, QString *error) override;
    QString path() const override;
    MovieWriter::HeldFile movie() const override;
    bool appendVideo(FrameBufferPtr picture, int64_t ptsUs) override;
    void holdVideo(int64_t ptsUs) override;
    void pause() override;
    void appendAudio(const int16_t *samples, size_t count) override;
    int64_t audioSamples() const override;
    bool finish(int64_t endUs, bool programEnding, const MovieWriter::Placed &placed) override;
    Status status() const override;
    QString errorText() const override;
    int64_t droppedFrames() const override;
    bool diskFull() const override;
    int64_t encodedFrames() const override;
    bool keptFragmented() const override;
    int64_t syncedUs() const override;
    std::vector<MovieWriter::RecoveredMovie> recoverLeftovers(const safeFile::FolderPtr &folder,
                                                              const QString &folderPath,
                                                              const MovieWriter::LeftoverRules &rules) override;
    void forgetRecovered(const safeFile::FolderPtr &folder, const QString &folderPath,
                         const std::vector<MovieWriter::RecoveredMovie> &movies) override;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

struct FfmpegMovieEncoder::Private {
    Settings settings; // its path is the movie's final name
    // Where that movie is (being made, or made), as the folder held and its name.
    MovieWriter::HeldFile placed;
    HeldFolder folder; // where the recording is: every file step is made in it
    HeldFolder first;  // where it was started, the folder the user looks in
    // A move tried and failed: not tried again at every look.
    bool moveFailed = false;
    // The file was seen without a name in a folder still there: a cleaner removing
    // the folder may be between its files and the folder itself.
    bool namelessSeen = false;
    QString recordingName;
    QString recordingPath;
    RecordingFile file;
    RecordingSync sync;
    MovieMuxer muxer{file, sync, [this](const QString &text) { fail(text); }, [this](int code) { stoppedBy(code); }};
    FragmentQueue queue{muxer, [this](const QString &text) { fail(text); }};
    PictureEncoder pictureEncoder{[this](const QString &text) { fail(text); },
                                  [this](AVPacket *packet) { queue.passPicture(packet); }};
    // Opened only for a movie with sound.
    SoundEncoder soundEncoder{[this](const QString &text) { fail(text); },
                              [this](AVPacket *packet) { queue.addSound(packet); }};

    std::thread worker;
    mutable std::mutex mutex;
    std::condition_variable wake;
    std::deque<PendingPicture> pictures;
    std::vector<int16_t> sound; // samples not yet encoded
    int64_t lastQueuedUs = -1;
    int64_t heldUs = -1;
    int64_t audioTaken = 0;
    bool finishing = false;
    bool settleAsked = false;
    int64_t endUs = 0;
    Status status = Status::Unknown;
    QString error;
    bool kept = false;
    std::atomic<int64_t> dropped{0};
    std::atomic<bool> diskFull{false};
    std::atomic<bool> stopTold{false};
    std::chrono::steady_clock::time_point lastSpaceCheck{};

    void fail(const QString &text) {
        std::lock_guard lock(mutex);
        if (error.isEmpty())
            error = text;
    }
    // The owner hears at once that nothing more is taken, not at the next picture:
    // a still screen sends none.
    void tellStopped() {
        if (!stopTold.exchange(true) && settings.stopped)
            settings.stopped();
    }
    // The file takes nothing more (the disk filled or failed); what it holds stays.
    bool takesMore() const { return !diskFull && !muxer.stopped(); }
    void stoppedBy(int code);

    // Start, in order.
    bool reserveFiles(QString *why);
    bool openMuxer(QString *why);
    bool openEncoders(QString *why);
    bool writeHeader(QString *why);
    void abandonStart();

    // The worker.
    void run();
    void settle();
    void keepSoundInStep(int64_t pictureUs);
    void checkSpace();
    void endStreams();

    // The sync thread's look, four times a second.
    void followRecording();

    // Finish, after the worker.
    void turnIntoMovie(bool programEnding, const MovieWriter::Placed &whenPlaced);
    void leaveWord(const HeldFolder &into, const QString &movie);
};

bool FfmpegMovieEncoder::Private::reserveFiles(QString *why) {
    // The folder is held from here to the end: whatever becomes of its path (moved,
    // removed, replaced by a link), the recording and its movie are made in it alone.
    const QFileInfo wanted(settings.path);
    folder.path = wanted.absolutePath();
    // A folder handed over closed has no reason of its own to give.
    int openError = EBADF;
    folder.folder = settings.folder ? settings.folder : safeFile::Folder::open(folder.path, &openError);
    if (!folder.folder || !folder.folder->isOpen()) {
        *why = QStringLiteral("The movie file cannot be created: ") + QString::fromLocal8Bit(std::strerror(openError));
        return false;
    }
    RecordingFile::Names names;
    if (!file.reserve(*folder.folder, wanted.fileName(), &names, why))
        return false;
    recordingName = names.recording;
    recordingPath = folder.filePath(names.recording);
    settings.path = folder.filePath(names.movie);
    placed = {folder.folder, folder.path, names.movie};
    first = folder;
    return true;
}

bool FfmpegMovieEncoder::Private::openMuxer(QString *why) {
    if (!muxer.open(settings.audio, recordingPath, why))
        return false;
    if (!queue.allocate()) {
        *why = QStringLiteral("Out of memory.");
        return false;
    }
    return true;
}

bool FfmpegMovieEncoder::Private::openEncoders(QString *why) {
    return pictureEncoder.open(settings, muxer.videoStream(), why) &&
           (!settings.audio || soundEncoder.open(settings, muxer.soundStream(), why));
}

bool FfmpegMovieEncoder::Private::writeHeader(QString *why) { return muxer.writeHeader(why); }

void FfmpegMovieEncoder::Private::abandonStart() {
    sync.stop();
    muxer.close();
    pictureEncoder.close();
    soundEncoder.close();
    // A file made here and left without a picture would only confuse.
    if (file.fd >= 0)
        ::unlinkat(folder.folder->fd(), QFile::encodeName(recordingName).constData(), 0);
    file.close();
}

// What the user reads when a write failed and the file took nothing more.
void FfmpegMovieEncoder::Private::stoppedBy(int code) {
    if (code == ENOSPC || code == EDQUOT) {
        diskFull = true;
        fail(QStringLiteral("The disk is full."));
    } else {
        fail(QStringLiteral("Writing the movie failed: ") + QString::fromLocal8Bit(std::strerror(code ? code : EIO)));
    }
    tellStopped();
}

// A pause can last any time, and a kill during it must cost nothing recorded before
// it: the newest picture goes out now with a picture's length instead of waiting for
// the next one to tell, a still screen's held stretch is written up to the pause,
// and the fragment is closed. Resumed, the movie goes on right after it.
void FfmpegMovieEncoder::Private::settle() {
    if (pictureEncoder.awaitingKeyPicture() || muxer.stopped() || !pictureEncoder.any())
        return;
    int64_t hold;
    {
        std::lock_guard lock(mutex);
        hold = heldUs;
    }
    if (hold >= 0)
        pictureEncoder.holdUntil(hold);
    queue.passPicture(nullptr);
    queue.cut();
    // On the disk, not only in the file: a power loss during the pause keeps it too.
    // This is the writer's thread; the window's never waits for it.
    if (!muxer.stopped()) {
        if (const int refused = sync.syncNow()) {
            file.error = refused;
            muxer.stopWriting();
        }
    }
    // Resumed, the first picture opens a fragment of its own, and until it comes,
    // sound that arrives late for the time before the pause is cut into the file.
    pictureEncoder.keyPictureNext();
}

// Sound that stopped coming for good is filled with silence as the pictures go on,
// far enough behind them that late sound still finds its place. Left
// to the end, minutes of sound would follow all the pictures in the file at once,
// which the muxer places wrongly.
void FfmpegMovieEncoder::Private::keepSoundInStep(int64_t pictureUs) {
    if (!settings.audio)
        return;
    const int64_t due = av_rescale(pictureUs - kSoundSlackUs, settings.sampleRate, 1'000'000);
    if (due <= audioTaken)
        return;
    sound.resize(sound.size() + size_t(due - audioTaken), 0);
    audioTaken = due;
}

void FfmpegMovieEncoder::Private::checkSpace() {
    const auto now = std::chrono::steady_clock::now();
    if (diskFull || now - lastSpaceCheck < std::chrono::milliseconds(500))
        return;
    lastSpaceCheck = now;
    HeldFolder where;
    {
        std::lock_guard lock(mutex);
        where = folder;
    }
    if (freeBytesIn(*where.folder, where.path, RoomRule{0, settings.freeSpace}) < settings.minFreeBytes) {
        diskFull = true;
        fail(QStringLiteral("The disk is full."));
        tellStopped();
    }
}

// A recording that lost its name (a cache cleaner removed its folder, or the file)
// lives only as long as the process: a kill, a crash or a power loss would take all
// of it. It moves at once into the folder made again, or another of the user's own,
// and goes on there, so that any end from now on leaves what was recorded where the
// next start looks. Runs on the sync thread; only it changes the file's descriptor
// while the recording runs.
void FfmpegMovieEncoder::Private::followRecording() {
    if (moveFailed || file.named()) {
        namelessSeen = false;
        return;
    }
    HeldFolder from;
    QString wanted;
    {
        std::lock_guard lock(mutex);
        from = folder;
        wanted = QFileInfo(settings.path).fileName();
    }
    // A new file made in a folder being removed would leave it standing (and the
    // cleaner failing): the file alone is taken as gone only at the next look.
    if (!from.folder->removed() && !std::exchange(namelessSeen, true))
        return;
    namelessSeen = false;
    const MovieDestination destination = movieDestination(from, settings.folderAgain);
    RecordingFile::Names names;
    QString why;
    if (!destination.into.folder ||
        !file.moveInto(*destination.into.folder, wanted, &names, &why, [this](int fd) { sync.switchTo(fd); })) {
        // It goes on without a name; the finish says what became of it.
        moveFailed = true;
        return;
    }
    const HeldFolder &into = destination.into;
    (void)sync.syncNow();
    const QString recording = into.filePath(names.recording);
    {
        std::lock_guard lock(mutex);
        folder = into;
        recordingName = names.recording;
        recordingPath = recording;
        settings.path = into.filePath(names.movie);
        placed = {into.folder, into.path, names.movie};
    }
    if (settings.moved)
        settings.moved({into.folder, into.path, names.recording});
}

void FfmpegMovieEncoder::Private::run() {
    const int frameSize = soundEncoder.frameSize();
    std::vector<int16_t> chunk;
    while (true) {
        PendingPicture next;
        bool haveNext = false;
        bool done = false;
        bool settleNow = false;
        {
            std::unique_lock lock(mutex);
            wake.wait(lock,
                      [&] { return finishing || settleAsked || !pictures.empty() || int(sound.size()) >= frameSize; });
            if (!pictures.empty()) {
                next = std::move(pictures.front());
                pictures.pop_front();
                haveNext = true;
                keepSoundInStep(next.ptsUs);
            }
            if (int(sound.size()) >= frameSize) {
                const size_t take = size_t(sound.size() / frameSize * frameSize);
                chunk.assign(sound.begin(), sound.begin() + ptrdiff_t(take));
                sound.erase(sound.begin(), sound.begin() + ptrdiff_t(take));
            } else {
                chunk.clear();
            }
            done = finishing && pictures.empty() && !haveNext;
            // The pictures taken before the pause come first.
            settleNow = settleAsked && pictures.empty();
            if (settleNow)
                settleAsked = false;
        }
        // The sound taken with a picture goes in before it: once a picture counts as
        // encoded, so is all the sound handed over before the picture was taken. Left
        // behind it, that sound waited on a busy machine for as long as the thread did,
        // and a kill meanwhile cost it though its picture was in.
        for (size_t at = 0; at + size_t(frameSize) <= chunk.size(); at += size_t(frameSize))
            soundEncoder.encode(chunk.data() + at, frameSize);
        // The sound server hands over the last moments before the pause late: they go
        // into the file before the first picture after it opens a fragment of its own.
        if (!settleNow && pictureEncoder.awaitingKeyPicture() && !chunk.empty())
            queue.cut();
        if (haveNext)
            pictureEncoder.add(next);
        checkSpace();
        next.picture.reset(); // the stream's buffer goes back to its pool now
        if (settleNow && !done)
            settle();
        if (done)
            break;
    }
    endStreams();
}

// The end: the sound is cut or padded to the picture's end, the last picture lasts
// until then, and both encoders give up what they hold.
void FfmpegMovieEncoder::Private::endStreams() {
    int64_t end;
    int64_t hold;
    {
        std::lock_guard lock(mutex);
        end = endUs;
        hold = heldUs;
    }
    if (pictureEncoder.blackWhenNone())
        end = std::max<int64_t>(end, 1'000'000 / settings.fps);
    pictureEncoder.holdUntil(std::max(hold, end - 1'000'000 / settings.fps));
    if (settings.audio) {
        std::vector<int16_t> chunk;
        {
            std::lock_guard lock(mutex);
            const int64_t endSamples = av_rescale(end, settings.sampleRate, 1'000'000);
            const int64_t encoded = soundEncoder.samplesEncoded();
            const int64_t have = encoded + int64_t(sound.size());
            if (have < endSamples)
                sound.resize(sound.size() + size_t(endSamples - have), 0);
            else if (have > endSamples)
                sound.resize(size_t(std::max<int64_t>(0, endSamples - encoded)));
            chunk.swap(sound);
        }
        const int frameSize = soundEncoder.frameSize();
        for (size_t at = 0; at < chunk.size(); at += size_t(frameSize))
            soundEncoder.encode(chunk.data() + at, int(std::min<size_t>(size_t(frameSize), chunk.size() - at)));
    }
    pictureEncoder.flush();
    queue.passPicture(nullptr);
    if (settings.audio)
        soundEncoder.flush();
    // The trailer closes the last fragment with all that is left.
    queue.writeAll();
}

void FfmpegMovieEncoder::Private::turnIntoMovie(bool programEnding, const MovieWriter::Placed &whenPlaced) {
    if (muxer.fragments() == 0) {
        // Not one picture reached the disk: there is no movie to keep.
        ::unlinkat(folder.folder->fd(), QFile::encodeName(recordingName).constData(), 0);
        file.close();
        std::lock_guard lock(mutex);
        if (error.isEmpty())
            error = QStringLiteral("Writing the movie failed.");
        status = Status::Failed;
        placed = {};
        return;
    }
    const QString wanted = QFileInfo(settings.path).fileName();
    MovieDestination destination = movieDestination(folder, settings.folderAgain);
    FinishedMovie done;
    // A folder removed while the movie was being made in it (its copy, or the moment
    // it took its name) takes the movie along; the recording is still open, so it is
    // made once more in the folder made again.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (attempt) {
            if (done.playable || !destination.into.folder->removed())
                break;
            destination = movieDestination(folder, settings.folderAgain);
        }
        if (!destination.into.folder) {
            // Nowhere of the user's alone to put it: the movie is not written where
            // others could read or swap it.
            file.close();
            std::lock_guard lock(mutex);
            if (error.isEmpty())
                error = QStringLiteral("The recordings folder was removed during the recording, and there is no "
                                       "private folder to put the movie in (%1)")
                            .arg(destination.problem);
            status = Status::Failed;
            settings.path.clear();
            placed = {};
            return;
        }
        const HeldFolder into = destination.into;
        const auto tell = [&](const QString &name) {
            if (whenPlaced)
                whenPlaced({into.folder, into.path, name});
        };
        done = finishFragmented(file.fd, destination.from, recordingName, file.complete, destination.into, wanted,
                                {settings.minFreeBytes, settings.freeSpace}, true, tell);
    }
    const HeldFolder &into = destination.into;
    // Put where the user does not look (the folder they know could not be made again)
    // as the program ends: no notice of this run will be seen, so a word beside it
    // names it at the next start.
    if (programEnding && done.playable && into.folder != first.folder && into.path != first.path)
        leaveWord(into, QFileInfo(done.path).fileName());
    file.close(); // the lock goes with it, once the recording has its movie name
    std::lock_guard lock(mutex);
    // Where the movie is now, or the recording when it could not be made; empty when
    // nothing of it is left anywhere.
    settings.path = done.path;
    // The movie was placed in `into`, and a recording that could not be made one stays
    // in its own folder; done.path names either only while it is there.
    if (done.path.isEmpty())
        placed = {};
    else if (done.playable)
        placed = {into.folder, QFileInfo(done.path).absolutePath(), QFileInfo(done.path).fileName()};
    else
        placed = {destination.from.folder, QFileInfo(done.path).absolutePath(), recordingName};
    kept = done.keptFragmented;
    if (!done.playable && done.path.isEmpty() && (destination.moved() || folder.folder->removed())) {
        if (error.isEmpty())
            error = QStringLiteral("The recordings folder was removed during the recording, and the movie could not "
                                   "be made in %1: %2")
                        .arg(into.path, done.error);
    }
    if (error.isEmpty())
        error = done.error;
    status = done.playable ? Status::Completed : Status::Failed;
}

// A recording's file holding nothing but the end a finished recording gets, naming
// the movie: the next start's look names that movie in its notice, then removes it.
void FfmpegMovieEncoder::Private::leaveWord(const HeldFolder &into, const QString &movie) {
    struct stat info {};
    if (::fstatat(into.folder->fd(), QFile::encodeName(movie).constData(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return;
    (void)leaveFinishedWord(*into.folder, movie, int64_t(info.st_size));
}

FfmpegMovieEncoder::FfmpegMovieEncoder() : d(std::make_unique<Private>()) {}

FfmpegMovieEncoder::~FfmpegMovieEncoder() { finish(0, false, {}); }

bool FfmpegMovieEncoder::start(const Settings &settings, QString *error) {
    // The encoders' chatter (settings, statistics) is not for the user's terminal.
    av_log_set_level(AV_LOG_ERROR);
    d->settings = settings;
    d->settings.width &= ~1;
    d->settings.height &= ~1;
    QString why;
    const bool started = [&] {
        if (d->settings.width < 2 || d->settings.height < 2) {
            why = QStringLiteral("The recorded area is too small.");
            return false;
        }
        return d->reserveFiles(&why) && d->openMuxer(&why) && d->openEncoders(&why) && d->writeHeader(&why);
    }();
    if (!started) {
        d->abandonStart();
        if (error)
            *error = why;
        std::lock_guard lock(d->mutex);
        d->status = Status::Failed;
        d->error = why;
        d->placed = {};
        return false;
    }
    {
        std::lock_guard lock(d->mutex);
        d->status = Status::Writing;
    }
    d->sync.start(d->file.fd, [this] { d->followRecording(); });
    d->worker = std::thread([this] { d->run(); });
    return true;
}

bool FfmpegMovieEncoder::appendVideo(FrameBufferPtr picture, int64_t ptsUs) {
    std::lock_guard lock(d->mutex);
    if (d->status != Status::Writing || d->finishing || !d->takesMore() || !picture || ptsUs <= d->lastQueuedUs ||
        ptsUs <= d->heldUs)
        return false;
    if (int(d->pictures.size()) >= d->settings.maxQueuedFrames) {
        ++d->dropped;
        return false;
    }
    d->pictures.push_back({std::move(picture), ptsUs});
    d->lastQueuedUs = ptsUs;
    d->wake.notify_one();
    return true;
}

void FfmpegMovieEncoder::holdVideo(int64_t ptsUs) {
    std::lock_guard lock(d->mutex);
    if (d->status != Status::Writing || d->finishing || ptsUs <= d->lastQueuedUs || !d->takesMore())
        return;
    d->heldUs = std::max(d->heldUs, ptsUs);
    // A still screen sends no pictures; twice a fragment the last one goes into the
    // file again (a few bytes each), so that a kill costs no more of a still stretch
    // than of any other.
    if (d->lastQueuedUs >= 0 && ptsUs - d->lastQueuedUs >= kFragmentUs / 2) {
        d->pictures.push_back({nullptr, ptsUs});
        d->lastQueuedUs = ptsUs;
        d->wake.notify_one();
    }
}

void FfmpegMovieEncoder::pause() {
    std::lock_guard lock(d->mutex);
    if (d->status != Status::Writing || d->finishing)
        return;
    d->settleAsked = true;
    d->wake.notify_one();
}

void FfmpegMovieEncoder::appendAudio(const int16_t *samples, size_t count) {
    std::lock_guard lock(d->mutex);
    if (d->status != Status::Writing || d->finishing || !d->takesMore() || !d->settings.audio)
        return;
    d->sound.insert(d->sound.end(), samples, samples + count);
    d->audioTaken += int64_t(count);
    d->wake.notify_one();
}

int64_t FfmpegMovieEncoder::audioSamples() const {
    std::lock_guard lock(d->mutex);
    return d->audioTaken;
}

bool FfmpegMovieEncoder::finish(int64_t endUs, bool programEnding, const MovieWriter::Placed &placed) {
    {
        std::lock_guard lock(d->mutex);
        if (d->status != Status::Writing || d->finishing)
            return d->status == Status::Completed;
        d->finishing = true;
        d->endUs = std::max<int64_t>(endUs, 0);
        d->wake.notify_one();
    }
    if (d->worker.joinable())
        d->worker.join();
    d->sync.stop();
    d->muxer.writeTrailer();
    d->muxer.close();
    d->turnIntoMovie(programEnding, placed);
    return status() == Status::Completed;
}

QString FfmpegMovieEncoder::path() const {
    std::lock_guard lock(d->mutex);
    return d->settings.path;
}

MovieWriter::HeldFile FfmpegMovieEncoder::movie() const {
    std::lock_guard lock(d->mutex);
    return d->placed;
}

FfmpegMovieEncoder::Status FfmpegMovieEncoder::status() const {
    std::lock_guard lock(d->mutex);
    return d->status;
}

QString FfmpegMovieEncoder::errorText() const {
    std::lock_guard lock(d->mutex);
    return d->error;
}

int64_t FfmpegMovieEncoder::droppedFrames() const { return d->dropped; }
int64_t FfmpegMovieEncoder::encodedFrames() const { return d->pictureEncoder.encodedCount(); }
bool FfmpegMovieEncoder::diskFull() const { return d->diskFull; }

int64_t FfmpegMovieEncoder::syncedUs() const { return d->sync.syncedUs(); }

bool FfmpegMovieEncoder::keptFragmented() const {
    std::lock_guard lock(d->mutex);
    return d->kept;
}

std::vector<MovieWriter::RecoveredMovie> FfmpegMovieEncoder::recoverLeftovers(const safeFile::FolderPtr &held,
                                                                              const QString &folderPath,
                                                                              const MovieWriter::LeftoverRules &rules) {
    return recoverLeftoverRecordings(held, folderPath, rules);
}

void FfmpegMovieEncoder::forgetRecovered(const safeFile::FolderPtr &held, const QString &folderPath,
                                         const std::vector<MovieWriter::RecoveredMovie> &movies) {
    forgetRecoveredRecordings(held, folderPath, movies);
}

} // namespace
} // namespace qn

// The one symbol the module shows: everything else stays hidden, so nothing here can
// stand in for a symbol of the program or of another library.
extern "C" __attribute__((visibility("default"))) qn::MovieEncoder *qn_create_movie_encoder(int interfaceVersion) {
    if (interfaceVersion != qn::kMovieEncoderInterface)
        return nullptr;
    return new (std::nothrow) qn::FfmpegMovieEncoder;
}

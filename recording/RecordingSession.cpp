#include "recording/RecordingSession.h"

#include "app/state/Helper.h"
#include "app/state/Models.h"
#include "app/state/RecordModel.h"
#include "app/state/RecordingsFolder.h"
#include "app/state/SettingsModel.h"
#include "app/state/SoundsCore.h"
#include "platform/Background.h"
#include "platform/Diagnostics.h"
#include "platform/ThreadHandOff.h"
#include "platform/movie/MovieWriter.h"
#include "platform/screen/ScreenStream.h"
#include "recording/StreamSettings.h"
#include "recording/VideoRecordingError.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <fcntl.h>
#include <functional>
#include <sys/statvfs.h>
#include <unistd.h>

namespace qn {

namespace {
// Sound servers hand over sound up to a couple of seconds late; a finish waits
// this long at most for the sound of the recording's last moments.
constexpr std::chrono::microseconds kSoundTailWait{2'500'000};
constexpr std::chrono::microseconds kExitSoundWait{300'000};

void printError(const QString &text) { diagnostics::report(diagnostics::recorderError(text)); }

int64_t freeBytesOf(const QString &folder, const std::function<int64_t(const QString &)> &freeSpace,
                    const safeFile::Folder *held) {
    if (freeSpace)
        return freeSpace(folder);
    struct statvfs info {};
    if (held && held->isOpen() ? ::fstatvfs(held->fd(), &info) != 0 : [&] {
            // A folder not made yet: the disk of the nearest folder that is there.
            QString existing = QDir::isAbsolutePath(folder) ? QDir::cleanPath(folder) : QString();
            while (!existing.isEmpty() && ::statvfs(QFile::encodeName(existing).constData(), &info) != 0)
                existing = existing == QStringLiteral("/") ? QString() : QFileInfo(existing).absolutePath();
            return existing.isEmpty();
        }())
        return INT64_MAX; // unknown: the writer finds out soon enough
    return int64_t(info.f_bavail) * int64_t(info.f_frsize);
}

// Why a movie cannot start in `folder` for want of room, with both figures, or empty.
// The writer stops taking pictures below the reserve; starting there would stop at
// once and leave the user with a "disk is full" that says nothing of how full.
QString roomProblem(const QString &folder, int64_t reserve, const std::function<int64_t(const QString &)> &freeSpace,
                    const safeFile::Folder *held = nullptr) {
    const int64_t free = freeBytesOf(folder, freeSpace, held);
    if (free >= reserve)
        return {};
    constexpr int64_t kMB = int64_t(1) << 20;
    return QStringLiteral("There is not enough free space to record: %1 MB are free on the disk of %2, and a "
                          "recording needs at least %3 MB.")
        .arg(std::max<int64_t>(free, 0) / kMB)
        .arg(folder)
        .arg((reserve + kMB - 1) / kMB);
}

// What a finish that failed left (a failing or read-only disk): the recording as it
// reached the disk, which the next start makes a movie. Only what was synced is
// promised: the rest was in memory, and the disk may not have kept it.
QString leftoverNotice(const QString &leftover, int64_t syncedUs) {
    if (syncedUs < 100'000)
        return QStringLiteral("The movie could not be finished, and none of it is known to have reached the disk; "
                              "what the disk kept of %1 becomes a movie at the next start.")
            .arg(leftover);
    return QStringLiteral("The movie could not be finished; its first %1 s are on the disk at %2 and become a movie "
                          "at the next start.")
        // Tenths cut down, never rounded up past what is there.
        .arg(QString::number(double(syncedUs / 100'000) / 10.0, 'f', 1), leftover);
}

// Recordings go only where no one else can reach them: `settings` gets the
// recordings folder and a new movie's name in it. With no such place nothing is
// recorded, and the answer says why.
QString placeInRecordingsFolder(MovieWriter::Settings &settings) {
    const Helper::RecordingsPlace folder = Helper::recordingsFolder(Helper::Making::Make);
    if (!folder.path.isEmpty()) {
        settings.path = QDir(folder.path).filePath(Helper::videoFileName() + QStringLiteral(".mov"));
        settings.folder = folder.folder;
        return {};
    }
    // The folder could not be made for want of room: that is what the user can act on.
    if (folder.error == ENOSPC || folder.error == EDQUOT)
        if (QString noRoom = roomProblem(folder.wanted, settings.minFreeBytes, settings.freeSpace); !noRoom.isEmpty())
            return noRoom;
    return QStringLiteral("Nothing can be recorded: there is no private folder for recordings (%1).")
        .arg(folder.problem);
}
} // namespace

RecordingSession::RecordingSession(RecordModel *model, FrameSoundSync *sync, QObject *parent)
    : QObject(parent), m_model(model), m_sync(sync) {
    m_options.streamFactory = [] { return ScreenStream::forDesktop(); };
    m_options.clock = [] { return monotonicMicros(); };
    // A monitor that is unplugged or switched off takes its part of the root
    // window with it (or leaves it unseen): the recording of it ends there.
    if (auto *gui = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        connect(gui, &QGuiApplication::screenRemoved, this, [this](QScreen *removed) {
            if (!removed || removed != m_screen)
                return;
            if (m_phase != Phase::Recording && m_phase != Phase::Starting)
                return;
            diagnostics::report(diagnostics::recorderDelegateError());
            Q_EMIT failed(QStringLiteral("The recording stopped: its screen is gone."));
            finish(End::ScreenLost);
        });
    }
}

RecordingSession::~RecordingSession() { finishNow(); }

std::optional<QString> RecordingSession::url() const {
    std::lock_guard lock(m_mutex);
    return m_url;
}

HeldMovie RecordingSession::movie() const {
    std::lock_guard lock(m_mutex);
    return m_movie;
}

int64_t RecordingSession::lostFrames() const {
    const auto writer = m_sync->writer();
    std::lock_guard lock(m_mutex);
    return (writer ? writer->droppedFrames() : 0) + m_streamLost;
}

void RecordingSession::start(QScreen *screen, const QRectF &crop) {
    if (m_phase != Phase::Idle || !screen)
        return;
    if (m_options.soundsEnabled && !Models::shared().settingsModel()->muted())
        SoundsCore::playStartVideoSound();
    m_phase = Phase::Starting;
    m_endAfterStart.reset();
    m_ending.reset();
    m_screen = screen;

    const int scale = backingScale(screen);
    const StreamConfiguration config = streamConfiguration(scale, crop);
    const VideoOutputSettings video = videoOutputSettings(scale, crop);
    // The crop is in points of the screen; the stream reads root-window pixels.
    // Qt keeps a scaled screen's origin where the X server has it and scales only
    // its size.
    const QRect screenPixels(screen->geometry().topLeft(), screen->geometry().size() * scale);
    const QRect source(screenPixels.topLeft() + QPoint(int(crop.x() * scale), int(crop.y() * scale)),
                       QSize(config.width, config.height));
    MovieWriter::Settings settings;
    const bool ownFolder = m_options.movieOverride.isEmpty();
    if (ownFolder)
        settings.folderAgain = &Helper::recordingsFolderAgain;
    else
        settings.path = m_options.movieOverride;
    settings.stopped = [this] { threadHandOff::post(this, [this] { onWriterStopped(); }); };
    // Its folder removed (a cache cleaner), the recording went on in a new file at
    // once, in a folder the writer holds: the movie is known there from now on (a
    // save asked for now is written down beside it), and the user hears where it is,
    // while it is there. On the writer's thread, which may look at the disk.
    settings.moved = [this](const MovieWriter::HeldFile &recording) {
        const HeldMovie movie{std::make_shared<RecordingsFolder>(recording.folder, recording.folderPath),
                              finalNameFor(recording.name)};
        const QString there = movie.folder->pathOf(recording.name);
        {
            std::lock_guard lock(m_mutex);
            m_movie = movie;
            m_url = QDir(recording.folderPath).filePath(movie.name);
        }
        const QString told = there.isEmpty() ? QDir(recording.folderPath).filePath(recording.name) : there;
        threadHandOff::post(this, [this, told, shown = !there.isEmpty()] {
            diagnostics::report(diagnostics::recordingMoved(told));
            // Once the user has ended the recording, or while it is being finished, its
            // finish renames it into the movie and says where that is: the recording's
            // name would be gone as the user reads it.
            bool ending = false;
            {
                std::lock_guard lock(m_mutex);
                ending = m_movieEnding || !m_movieOpen;
            }
            // Not a movie yet: how long it is kept is told once it is one.
            if (shown && m_phase == Phase::Recording && !ending)
                Q_EMIT finishedElsewhere(told, false);
        });
    };
    settings.width = video.encoderSize().width();
    settings.height = video.encoderSize().height();
    settings.maxQueuedFrames = m_options.writerQueueDepth;
    settings.freeSpace = m_options.freeSpace;
    // Without a running microphone the movie has no sound track at all.
    settings.audio = m_options.wantsSound ? m_options.wantsSound() : true;
    ScreenStream::Config streamConfig;
    streamConfig.sourceRect = source;
    streamConfig.screenPixels = screenPixels;
    streamConfig.maxFps = config.maxFramesPerSecond;
    streamConfig.queueDepth = config.queueDepth;

    struct Outcome {
        std::unique_ptr<ScreenStream> stream;
        QString error;
    };
    // Made here (a stream opens nothing before its start) to know whether the start waits
    // on the desktop, which may ask the user which screen to share and be slow to send its
    // first picture: the bar says so from the click on rather than look as if nothing happened.
    auto made =
        std::make_shared<std::unique_ptr<ScreenStream>>(m_options.streamFactory ? m_options.streamFactory() : nullptr);
    if (*made && (*made)->waitsOnDesktop())
        m_model->setWaitingForDesktop(true);
    // Opening the encoder and the stream takes a moment: off the GUI thread.
    // The folder's walk from / and its making, too: a home on a network disk makes
    // each step a wait.
    auto chain = [this, made, settings, streamConfig, screenPixels, ownFolder]() mutable -> std::shared_ptr<Outcome> {
        auto outcome = std::make_shared<Outcome>();
        std::unique_ptr<ScreenStream> stream = std::move(*made);
        if (ownFolder) {
            if (const QString noFolder = placeInRecordingsFolder(settings); !noFolder.isEmpty()) {
                outcome->error = noFolder;
                return outcome;
            }
        } else {
            // A path chosen for the movie is held as the recordings folder is: what
            // is made or removed there afterwards is done in that very folder.
            settings.folder = safeFile::Folder::open(QFileInfo(settings.path).absolutePath());
            if (settings.folder && !settings.folder->isOpen())
                settings.folder.reset();
        }
        outcome->error = roomProblem(QFileInfo(settings.path).absolutePath(), settings.minFreeBytes, settings.freeSpace,
                                     settings.folder.get());
        if (!outcome->error.isEmpty())
            return outcome;
        const QRect source = streamConfig.sourceRect;
        if (source.isEmpty() || settings.width < 2 || settings.height < 2 || !screenPixels.contains(source)) {
            outcome->error = videoRecordingErrorMessage(VideoRecordingError::noScreen);
            return outcome;
        }
        auto writer = std::make_shared<MovieWriter>();
        QString error;
        if (!writer->start(settings, &error)) {
            // The user reads the writer's own words, or plain ones: never the name of a part of the program.
            outcome->error = error.isEmpty() ? QStringLiteral("The movie file cannot be made.") : error;
            return outcome;
        }
        m_sync->begin(writer);
        // The folder the writer holds the recording in is the movie's from here on.
        const MovieWriter::HeldFile movie = writer->movie();
        {
            std::lock_guard lock(m_mutex);
            m_url = writer->path();
            m_startFolder = movie.folderPath;
            m_startFolderHeld = movie.folder;
            m_movie = {std::make_shared<RecordingsFolder>(movie.folder, movie.folderPath), movie.name};
            m_ownFolder = ownFolder;
            m_movieOpen = true;
            m_streamLost = 0;
        }
        m_recording = true;
        m_endReported = false;
        m_syncedSecondsTold = 0;
        if (!stream || !stream->start(
                           streamConfig, [this](const ScreenFrame &frame) { onFrame(frame); },
                           [this](const QString &e) { onStreamStopped(e); }, &error)) {
            m_recording = false;
            m_sync->stopPictures(0);
            (void)m_sync->close(std::chrono::microseconds(0));
            {
                std::lock_guard lock(m_mutex);
                m_movieOpen = false;
                m_url.reset();
                m_movie = {};
            }
            // Nothing was recorded: no half-made file stays behind (it is removed in
            // the folder held, never through a path someone may have changed).
            writer->finish(0);
            if (const MovieWriter::HeldFile made = writer->movie();
                made.folder && writer->status() == MovieWriter::Status::Completed)
                RecordingsFolder(made.folder, made.folderPath).remove(made.name);
            outcome->error =
                error.isEmpty() ? QStringLiteral("The screen could not be read for the recording.") : error;
            return outcome;
        }
        outcome->stream = std::move(stream);
        return outcome;
    };
    runInBackground(this, chain, [this](std::shared_ptr<Outcome> outcome) {
        landStart(std::move(outcome->stream), outcome->error);
    });
}

void RecordingSession::landStart(std::unique_ptr<ScreenStream> stream, const QString &error) {
    m_model->setWaitingForDesktop(false);
    if (!error.isEmpty()) {
        printError(error);
        Q_EMIT failed(error);
        m_phase = Phase::Idle;
        m_model->setIsRecording(false);
        runCallbacks();
        return;
    }
    {
        std::lock_guard lock(m_mutex);
        m_stream = std::move(stream);
    }
    m_phase = Phase::Recording;
    m_status = int(MovieWriter::Status::Writing);
    Q_EMIT writerStatusChanged(m_status);
    m_model->setIsRecording(true);
    m_model->setIsPaused(false);
    const QString path = url().value_or(QString());
    diagnostics::report(diagnostics::recordingStarted(path));
    Q_EMIT started(path);
    if (const auto why = m_endAfterStart) {
        m_endAfterStart.reset();
        finish(*why);
    }
}

void RecordingSession::onFrame(const ScreenFrame &frame) {
    const auto result = m_sync->addFrame(frame);
    if (result.diskFull) {
        threadHandOff::post(this, [this] { onWriterStopped(); });
        return;
    }
    // One hand-over to the GUI thread at a time: a busy GUI thread then sees the
    // newest time instead of a backlog.
    if (result.placed && !m_recordTimePosted.exchange(true))
        threadHandOff::post(this, [this] {
            m_recordTimePosted = false;
            if (m_recording)
                m_model->setRecordTime(double(m_sync->recordTime()) / 1e6);
            // What a kill or a failing disk would keep: a test that ends the
            // program on purpose waits for this rather than for the clock.
            if (const auto writer = m_recording && diagnostics::enabled() ? m_sync->writer() : nullptr) {
                const int synced = int(writer->syncedUs() / 1'000'000);
                if (synced > m_syncedSecondsTold) {
                    m_syncedSecondsTold = synced;
                    diagnostics::print(diagnostics::movieSynced(synced));
                }
            }
        });
}

// The writer takes nothing more (a full disk, a failing or read-only one): what is
// written stays a movie, the recording ends here, as when the stream fails, and the
// user reads why at once rather than watching a clock that stopped.
void RecordingSession::onWriterStopped() {
    if (m_phase != Phase::Recording || m_endReported.exchange(true))
        return;
    const std::shared_ptr<MovieWriter> writer = m_sync->writer();
    const bool full = !writer || writer->diskFull();
    const QString text = full ? QStringLiteral("The disk is full; the recording was stopped.")
                              : writer->errorText() + QStringLiteral("; the recording was stopped.");
    printError(text);
    Q_EMIT failed(text);
    finish(full ? End::DiskFull : End::WriteFailed);
}

void RecordingSession::onStreamStopped(const QString &error) {
    diagnostics::report(diagnostics::recorderDelegateError());
    // What was recorded stays a movie; the user learns why the recording ended early.
    const QString text = error.isEmpty() ? QStringLiteral("The recording stopped: the screen can no longer be read.")
                                         : QStringLiteral("The recording stopped: ") + error;
    threadHandOff::post(this, [this, text] {
        Q_EMIT failed(text);
        finish(End::StreamFailed);
    });
}

void RecordingSession::finish(End why, std::function<void()> completion) {
    if (completion)
        m_callbacks.push_back(std::move(completion));
    switch (m_phase) {
    case Phase::Idle:
        if (why == End::Closed) {
            m_model->setIsPaused(false);
            m_model->setDrawingMode(false);
        }
        runCallbacks();
        return;
    case Phase::Starting:
        // Done as soon as the start has landed.
        if (!m_endAfterStart || why == End::Closed)
            m_endAfterStart = why;
        return;
    case Phase::Finishing:
        // Joins the finish under way; its completion runs when that one lands.
        return;
    case Phase::Recording: break;
    }
    m_phase = Phase::Finishing;
    m_ending = why;
    m_recording = false;
    // An end the user did not ask for is heard, as a pause is.
    if (why != End::Closed && why != End::Exit && m_options.soundsEnabled && !Models::shared().settingsModel()->muted())
        SoundsCore::playStopPauseVideoSound();
    runInBackground(
        this, [this] { endMovie(); }, [this] { landFinish(); });
}

void RecordingSession::finishNow() {
    // A start under way runs on a thread of the program's own: let it land first.
    while (m_phase == Phase::Starting) {
        background::waitForDone(50);
        QCoreApplication::sendPostedEvents(this);
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 10);
    }
    if (m_phase == Phase::Idle)
        return;
    if (m_phase == Phase::Recording) {
        m_phase = Phase::Finishing;
        m_ending = End::Exit;
        m_recording = false;
    }
    // Does the finish, or waits for the one under way on the thread pool.
    endMovie();
    landFinish();
}

void RecordingSession::endMovie(bool stopStream) {
    std::shared_ptr<ScreenStream> stream;
    {
        std::unique_lock lock(m_mutex);
        if (m_movieEnding) {
            m_movieEnded.wait(lock, [this] { return !m_movieEnding; });
            return;
        }
        if (!m_movieOpen)
            return;
        m_movieEnding = true;
        if (stopStream)
            stream = m_stream;
    }
    m_recording = false;
    m_sync->stopPictures(m_options.clock ? m_options.clock() : monotonicMicros());
    // The stream's thread may be inside onFrame: stopping it first means no frame
    // arrives after the end is measured. (On the stream's own thread, stop() only
    // asks it to end.)
    int64_t lost = 0;
    if (stream) {
        stream->stop();
        lost = stream->lostFrames();
    }
    // On the way out of the process the sound server's last moments are not worth
    // risking the movie for.
    const FrameSoundSync::Close close = m_sync->close(stopStream ? kSoundTailWait : kExitSoundWait);
    bool ok = false;
    QString path;
    {
        std::lock_guard lock(m_mutex);
        path = m_url.value_or(QString());
    }
    bool fragmented = false;
    QString lostWhy;
    int64_t syncedUs = 0;
    QString startFolder;
    safeFile::FolderPtr startFolderHeld;
    bool ownFolder = false;
    {
        std::lock_guard lock(m_mutex);
        startFolder = m_startFolder;
        ownFolder = m_ownFolder;
        startFolderHeld = std::exchange(m_startFolderHeld, nullptr);
    }
    // Where the writer left what it made: the movie, or the recording when no movie
    // could be made of it, in the folder it held; no folder when nothing is anywhere.
    MovieWriter::HeldFile placed;
    // The program's own movie for the cleaning, until the user saves over it, and not
    // shown yet: written down before the recording that names it goes, so that a kill
    // at no instant leaves a movie the next start would not tell.
    MovieWriter::HeldFile marked;
    bool markedOk = false;
    const MovieWriter::Placed markMade = [&](const MovieWriter::HeldFile &made) {
        if (!ownFolder || !made.folder)
            return;
        const RecordingsFolder there(made.folder, made.folderPath);
        markedOk = there.mark(made.name, OwnMovies::Shown::NotYet);
        marked = made;
    };
    if (close.writer && close.writer->status() == MovieWriter::Status::Writing) {
        ok = close.writer->finish(close.endUs, m_ending == End::Exit, markMade);
        // The writer may have had to take another name for the finished movie.
        path = close.writer->path();
        placed = close.writer->movie();
        fragmented = ok && close.writer->keptFragmented();
        syncedUs = close.writer->syncedUs();
        if (!ok)
            printError(close.writer->errorText());
        // Nothing of it is anywhere: the writer gave up its name.
        if (!ok && path.isEmpty())
            lostWhy = close.writer->errorText();
    }
    // The movie is known by the folder the writer held, the one it started in (or
    // moved to during the recording: the writer tells no more moves once finished),
    // and keeps the same owner of its movies unless the finish had to go elsewhere.
    HeldMovie movie = this->movie();
    if (placed.folder) {
        if (!movie.folder || movie.folder->folder() != placed.folder)
            movie.folder = std::make_shared<RecordingsFolder>(placed.folder, placed.folderPath);
        movie.name = placed.name;
    }
    // Made in another folder (the one it started in was removed), or the one it
    // started in is no longer at its path (moved, removed, or replaced): either way
    // not where the user would look, and said.
    const bool elsewhere =
        ok && placed.folder &&
        (placed.folder != startFolderHeld || RecordingsFolder(startFolderHeld, startFolder).path() != startFolder);
    // Marked before anyone hears of it, so that no save can come first; by the finish
    // above, or here where it kept the movie without a moment between (moved there).
    const bool timed = ok && ownFolder && movie.folder &&
                       (marked.folder == placed.folder && marked.name == movie.name
                            ? markedOk
                            : movie.folder->mark(movie.name, OwnMovies::Shown::NotYet));
    // What the notices below promise is what the movie's folder holds now: a folder
    // removed with the recording in it leaves nothing to point at.
    const QString there = movie.pathNow();
    if (ok)
        diagnostics::report(diagnostics::recordingFinished(there.isEmpty() ? path : there));
    // What a failed finish left: the recording as it reached the disk, which the next
    // start makes a movie (a failing disk may not even say whether it is there).
    const bool recordingLeft = !ok && isRecordingFileName(placed.name);
    const QString leftover = recordingLeft ? there : QString();
    if (recordingLeft && leftover.isEmpty())
        lostWhy = close.writer->errorText() + QStringLiteral("; its recording went with its folder");
    if ((fragmented || elsewhere) && there.isEmpty()) {
        fragmented = false;
        lostWhy = QStringLiteral("The movie was finished, but its folder went with it");
    }
    if (!there.isEmpty())
        path = there;
    const int status = int(close.writer ? close.writer->status() : MovieWriter::Status::Unknown);
    m_status = status;
    // The finished writer goes with this function (it held the encoder and its
    // module); what it dropped is still told.
    m_sync->forgetWriter();
    lost += close.writer ? close.writer->droppedFrames() : 0;
    {
        std::lock_guard lock(m_mutex);
        if (!path.isEmpty())
            m_url = path;
        m_movie = movie;
        m_streamLost = lost;
        m_movieOpen = false;
        m_movieEnding = false;
    }
    m_movieEnded.notify_all();
    if (QCoreApplication::instance())
        threadHandOff::post(this, [this, path, ok, status, fragmented, elsewhere, leftover, lostWhy, syncedUs, timed] {
            Q_EMIT writerStatusChanged(status);
            if (fragmented)
                Q_EMIT keptAsRecorded(path, timed);
            else if (elsewhere && lostWhy.isEmpty())
                Q_EMIT finishedElsewhere(path, timed);
            if (!leftover.isEmpty())
                Q_EMIT failed(leftoverNotice(leftover, syncedUs));
            if (!lostWhy.isEmpty())
                Q_EMIT failed(lostWhy + QStringLiteral("; the recording is lost."));
            if (!path.isEmpty())
                Q_EMIT finished(path, ok);
        });
    // Shown once the above is out (posts arrive in order): should the program end
    // before the user does anything with it, the next start does not tell it again.
    if (QCoreApplication::instance() && timed)
        threadHandOff::post(this, [this, movie] {
            runInBackground(
                this, [movie] { movie.folder->told(movie.name); }, [] {});
        });
}

void RecordingSession::landFinish() {
    if (m_phase != Phase::Finishing)
        return;
    m_phase = Phase::Idle;
    {
        std::lock_guard lock(m_mutex);
        m_stream.reset();
    }
    resetModel();
    if (m_ending == End::Closed)
        m_model->setDrawingMode(false);
    m_ending.reset();
    runCallbacks();
}

void RecordingSession::resetModel() {
    m_model->setRecordTime(0);
    m_model->setIsRecording(false);
    m_model->setIsPaused(false);
}

void RecordingSession::runCallbacks() {
    auto callbacks = std::move(m_callbacks);
    m_callbacks.clear();
    for (auto &callback : callbacks)
        if (callback)
            callback();
}

} // namespace qn

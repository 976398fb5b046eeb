/*
 * Joins one recording session, one set of camera and microphone sessions and a synchroniser of
 * frames and sound behind a single QObject. Microphone chunks go from the device sessions into the
 * synchroniser, and the model's pause and mute changes reach it stamped by the capture clock. The
 * device and session signals are passed on as this object's own. The setters write into the
 * session's options or the device factories. A shared instance is made on first request from the
 * shared models' record model.
 */
#include "recording/VideoRecorderCore.h"

#include "annotation/DrawViewModel.h"
#include "app/state/Models.h"
#include "app/state/RecordModel.h"
#include "app/state/SettingsModel.h"
#include "app/state/SoundsCore.h"
#include "platform/camera/CameraCapture.h"
#include "platform/movie/MovieWriter.h"
#include "platform/screen/ScreenStream.h"
#include "platform/sound/MicrophoneCapture.h"
#include "recording/DeviceSessions.h"
#include "recording/FrameSoundSync.h"
#include "recording/RecordingSession.h"
#include "recording/StreamSettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace qn {

struct VideoRecorderCore::Private {
    RecordModel *model = nullptr;
    FrameSoundSync sync;
    std::unique_ptr<RecordingSession> session;
    std::unique_ptr<DeviceSessions> devices;
    // Stamps pause and mute changes. setClock replaces this clock and the session's clock
    // together, so both read the same time.
    std::function<int64_t()> clock = [] { return monotonicMicros(); };
};

namespace {
// Lets sharedIfMade answer without making the core. The destructor clears it.
std::atomic<VideoRecorderCore *> sharedCore{nullptr};
}

VideoRecorderCore &VideoRecorderCore::shared() {
    // The static initialiser runs once, on the first call, and also records the core in
    // sharedCore.
    static VideoRecorderCore *core = [] {
        auto *made = new VideoRecorderCore(Models::shared().recordModel());
        sharedCore = made;
        return made;
    }();
    return *core;
}

// Null until shared() has run, and again once that core is destroyed.
VideoRecorderCore *VideoRecorderCore::sharedIfMade() { return sharedCore.load(); }

VideoRecorderCore::VideoRecorderCore(RecordModel *model, QObject *parent)
    : QObject(parent), d(std::make_unique<Private>()) {
    d->model = model;
    // The session keeps a pointer to the synchroniser. sync is declared before session and
    // devices, so it is destroyed after both.
    d->session = std::make_unique<RecordingSession>(model, &d->sync);
    auto *sync = &d->sync;
    d->devices = std::make_unique<DeviceSessions>(model, [sync](const MicrophoneCapture::Chunk &chunk) {
        sync->addSound(chunk);
    });
    // setWriterQueueDepth later clamps the depth to at least 1, so a depth of 0 becomes 1.
    d->session->options().writerQueueDepth = kStreamQueueDepth;
    // A microphone still opening gets its track: should it not start, the track holds silence.
    d->session->options().wantsSound = [devices = d->devices.get()] {
        return devices->microphoneRunning() || devices->microphoneStarting();
    };

    // The sample threads read pause and mute from the synchroniser, timed by the
    // capture clock, rather than from the model.
    connect(model, &RecordModel::isPausedChanged, this,
            [this, model] { d->sync.setPaused(model->isPaused(), d->clock()); });
    connect(model, &RecordModel::muteMicrophoneChanged, this,
            [this, model] { d->sync.setMuted(model->muteMicrophone(), d->clock()); });
    // Pushes the current model state now, since the change signals only report later changes.
    d->sync.setPaused(model->isPaused(), d->clock());
    d->sync.setMuted(model->muteMicrophone(), d->clock());
    connect(d->devices.get(), &DeviceSessions::microphoneRunningChanged, this,
            [this](bool running) { d->sync.setMicrophoneRunning(running); });

    connect(d->devices.get(), &DeviceSessions::cameraFrameChanged, this, &VideoRecorderCore::cameraFrameChanged);
    connect(d->devices.get(), &DeviceSessions::microphoneLost, this, &VideoRecorderCore::microphoneLost);
    connect(d->devices.get(), &DeviceSessions::microphoneNotStarted, this, &VideoRecorderCore::microphoneNotStarted);
    connect(d->devices.get(), &DeviceSessions::cameraNotStarted, this, &VideoRecorderCore::cameraNotStarted);
    connect(d->devices.get(), &DeviceSessions::cameraLost, this, &VideoRecorderCore::cameraLost);
    connect(d->session.get(), &RecordingSession::writerStatusChanged, this, &VideoRecorderCore::writerStatusChanged);
    connect(d->session.get(), &RecordingSession::failed, this, &VideoRecorderCore::recordingFailed);
    connect(d->session.get(), &RecordingSession::keptAsRecorded, this, &VideoRecorderCore::movieKeptAsRecorded);
    connect(d->session.get(), &RecordingSession::finishedElsewhere, this, &VideoRecorderCore::movieFinishedElsewhere);
    // A finish that is not ok emits nothing here; failures come through recordingFailed.
    connect(d->session.get(), &RecordingSession::finished, this, [this](const QString &path, bool ok) {
        if (ok)
            Q_EMIT recordingFinished(path);
    });
}

VideoRecorderCore::~VideoRecorderCore() {
    // The session is ended while the devices still exist, then the devices go before the session.
    finishNow();
    d->devices.reset();
    d->session.reset();
    VideoRecorderCore *self = this;
    // Clears the shared pointer only if it points to this core, so a separately made core leaves
    // the shared one registered.
    sharedCore.compare_exchange_strong(self, nullptr);
}

void VideoRecorderCore::setScreenStreamFactory(ScreenStreamFactory factory) {
    d->session->options().streamFactory = std::move(factory);
}
void VideoRecorderCore::setMicrophoneFactory(MicrophoneFactory factory) {
    d->devices->setMicrophoneFactory(std::move(factory));
}
void VideoRecorderCore::setCameraFactory(CameraFactory factory) { d->devices->setCameraFactory(std::move(factory)); }
void VideoRecorderCore::setMovieFileOverride(const QString &path) { d->session->options().movieOverride = path; }
void VideoRecorderCore::setSoundsEnabled(bool enabled) { d->session->options().soundsEnabled = enabled; }
void VideoRecorderCore::setFreeSpaceProbe(std::function<int64_t(const QString &folder)> probe) {
    d->session->options().freeSpace = std::move(probe);
}
void VideoRecorderCore::setClock(std::function<int64_t()> clock) {
    // The clock is copied here and then moved into the session options.
    d->clock = clock;
    d->session->options().clock = std::move(clock);
}
void VideoRecorderCore::setWriterQueueDepth(int depth) { d->session->options().writerQueueDepth = std::max(1, depth); }

int64_t VideoRecorderCore::lostFrames() const { return d->session->lostFrames(); }

bool VideoRecorderCore::isRecording() const { return d->session->isRecording(); }

VideoRecorderCore::WriterStatus VideoRecorderCore::writerStatus() const {
    return WriterStatus(d->session->writerStatus());
}

HeldMovie VideoRecorderCore::movie() const { return d->session->movie(); }

std::optional<QString> VideoRecorderCore::url() const { return d->session->url(); }

// Always acts on the shared core, whatever object it is called on. Without a crop screen it does
// nothing.
void VideoRecorderCore::startRecording() {
    DrawViewModel *draw = Models::shared().drawViewModel();
    QScreen *screen = draw->cropScreen();
    if (!screen)
        return;
    shared().start(screen, draw->croppedArea());
}

void VideoRecorderCore::start(QScreen *screen, const QRectF &crop) { d->session->start(screen, crop); }

void VideoRecorderCore::pause() {
    // The pause is marked first. setIsPaused then fires isPausedChanged, whose handler passes the
    // pause on to the synchroniser.
    d->sync.markPause();
    d->model->setIsPaused(true);
    d->model->setDrawingMode(false);
    // The sound plays only when sounds are enabled and the settings are not muted.
    if (d->session->options().soundsEnabled && !Models::shared().settingsModel()->muted())
        SoundsCore::playStopPauseVideoSound();
}

// Ends the session with the StreamFailed reason, whereas finishRecording ends it as Closed.
void VideoRecorderCore::stop() { d->session->finish(RecordingSession::End::StreamFailed); }

void VideoRecorderCore::stopRecording(std::function<void()> completion) {
    // Goes to the shared core, like startRecording.
    shared().finishRecording(std::move(completion));
}

void VideoRecorderCore::finishRecording(std::function<void()> completion) {
    d->session->finish(RecordingSession::End::Closed, std::move(completion));
}

void VideoRecorderCore::finishNow() { d->session->finishNow(); }

void VideoRecorderCore::finishBeforeExit() { d->session->endMovie(false); }

// ---- camera and microphone ------------------------------------------------

std::optional<VideoRecordingError> VideoRecorderCore::startCameraSession() { return d->devices->startCamera(); }
void VideoRecorderCore::stopCameraSession() { d->devices->stopCamera(); }
bool VideoRecorderCore::cameraSessionRunning() const { return d->devices->cameraRunning(); }
QImage VideoRecorderCore::lastCameraFrame() const { return d->devices->lastCameraFrame(); }

std::optional<VideoRecordingError> VideoRecorderCore::startMicrophoneSession() { return d->devices->startMicrophone(); }
void VideoRecorderCore::stopMicrophoneSession() { d->devices->stopMicrophone(); }
bool VideoRecorderCore::microphoneSessionRunning() const { return d->devices->microphoneRunning(); }
bool VideoRecorderCore::microphoneSessionStarting() const { return d->devices->microphoneStarting(); }

} // namespace qn

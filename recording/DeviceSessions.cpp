#include "recording/DeviceSessions.h"

#include "app/state/RecordModel.h"
#include "platform/ThreadHandOff.h"
#include "platform/camera/CameraCapture.h"
#include "recording/MicLevelTable.h"

#include <QCoreApplication>
#include <QPointer>

namespace qn {

DeviceSessions::DeviceSessions(RecordModel *model, SoundSink sink, QObject *parent)
    : QObject(parent), m_model(model), m_microphoneFactory([] { return MicrophoneCapture::createPulse(); }),
      m_cameraFactory([] { return CameraCapture::createV4l2(); }) {
    m_feed = std::make_shared<Feed>();
    m_feed->sink = std::move(sink);
    m_feed->muted = model->muteMicrophone();
    connect(model, &RecordModel::muteMicrophoneChanged, this, [this] { m_feed->muted = m_model->muteMicrophone(); });
    // Another device chosen while its session runs: the session restarts on it.
    connect(model, &RecordModel::selectedVideoDeviceChanged, this, [this] { restart(true); });
    connect(model, &RecordModel::selectedAudioDeviceChanged, this, [this] { restart(false); });
    connect(model, &RecordModel::audioDevicesChanged, this, &DeviceSessions::checkMicrophone);
    m_meter.setInterval(50);
    connect(&m_meter, &QTimer::timeout, this,
            [this] { m_model->setPowerMetter(m_model->muteMicrophone() ? 0.0f : m_feed->level.load()); });
}

DeviceSessions::~DeviceSessions() {
    stopMicrophone();
    stopCamera();
}

void DeviceSessions::restart(bool camera) {
    if (camera) {
        if (!cameraRunning())
            return;
        stopCamera();
        (void)startCamera();
    } else {
        if (!microphoneRunning() && !microphoneStarting())
            return;
        stopMicrophone();
        (void)startMicrophone();
    }
}

std::optional<VideoRecordingError> DeviceSessions::startCamera() {
    const auto device = m_model->selectedVideoDevice();
    if (!device)
        return VideoRecordingError::noVideoDevice;
    // The chosen camera runs (or opens) already: it goes on as it is, rather than closing
    // the device and opening it again (a recording that starts asks again).
    if (cameraRunning() && m_cameraId == device->id)
        return std::nullopt;
    std::unique_ptr<CameraCapture> camera = m_cameraFactory ? m_cameraFactory() : nullptr;
    if (!camera)
        return VideoRecordingError::cantCreateDevice;
    // One camera at a time; the one running stops before another is asked.
    if (m_camera)
        m_camera->stop();
    m_camera = std::move(camera);
    if (m_model->cameraStreaming())
        m_model->setCameraStreaming(false);
    m_cameraId = device->id;
    m_cameraName = device->name;
    const quint64 generation = ++m_cameraGeneration;
    // Both are told on this thread, for this start only: a camera replaced or stopped
    // since tells nothing.
    QPointer<DeviceSessions> self = this;
    auto onFrame = [self, generation](const QImage &frame) {
        if (!self || generation != self->m_cameraGeneration)
            return;
        self->m_lastCameraFrame = frame;
        Q_EMIT self->cameraFrameChanged(frame);
    };
    auto onState = [self, generation](CameraCapture::State state, const QString &why) {
        if (self && generation == self->m_cameraGeneration)
            self->cameraStateChanged(state, why);
    };
    if (!m_camera->start(device->id, onFrame, onState)) {
        m_camera.reset();
        return VideoRecordingError::cantCreateDevice;
    }
    return std::nullopt;
}

void DeviceSessions::cameraStateChanged(CameraCapture::State state, const QString &why) {
    switch (state) {
    case CameraCapture::State::running: m_model->setCameraStreaming(true); return;
    case CameraCapture::State::notOpened:
    case CameraCapture::State::lost: break;
    }
    // The camera has stopped on its own. The switch shows what is true: no session
    // runs; a camera that comes back is taken again when the user turns it on.
    const QString name = m_cameraName;
    stopCamera();
    if (m_model->cameraEnabled())
        m_model->setCameraEnabled(false);
    if (state == CameraCapture::State::lost)
        Q_EMIT cameraLost(name, why);
    else
        Q_EMIT cameraNotStarted(name, why);
}

void DeviceSessions::stopCamera() {
    ++m_cameraGeneration;
    // Kept until the next start: this may be told from inside the camera's own call.
    if (m_camera)
        m_camera->stop();
    if (m_model->cameraStreaming())
        m_model->setCameraStreaming(false);
}

bool DeviceSessions::cameraRunning() const { return m_camera && m_camera->isRunning(); }

std::optional<VideoRecordingError> DeviceSessions::startMicrophone() {
    const auto device = m_model->selectedAudioDevice();
    if (!device) {
        notStarted(QString(), QString());
        return VideoRecordingError::noAudioDevice;
    }
    // A start under way for another choice is given up.
    if (m_starting) {
        m_starting->stop();
        m_starting.reset();
        m_startingGeneration = 0;
    }
    if (m_microphone && !m_microphone->isRunning())
        m_microphone.reset();
    if (m_microphone) {
        // The chosen microphone records already: that stays as it is.
        if (m_microphoneId == device->id)
            return std::nullopt;
        // One microphone at a time: the one recording stops before another opens, so
        // two capture threads never feed the recording, and a new one that does not
        // open leaves none running under a switch that shows off.
        stopRunning();
    }
    std::unique_ptr<MicrophoneCapture> microphone = m_microphoneFactory ? m_microphoneFactory() : nullptr;
    if (!microphone) {
        notStarted(device->name, QString());
        return VideoRecordingError::cantCreateDevice;
    }
    auto handler = [feed = m_feed](const MicrophoneCapture::Chunk &chunk) {
        if (!feed->muted)
            feed->level = MicLevelTable::level(averagePowerLevel(chunk.samples.data(), int(chunk.samples.size())));
        if (feed->sink)
            feed->sink(chunk);
    };
    // The opening and the loss are told on the capture's thread; they are handled
    // here, and only for the start or session they belong to (a stale report from
    // one replaced or given up since is dropped). They go by way of the application,
    // which outlives this: the capture's thread may tell them while this goes, and
    // reads nothing of it.
    const quint64 generation = m_nextMicrophoneGeneration++;
    QPointer<DeviceSessions> self = this;
    auto onLoss = [self, generation] {
        threadHandOff::post(QCoreApplication::instance(), [self, generation] {
            if (self && generation == self->m_microphoneGeneration)
                self->microphoneGone();
        });
    };
    auto onOpened = [self, generation](bool opened, const QString &why) {
        threadHandOff::post(QCoreApplication::instance(), [self, generation, opened, why] {
            if (self)
                self->microphoneOpened(generation, opened, why);
        });
    };
    m_starting = std::move(microphone);
    m_startingGeneration = generation;
    m_startingDevice = *device;
    m_model->setMicrophoneStarting(true);
    m_starting->open(device->id, handler, onLoss, onOpened);
    return std::nullopt;
}

void DeviceSessions::microphoneOpened(quint64 generation, bool opened, const QString &why) {
    if (generation != m_startingGeneration || !m_starting)
        return;
    std::unique_ptr<MicrophoneCapture> microphone = std::move(m_starting);
    const CaptureDevice device = m_startingDevice;
    m_startingGeneration = 0;
    if (!opened) {
        microphone->stop();
        m_model->setMicrophoneStarting(false);
        notStarted(device.name, why);
        return;
    }
    m_microphone = std::move(microphone);
    m_microphoneGeneration = generation;
    m_microphoneId = device.id;
    m_microphoneName = device.name;
    m_feed->level = 0;
    Q_EMIT microphoneRunningChanged(true);
    m_model->setMicrophoneStreaming(true);
    m_model->setMicrophoneStarting(false);
    m_meter.start();
}

void DeviceSessions::notStarted(const QString &name, const QString &why) {
    // The switch shows what is true: no session runs.
    if (m_model->microphoneEnabled())
        m_model->setMicrophoneEnabled(false);
    Q_EMIT microphoneNotStarted(name, why);
}

void DeviceSessions::stopMicrophone() {
    if (m_starting) {
        m_starting->stop();
        m_starting.reset();
        m_startingGeneration = 0;
        m_model->setMicrophoneStarting(false);
    }
    stopRunning();
}

void DeviceSessions::stopRunning() {
    Q_EMIT microphoneRunningChanged(false);
    if (m_microphone)
        m_microphone->stop();
    m_meter.stop();
    m_feed->level = 0;
    m_model->setMicrophoneStreaming(false);
    m_model->setPowerMetter(0);
}

bool DeviceSessions::microphoneRunning() const { return m_microphone && m_microphone->isRunning(); }

void DeviceSessions::checkMicrophone() {
    if (!microphoneRunning())
        return;
    for (const CaptureDevice &device : m_model->audioDevices())
        if (device.id == m_microphoneId)
            return;
    microphoneGone();
}

void DeviceSessions::microphoneGone() {
    if (!microphoneRunning())
        return;
    // Sound stops arriving; the movie's sound track is filled with silence from
    // here, and the bar shows the microphone off. A microphone that comes back is
    // listed again but not taken: the user turns it on again.
    const QString name = m_microphoneName;
    stopMicrophone();
    m_model->setMicrophoneEnabled(false);
    Q_EMIT microphoneLost(name);
}

} // namespace qn

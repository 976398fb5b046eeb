#include "app/state/RecordModel.h"

#include "platform/Background.h"
#include "platform/SoundSources.h"
#include "platform/VideoInputs.h"

#include <QPointer>

namespace qn {

namespace {
RecordModel::DeviceSource &deviceSource() {
    static RecordModel::DeviceSource source = RecordModel::defaultDeviceSource();
    return source;
}

} // namespace

#define QN_SETTER(Name, Type, member, signal)                                                                          \
    void RecordModel::Name(Type value) {                                                                               \
        member = value;                                                                                                \
        Q_EMIT signal();                                                                                               \
    }

RecordModel::RecordModel(QObject *parent) : QObject(parent) {}

QN_SETTER(setIsRecording, bool, m_isRecording, isRecordingChanged)
QN_SETTER(setAudioDevices, const QList<CaptureDevice> &, m_audioDevices, audioDevicesChanged)
QN_SETTER(setVideoDevices, const QList<CaptureDevice> &, m_videoDevices, videoDevicesChanged)
QN_SETTER(setCameraEnabled, bool, m_cameraEnabled, cameraEnabledChanged)
QN_SETTER(setMicrophoneEnabled, bool, m_microphoneEnabled, microphoneEnabledChanged)
QN_SETTER(setCameraStreaming, bool, m_cameraStreaming, cameraStreamingChanged)
QN_SETTER(setMicrophoneStreaming, bool, m_microphoneStreaming, microphoneStreamingChanged)
QN_SETTER(setMicrophoneStarting, bool, m_microphoneStarting, microphoneStartingChanged)
QN_SETTER(setMuteMicrophone, bool, m_muteMicrophone, muteMicrophoneChanged)
QN_SETTER(setMuteCamera, bool, m_muteCamera, muteCameraChanged)
QN_SETTER(setRecordTime, double, m_recordTime, recordTimeChanged)
QN_SETTER(setPowerMetter, float, m_powerMetter, powerMetterChanged)
QN_SETTER(setDrawingMode, bool, m_drawingMode, drawingModeChanged)
QN_SETTER(setTool, Tool, m_tool, toolChanged)
QN_SETTER(setDrawingTool, const DrawnPtr &, m_drawingTool, drawingToolChanged)
QN_SETTER(setDrawedTools, const QList<DrawnPtr> &, m_drawedTools, drawedToolsChanged)
QN_SETTER(setCanvasOpacity, qreal, m_canvasOpacity, canvasOpacityChanged)

#undef QN_SETTER

void RecordModel::setIsPaused(bool value) {
    m_isPaused = value;
    Q_EMIT isPausedChanged();
}

void RecordModel::setSelectedAudioDevice(const std::optional<CaptureDevice> &value) {
    m_selectedAudioDevice = value;
    Q_EMIT selectedAudioDeviceChanged();
}

void RecordModel::setSelectedVideoDevice(const std::optional<CaptureDevice> &value) {
    m_selectedVideoDevice = value;
    Q_EMIT selectedVideoDeviceChanged();
}

RecordModel::DeviceSource RecordModel::defaultDeviceSource() {
    DeviceSource source;
    source.videoInputs = [] {
        QList<CaptureDevice> devices;
        for (const VideoInput &input : listVideoInputs())
            devices.append({input.id, input.description});
        return devices;
    };
    return source;
}

void RecordModel::setDeviceSource(const DeviceSource &source) { deviceSource() = source; }

// Either list arrives later, through the event loop, as a slow discovery would give it.
void RecordModel::updateAudioDevices() { discover(false); }
void RecordModel::updateVideoDevices() { discover(true); }

void RecordModel::takeMicrophones(const QList<SoundSource> &sources) {
    QList<CaptureDevice> devices;
    for (const SoundSource &source : sources)
        devices.append({source.id, source.description});
    applyDiscovery(false, devices);
}

void RecordModel::discover(bool camera) {
    const auto &list = camera ? deviceSource().videoInputs : deviceSource().audioInputs;
    // Without a source of its own the microphone list comes from the sound server's
    // watch alone.
    if (!camera && !list)
        return;
    QPointer<RecordModel> self = this;
    const auto apply = [self, camera](const QList<CaptureDevice> &devices) {
        if (self)
            self->applyDiscovery(camera, devices);
    };
    // The kernel's camera list opens every node to ask what it is, which a driver may
    // take its time to answer: read on a thread of the pool, never the window's.
    if (camera && list) {
        runInBackground(this, list, apply);
        return;
    }
    const QList<CaptureDevice> devices = list ? list() : QList<CaptureDevice>();
    QMetaObject::invokeMethod(
        this, [apply, devices] { apply(devices); }, Qt::QueuedConnection);
}

void RecordModel::applyDiscovery(bool camera, const QList<CaptureDevice> &devices) {
    if (camera) {
        setVideoDevices(devices);
        if (m_selectedVideoDevice)
            return;
        setSelectedVideoDevice(devices.isEmpty() ? std::nullopt : std::optional(devices.first()));
    } else {
        setAudioDevices(devices);
        if (m_selectedAudioDevice)
            return;
        setSelectedAudioDevice(devices.isEmpty() ? std::nullopt : std::optional(devices.first()));
    }
}

void RecordModel::refreshDevices(const QPointer<RecordModel> &model) {
    if (!model)
        return;
    model->updateAudioDevices();
    // A device source of a test or tool may run anything, deleting the model too.
    if (model)
        model->updateVideoDevices();
}

} // namespace qn

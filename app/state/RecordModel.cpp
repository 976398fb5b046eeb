#include "app/state/RecordModel.h"

#include "platform/ThreadHandOff.h"
#include "platform/camera/VideoInputs.h"
#include "platform/sound/SoundSources.h"

#include <QCoreApplication>
#include <QPointer>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <pthread.h>
#include <system_error>
#include <thread>

namespace qn {

namespace {
RecordModel::DeviceSource &deviceSource() {
    static RecordModel::DeviceSource source = RecordModel::defaultDeviceSource();
    return source;
}

// The camera lists being read now, program-wide. Never destroyed: a reading thread
// may still end while the program does.
struct ListsUnderWay {
    std::mutex lock;
    std::condition_variable none;
    int count = 0;
};

ListsUnderWay &listsUnderWay() {
    static auto *lists = new ListsUnderWay;
    return *lists;
}

} // namespace

// What a camera list's thread shares with its model: the model, until it goes.
struct RecordModel::CameraListing {
    std::mutex lock;
    RecordModel *model = nullptr;
};

#define QN_SETTER(Name, Type, member, signal)                                                                          \
    void RecordModel::Name(Type value) {                                                                               \
        member = value;                                                                                                \
        Q_EMIT signal();                                                                                               \
    }

RecordModel::RecordModel(QObject *parent) : QObject(parent), m_cameraListing(std::make_shared<CameraListing>()) {
    m_cameraListing->model = this;
}

RecordModel::~RecordModel() {
    // A list still being read finds no one to give it to; one given already is dropped
    // with the model.
    const std::lock_guard<std::mutex> hold(m_cameraListing->lock);
    m_cameraListing->model = nullptr;
}

QN_SETTER(setIsRecording, bool, m_isRecording, isRecordingChanged)
QN_SETTER(setAudioDevices, const QList<CaptureDevice> &, m_audioDevices, audioDevicesChanged)
QN_SETTER(setVideoDevices, const QList<CaptureDevice> &, m_videoDevices, videoDevicesChanged)
QN_SETTER(setCameraEnabled, bool, m_cameraEnabled, cameraEnabledChanged)
QN_SETTER(setMicrophoneEnabled, bool, m_microphoneEnabled, microphoneEnabledChanged)
QN_SETTER(setCameraStreaming, bool, m_cameraStreaming, cameraStreamingChanged)
QN_SETTER(setMicrophoneStreaming, bool, m_microphoneStreaming, microphoneStreamingChanged)
QN_SETTER(setMicrophoneStarting, bool, m_microphoneStarting, microphoneStartingChanged)
QN_SETTER(setWaitingForDesktop, bool, m_waitingForDesktop, waitingForDesktopChanged)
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
            devices.append({input.id, input.description, input.answering});
        return devices;
    };
    return source;
}

void RecordModel::setDeviceSource(const DeviceSource &source) { deviceSource() = source; }

void RecordModel::waitForCameraLists() {
    ListsUnderWay &lists = listsUnderWay();
    std::unique_lock<std::mutex> hold(lists.lock);
    lists.none.wait(hold, [&] { return lists.count == 0; });
}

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
    if (camera && list) {
        if (m_listingCameras) {
            m_listCamerasAgain = true;
            return;
        }
        listCameras();
        return;
    }
    const QList<CaptureDevice> devices = list ? list() : QList<CaptureDevice>();
    QMetaObject::invokeMethod(
        this, [apply, devices] { apply(devices); }, Qt::QueuedConnection);
}

// The kernel's camera list opens every node to ask what it is, which a driver may take
// its time to answer, or never: read on a thread of its own, never the window's nor the
// shared pool's (whose threads painting waits for). The list itself waits a bounded
// time on each node, so each read ends.
void RecordModel::listCameras() {
    // A list still being read when the application goes would meet Qt's statics (the
    // locale its names are sorted by) as they are destroyed: the application's end
    // waits for it, which its own patience with each node bounds.
    static const bool waitsAtExit = [] {
        if (QCoreApplication::instance())
            qAddPostRoutine(waitForCameraLists);
        return true;
    }();
    Q_UNUSED(waitsAtExit);
    m_listingCameras = true;
    m_listCamerasAgain = false;
    ListsUnderWay &lists = listsUnderWay();
    {
        const std::lock_guard<std::mutex> hold(lists.lock);
        ++lists.count;
    }
    const auto read = [shared = m_cameraListing, list = deviceSource().videoInputs] {
        pthread_setname_np(pthread_self(), "qn-camera-list");
        const QList<CaptureDevice> devices = list();
        {
            const std::lock_guard<std::mutex> hold(shared->lock);
            if (RecordModel *model = shared->model)
                threadHandOff::post(model, [model, devices] { model->camerasListed(devices); });
        }
        ListsUnderWay &under = listsUnderWay();
        {
            const std::lock_guard<std::mutex> hold(under.lock);
            --under.count;
        }
        under.none.notify_all();
    };
    try {
        std::thread(read).detach();
    } catch (const std::system_error &) {
        {
            const std::lock_guard<std::mutex> hold(lists.lock);
            --lists.count;
        }
        lists.none.notify_all();
        // No thread to be had: the list stays as it was until the next look.
        m_listingCameras = false;
    }
}

void RecordModel::camerasListed(const QList<CaptureDevice> &devices) {
    m_listingCameras = false;
    // Those told of the list may end the model.
    const QPointer<RecordModel> self = this;
    applyDiscovery(true, devices);
    if (self && m_listCamerasAgain && !m_listingCameras && deviceSource().videoInputs)
        listCameras();
}

void RecordModel::applyDiscovery(bool camera, const QList<CaptureDevice> &devices) {
    if (camera) {
        setVideoDevices(devices);
        if (m_selectedVideoDevice)
            return;
        const auto answering =
            std::find_if(devices.begin(), devices.end(), [](const CaptureDevice &d) { return d.answering; });
        setSelectedVideoDevice(answering == devices.end() ? std::nullopt : std::optional(*answering));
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

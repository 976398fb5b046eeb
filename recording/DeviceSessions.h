#pragma once
#include "app/state/RecordModel.h"
#include "platform/camera/CameraCapture.h"
#include "platform/sound/MicrophoneCapture.h"
#include "recording/VideoRecordingError.h"

#include <QImage>
#include <QObject>
#include <QString>
#include <QTimer>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace qn {

// The camera and microphone sessions the control bar asks for, the microphone's
// level meter, and the watch on the chosen microphone: one that goes away while
// its session runs is stopped and reported, and the recording goes on with
// silence. A session restarts on the device chosen while it runs. GUI thread; the
// microphone opens without it waiting: RecordModel::microphoneStarting until the
// session runs or did not start.
class DeviceSessions : public QObject {
    Q_OBJECT
public:
    using MicrophoneFactory = std::function<std::unique_ptr<MicrophoneCapture>()>;
    using CameraFactory = std::function<std::unique_ptr<CameraCapture>()>;
    // Where the microphone's sound goes; called on the microphone's thread.
    using SoundSink = std::function<void(const MicrophoneCapture::Chunk &)>;

    DeviceSessions(RecordModel *model, SoundSink sink, QObject *parent = nullptr);
    ~DeviceSessions() override;

    void setMicrophoneFactory(MicrophoneFactory factory) { m_microphoneFactory = std::move(factory); }
    void setCameraFactory(CameraFactory factory) { m_cameraFactory = std::move(factory); }

    // Begins opening the chosen camera and returns at once: RecordModel::cameraStreaming
    // once it runs, or, told by cameraNotStarted, the camera switched off. An error only
    // when no camera is chosen or none can be asked.
    std::optional<VideoRecordingError> startCamera();
    void stopCamera();
    bool cameraRunning() const;
    QImage lastCameraFrame() const { return m_lastCameraFrame; }

    // Begins opening the chosen microphone and returns at once. It ends either
    // running (microphoneStreaming) or, told by microphoneNotStarted, switched off
    // (microphoneEnabled false): the switch never shows a session that does not run.
    // With no microphone chosen it is told, and the error returned, at once. A session
    // on the chosen microphone goes on as it is; one on another stops first: one
    // microphone records at a time.
    std::optional<VideoRecordingError> startMicrophone();
    // Also gives up a start under way.
    void stopMicrophone();
    bool microphoneRunning() const;
    bool microphoneStarting() const { return m_starting != nullptr; }

    // The device lists changed: a running microphone that is no longer among them
    // is gone. The capture itself tells of its device's loss at once; this catches
    // what it cannot.
    void checkMicrophone();

Q_SIGNALS:
    void cameraFrameChanged(const QImage &frame);
    // The camera asked for did not open, or the running one stopped giving pictures
    // (pulled out); `name` is what the user knows it by. Either way it is off now.
    void cameraNotStarted(const QString &name, const QString &why);
    void cameraLost(const QString &name, const QString &why);
    void microphoneRunningChanged(bool running);
    // The running microphone went away; `name` is what the user knows it by.
    void microphoneLost(const QString &name);
    // The microphone asked for did not start (`name` as the user knows it; empty
    // when none was chosen), and why.
    void microphoneNotStarted(const QString &name, const QString &why);

private:
    void restart(bool camera);
    void cameraStateChanged(CameraCapture::State state, const QString &why);
    void microphoneGone();
    // Stops the running session (not a start under way).
    void stopRunning();
    void microphoneOpened(quint64 generation, bool opened, const QString &why);
    void notStarted(const QString &name, const QString &why);

    RecordModel *m_model;
    MicrophoneFactory m_microphoneFactory;
    CameraFactory m_cameraFactory;
    std::unique_ptr<CameraCapture> m_camera;
    QString m_cameraId;
    QString m_cameraName;
    quint64 m_cameraGeneration = 0;
    QImage m_lastCameraFrame;
    std::unique_ptr<MicrophoneCapture> m_microphone;
    QString m_microphoneId;
    QString m_microphoneName;
    // The microphone being opened, and what it is.
    std::unique_ptr<MicrophoneCapture> m_starting;
    quint64 m_startingGeneration = 0;
    CaptureDevice m_startingDevice;
    QTimer m_meter;
    quint64 m_microphoneGeneration = 0;
    quint64 m_nextMicrophoneGeneration = 1;
    // What the microphone's thread feeds: held by the running capture's handler as
    // well, which may still be under way when a stopped session or this goes.
    struct Feed {
        SoundSink sink;
        std::atomic<float> level{0};
        std::atomic<bool> muted{false};
    };
    std::shared_ptr<Feed> m_feed;
};

} // namespace qn

/*
 * Stands in for a real camera so recording can run with no device attached. installTestCamera
 * makes the record model's device list offer one video input, and makes the shared recorder core
 * build a PatternCamera for every camera it opens. That camera answers only to its own device id,
 * and while running it paints a 320 x 180 frame on a timer and passes it to the frame handler.
 */
#include "recording/TestCamera.h"

#include "app/state/RecordModel.h"
#include "platform/camera/CameraCapture.h"
#include "recording/VideoRecorderCore.h"

#include <QPainter>
#include <QTimer>

namespace qn {

namespace {
const CaptureDevice kDevice{QStringLiteral("quillnest-test-camera"), QStringLiteral("Test pattern camera")};

// Bright halves and a moving bar, so a picture can be told from an empty bubble.
class PatternCamera : public CameraCapture {
public:
    bool start(const QString &deviceId, FrameHandler onFrame, StateHandler onState) override {
        // Any other id is refused before the handler or timer is touched, so a rejected start
        // leaves the camera stopped.
        if (deviceId != kDevice.id)
            return false;
        m_handler = std::move(onFrame);
        if (onState)
            onState(State::running, QString());
        m_timer = std::make_unique<QTimer>();
        QObject::connect(m_timer.get(), &QTimer::timeout, [this] { frame(); });
        // 66 ms between frames gives about 15 frames a second.
        m_timer->start(66);
        // The first frame arrives during start itself, before the caller sees true.
        frame();
        return true;
    }
    // Dropping the timer ends the frames and is what makes isRunning false; the handler is kept.
    void stop() override { m_timer.reset(); }
    bool isRunning() const override { return m_timer != nullptr; }

private:
    void frame() {
        QImage image(320, 180, QImage::Format_RGB32);
        image.fill(QColor(0, 90, 255));
        QPainter p(&image);
        p.fillRect(QRect(160, 0, 160, 180), QColor(255, 150, 0));
        // The bar moves 8 pixels a frame and wraps at the width: a step of 328 puts it at x = 8.
        p.fillRect(QRect(m_step % 320, 80, 20, 20), Qt::white);
        m_step += 8;
        if (m_handler)
            m_handler(image);
    }
    FrameHandler m_handler;
    std::unique_ptr<QTimer> m_timer;
    int m_step = 0;
};
} // namespace

void installTestCamera() {
    // Later calls do nothing, so the device source and camera factory are replaced only once.
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    RecordModel::DeviceSource source = RecordModel::defaultDeviceSource();
    // The audio inputs of the default source are carried over unchanged; only the video list is
    // replaced.
    const auto audio = source.audioInputs;
    source.videoInputs = [] { return QList<CaptureDevice>{kDevice}; };
    source.audioInputs = audio;
    RecordModel::setDeviceSource(source);
    VideoRecorderCore::shared().setCameraFactory(
        []() -> std::unique_ptr<CameraCapture> { return std::make_unique<PatternCamera>(); });
}

} // namespace qn

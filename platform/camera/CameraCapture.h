#pragma once
#include <QImage>
#include <QString>
#include <functional>
#include <memory>

namespace qn {

// A running camera delivering pictures. Everything it tells arrives on the GUI thread.
class CameraCapture {
public:
    using FrameHandler = std::function<void(const QImage &)>;
    // What became of a start: the device runs, it could not be opened, or it stopped
    // giving pictures while it ran (pulled out). After the last two the capture has
    // stopped on its own and tells nothing more.
    enum class State { running, notOpened, lost };
    // `why` says, in words for the user, why the camera does not run.
    using StateHandler = std::function<void(State state, const QString &why)>;

    virtual ~CameraCapture() = default;
    // Begins; the outcome is told through `onState` (also from inside this call, for a
    // camera that opens at once). False when the device cannot even be asked.
    virtual bool start(const QString &deviceId, FrameHandler onFrame, StateHandler onState) = 0;
    // Nothing is told after it returns. It never waits on the device: a camera that
    // is slow to let go is closed behind it, and the next start of the same device
    // waits for that off the calling thread.
    virtual void stop() = 0;
    virtual bool isRunning() const = 0;

    // The kernel's camera (`deviceId` is its device node), opened and read on a thread
    // of its own.
    static std::unique_ptr<CameraCapture> createV4l2();
};

} // namespace qn

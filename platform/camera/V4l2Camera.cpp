#include "platform/camera/V4l2Camera.h"

#include "platform/ThreadHandOff.h"
#include "platform/camera/CameraFrames.h"

#include <QCoreApplication>
#include <QFile>
#include <QMetaObject>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <future>
#include <linux/videodev2.h>
#include <map>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace qn {

namespace {

// The size asked of the camera: the bubble is small, and a larger picture only costs
// the decoding; the driver answers with the nearest it has.
constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr unsigned kBuffers = 4;

using Clock = std::chrono::steady_clock;

// Told when no picture comes that decodes, whatever the driver's reason.
QString unreadable() { return QStringLiteral("it gives no picture the program can read"); }

int control(int fd, unsigned long request, void *arg) {
    int result;
    do {
        result = ::ioctl(fd, request, arg);
    } while (result < 0 && errno == EINTR);
    return result;
}

v4l2_buffer mappedBuffer(unsigned index = 0) {
    v4l2_buffer buffer{};
    buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    buffer.memory = V4L2_MEMORY_MMAP;
    buffer.index = index;
    return buffer;
}

QString openProblem(int error) {
    switch (error) {
    case EBUSY: return QStringLiteral("another program is using it");
    case EACCES:
    case EPERM: return QStringLiteral("the program is not allowed to use it");
    case ENOENT:
    case ENODEV:
    case ENXIO: return QStringLiteral("it is not connected");
    default: return QString::fromLocal8Bit(std::strerror(error));
    }
}

QString readProblem(int error) {
    switch (error) {
    case ENODEV:
    case ENXIO:
    case EIO:
    case ENOENT: return QStringLiteral("it was disconnected");
    default: return QString::fromLocal8Bit(std::strerror(error));
    }
}

struct Turn;

// What the reading thread and the GUI thread share for one start.
struct Run {
    // GUI thread only.
    CameraCapture::FrameHandler onFrame;
    CameraCapture::StateHandler onState;
    bool stopped = false;
    bool ended = false;
    // Whether the start's outcome was told.
    bool told = false;

    // Written by stop(), read by the thread; `wake` ends the thread's wait.
    std::atomic<bool> stopping{false};
    int wake = -1;

    // The newest picture not yet taken by the GUI thread: the thread never waits for
    // the window, a late window gets the newest one and the rest are dropped.
    std::mutex lock;
    QImage pending;
    bool posted = false;

    // The run's turn at the device (see handOver).
    std::shared_ptr<Turn> turn;

    V4l2Limits limits;

    ~Run() {
        if (wake >= 0)
            ::close(wake);
    }
};

// Ends the run's reading: its thread lets go of the device at its next look.
void wake(Run &run) {
    run.stopping = true;
    const quint64 one = 1;
    // The counter only fails when full, which wakes the thread just the same.
    (void)!::write(run.wake, &one, sizeof one);
}

// Tells the GUI thread, by way of the application, which outlives any capture; a run
// stopped meanwhile hears nothing.
template <typename Tell> void toWindow(const std::shared_ptr<Run> &run, Tell tell) {
    QCoreApplication *app = QCoreApplication::instance();
    // A run stopped has no one to tell (and the application may be ending).
    if (!app || run->stopping.load())
        return;
    threadHandOff::post(app, [weak = std::weak_ptr<Run>(run), tell = std::move(tell)] {
        const std::shared_ptr<Run> held = weak.lock();
        if (held && !held->stopped && !held->ended)
            tell(*held);
    });
}

void tellState(const std::shared_ptr<Run> &run, CameraCapture::State state, const QString &why) {
    toWindow(run, [state, why](Run &r) {
        r.told = true;
        if (state != CameraCapture::State::running)
            r.ended = true;
        // A copy: the handler may stop the capture, which lets go of the run's own.
        const CameraCapture::StateHandler handler = r.onState;
        if (handler)
            handler(state, why);
    });
}

void tellFrame(const std::shared_ptr<Run> &run, QImage image) {
    {
        const std::lock_guard<std::mutex> hold(run->lock);
        run->pending = std::move(image);
        if (run->posted)
            return;
        run->posted = true;
    }
    toWindow(run, [](Run &r) {
        QImage frame;
        {
            const std::lock_guard<std::mutex> hold(r.lock);
            frame = std::move(r.pending);
            r.pending = QImage();
            r.posted = false;
        }
        const CameraCapture::FrameHandler handler = r.onFrame;
        if (handler && !frame.isNull())
            handler(frame);
    });
}

// One open device, streaming through buffers it maps into this process.
class Device {
public:
    explicit Device(std::shared_ptr<Run> run) : m_run(std::move(run)) {}
    ~Device() {
        if (m_streaming) {
            v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            (void)control(m_fd, VIDIOC_STREAMOFF, &type);
        }
        for (const Mapped &buffer : m_buffers)
            ::munmap(buffer.start, buffer.length);
        if (m_fd >= 0)
            ::close(m_fd);
    }

    // Empty when the camera runs; why not otherwise.
    QString open(const QString &path) {
        m_fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (m_fd < 0)
            return openProblem(errno);
        v4l2_capability caps{};
        if (control(m_fd, VIDIOC_QUERYCAP, &caps) < 0)
            return errno == ENOTTY ? QStringLiteral("it is not a camera") : openProblem(errno);
        const quint32 nodeCaps = (caps.capabilities & V4L2_CAP_DEVICE_CAPS) ? caps.device_caps : caps.capabilities;
        if (!(nodeCaps & V4L2_CAP_VIDEO_CAPTURE))
            return QStringLiteral("it is not a camera");
        if (!(nodeCaps & V4L2_CAP_STREAMING))
            return QStringLiteral("it does not stream pictures");
        if (const QString problem = chooseFormat(); !problem.isEmpty())
            return problem;
        if (const QString problem = mapBuffers(); !problem.isEmpty())
            return problem;
        v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (control(m_fd, VIDIOC_STREAMON, &type) < 0)
            return openProblem(errno);
        m_streaming = true;
        return {};
    }

    // Reads until stopped (empty) or the camera fails (why). Every wait ends at the
    // picture deadline, and a driver that says a picture is ready and then has none is
    // asked again only after a pause that grows, so that it costs no processor time.
    QString read() {
        const V4l2Limits &limits = m_run->limits;
        Clock::time_point lastPicture = Clock::now();
        int empty = 0;
        for (;;) {
            if (m_run->stopping.load())
                return {};
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(limits.pictureDeadline -
                                                                                    (Clock::now() - lastPicture))
                                  .count();
            if (left <= 0)
                return unreadable();
            if (empty > 0) {
                pollfd stop{m_run->wake, POLLIN, 0};
                const int pause = std::min<int>(int(left), std::min(2 << std::min(empty, 6), 100));
                if (::poll(&stop, 1, pause) < 0 && errno != EINTR)
                    return readProblem(errno);
                if (m_run->stopping.load())
                    return {};
            }
            pollfd fds[2] = {{m_fd, POLLIN, 0}, {m_run->wake, POLLIN, 0}};
            const int ready = ::poll(fds, 2, int(std::min<long long>(left, 1000)));
            if (ready < 0) {
                if (errno == EINTR)
                    continue;
                return readProblem(errno);
            }
            if (m_run->stopping.load())
                return {};
            if (ready == 0 || fds[0].revents == 0)
                continue;
            v4l2_buffer buffer = mappedBuffer();
            if (control(m_fd, VIDIOC_DQBUF, &buffer) < 0) {
                // Nothing ready after all; but a device that says it failed and has
                // nothing to give has gone.
                if (errno == EAGAIN && !(fds[0].revents & (POLLERR | POLLHUP | POLLNVAL))) {
                    ++empty;
                    continue;
                }
                return readProblem(errno == EAGAIN ? ENODEV : errno);
            }
            empty = 0;
            // A buffer the program never mapped: nothing of it can be read, nor given
            // back.
            if (buffer.index >= m_buffers.size())
                return QStringLiteral("its driver handed back a picture buffer that does not exist");
            if (!(buffer.flags & V4L2_BUF_FLAG_ERROR)) {
                const Mapped &mapped = m_buffers[buffer.index];
                const std::size_t used = std::min<std::size_t>(buffer.bytesused, mapped.length);
                QImage image = cameraFrames::decode(m_format, static_cast<const uchar *>(mapped.start), used, m_width,
                                                    m_height, m_bytesPerLine, QSize(kWidth, kHeight));
                if (!image.isNull()) {
                    lastPicture = Clock::now();
                    tellFrame(m_run, std::move(image));
                }
            }
            if (control(m_fd, VIDIOC_QBUF, &buffer) < 0)
                return readProblem(errno);
        }
    }

private:
    struct Mapped {
        void *start;
        std::size_t length;
    };

    QString chooseFormat() {
        // The camera's own order is its preference; of those we read, an uncompressed
        // one costs least to turn into a picture.
        quint32 chosen = 0;
        v4l2_fmtdesc description{};
        description.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        // A list that never ends is read as far as the limit: what it gave by then is
        // its choice.
        int ended = 0;
        for (description.index = 0; description.index < unsigned(m_run->limits.formats); ++description.index) {
            if (m_run->stopping.load())
                return QStringLiteral("it was turned off");
            if (control(m_fd, VIDIOC_ENUM_FMT, &description) < 0) {
                ended = errno;
                break;
            }
            if (!cameraFrames::reads(description.pixelformat))
                continue;
            if (!chosen || description.pixelformat == V4L2_PIX_FMT_YUYV)
                chosen = description.pixelformat;
        }
        if (ended == ENODEV)
            return readProblem(ENODEV);
        if (!chosen)
            return QStringLiteral("it gives its pictures in no format the program reads");
        v4l2_format format{};
        format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        format.fmt.pix.width = kWidth;
        format.fmt.pix.height = kHeight;
        format.fmt.pix.pixelformat = chosen;
        format.fmt.pix.field = V4L2_FIELD_ANY;
        if (control(m_fd, VIDIOC_S_FMT, &format) < 0)
            return openProblem(errno);
        // The driver may answer with another format than asked; only one we read will do.
        if (!cameraFrames::reads(format.fmt.pix.pixelformat) || format.fmt.pix.width == 0 || format.fmt.pix.height == 0)
            return QStringLiteral("it gives its pictures in no format the program reads");
        // Larger than asked is read scaled down; larger than any camera's is a driver
        // that cannot be believed, and each of its pictures would hold gigabytes.
        if (format.fmt.pix.width > unsigned(cameraFrames::kLargestSide) ||
            format.fmt.pix.height > unsigned(cameraFrames::kLargestSide))
            return QStringLiteral("it gives pictures of %1\u00d7%2, larger than the program takes")
                .arg(format.fmt.pix.width)
                .arg(format.fmt.pix.height);
        m_format = format.fmt.pix.pixelformat;
        m_width = int(format.fmt.pix.width);
        m_height = int(format.fmt.pix.height);
        m_bytesPerLine = int(format.fmt.pix.bytesperline);
        return {};
    }

    QString mapBuffers() {
        v4l2_requestbuffers request{};
        request.count = kBuffers;
        request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        request.memory = V4L2_MEMORY_MMAP;
        if (control(m_fd, VIDIOC_REQBUFS, &request) < 0)
            return openProblem(errno);
        if (request.count < 2)
            return QStringLiteral("it has too little memory for pictures");
        for (unsigned i = 0; i < request.count; ++i) {
            v4l2_buffer buffer = mappedBuffer(i);
            if (control(m_fd, VIDIOC_QUERYBUF, &buffer) < 0)
                return openProblem(errno);
            void *start = ::mmap(nullptr, buffer.length, PROT_READ | PROT_WRITE, MAP_SHARED, m_fd, buffer.m.offset);
            if (start == MAP_FAILED)
                return openProblem(errno);
            m_buffers.push_back({start, buffer.length});
            if (control(m_fd, VIDIOC_QBUF, &buffer) < 0)
                return openProblem(errno);
        }
        return {};
    }

    std::shared_ptr<Run> m_run;
    int m_fd = -1;
    bool m_streaming = false;
    std::vector<Mapped> m_buffers;
    quint32 m_format = 0;
    int m_width = 0;
    int m_height = 0;
    int m_bytesPerLine = 0;
};

void readCamera(const std::shared_ptr<Run> &run, const QString &path) {
    Device device(run);
    if (const QString problem = device.open(path); !problem.isEmpty()) {
        tellState(run, CameraCapture::State::notOpened, problem);
        return;
    }
    tellState(run, CameraCapture::State::running, QString());
    if (const QString problem = device.read(); !problem.isEmpty() && !run->stopping.load())
        tellState(run, CameraCapture::State::lost, problem);
}

// A device is opened by one run at a time: a run started while the one before on the
// same device still lets go of it (a driver slow to stop streaming) waits for that on
// its own thread, rather than finding the camera busy or holding the window.
// One run's turn at a device: done once its thread has let go of the device, or gave
// up waiting for the run before it, whose turn it then passes on.
struct Turn {
    std::promise<void> finished;
    std::shared_future<void> done = finished.get_future().share();
    // Under the hand-overs' lock.
    std::shared_ptr<Turn> passedOn;
};

struct HandOvers {
    std::mutex lock;
    std::map<QString, std::shared_ptr<Turn>> last;
};

// Never destroyed: a thread stuck in a driver may end while the program does.
HandOvers &handOvers() {
    static auto *all = new HandOvers;
    return *all;
}

// The turn before `mine` at the device; `mine` is the last from now on.
std::shared_ptr<Turn> handOver(const QString &device, const std::shared_ptr<Turn> &mine) {
    HandOvers &all = handOvers();
    const std::lock_guard<std::mutex> hold(all.lock);
    return std::exchange(all.last[device], mine);
}

// Waits until the runs before have let go of the device; false when this run was
// stopped first: it passes its turn on to the run it waited for, so that no later
// run opens the device while that one still holds it (at most one thread waits in a
// driver that never lets go, the others end).
bool waitForTurn(const std::shared_ptr<Run> &run, const QString &device, std::shared_ptr<Turn> before) {
    HandOvers &all = handOvers();
    while (before) {
        if (before->done.wait_for(std::chrono::milliseconds(100)) == std::future_status::ready) {
            const std::lock_guard<std::mutex> hold(all.lock);
            before = before->passedOn;
            continue;
        }
        if (run->stopping.load()) {
            const std::lock_guard<std::mutex> hold(all.lock);
            run->turn->passedOn = before;
            if (all.last[device] == run->turn)
                all.last[device] = before;
            return false;
        }
    }
    return true;
}

// The device is opened, read and closed on a thread of its own: a driver that takes
// its time, a camera that hangs or goes away never holds the window, not even when it
// is stopped (the thread is left to close the device and end).
class V4l2Camera final : public CameraCapture {
public:
    explicit V4l2Camera(const V4l2Limits &limits) : m_limits(limits) {}
    ~V4l2Camera() override { stop(); }

    bool start(const QString &deviceId, FrameHandler onFrame, StateHandler onState) override {
        stop();
        auto run = std::make_shared<Run>();
        run->wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (run->wake < 0)
            return false;
        run->onFrame = std::move(onFrame);
        run->onState = std::move(onState);
        run->limits = m_limits;
        run->turn = std::make_shared<Turn>();
        const std::shared_ptr<Turn> before = handOver(deviceId, run->turn);
        try {
            std::thread([run, deviceId, before] {
                // Named, so that its share of the processor can be told apart.
                pthread_setname_np(pthread_self(), "qn-camera");
                if (waitForTurn(run, deviceId, before) && !run->stopping.load())
                    readCamera(run, deviceId);
                run->turn->finished.set_value();
            }).detach();
        } catch (const std::system_error &) {
            {
                const std::lock_guard<std::mutex> hold(handOvers().lock);
                run->turn->passedOn = before;
            }
            run->turn->finished.set_value();
            return false;
        }
        // A driver that never answers its open (or a device the run before still
        // holds for good) is told as such in time; the run is stopped, and its thread
        // ends once the driver lets it go.
        if (QCoreApplication *app = QCoreApplication::instance())
            QTimer::singleShot(m_limits.openDeadline, app, [weak = std::weak_ptr<Run>(run)] {
                const std::shared_ptr<Run> held = weak.lock();
                if (!held || held->stopped || held->ended || held->told)
                    return;
                held->ended = true;
                wake(*held);
                const CameraCapture::StateHandler handler = held->onState;
                if (handler)
                    handler(CameraCapture::State::notOpened, QStringLiteral("it does not answer"));
            });
        m_run = std::move(run);
        return true;
    }

    void stop() override {
        if (!m_run)
            return;
        m_run->stopped = true;
        wake(*m_run);
        m_run.reset();
    }

    bool isRunning() const override { return m_run && !m_run->ended; }

private:
    V4l2Limits m_limits;
    std::shared_ptr<Run> m_run;
};

} // namespace

std::unique_ptr<CameraCapture> createV4l2Camera(const V4l2Limits &limits) {
    return std::make_unique<V4l2Camera>(limits);
}

std::unique_ptr<CameraCapture> CameraCapture::createV4l2() { return createV4l2Camera(V4l2Limits()); }

} // namespace qn

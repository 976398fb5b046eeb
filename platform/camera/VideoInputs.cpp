#include "platform/camera/VideoInputs.h"

#include <QCollator>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <fcntl.h>
#include <linux/videodev2.h>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <pthread.h>
#include <sys/ioctl.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace qn {

namespace {
// The device's name when it captures video (a node may also be a metadata or output
// node of the same camera), none otherwise.
QString captureDeviceName(const QString &path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return {};
    v4l2_capability caps{};
    int result;
    do {
        result = ::ioctl(fd, VIDIOC_QUERYCAP, &caps);
    } while (result < 0 && errno == EINTR);
    ::close(fd);
    if (result < 0)
        return {};
    const quint32 nodeCaps = (caps.capabilities & V4L2_CAP_DEVICE_CAPS) ? caps.device_caps : caps.capabilities;
    if (!(nodeCaps & (V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_VIDEO_CAPTURE_MPLANE)))
        return {};
    const auto *card = reinterpret_cast<const char *>(caps.card);
    const QString name = QString::fromUtf8(card, int(strnlen(card, sizeof caps.card))).trimmed();
    return name.isEmpty() ? path : name;
}

// One node being asked what it is, shared by its thread and the lists that wait on it.
struct Probe {
    std::mutex lock;
    std::condition_variable answered;
    bool done = false;
    QString name;
};

// The nodes whose driver has not answered yet, and the names nodes last gave. Never
// destroyed: a thread stuck in a driver may wake while the program ends.
struct Probes {
    std::mutex lock;
    std::map<QString, std::shared_ptr<Probe>> waiting;
    std::map<QString, QString> lastNames;
};

Probes &probes() {
    static auto *all = new Probes;
    return *all;
}

bool finished(Probe &probe) {
    const std::lock_guard<std::mutex> hold(probe.lock);
    return probe.done;
}

// A probe of `path` begun now, or none while the one before still waits on the driver
// (or no thread could be had).
std::shared_ptr<Probe> ask(const QString &path) {
    Probes &all = probes();
    const std::lock_guard<std::mutex> hold(all.lock);
    std::shared_ptr<Probe> &slot = all.waiting[path];
    if (slot && !finished(*slot))
        return nullptr;
    auto probe = std::make_shared<Probe>();
    try {
        std::thread([path, probe] {
            pthread_setname_np(pthread_self(), "qn-camera-ask");
            const QString name = captureDeviceName(path);
            {
                const std::lock_guard<std::mutex> hold(probe->lock);
                probe->name = name;
                probe->done = true;
            }
            probe->answered.notify_all();
        }).detach();
    } catch (const std::system_error &) {
        all.waiting.erase(path);
        return nullptr;
    }
    slot = probe;
    return probe;
}

// The answer, when it came by `deadline`; the probe is let go of then.
std::optional<QString> answer(const QString &path, const std::shared_ptr<Probe> &probe,
                              std::chrono::steady_clock::time_point deadline) {
    QString name;
    {
        std::unique_lock<std::mutex> hold(probe->lock);
        if (!probe->answered.wait_until(hold, deadline, [&] { return probe->done; }))
            return std::nullopt;
        name = probe->name;
    }
    Probes &all = probes();
    const std::lock_guard<std::mutex> hold(all.lock);
    if (const auto it = all.waiting.find(path); it != all.waiting.end() && it->second == probe)
        all.waiting.erase(it);
    if (!name.isEmpty())
        all.lastNames[path] = name;
    return name;
}

QString lastName(const QString &path) {
    Probes &all = probes();
    const std::lock_guard<std::mutex> hold(all.lock);
    const auto it = all.lastNames.find(path);
    return it != all.lastNames.end() ? it->second : QFileInfo(path).fileName();
}
} // namespace

QList<VideoInput> listVideoInputsIn(const QString &folder, std::chrono::milliseconds patience) {
    QStringList nodes = QDir(folder).entryList({QStringLiteral("video*")}, QDir::System | QDir::Files);
    QCollator numeric;
    numeric.setNumericMode(true);
    std::sort(nodes.begin(), nodes.end(), numeric);
    // Every node is asked at once; the list waits for them together.
    std::vector<std::pair<QString, std::shared_ptr<Probe>>> asked;
    for (const QString &node : nodes) {
        const QString path = folder + QLatin1Char('/') + node;
        asked.emplace_back(path, ask(path));
    }
    const auto deadline = std::chrono::steady_clock::now() + patience;
    QList<VideoInput> out;
    for (const auto &[path, probe] : asked) {
        const std::optional<QString> name = probe ? answer(path, probe, deadline) : std::nullopt;
        if (!name)
            out.append({path, lastName(path), false});
        else if (!name->isEmpty())
            out.append({path, *name, true});
    }
    return out;
}

QList<VideoInput> listVideoInputs(std::chrono::milliseconds patience) {
    return listVideoInputsIn(QStringLiteral("/dev"), patience);
}

} // namespace qn

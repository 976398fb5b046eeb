#include "platform/desktop/wayland/WaylandSession.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace qn {

QString WaylandSession::unavailableReason() {
    const QString name = qEnvironmentVariable("WAYLAND_DISPLAY");
    if (name.isEmpty())
        return QStringLiteral("WAYLAND_DISPLAY is not set");
    // A name that is a path stands for itself; otherwise it lies in the runtime folder.
    const QString path =
        QDir::isAbsolutePath(name) ? name : QDir(qEnvironmentVariable("XDG_RUNTIME_DIR")).filePath(name);
    const QByteArray encoded = QFile::encodeName(path);
    sockaddr_un address{};
    if (encoded.size() >= qsizetype(sizeof(address.sun_path)))
        return QStringLiteral("the Wayland socket's path %1 is too long").arg(path);
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, encoded.constData(), size_t(encoded.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return QStringLiteral("no socket for Wayland: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
    const bool answers = ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) == 0;
    const int error = errno;
    ::close(fd);
    if (!answers)
        return QStringLiteral("no Wayland compositor answers at %1 (%2)")
            .arg(path, QString::fromLocal8Bit(std::strerror(error)));
    return {};
}

} // namespace qn

#include "platform/desktop/SingleInstance.h"

#include "BuildInfo.h"
#include "platform/Diagnostics.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>

#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace qn {

namespace {
constexpr char kHello[] = "launched\n";
constexpr char kCapture[] = "capture\n";
constexpr char kSettings[] = "settings\n";
constexpr char kQuit[] = "quit\n";

const char *lineOf(SingleInstance::Request request) {
    switch (request) {
    case SingleInstance::Request::Launched: return kHello;
    case SingleInstance::Request::Capture: return kCapture;
    case SingleInstance::Request::Settings: return kSettings;
    case SingleInstance::Request::Quit: return kQuit;
    }
    return kHello;
}

// The display is part of the name: two sessions of one user each get their own
// program, as each has its own tray and hot key. A Wayland session is named by its
// compositor's socket (its Xwayland's number may change from one start to the next).
QString displayPart() {
    QString display = qEnvironmentVariable("WAYLAND_DISPLAY");
    if (!display.isEmpty())
        display = QStringLiteral("wayland-") + QFileInfo(display).fileName();
    else
        display = qEnvironmentVariable("DISPLAY");
    for (QChar &c : display)
        if (!c.isLetterOrNumber())
            c = QLatin1Char('_');
    return display;
}
} // namespace

QString SingleInstance::defaultFolder() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir(runtime).exists())
        return runtime;
    // Without a runtime folder: one of our own in the temporary folder, used only when
    // it is a real folder of ours (not a link someone planted) and closed to others.
    const QString folder = QDir::temp().filePath(QStringLiteral("quillnest-%1").arg(::geteuid()));
    const QByteArray path = QFile::encodeName(folder);
    ::mkdir(path.constData(), 0700);
    struct stat st {};
    if (::lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
        ((st.st_mode & 077) == 0 || ::chmod(path.constData(), 0700) == 0))
        return folder;
    return QDir::tempPath();
}

SingleInstance::SingleInstance(const QString &folder, QObject *parent) : QObject(parent) {
    const QString dir = folder.isEmpty() ? defaultFolder() : folder;
    m_base =
        QDir(dir).filePath(QStringLiteral("%1-%2").arg(QString::fromUtf8(build::kBundleIdentifier), displayPart()));
}

SingleInstance::~SingleInstance() {
    if (m_server)
        m_server->close();
}

bool SingleInstance::claim(Request request) {
    m_lock = std::make_unique<QLockFile>(m_base + QStringLiteral(".lock"));
    // A lock left by a program that died is taken over (QLockFile checks its process).
    if (!m_lock->tryLock(0)) {
        m_told = tellRunningOne(request);
        return false;
    }
    // A socket file left by a program that died would refuse the new one.
    QLocalServer::removeServer(socketPath());
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(socketPath())) {
        diagnostics::report(diagnostics::singleInstanceNotListening(socketPath(), m_server->errorString()));
        return true;
    }
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *peer = m_server->nextPendingConnection()) {
            connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
            connect(peer, &QLocalSocket::readyRead, this, [this, peer] {
                // One line says it all; a peer that has not sent it whole yet is read
                // again when the rest comes.
                if (!peer->canReadLine())
                    return;
                const QByteArray line = peer->readLine();
                peer->disconnectFromServer();
                if (line == kCapture)
                    Q_EMIT captureRequested();
                else if (line == kSettings)
                    Q_EMIT settingsRequested();
                else if (line == kQuit)
                    Q_EMIT quitRequested();
                else
                    Q_EMIT anotherLaunched();
            });
        }
    });
    return true;
}

bool SingleInstance::handOverEarly(Request request) const {
    const QByteArray path = QFile::encodeName(socketPath());
    sockaddr_un address{};
    if (path.size() >= qsizetype(sizeof(address.sun_path)))
        return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    // A socket file left by a program that died refuses the connection at once.
    bool told = ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) == 0;
    if (told) {
        const char *line = lineOf(request);
        const size_t length = std::strlen(line);
        told = ::send(fd, line, length, MSG_NOSIGNAL) == ssize_t(length);
    }
    ::close(fd);
    return told;
}

std::optional<bool> SingleInstance::tellIfRunning(Request request) {
    QLockFile lock(m_base + QStringLiteral(".lock"));
    // Free (or left by a program that died): nobody runs, and nobody is made to.
    if (lock.tryLock(0)) {
        lock.unlock();
        return std::nullopt;
    }
    return tellRunningOne(request);
}

bool SingleInstance::tellRunningOne(Request request) {
    // The running one may still be starting (lock taken, socket not yet open): try
    // for a moment.
    const QDeadlineTimer deadline(3000);
    while (!deadline.hasExpired()) {
        QLocalSocket socket;
        socket.connectToServer(socketPath());
        if (socket.waitForConnected(500)) {
            socket.write(lineOf(request));
            socket.flush();
            return socket.waitForBytesWritten(1000) || socket.bytesToWrite() == 0;
        }
        QThread::msleep(50);
    }
    return false;
}

} // namespace qn

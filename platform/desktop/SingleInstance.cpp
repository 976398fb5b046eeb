#include "platform/desktop/SingleInstance.h"

#include "launch/HandOver.h"
#include "launch/InstancePlace.h"
#include "platform/Diagnostics.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>

namespace qn {

namespace {
// A program whose queue of launches stays full this long is stuck, and claim() says so.
constexpr std::chrono::milliseconds kEarlyPatience(500);

QByteArray lineFor(SingleInstance::Request request) {
    return QByteArray::fromStdString(launch::lineOf(request, launch::activationTokenFromEnvironment()));
}
} // namespace

QString SingleInstance::defaultFolder() {
    return QFile::decodeName(QByteArray::fromStdString(launch::defaultInstanceFolder()));
}

SingleInstance::SingleInstance(const QString &folder, QObject *parent) : QObject(parent) {
    const QString dir = folder.isEmpty() ? defaultFolder() : folder;
    m_base = QFile::decodeName(QByteArray::fromStdString(launch::instanceBase(QFile::encodeName(dir).toStdString())));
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
                QByteArray line = peer->readLine();
                peer->disconnectFromServer();
                line.chop(1);
                const launch::ReceivedRequest received =
                    launch::readLine(std::string_view(line.constData(), size_t(line.size())));
                const QString token = QString::fromUtf8(received.activationToken);
                switch (received.request) {
                case Request::Capture: Q_EMIT captureRequested(token); break;
                case Request::Settings: Q_EMIT settingsRequested(token); break;
                case Request::Quit: Q_EMIT quitRequested(); break;
                case Request::Launched: Q_EMIT anotherLaunched(token); break;
                }
            });
        }
    });
    return true;
}

bool SingleInstance::handOverEarly(Request request) const {
    const QByteArray line = lineFor(request);
    return launch::handOver(QFile::encodeName(socketPath()).toStdString(),
                            std::string_view(line.constData(), size_t(line.size())),
                            kEarlyPatience) == launch::HandOver::Told;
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
            socket.write(lineFor(request));
            socket.flush();
            return socket.waitForBytesWritten(1000) || socket.bytesToWrite() == 0;
        }
        QThread::msleep(50);
    }
    return false;
}

} // namespace qn

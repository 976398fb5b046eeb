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
    for (const std::string &base : launch::instanceBases(QFile::encodeName(dir).toStdString()))
        m_bases.append(QFile::decodeName(QByteArray::fromStdString(base)));
}

SingleInstance::~SingleInstance() {
    for (QLocalServer *server : std::as_const(m_servers))
        server->close();
}

QStringList SingleInstance::socketPaths() const {
    QStringList paths;
    for (const QString &base : m_bases)
        paths.append(base + QStringLiteral(".socket"));
    return paths;
}

bool SingleInstance::claim(Request request) {
    // Every name, always in the same order: of two launches that know some names alike,
    // the first to take the first of those runs, and the other finds it there.
    for (const QString &base : std::as_const(m_bases)) {
        auto lock = std::make_unique<QLockFile>(base + QStringLiteral(".lock"));
        // A lock left by a program that died is taken over (QLockFile checks its process).
        if (!lock->tryLock(0)) {
            m_locks.clear();
            m_told = tellRunningOne(request, base + QStringLiteral(".socket"));
            return false;
        }
        m_locks.push_back(std::move(lock));
    }
    for (const QString &path : socketPaths())
        listen(path);
    return true;
}

void SingleInstance::listen(const QString &socketPath) {
    // A socket file left by a program that died would refuse the new one.
    QLocalServer::removeServer(socketPath);
    auto *server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(socketPath)) {
        diagnostics::report(diagnostics::singleInstanceNotListening(socketPath, server->errorString()));
        delete server;
        return;
    }
    m_servers.append(server);
    connect(server, &QLocalServer::newConnection, this, [this, server] {
        while (QLocalSocket *peer = server->nextPendingConnection()) {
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
}

bool SingleInstance::handOverEarly(Request request) const {
    const QByteArray line = lineFor(request);
    for (const QString &path : socketPaths())
        if (launch::handOver(QFile::encodeName(path).toStdString(),
                             std::string_view(line.constData(), size_t(line.size())),
                             kEarlyPatience) == launch::HandOver::Told)
            return true;
    return false;
}

std::optional<bool> SingleInstance::tellIfRunning(Request request) {
    for (const QString &base : std::as_const(m_bases)) {
        QLockFile lock(base + QStringLiteral(".lock"));
        // Free (or left by a program that died): nobody runs under this name.
        if (lock.tryLock(0)) {
            lock.unlock();
            continue;
        }
        return tellRunningOne(request, base + QStringLiteral(".socket"));
    }
    // Nobody runs, and nobody is made to.
    return std::nullopt;
}

bool SingleInstance::tellRunningOne(Request request, const QString &socketPath) {
    // The running one may still be starting (lock taken, socket not yet open): try
    // for a moment.
    const QDeadlineTimer deadline(3000);
    while (!deadline.hasExpired()) {
        QLocalSocket socket;
        socket.connectToServer(socketPath);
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

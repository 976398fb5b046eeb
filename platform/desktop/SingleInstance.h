#pragma once
#include "launch/Request.h"

#include <QLockFile>
#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

class QLocalServer;

namespace qn {

// One running program per user and desktop session: the first launch holds a lock and
// listens on a local socket in the runtime folder, under each name it knows the session
// by (its Wayland socket, its X display: launch/InstancePlace); a later launch tells it
// so and steps aside, instead of running beside it with a second tray icon and a hot
// key it cannot have.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    // `folder`: where the lock and the socket live (the runtime folder when empty).
    explicit SingleInstance(const QString &folder = {}, QObject *parent = nullptr);
    ~SingleInstance() override;

    // What a later launch asks of the running one.
    using Request = launch::Request;

    // True when this process is now the running one; false when another one runs (it
    // has been told of this launch and its request, when it could be reached: see
    // toldRunningOne()).
    bool claim(Request request = Request::Launched);
    // After a claim that found another program running: whether it took the request.
    // One that holds the lock but has no socket (removed under it) or never answers did
    // not, and the launch must not end as though it had.
    bool toldRunningOne() const { return m_told; }

    // Hands the request to a program already running, before this one has started
    // its toolkit; false when none takes it, and then claim() decides as usual. The
    // launcher hands over the same way before this program is even loaded.
    bool handOverEarly(Request request) const;

    // Hands the request to a program already running without ever becoming the running
    // one (a launch that must start nothing). None: nobody runs. True: told. False: one
    // runs (it holds the lock) but did not answer.
    std::optional<bool> tellIfRunning(Request request);

    static QString defaultFolder();
    // The first of the session's names (its Wayland socket's where it has one).
    QString socketPath() const { return m_bases.value(0) + QStringLiteral(".socket"); }
    QStringList socketPaths() const;

Q_SIGNALS:
    // `activationToken`: the desktop's token of the launch that asked (empty when it
    // had none), with which the window opened for it may take the keyboard.
    // A later launch handed over to this one.
    void anotherLaunched(const QString &activationToken);
    // A later launch asked for the capture.
    void captureRequested(const QString &activationToken);
    // A later launch asked for the settings window.
    void settingsRequested(const QString &activationToken);
    // A later launch asked the program to end.
    void quitRequested();

private:
    bool tellRunningOne(Request request, const QString &socketPath);
    void listen(const QString &socketPath);

    QStringList m_bases;
    std::vector<std::unique_ptr<QLockFile>> m_locks;
    QList<QLocalServer *> m_servers;
    bool m_told = false;
};

} // namespace qn

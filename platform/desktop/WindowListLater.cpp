#include "platform/desktop/WindowList.h"

#include "platform/Background.h"
#include "platform/Diagnostics.h"
#include "platform/desktop/Desktop.h"
#include "platform/desktop/WindowPlacement.h"
#include "platform/desktop/wayland/SwayIpc.h"

#include <QCoreApplication>
#include <QObject>

namespace qn {

void listApplicationWindowsLater(QObject *context, std::function<void(QList<WindowListEntry>)> done) {
    if (!context || !done)
        return;
    QString why;
    const QString socket = Desktop::waylandClient() ? placement::controlSocket(&why) : QString();
    if (socket.isEmpty()) {
        done(listApplicationWindows());
        return;
    }
    // Sway tells its windows' places to whoever asks its control socket, which a Wayland
    // client's own connection does not. The capture is usable without the list meanwhile.
    runInBackground(
        context,
        [socket, pid = QCoreApplication::applicationPid()] {
            QString error;
            auto connection = sway::IpcConnection::open(socket, &error);
            const auto tree = connection ? sway::tree(*connection, sway::answerDeadline(), &error) : std::nullopt;
            if (!tree) {
                diagnostics::report(diagnostics::failure(
                    QStringLiteral("Windows to snap to: sway's window list could not be read: %1").arg(error)));
                return QList<WindowListEntry>();
            }
            return sway::windowsInTree(*tree, pid);
        },
        [done = std::move(done)](QList<WindowListEntry> entries) { done(std::move(entries)); });
}

} // namespace qn

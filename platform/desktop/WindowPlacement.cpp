#include "platform/desktop/WindowPlacement.h"

#include "platform/Background.h"
#include "platform/DiagnosticLines.h"
#include "platform/Diagnostics.h"
#include "platform/desktop/wayland/SwayIpc.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QWidget>

#include <algorithm>

namespace qn::placement {

namespace {
// How often a wait for the window looks whether it was called off.
constexpr std::chrono::milliseconds kCancelLook{100};

QString rectWords(const QRect &r) {
    return QStringLiteral("%1,%2 (%3x%4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

Outcome failed(const QString &why) { return Outcome{false, {}, {}, why}; }

// `place`, reckoned from the edges of `output`, moved off the bars that stand at its edges:
// in by the depth of a bar on each side where it reaches into the room the windows get.
QRect clearOfBars(QRect place, const QRect &output, const QRect &room) {
    if (place.top() < room.top())
        place.translate(0, room.top() - output.top());
    else if (place.bottom() > room.bottom())
        place.translate(0, room.bottom() - output.bottom());
    if (place.left() < room.left())
        place.translate(room.left() - output.left(), 0);
    else if (place.right() > room.right())
        place.translate(room.right() - output.right(), 0);
    return place;
}

constexpr char kPlacing[] = "qnPlacing";

// The placing under way for one window, called off when the window changes state again
// (or goes).
class Placing : public QObject {
public:
    explicit Placing(QWidget *window) : QObject(window) { setObjectName(QLatin1String(kPlacing)); }
    ~Placing() override { cancelled->store(true); }
    std::shared_ptr<std::atomic<bool>> cancelled = std::make_shared<std::atomic<bool>>(false);
};
} // namespace

void callOff(QWidget *window) {
    if (!window)
        return;
    for (Placing *placing : window->findChildren<Placing *>(QLatin1String(kPlacing), Qt::FindDirectChildrenOnly)) {
        placing->cancelled->store(true);
        placing->deleteLater();
    }
}

void placeWhenMapped(QWidget *window, const QString &socket, const Request &request, std::chrono::milliseconds wait,
                     std::function<void(const Outcome &)> told) {
    auto *placing = new Placing(window);
    runInBackground(
        placing,
        [socket, request, wait, cancelled = placing->cancelled] {
            return placeOnSway(socket, request, wait, *cancelled);
        },
        [placing, told = std::move(told)](const Outcome &outcome) {
            placing->deleteLater();
            if (!placing->cancelled->load() && told)
                told(outcome);
        });
}

QString controlSocket(QString *why) {
    const QString socket = qEnvironmentVariable("SWAYSOCK");
    if (socket.isEmpty() && why)
        *why = QStringLiteral("the desktop is not sway (SWAYSOCK is not set)");
    return socket;
}

Outcome placeOnSway(const QString &socket, const Request &request, std::chrono::milliseconds wait,
                    const std::atomic<bool> &cancelled) {
    QString error;
    // One connection hears the window events (each a cue to look at the tree again), the
    // other asks: answers and events never cross.
    auto events = sway::IpcConnection::open(socket, &error);
    if (!events)
        return failed(QStringLiteral("sway's socket %1: %2").arg(socket, error));
    auto asks = sway::IpcConnection::open(socket, &error);
    if (!asks)
        return failed(QStringLiteral("sway's socket %1: %2").arg(socket, error));
    const auto subscribed =
        events->request(sway::Subscribe, QByteArrayLiteral("[\"window\"]"), sway::answerDeadline(), &error);
    if (!subscribed)
        return failed(QStringLiteral("sway's window events: %1").arg(error));

    const sway::WindowWanted wanted{request.pid, request.title, request.place.size()};
    const auto deadline = sway::Clock::now() + wait;
    std::optional<sway::WindowFound> window;
    QRect place = request.place;
    for (;;) {
        if (cancelled.load())
            return failed(QStringLiteral("called off"));
        const auto now = sway::tree(*asks, sway::answerDeadline(), &error);
        if (!now)
            return failed(QStringLiteral("sway's window tree: %1").arg(error));
        const sway::TreeChoice choice = sway::chooseWindow(*now, wanted);
        if (choice.fits > 1)
            return failed(QStringLiteral("%1 windows of ours fit, none told apart").arg(choice.fits));
        if (choice.window) {
            window = choice.window;
            if (request.clearOfBars) {
                const auto output = sway::frameOf(*now, QStringLiteral("output"), window->output);
                const auto room = sway::frameOf(*now, QStringLiteral("workspace"), window->workspace);
                if (output && room && output->contains(*room))
                    place = clearOfBars(place, *output, *room);
            }
            break;
        }
        if (sway::Clock::now() >= deadline)
            return failed(QStringLiteral("the window did not map within %1 ms").arg(wait.count()));
        // Whatever happens to any window is a cue to look again; the wait is cut short now
        // and then to see whether the placing was called off.
        const auto until = std::min(deadline, sway::Clock::now() + kCancelLook);
        QString eventError;
        if (!events->nextEvent(until, &eventError) && !eventError.isEmpty())
            return failed(QStringLiteral("sway's window events: %1").arg(eventError));
    }

    // A floating window's border (a title bar, by default) would push its contents off the
    // place; moved to a point of another output, it goes to that output's workspace.
    const QString command = QStringLiteral("[con_id=%1] border none, move absolute position %2 %3")
                                .arg(window->id)
                                .arg(place.x())
                                .arg(place.y());
    const auto answer = asks->request(sway::RunCommand, command.toUtf8(), sway::answerDeadline(), &error);
    if (!answer)
        return failed(QStringLiteral("sway's answer to the move: %1").arg(error));
    if (const QString failure = sway::commandFailure(*answer); !failure.isEmpty())
        return failed(QStringLiteral("sway refused the move: %1").arg(failure));

    const auto after = sway::tree(*asks, sway::answerDeadline(), &error);
    if (!after)
        return failed(QStringLiteral("sway's window tree after the move: %1").arg(error));
    const auto moved = sway::findContainer(*after, window->id);
    if (!moved)
        return failed(QStringLiteral("the window went while it was moved"));
    Outcome outcome{moved->rect == place && (request.output.isEmpty() || moved->output == request.output),
                    moved->rect,
                    moved->output,
                    {}};
    if (!outcome.placed)
        outcome.why = QStringLiteral("sway put it at %1 on %2, not %3 on %4")
                          .arg(rectWords(moved->rect), moved->output, rectWords(place), request.output);
    return outcome;
}

void askKeyboardRules(QObject *context, const QStringList &declining, const QStringList &taking) {
    QString why;
    const QString socket = controlSocket(&why);
    if (socket.isEmpty())
        return;
    // The titles are the program's own words; one that sway's criteria would read as more
    // than a title is left out rather than quoted.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9 -]+$"));
    const QString pid = QString::number(QCoreApplication::applicationPid());
    QStringList commands;
    for (const QString &title : declining)
        if (plain.match(title).hasMatch())
            commands << QStringLiteral("no_focus [pid=%1 title=\"^%2$\"]").arg(pid, title);
    for (const QString &title : taking)
        if (plain.match(title).hasMatch())
            commands << QStringLiteral("for_window [pid=%1 title=\"^%2$\"] focus").arg(pid, title);
    if (commands.isEmpty())
        return;
    runInBackground(
        context,
        [socket, commands] {
            QString error;
            auto connection = sway::IpcConnection::open(socket, &error);
            const auto answer = connection
                                    ? connection->request(sway::RunCommand, commands.join(QLatin1String("; ")).toUtf8(),
                                                          sway::answerDeadline(), &error)
                                    : std::nullopt;
            if (!answer)
                return error;
            return sway::commandFailure(*answer);
        },
        [](const QString &failed) {
            if (failed.isEmpty())
                diagnostics::print(diagnostics::keyboardRules(QString()));
            else
                diagnostics::report(diagnostics::keyboardRules(failed));
        });
}

} // namespace qn::placement

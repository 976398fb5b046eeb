#pragma once
#include <QRect>
#include <QString>
#include <QStringList>
#include <atomic>
#include <chrono>
#include <functional>

class QObject;
class QWidget;

namespace qn::placement {

// A Wayland client cannot say where its window stands: the compositor places it. Where
// the desktop offers programs a way to move windows anyway (sway's control socket),
// a window of ours that must cover one output exactly is moved there once it has mapped.

struct Request {
    // The window: made by this process, titled so, mapped floating at `place`'s size.
    qint64 pid = 0;
    QString title;
    // Where it must stand, in the desktop's layout, and the output that is there.
    QRect place;
    QString output;
    // Kept off the room the desktop's bars take on its output (a notice's place is reckoned
    // from the output's edges, where sway's bar may stand): moved in by the bar's depth.
    bool clearOfBars = false;
};

struct Outcome {
    bool placed = false;
    // Where the desktop says the window stands now (when it was found).
    QRect rect;
    QString output;
    // Why it was not placed, in a few words.
    QString why;
};

// Asks the desktop, where it takes such rules from a program (sway), never to give the
// keyboard to a window of this process titled one of `declining` as it appears, and to give
// it to one titled one of `taking`: Wayland has no window that declines the keyboard, and
// sway answers a window's own asking for it (xdg-activation) with an urgent mark only.
// Talks to the compositor on the program's own threads; a line says how it went.
void askKeyboardRules(QObject *context, const QStringList &declining, const QStringList &taking);

// The socket of the desktop's window control, or empty with `why` (when given) set: sway's, named by
// SWAYSOCK in the program's environment.
QString controlSocket(QString *why);

// Waits up to `wait` for the window to map on sway behind `socket`, then moves it to its
// place with no border, and reads back where it went. Talks to the compositor: never on
// the window's thread. Gives up early, unplaced, once `cancelled` is set.
Outcome placeOnSway(const QString &socket, const Request &request, std::chrono::milliseconds wait,
                    const std::atomic<bool> &cancelled);

// Moves `window`, shown just now, to `request.place` once it has mapped on sway behind
// `socket` (as placeOnSway), on a thread of the program's own; `told` hears how it went on
// the window's thread. Called off when the window goes, or by callOff.
void placeWhenMapped(QWidget *window, const QString &socket, const Request &request, std::chrono::milliseconds wait,
                     std::function<void(const Outcome &)> told);
// Calls off any placing of `window` under way: what it would find is a window that is no more.
void callOff(QWidget *window);

} // namespace qn::placement

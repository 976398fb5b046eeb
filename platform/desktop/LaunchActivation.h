#pragma once
#include <QElapsedTimer>
#include <QString>

#include <functional>

class QWindow;

namespace qn {

// The desktop's leave for the window a launch asked for to take the keyboard: the
// activation token the desktop gave the command that asked (XDG_ACTIVATION_TOKEN, which a
// desktop's key binding or launcher sets for what it runs), handed on by the launch to
// this program. A Wayland desktop gives the keyboard to a window shown by a program the
// user is not in only with such a token; without one it may leave the keyboard where it
// was, and the keys the user types at the new window go elsewhere.
//
// A token is good for one window, and only shortly: the desktop takes one older than the
// user's last input as not the user's, and marks the window as asking for attention
// instead (GNOME then shows a "… is ready" notice). So it is used once, for the next
// window shown, and forgotten once it is older than kFreshMs.
class LaunchActivation {
public:
    static constexpr int kFreshMs = 10'000;

    // How a window is brought forward with a token (the desktop's own way by default).
    using Activator = std::function<void(QWindow *, const QString &token)>;

    LaunchActivation();
    // `freshMs`: how long a token is used after it was given.
    explicit LaunchActivation(Activator activator, int freshMs = kFreshMs);

    // Keeps `token` for the next window shown; an empty one forgets the one kept.
    void give(const QString &token);
    // Whether a token fresh enough to use is kept.
    bool holds() const;
    // Takes the kept token (if fresh) for `window`, and once the window is on the screen
    // (the desktop activates no window it has not mapped yet) asks the desktop with it to
    // put the window in front with the keyboard. Without a fresh token: nothing.
    void activateWhenShown(QWindow *window);

    // The desktop's own way: on a Wayland desktop through its activation protocol, which
    // Qt reads the token for from XDG_ACTIVATION_TOKEN as it asks (and removes it from the
    // environment once used; it is removed here too where it was not, so that no program
    // started later takes it for its own); elsewhere an ordinary activation.
    static void activate(QWindow *window, const QString &token);

private:
    Activator m_activator;
    int m_freshMs;
    QString m_token;
    QElapsedTimer m_given;
};

} // namespace qn

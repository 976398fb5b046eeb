/*
 * Keeps a launch's activation token together with the time it was given, and spends it on the next
 * window passed to activateWhenShown if it is still fresh. A window that is already exposed is
 * activated at once; otherwise a one-shot event filter on the window waits for its first exposure
 * and then calls the activator. On Wayland the default activator puts the token in the environment
 * only around Qt's activation request.
 */
#include "platform/desktop/LaunchActivation.h"

#include "platform/DiagnosticLines.h"
#include "platform/Diagnostics.h"
#include "platform/desktop/Desktop.h"

#include <QEvent>
#include <QPointer>
#include <QWindow>

namespace qn {

namespace {
constexpr char kTokenVariable[] = "XDG_ACTIVATION_TOKEN";

// Asks once, at the window's first exposure after it was shown, then goes.
class ActivateOnExposure : public QObject {
public:
    ActivateOnExposure(QWindow *window, QString token, LaunchActivation::Activator activator)
        : QObject(window), m_window(window), m_token(std::move(token)), m_activator(std::move(activator)) {
        window->installEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *event) override {
        if (watched == m_window && event->type() == QEvent::Expose && m_window->isExposed()) {
            m_window->removeEventFilter(this);
            // The token is moved out and deleteLater is queued before the activator runs, and the
            // filter was removed just above, so it cannot fire again; the object itself stays
            // valid until control returns to the event loop.
            const QString token = std::exchange(m_token, QString());
            deleteLater();
            m_activator(m_window, token);
            diagnostics::print(diagnostics::windowActivatedWithLaunchToken(m_window->title()));
        }
        return false;
    }

private:
    QPointer<QWindow> m_window;
    QString m_token;
    LaunchActivation::Activator m_activator;
};
} // namespace

LaunchActivation::LaunchActivation() : LaunchActivation(&LaunchActivation::activate) {}

LaunchActivation::LaunchActivation(Activator activator, int freshMs)
    : m_activator(std::move(activator)), m_freshMs(freshMs) {}

void LaunchActivation::give(const QString &token) {
    m_token = token;
    if (token.isEmpty())
        m_given.invalidate();
    else
        m_given.start();
}

// With the default 10,000 ms, a token given at time t holds until t+9,999 ms; an empty token or an
// invalidated timer never holds.
bool LaunchActivation::holds() const {
    return !m_token.isEmpty() && m_given.isValid() && m_given.elapsed() < m_freshMs;
}

void LaunchActivation::activateWhenShown(QWindow *window) {
    const bool fresh = holds();
    // The kept token is cleared whether or not it was fresh, so a stale token is never used for a
    // later window either.
    const QString token = std::exchange(m_token, QString());
    m_given.invalidate();
    if (!fresh || !window)
        return;
    if (window->isExposed()) {
        m_activator(window, token);
        diagnostics::print(diagnostics::windowActivatedWithLaunchToken(window->title()));
        return;
    }
    new ActivateOnExposure(window, token, m_activator);
}

void LaunchActivation::activate(QWindow *window, const QString &token) {
    if (!window)
        return;
    if (!Desktop::waylandClient()) {
        window->requestActivate();
        return;
    }
    qputenv(kTokenVariable, token.toUtf8());
    window->requestActivate();
    qunsetenv(kTokenVariable);
}

} // namespace qn

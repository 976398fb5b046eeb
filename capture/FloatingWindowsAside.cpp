/*
 * Hides this application's visible tool windows that bypass the window manager, but only where the
 * desktop keeps such windows above full-screen ones, and shows them again later.
 * setAsideBeforePictures hands the hiding and a continuation to ScreenBeneath::current().leave,
 * which then logs the count and elapsed time and calls `proceed`; setAside hides them at once.
 * Both record the hidden windows in m_hidden, which bringBack empties.
 */
#include "capture/FloatingWindowsAside.h"

#include "platform/DiagnosticLines.h"
#include "platform/Diagnostics.h"
#include "platform/desktop/Desktop.h"
#include "platform/desktop/ScreenBeneath.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QWindow>
#include <utility>

namespace qn {

QList<QWidget *> FloatingWindowsAside::shownFloating(const QList<QWidget *> &except) const {
    QList<QWidget *> found;
    // Without that desktop behaviour the list is empty, so both hiding paths do nothing.
    if (!Desktop::floatingWindowsStayAboveFullScreen())
        return found;
    for (QWidget *window : QApplication::topLevelWidgets())
        if (window->isVisible() && window->windowType() == Qt::Tool &&
            window->windowFlags().testFlag(Qt::BypassWindowManagerHint) && !except.contains(window))
            found.append(window);
    return found;
}

void FloatingWindowsAside::setAsideBeforePictures(const QList<QWidget *> &except, QObject *context,
                                                  std::function<void()> proceed) {
    // Windows still set aside from an earlier call are shown first, and may be hidden again below.
    bringBack();
    const QList<QWidget *> windows = shownFloating(except);
    if (windows.isEmpty()) {
        // With nothing to hide, `proceed` runs at once, before this returns.
        proceed();
        return;
    }
    QList<QWindow *> handles;
    for (QWidget *window : windows)
        handles.append(window->windowHandle());
    QElapsedTimer since;
    since.start();
    const auto hide = [this, windows] {
        for (QWidget *window : windows) {
            window->hide();
            m_hidden.append(window);
        }
    };
    const qsizetype count = windows.size();
    ScreenBeneath::current().leave(handles, hide, context, [since, count, proceed = std::move(proceed)] {
        diagnostics::print(diagnostics::floatingWindowsAside(count, since.elapsed()));
        proceed();
    });
}

void FloatingWindowsAside::setAside(const QList<QWidget *> &except) {
    for (QWidget *window : shownFloating(except)) {
        window->hide();
        m_hidden.append(window);
    }
}

void FloatingWindowsAside::bringBack() {
    // QPointer skips windows destroyed while hidden; windows already shown again are left alone.
    const QList<QPointer<QWidget>> hidden = std::exchange(m_hidden, {});
    for (const QPointer<QWidget> &window : hidden)
        if (window && !window->isVisible())
            window->show();
}

} // namespace qn

#include "capture/FloatingWindowsAside.h"

#include "platform/desktop/Desktop.h"

#include <QApplication>
#include <utility>

namespace qn {

void FloatingWindowsAside::setAside(const QList<QWidget *> &except) {
    bringBack();
    if (!Desktop::floatingWindowsStayAboveFullScreen())
        return;
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (!window->isVisible() || window->windowType() != Qt::Tool ||
            !window->windowFlags().testFlag(Qt::BypassWindowManagerHint) || except.contains(window))
            continue;
        window->hide();
        m_hidden.append(window);
    }
}

void FloatingWindowsAside::bringBack() {
    const QList<QPointer<QWidget>> hidden = std::exchange(m_hidden, {});
    for (const QPointer<QWidget> &window : hidden)
        if (window && !window->isVisible())
            window->show();
}

} // namespace qn

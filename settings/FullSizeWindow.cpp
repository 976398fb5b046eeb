/*
 * Builds a white top-level window with a title and a close button, whose page can be swapped.
 * Where Desktop::windowsDrawTitleBars() holds, the window goes frameless and stacks its own
 * TitleBar above the page. When a close is accepted, closed is emitted on the next turn of the
 * event loop.
 */
#include "settings/FullSizeWindow.h"

#include "platform/desktop/Desktop.h"
#include "uikit/TitleBar.h"

#include <QCloseEvent>
#include <QTimer>
#include <QVBoxLayout>

namespace qn {

FullSizeWindow::FullSizeWindow(QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
    // Closing hides the window rather than deleting it, so it and its page can be shown again.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    if (Desktop::windowsDrawTitleBars()) {
        setWindowFlag(Qt::FramelessWindowHint);
        m_titleBar = new TitleBar(this);
    }
}

void FullSizeWindow::setContentView(QWidget *content) {
    // The previous page is deleted, not just removed; passing null leaves the window empty.
    delete m_content;
    m_content = content;
    if (!layout()) {
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        if (m_titleBar)
            column->addWidget(m_titleBar);
    }
    // A fixed height is detected as minimum equal to maximum; the flag makes this growth happen
    // once, however many pages are set.
    if (m_titleBar && !m_roomForTitleBar && minimumHeight() == maximumHeight()) {
        m_roomForTitleBar = true;
        setFixedHeight(maximumHeight() + TitleBar::kHeight);
    }
    if (m_content)
        layout()->addWidget(m_content);
}

void FullSizeWindow::closeEvent(QCloseEvent *event) {
    QWidget::closeEvent(event);
    if (event->isAccepted())
        QTimer::singleShot(0, this, &FullSizeWindow::closed);
}

} // namespace qn

/*
 * Draws a title bar as a child of a frameless window and handles its mouse input. attachTo makes
 * the window frameless, reserves the bar's height in the window's contents margins, creates the
 * bar and makes it an event filter on the window. The filter keeps the bar across the window's top
 * on every resize and show. A press on the close circle is tracked until release, which closes the
 * window; a press elsewhere hands a move to the windowing system. Hover state drives a highlight
 * circle, updated on mouse moves and on leave.
 */
#include "uikit/TitleBar.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWindow>

namespace qn {

TitleBar::TitleBar(QWidget *window) : QWidget(window) {
    setObjectName(QStringLiteral("titleBar"));
    setFixedHeight(kHeight);
    // Moves arrive without a pressed button, which the hover highlight needs.
    setMouseTracking(true);
    // The bar draws the window's title, so a new title needs a repaint.
    connect(window, &QWidget::windowTitleChanged, this, [this] { update(); });
}

TitleBar *TitleBar::attachTo(QWidget *window) {
    window->setWindowFlag(Qt::FramelessWindowHint);
    QMargins margins = window->contentsMargins();
    // Adds to the existing top margin so the window's layout places its contents below the bar.
    margins.setTop(margins.top() + kHeight);
    window->setContentsMargins(margins);
    auto *bar = new TitleBar(window);
    bar->setGeometry(0, 0, window->width(), kHeight);
    // The window's own layout knows nothing of the bar: it is kept across the top by hand.
    window->installEventFilter(bar);
    // Raised above the siblings created before it.
    bar->raise();
    return bar;
}

bool TitleBar::eventFilter(QObject *watched, QEvent *event) {
    if (watched == parent() && (event->type() == QEvent::Resize || event->type() == QEvent::Show)) {
        setGeometry(0, 0, parentWidget()->width(), kHeight);
        // Raised again because children added after attachTo would otherwise stack above it.
        raise();
    }
    // Never filters events out.
    return QWidget::eventFilter(watched, event);
}

QRect TitleBar::closeButton() const {
    // A square of side height - 10, 5 from the top and 6 from the right: with kHeight 34 and a
    // width of 400 it is (370, 5, 24, 24).
    const int side = height() - 10;
    return QRect(width() - side - 6, 5, side, side);
}

void TitleBar::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), QColor(0xeb, 0xeb, 0xeb));
    painter.fillRect(QRect(0, height() - 1, width(), 1), QColor(0xd4, 0xd4, 0xd4));
    QFont title = font();
    title.setPixelSize(13);
    title.setBold(true);
    painter.setFont(title);
    painter.setPen(QColor(0x2e, 0x2e, 0x2e));
    const QRect button = closeButton();
    // The title area keeps button.width() + 12 free on both sides so the title stays centred on
    // the bar: at width 400 it spans x 36 to 364.
    const QRect text(button.width() + 12, 0, width() - 2 * (button.width() + 12), height());
    painter.drawText(text, Qt::AlignCenter,
                     painter.fontMetrics().elidedText(parentWidget()->windowTitle(), Qt::ElideRight, text.width()));
    if (m_hovered || m_pressed) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_pressed ? QColor(0xc8, 0xc8, 0xc8) : QColor(0xda, 0xda, 0xda));
        painter.drawEllipse(button);
    }
    const QPointF middle = QRectF(button).center();
    // Half-length of each stroke of the cross along both axes.
    constexpr qreal kArm = 4.5;
    painter.setPen(QPen(QColor(0x2e, 0x2e, 0x2e), 1.6, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(middle + QPointF(-kArm, -kArm), middle + QPointF(kArm, kArm));
    painter.drawLine(middle + QPointF(-kArm, kArm), middle + QPointF(kArm, -kArm));
}

void TitleBar::mousePressEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton)
        return;
    // A press on the button only marks it pressed; closing waits for the release.
    if (closeButton().contains(event->position().toPoint())) {
        m_pressed = true;
        update();
        return;
    }
    // The bar's own dialog, which may stand as a part of another window (GNOME's overlay),
    // never that window: it is moved, and closed, alone.
    if (QWindow *handle = parentWidget()->isWindow() ? parentWidget()->windowHandle() : nullptr)
        handle->startSystemMove();
}

void TitleBar::mouseReleaseEvent(QMouseEvent *event) {
    // Releases that did not start on the button are ignored.
    if (event->button() != Qt::LeftButton || !m_pressed)
        return;
    m_pressed = false;
    update();
    // As a desktop's close button: released where it was pressed. A dialog's close is its
    // Esc: rejected, as the desktop's button would.
    if (closeButton().contains(event->position().toPoint()))
        parentWidget()->close();
}

void TitleBar::mouseMoveEvent(QMouseEvent *event) {
    // Repaints only when the pointer crosses the button's edge.
    const bool hovered = closeButton().contains(event->position().toPoint());
    if (hovered != m_hovered) {
        m_hovered = hovered;
        update();
    }
}

void TitleBar::leaveEvent(QEvent *) {
    // The pointer has left the bar, so the highlight goes off.
    m_hovered = false;
    update();
}

} // namespace qn

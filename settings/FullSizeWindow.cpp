#include "settings/FullSizeWindow.h"

#include "platform/desktop/Desktop.h"

#include <QCloseEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

namespace qn {

namespace {
// A title bar as the desktop would draw one: the window's title in its middle, a close
// button at its right end; a press anywhere else begins a move of the window, which the
// desktop then carries out (a Wayland program cannot place its windows itself).
class TitleBar : public QWidget {
public:
    explicit TitleBar(QWidget *window) : QWidget(window) {
        setObjectName(QStringLiteral("titleBar"));
        setFixedHeight(FullSizeWindow::kTitleBarHeight);
        setMouseTracking(true);
        connect(window, &QWidget::windowTitleChanged, this, [this] { update(); });
    }

    QRect closeButton() const {
        const int side = height() - 10;
        return QRect(width() - side - 6, 5, side, side);
    }

protected:
    void paintEvent(QPaintEvent *) override {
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
        const QRect text(button.width() + 12, 0, width() - 2 * (button.width() + 12), height());
        painter.drawText(text, Qt::AlignCenter,
                         painter.fontMetrics().elidedText(window()->windowTitle(), Qt::ElideRight, text.width()));
        if (m_hovered || m_pressed) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(m_pressed ? QColor(0xc8, 0xc8, 0xc8) : QColor(0xda, 0xda, 0xda));
            painter.drawEllipse(button);
        }
        const QPointF middle = QRectF(button).center();
        constexpr qreal kArm = 4.5;
        painter.setPen(QPen(QColor(0x2e, 0x2e, 0x2e), 1.6, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(middle + QPointF(-kArm, -kArm), middle + QPointF(kArm, kArm));
        painter.drawLine(middle + QPointF(-kArm, kArm), middle + QPointF(kArm, -kArm));
    }

    void mousePressEvent(QMouseEvent *event) override {
        if (event->button() != Qt::LeftButton)
            return;
        if (closeButton().contains(event->position().toPoint())) {
            m_pressed = true;
            update();
            return;
        }
        if (QWindow *handle = window()->windowHandle())
            handle->startSystemMove();
    }

    void mouseReleaseEvent(QMouseEvent *event) override {
        if (event->button() != Qt::LeftButton || !m_pressed)
            return;
        m_pressed = false;
        update();
        // As a desktop's close button: released where it was pressed.
        if (closeButton().contains(event->position().toPoint()))
            window()->close();
    }

    void mouseMoveEvent(QMouseEvent *event) override {
        const bool hovered = closeButton().contains(event->position().toPoint());
        if (hovered != m_hovered) {
            m_hovered = hovered;
            update();
        }
    }

    void leaveEvent(QEvent *) override {
        m_hovered = false;
        update();
    }

private:
    bool m_hovered = false;
    bool m_pressed = false;
};
} // namespace

FullSizeWindow::FullSizeWindow(QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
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
    delete m_content;
    m_content = content;
    if (!layout()) {
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        if (m_titleBar)
            column->addWidget(m_titleBar);
    }
    if (m_titleBar && !m_roomForTitleBar && minimumHeight() == maximumHeight()) {
        m_roomForTitleBar = true;
        setFixedHeight(maximumHeight() + kTitleBarHeight);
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

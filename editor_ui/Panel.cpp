/*
 * Panel is a frameless tool window that never takes focus and can be dragged with the left button.
 * Its close(completion) hides the window at once and runs the completion after kCloseDelayMs, on
 * the stepped clock when one is set and on a Qt timer otherwise. PanelSlot holds one panel through
 * a QPointer and a generation counter, so a close that finishes late can tell whether the slot has
 * since been given a panel.
 */
#include "editor_ui/Panel.h"

#include "editor_ui/SteppedClock.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QTimer>

namespace qn {

Panel::Panel(const QRect &contentRect)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus |
                           Qt::NoDropShadowWindowHint) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TranslucentBackground);
    // Closing only hides the widget; deletion is left to PanelSlot.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setFocusPolicy(Qt::NoFocus);
    setGeometry(contentRect);
}

void Panel::close(std::function<void()> completion) {
    QWidget::close();
    if (!completion)
        return;
    // A non-null clock holds the completion until it is stepped.
    if (m_clock)
        m_clock->start(kCloseDelayMs, std::move(completion));
    else
        QTimer::singleShot(kCloseDelayMs, QCoreApplication::instance(), std::move(completion));
}

void Panel::mousePressEvent(QMouseEvent *event) {
    // For example, a press at global (500,300) with the panel at (400,200) stores (100,100); a
    // move to (520,310) then places the panel at (420,210).
    if (event->button() == Qt::LeftButton)
        m_dragOffset = event->globalPosition().toPoint() - pos();
}

void Panel::mouseMoveEvent(QMouseEvent *event) {
    if (m_dragOffset && (event->buttons() & Qt::LeftButton))
        move(event->globalPosition().toPoint() - *m_dragOffset);
}

void Panel::mouseReleaseEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton)
        m_dragOffset.reset();
}

PanelSlot::PanelSlot(QObject *parent) : QObject(parent) {}

// Deletes a held panel at once, with no close delay.
PanelSlot::~PanelSlot() { delete m_panel.data(); }

void PanelSlot::set(Panel *panel) {
    if (m_panel && m_panel != panel)
        close();
    m_panel = panel;
    // The bump makes any close still pending see a different generation, so it leaves m_panel
    // alone.
    ++m_generation;
}

void PanelSlot::close() {
    const QPointer<Panel> closing = m_panel;
    if (!closing)
        return;
    const QPointer<PanelSlot> slot(this);
    const quint64 generation = m_generation;
    closing->close([slot, closing, generation] {
        if (slot && slot->m_generation == generation && slot->m_panel == closing)
            slot->m_panel.clear();
        // Deletes unless the slot still holds this panel. For example, set() with the same panel
        // after close() keeps it, and set() with another panel lets this one be deleted.
        if (closing && !(slot && slot->m_panel == closing))
            closing->deleteLater();
    });
}

} // namespace qn

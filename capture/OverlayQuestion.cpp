#include "capture/OverlayQuestion.h"

#include "platform/desktop/Desktop.h"

#include <QDialog>
#include <QEvent>
#include <QObject>
#include <QPushButton>
#include <QWidget>

namespace qn::overlayQuestion {

namespace {
// Keeps the question centred on the area as it settles its size (a message box lays
// itself out again as it shows).
class Centring : public QObject {
public:
    Centring(QDialog *question, QWidget *overlay, const QRect &area)
        : QObject(question), m_question(question), m_overlay(overlay), m_area(area) {}

    bool eventFilter(QObject *watched, QEvent *event) override {
        if (watched == m_question && (event->type() == QEvent::Show || event->type() == QEvent::Resize))
            place();
        // A part of a window gets no keys by being shown, as a window of its own does: the
        // keys go to what it names first (its focus proxy), else to its default button,
        // which Return then presses.
        if (watched == m_question && event->type() == QEvent::Show) {
            if (QWidget *first = m_question->focusProxy())
                first->setFocus(Qt::ActiveWindowFocusReason);
            else
                for (QPushButton *button : m_question->findChildren<QPushButton *>())
                    if (button->isDefault())
                        button->setFocus(Qt::ActiveWindowFocusReason);
        }
        return false;
    }

    void place() {
        const QRect bounds = m_overlay->rect();
        const QRect within = m_area.isEmpty() ? bounds : m_area.intersected(bounds);
        QRect frame(QPoint(0, 0), m_question->size());
        frame.moveCenter(within.isEmpty() ? bounds.center() : within.center());
        frame.moveLeft(qBound(bounds.left(), frame.left(), qMax(bounds.left(), bounds.right() - frame.width())));
        frame.moveTop(qBound(bounds.top(), frame.top(), qMax(bounds.top(), bounds.bottom() - frame.height())));
        if (frame.topLeft() != m_question->pos())
            m_question->move(frame.topLeft());
        m_question->raise();
    }

private:
    QDialog *m_question;
    QWidget *m_overlay;
    QRect m_area;
};
} // namespace

void standOver(QDialog *question, QWidget *overlay, const QRect &area) {
    if (!question || !overlay || Desktop::placesWindowsOverTheirParent())
        return;
    const Qt::WindowModality modality = question->windowModality();
    // A sub-window keeps Tab among its own parts, as a dialog does, not the overlay's.
    question->setParent(overlay, Qt::SubWindow);
    question->setWindowModality(modality);
    // The overlay paints no background of its own beneath its children.
    question->setAutoFillBackground(true);
    auto *centring = new Centring(question, overlay, area);
    question->installEventFilter(centring);
}

} // namespace qn::overlayQuestion

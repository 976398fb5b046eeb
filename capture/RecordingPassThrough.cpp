#include "capture/RecordingPassThrough.h"

#include "app/state/RecordModel.h"
#include "platform/Diagnostics.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <memory>

namespace qn {

RecordingPassThrough::RecordingPassThrough(RecordModel *model, OverlayLookup lookup, MousePolicy policy,
                                           QObject *parent)
    : QObject(parent), m_model(model), m_lookup(std::move(lookup)), m_policy(std::move(policy)) {
    connect(model, &RecordModel::isPausedChanged, this, &RecordingPassThrough::update);
}

void RecordingPassThrough::update() {
    if (!m_lookup)
        return;
    QPointer<QWidget> overlay = m_lookup();
    if (!overlay)
        return;
    const bool paused = m_model->isPaused();
    if (m_policy) {
        m_policy(overlay, !paused);
    } else if (QWindow *window = overlay->windowHandle()) {
        // X11 has no per-window "ignore the mouse": an empty input region does the
        // same, and Qt switches it on the native window without unmapping it.
        window->setFlag(Qt::WindowTransparentForInput, !paused);
    }
    if (paused)
        return;
    // The same overlay is looked up again when the delay is over: it may have
    // closed in between. A question or menu of ours opened meanwhile (Esc pressed
    // right after the start) keeps the keys: the overlay it blocks would swallow
    // Esc and Return, and the window manager hands the overlay the keys back once
    // the question has gone.
    QTimer::singleShot(kMakeKeyDelayMs, this, [this] {
        QWidget *again = m_lookup();
        if (!again)
            return;
        const bool asking = QApplication::activeModalWidget() || QApplication::activePopupWidget();
        diagnostics::print(diagnostics::overlayKeys(!asking));
        if (asking)
            return;
        again->activateWindow();
        again->raise();
    });
}

KeysToOverlay::KeysToOverlay(RecordingPassThrough::OverlayLookup lookup, QObject *parent)
    : QObject(parent), m_lookup(std::move(lookup)) {}

bool KeysToOverlay::eventFilter(QObject *watched, QEvent *event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::ShortcutOverride)
        return QObject::eventFilter(watched, event);
    QWidget *overlay = m_lookup ? m_lookup() : nullptr;
    if (!overlay || !overlay->isVisible() || QApplication::activeModalWidget() || QApplication::activePopupWidget())
        return QObject::eventFilter(watched, event);
    // A copy: the overlay may accept or ignore it without changing what Qt does with
    // the original, which stops here.
    const std::unique_ptr<QEvent> copy(event->clone());
    QApplication::sendEvent(overlay, copy.get());
    // The override is only a question whether a shortcut of the bar's own window may
    // take the key; answered no, the key comes as a press.
    return type != QEvent::ShortcutOverride;
}

} // namespace qn

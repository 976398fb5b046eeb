#include "capture/NoticeInOverlay.h"

#include "capture/CropWindow.h"
#include "capture/DrawCore.h"
#include "platform/desktop/SeeThroughWindow.h"

#include <QEvent>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>

namespace qn::noticeInOverlay {

namespace {
// Keeps the notice above the overlay's parts made or raised after it (the recording's bar,
// the strokes' view), which would otherwise cover it.
class KeepOnTop : public QObject {
public:
    KeepOnTop(QWidget *notice, QWidget *overlay) : QObject(notice), m_notice(notice) {
        overlay->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() == QEvent::ChildAdded || event->type() == QEvent::ChildPolished)
            QTimer::singleShot(0, this, [this] {
                if (m_notice && m_notice->isVisible())
                    m_notice->raise();
            });
        return false;
    }

private:
    QPointer<QWidget> m_notice;
};

CropWindow *overlayAt(QPoint centre) {
    const QMap<QScreen *, CropWindow *> windows = DrawCore::shared().windows();
    CropWindow *fallback = nullptr;
    for (auto it = windows.cbegin(); it != windows.cend(); ++it) {
        if (!it.value())
            continue;
        if (it.key() && it.key()->geometry().contains(centre))
            return it.value();
        if (!fallback || it.key() == DrawCore::shared().mouseScreen())
            fallback = it.value();
    }
    return fallback;
}
} // namespace

bool canTake() { return DrawCore::shared().isOpen() && overlayAt(QPoint()); }

bool take(QWidget *notice, const QRect &frame) {
    if (!notice || !DrawCore::shared().isOpen())
        return false;
    CropWindow *overlay = overlayAt(frame.center());
    if (!overlay || !overlay->overlayScreen())
        return false;
    notice->setParent(overlay, Qt::Widget);
    place(notice, frame);
    new KeepOnTop(notice, overlay);
    notice->show();
    notice->raise();
    return true;
}

void place(QWidget *notice, const QRect &frame) {
    auto *overlay = notice ? qobject_cast<CropWindow *>(notice->parentWidget()) : nullptr;
    if (!overlay || !overlay->overlayScreen())
        return;
    // The screens' coordinates in the window's own: its screen's corner, and where the desktop
    // put a see-through window below its panels, that much more.
    const QPoint corner = overlay->overlayScreen()->geometry().topLeft() + SeeThroughWindow::origin(overlay);
    QRect local = frame.translated(-corner);
    // Wholly inside the window.
    local.moveLeft(qBound(0, local.left(), std::max(0, overlay->width() - local.width())));
    local.moveTop(qBound(0, local.top(), std::max(0, overlay->height() - local.height())));
    notice->setGeometry(local);
}

} // namespace qn::noticeInOverlay

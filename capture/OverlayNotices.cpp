/*
 * Passes the overlay's notice requests to whoever listens on the shared object's signals, and the
 * free functions in overlayNotices emit them there. Only show() checks for a listener, because it
 * alone hands over a widget.
 */
#include "capture/OverlayNotices.h"

#include <QMetaMethod>
#include <QWidget>

namespace qn {

OverlayNotices &OverlayNotices::shared() {
    // Never destroyed: an output may still finish while the application object goes.
    static auto *notices = new OverlayNotices();
    return *notices;
}

void OverlayNotices::show(const std::optional<QString> &emoji, bool autoHide, QWidget *content) {
    // With no connection nobody would take ownership of `content`, so it is deleted here rather
    // than leaked.
    if (!isSignalConnected(QMetaMethod::fromSignal(&OverlayNotices::noticeRequested))) {
        delete content;
        return;
    }
    Q_EMIT noticeRequested(emoji, autoHide, content);
}

namespace overlayNotices {

void showText(const QString &text, bool untilClosed) {
    // Emitted whether or not anyone listens; nothing owned is lost when no one does.
    Q_EMIT OverlayNotices::shared().textNoticeRequested(text, untilClosed);
}

void show(const std::optional<QString> &emoji, bool autoHide, QWidget *content) {
    OverlayNotices::shared().show(emoji, autoHide, content);
}

void showError(const std::optional<QByteArray> &pngData, const QString &description) {
    Q_EMIT OverlayNotices::shared().errorNoticeRequested(pngData, description);
}

void showUploaded(const std::optional<QString> &linkPath) {
    Q_EMIT OverlayNotices::shared().uploadedNoticeRequested(linkPath);
}

void showSignInRequired(const QByteArray &pngData) { Q_EMIT OverlayNotices::shared().signInNoticeRequested(pngData); }

void showNoInternet(const QByteArray &pngData) { Q_EMIT OverlayNotices::shared().offlineNoticeRequested(pngData); }

} // namespace overlayNotices

} // namespace qn

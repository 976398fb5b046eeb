#pragma once
#include "platform/screen/ScreenPictures.h"

#include <QDBusConnection>
#include <QImage>
#include <QRect>
#include <memory>

namespace qn {

struct PortalScreenPicturesOptions {
    QDBusConnection bus = QDBusConnection::sessionBus();
    QString service;         // empty: the desktop's portal
    QString permissionStore; // empty: the desktop's
    // A question left unanswered ends here: GNOME drops its question after 25 s and
    // never answers, and no capture may wait on that for longer.
    int answerTimeoutMs = 30'000;
    // A request open this long has shown the desktop's question (a picture the desktop
    // may take unasked comes well within it).
    int questionAfterMs = 1'000;
};

// `org.freedesktop.portal.Screenshot`, without a question of its own beyond the one
// the desktop asks the first time: one picture of the whole desktop, cut into each
// screen's part.
class PortalScreenPictures : public ScreenPictureSource {
public:
    explicit PortalScreenPictures(PortalScreenPicturesOptions options = {});
    void take(QObject *context, std::function<void(ScreenPictures)> done) override;
    QString name() const override { return QStringLiteral("the desktop's portal"); }
    QString waitingOn() const override;
    bool desktopAsks() const override { return true; }

private:
    PortalScreenPicturesOptions m_options;
    // When the open request went out (monotonic ms), 0 when none is open; shared with
    // the request's answer, which may come after this object went.
    std::shared_ptr<qint64> m_askedAt = std::make_shared<qint64>(0);
};

// The part of a picture of the whole desktop (`desktop`, whose pixels span
// `desktopBounds` in logical coordinates) that the screen at `screenGeometry` shows,
// in that screen's device pixels (`devicePixelRatio`), opaque. A screen that shows the
// whole picture at its size gets the picture itself, made opaque in place where its
// format allows: a picture handed over (moved in) is not copied.
QImage screenPartOfDesktop(QImage desktop, const QRect &desktopBounds, const QRect &screenGeometry,
                           qreal devicePixelRatio);

// The words for a denial of screenshots the desktop keeps in its permission store for
// the application `appId` (empty for a program not run in a sandbox), with how to undo it.
QString storedScreenshotDenial(const QString &appId);

// The words for a screenshot request the desktop's portal answered as cancelled: the user
// declined its question (where it asks one).
QString screenshotQuestionDeclined();

} // namespace qn

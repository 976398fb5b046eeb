#pragma once
#include "platform/screen/ScreenPictures.h"

#include <QImage>
#include <QRect>

namespace qn {

// `org.freedesktop.portal.Screenshot`, without a question of its own beyond the one
// the desktop asks the first time: one picture of the whole desktop, cut into each
// screen's part.
class PortalScreenPictures : public ScreenPictureSource {
public:
    void take(QObject *context, std::function<void(ScreenPictures)> done) override;
    QString name() const override { return QStringLiteral("the desktop's portal"); }
};

// The part of a picture of the whole desktop (`desktop`, whose pixels span
// `desktopBounds` in logical coordinates) that the screen at `screenGeometry` shows,
// in that screen's device pixels (`devicePixelRatio`), opaque.
QImage screenPartOfDesktop(const QImage &desktop, const QRect &desktopBounds, const QRect &screenGeometry,
                           qreal devicePixelRatio);

} // namespace qn

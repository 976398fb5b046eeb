#pragma once
#include "platform/screen/ScreenPictures.h"

namespace qn {

// The X server's own pixels, grabbed before any overlay maps.
class X11ScreenPictures : public ScreenPictureSource {
public:
    void take(QObject *context, std::function<void(ScreenPictures)> done) override;
    QString name() const override { return QStringLiteral("the X server"); }
};

} // namespace qn

#include "platform/screen/ScreenPictures.h"
#include "platform/screen/wayland/PortalScreenPictures.h"

#include <QPainter>
#include <gtest/gtest.h>

using namespace qn;

namespace {
// A desktop picture whose every logical point has a colour of its own at `scale`.
QImage desktopPicture(const QRect &bounds, qreal scale) {
    QImage image(qRound(bounds.width() * scale), qRound(bounds.height() * scale), QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgba(int(x / scale) % 256, int(y / scale) % 256, int(x / scale) / 256 * 40, 200));
    return image;
}
} // namespace

// Each screen gets its own part of the desktop's one picture: at its place, in its
// own device pixels, opaque; whatever scale the desktop's picture came in.
TEST(ScreenPictures, EachScreenGetsItsPartAtItsPlaceAndScale) {
    struct Case {
        const char *name;
        QRect bounds;
        qreal pictureScale;
        QRect screen;
        qreal screenScale;
    };
    const Case cases[] = {
        {"one screen", QRect(0, 0, 640, 480), 1, QRect(0, 0, 640, 480), 1},
        {"the right one of two", QRect(0, 0, 1000, 480), 1, QRect(640, 100, 360, 300), 1},
        {"a desktop left of the origin", QRect(-400, 0, 1040, 480), 1, QRect(-400, 0, 400, 300), 1},
        {"a picture at twice the scale, a screen at once", QRect(0, 0, 800, 400), 2, QRect(400, 0, 400, 400), 1},
        {"a picture at once, a screen at twice", QRect(0, 0, 800, 400), 1, QRect(0, 0, 400, 400), 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QImage desktop = desktopPicture(c.bounds, c.pictureScale);
        const QImage part = screenPartOfDesktop(desktop, c.bounds, c.screen, c.screenScale);
        ASSERT_EQ(part.size(), (c.screen.size() * c.screenScale));
        EXPECT_EQ(part.devicePixelRatio(), c.screenScale);
        EXPECT_FALSE(part.hasAlphaChannel());
        // A point well inside a logical pixel (away from a scaled edge's blending).
        const QPoint logical(c.screen.width() / 3, c.screen.height() / 2);
        const QRgb got = part.pixel(logical * c.screenScale);
        const int gx = c.screen.x() - c.bounds.x() + logical.x();
        const int gy = c.screen.y() - c.bounds.y() + logical.y();
        // Scaling blends a pixel with its neighbour, one step apart.
        EXPECT_NEAR(qRed(got), gx % 256, 1);
        EXPECT_NEAR(qGreen(got), gy % 256, 1);
        EXPECT_EQ(qAlpha(got), 255);
    }
}

TEST(ScreenPictures, NoPictureGivesNoPart) {
    EXPECT_TRUE(screenPartOfDesktop(QImage(), QRect(0, 0, 10, 10), QRect(0, 0, 10, 10), 1).isNull());
}

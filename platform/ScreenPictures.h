#pragma once
#include <QImage>
#include <QMap>
#include <QObject>
#include <QRect>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>

class QScreen;

namespace qn {

// The frozen pictures of the screens a capture starts from.
struct ScreenPictures {
    QMap<QScreen *, QImage> pictures;
    // Pictures whose alpha bytes are still the X server's padding (makeGrabOpaque).
    QSet<QScreen *> opaqueLater;
    // Why there are none, in the user's words; empty when there are.
    QString unavailable;
};

// Where those pictures come from: read from the X server at once, or asked of the
// desktop's portal (Wayland, and X11 programs under Xwayland, whose root reads
// black) and delivered later. Chosen once at start (platform/Desktop).
class ScreenPictureSource {
public:
    virtual ~ScreenPictureSource() = default;
    // Takes a picture of every screen and hands it to `done` on the thread of
    // `context`: before take() returns where the screens are read directly, later
    // where the desktop is asked. `done` never runs once `context` is gone.
    virtual void take(QObject *context, std::function<void(ScreenPictures)> done) = 0;
    // What the pictures come from, for the start's line.
    virtual QString name() const = 0;

    static ScreenPictureSource &current();
    static void use(std::unique_ptr<ScreenPictureSource> source);
};

// The X server's own pixels, grabbed before any overlay maps.
class X11ScreenPictures : public ScreenPictureSource {
public:
    void take(QObject *context, std::function<void(ScreenPictures)> done) override;
    QString name() const override { return QStringLiteral("the X server"); }
};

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

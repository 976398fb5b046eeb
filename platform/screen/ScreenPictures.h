#pragma once
#include <QFuture>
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

// A screen's size in device pixels, as its pictures have it: `size` at `scale`.
inline QSize devicePixelSize(const QSize &size, qreal scale) {
    return {qRound(size.width() * scale), qRound(size.height() * scale)};
}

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
// black) and delivered later. Chosen once at start (Desktop::choose); the sides are
// X11ScreenPictures and PortalScreenPictures.
class ScreenPictureSource {
public:
    virtual ~ScreenPictureSource() = default;
    // Takes a picture of every screen and hands it to `done` on the thread of
    // `context`: before take() returns where the screens are read directly, later
    // where the desktop is asked. `done` never runs once `context` is gone.
    virtual void take(QObject *context, std::function<void(ScreenPictures)> done) = 0;
    // What the pictures come from, for the start's line.
    virtual QString name() const = 0;
    // While a take() waits on a question the desktop put to the user: what waits, in
    // the user's words, for a capture asked meanwhile to say at once. Empty when nothing
    // waits on the user (a picture merely on its way).
    virtual QString waitingOn() const { return {}; }
    // Whether the desktop asks the user before it lets a program see the screen (a
    // portal's question) or gives every program the screen unasked (an X server).
    virtual bool desktopAsks() const { return false; }
    // Makes ahead, off the window's thread, what the first take() would make first and
    // that shows nothing and asks the desktop nothing (no picture, no session, no
    // question): called once the program has started, so that its first capture is as
    // quick as a later one. Nothing where there is nothing of that kind.
    virtual void prepare() {}

    static ScreenPictureSource &current();
    static void use(std::unique_ptr<ScreenPictureSource> source);
};

// Sets every alpha byte of a picture listed in ScreenPictures::opaqueLater, in place
// (the picture's copies see it too). Nothing else may read or write the pixels meanwhile.
void makeGrabOpaque(const QImage &grab);
// The same on a pool thread; the future keeps the picture's memory alive.
QFuture<void> makeGrabOpaqueInBackground(const QImage &grab);
// Waits for that pass over `grab`; its pixels are then the caller's to read.
void finishOpaquePass(QFuture<void> &pass, const QImage &grab);

// Gives back the shared memory of the X server's pictures no longer in use. Reading a screen
// into fresh memory costs a few milliseconds more than into kept memory, while
// keeping it costs a whole screen's worth of memory for as long as the program runs.
// GUI thread only.
void releaseScreenGrabMemory();

} // namespace qn

/*
 * Grabs each screen in turn and calls `done` once, before returning, with the pictures and the
 * screens whose picture still needs makeGrabOpaque().
 */
#include "platform/screen/x11/X11ScreenPictures.h"

#include "platform/screen/x11/ScreenGrabber.h"

#include <QGuiApplication>
#include <QScreen>

namespace qn {

void X11ScreenPictures::take(QObject *, std::function<void(ScreenPictures)> done) {
    ScreenPictures taken;
    for (QScreen *screen : QGuiApplication::screens()) {
        bool opaqueLater = false;
        const QImage image = grabScreenOpaqueLater(screen, &opaqueLater);
        // An unreadable screen is skipped rather than failing the take, so `done` may get fewer
        // pictures than there are screens.
        if (image.isNull())
            continue;
        taken.pictures.insert(screen, image);
        if (opaqueLater)
            taken.opaqueLater.insert(screen);
    }
    done(std::move(taken));
}

} // namespace qn

/*
 * Keeps one picture source for the whole program: an X11 reader, made on first use, until use()
 * installs another; current() returns whichever is installed.
 */
#include "platform/screen/ScreenPictures.h"

#include "platform/screen/x11/X11ScreenPictures.h"

namespace qn {

namespace {
std::unique_ptr<ScreenPictureSource> &installed() {
    static std::unique_ptr<ScreenPictureSource> source = std::make_unique<X11ScreenPictures>();
    return source;
}

} // namespace

ScreenPictureSource &ScreenPictureSource::current() { return *installed(); }

void ScreenPictureSource::use(std::unique_ptr<ScreenPictureSource> source) { installed() = std::move(source); }

} // namespace qn

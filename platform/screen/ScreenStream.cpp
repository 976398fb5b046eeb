/*
 * Keeps the stream factory chosen for the desktop; forDesktop() makes a new stream from it at each
 * call, or an X11 reader while none is set.
 */
#include "platform/screen/ScreenStream.h"

namespace qn {

namespace {
std::function<std::unique_ptr<ScreenStream>()> &chosen() {
    static std::function<std::unique_ptr<ScreenStream>()> factory;
    return factory;
}
} // namespace

std::unique_ptr<ScreenStream> ScreenStream::forDesktop() { return chosen() ? chosen()() : createX11(); }

void ScreenStream::useForDesktop(std::function<std::unique_ptr<ScreenStream>()> factory) {
    chosen() = std::move(factory);
}

} // namespace qn

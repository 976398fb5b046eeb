#pragma once
#include <QImage>

class QScreen;

namespace qn {

// A frozen picture of one whole screen, in device pixels, with the screen's
// device pixel ratio set (so its size in points is the screen's size).
// A null image when the screen cannot be read.
QImage grabScreen(QScreen *screen);

// The same picture, except that its pixels' alpha bytes may still be the server's
// padding (often 0): the picture shows right on a 24-bit screen, but is not yet a
// valid opaque picture for anything else. Making it opaque costs milliseconds at 4K,
// which an overlay's first paint need not wait for; `opaqueLater` says whether
// makeGrabOpaque() still has to run on it.
QImage grabScreenOpaqueLater(QScreen *screen, bool *opaqueLater);

} // namespace qn

#pragma once
#include <QRect>
#include <QSize>
#include <cstdint>
#include <optional>

namespace qn::screencast {

// How the desktop lays out one pixel of a shared screen picture, named by the
// bytes in memory from the first (a BGRx pixel is blue, green, red, unused).
enum class PixelLayout { BGRx, BGRA, RGBx, RGBA, xRGB, ARGB, xBGR, ABGR, RGB, BGR };

int bytesPerPixel(PixelLayout layout);

// One picture as the desktop hands it over.
struct SourcePicture {
    const uint8_t *data = nullptr;
    QSize size;
    int stride = 0; // bytes per row
    PixelLayout layout = PixelLayout::BGRx;
    // When the desktop made it (monotonicMicros), where it says; 0 where it does not.
    int64_t madeUs = 0;
};

// Where the recording's area lies in a picture of the whole output. `area` is in the
// program's pixels of the screen (its origin at the screen's top-left corner),
// `screenPixels` the screen's size in those pixels; the desktop's picture may have
// more or fewer pixels than that (another scale than the program's), and the area is
// taken at the same place. Empty when the area does not lie on the picture.
QRect areaInPicture(const QRect &area, const QSize &screenPixels, const QSize &pictureSize);

// Writes `from` (a rectangle of the picture) into `out` as 32-bit BGRA of `outSize`
// (alpha full), `outStride` bytes a row: copied as it is when the sizes agree,
// sampled to the nearest pixel when they do not. False, with nothing written, when
// `from` is not inside the picture or the picture's rows are shorter than it says.
bool convertArea(const SourcePicture &picture, const QRect &from, uint8_t *out, int outStride, const QSize &outSize);

} // namespace qn::screencast

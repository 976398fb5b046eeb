/*
 * Turns a picture the desktop shares into 32-bit BGRA with full alpha, and finds where an area of
 * the program's screen pixels falls in that picture. `offsetsOf` and `rowConverter` both map each
 * layout to the byte places of red, green and blue, so the two switches must stay in step.
 * `convertArea` checks the picture and area, then either copies BGRA rows as they are or builds
 * nearest-pixel tables with `samplePositions` and runs one layout's row converter over each output
 * row.
 */
#include "platform/screen/wayland/ScreenCastFrames.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace qn::screencast {

namespace {

// Where red, green and blue sit in one pixel of a layout.
struct Offsets {
    // Byte index of each colour within one pixel, and the pixel's size in bytes.
    int r, g, b, bytes;
};

Offsets offsetsOf(PixelLayout layout) {
    switch (layout) {
    case PixelLayout::BGRx:
    case PixelLayout::BGRA: return {2, 1, 0, 4};
    case PixelLayout::RGBx:
    case PixelLayout::RGBA: return {0, 1, 2, 4};
    case PixelLayout::xRGB:
    case PixelLayout::ARGB: return {1, 2, 3, 4};
    case PixelLayout::xBGR:
    case PixelLayout::ABGR: return {3, 2, 1, 4};
    case PixelLayout::RGB: return {0, 1, 2, 3};
    case PixelLayout::BGR: return {2, 1, 0, 3};
    }
    // A value outside the enum's cases is read as BGRx.
    return {2, 1, 0, 4};
}

// The BGRA order the writer takes already: each row is copied with the alpha made
// full (the unused byte of BGRx holds whatever the desktop left there).
void copyBgraRow(const uint8_t *in, uint8_t *out, int width) {
    for (int x = 0; x < width; ++x) {
        uint32_t pixel;
        std::memcpy(&pixel, in + size_t(x) * 4, 4);
        // Read as a little-endian word, the top byte is the fourth in memory, which is BGRA's
        // alpha.
        pixel |= 0xFF000000u;
        std::memcpy(out + size_t(x) * 4, &pixel, 4);
    }
}

// R, G and B are the byte places of each colour in one source pixel and Bytes its size. For
// example, xRGB uses <1,2,3,4>: source bytes [x,r,g,b] become out [b,g,r,FF].
template <int R, int G, int B, int Bytes>
void convertRow(const uint8_t *in, const int *columns, uint8_t *out, int width) {
    for (int x = 0; x < width; ++x) {
        // `columns` counts from `in`, which already points at the area's left edge.
        const uint8_t *p = in + size_t(columns[x]) * Bytes;
        uint8_t *o = out + size_t(x) * 4;
        o[0] = p[B];
        o[1] = p[G];
        o[2] = p[R];
        o[3] = 0xFF;
    }
}

using RowConverter = void (*)(const uint8_t *, const int *, uint8_t *, int);

RowConverter rowConverter(PixelLayout layout) {
    switch (layout) {
    case PixelLayout::BGRx:
    case PixelLayout::BGRA: return convertRow<2, 1, 0, 4>;
    case PixelLayout::RGBx:
    case PixelLayout::RGBA: return convertRow<0, 1, 2, 4>;
    case PixelLayout::xRGB:
    case PixelLayout::ARGB: return convertRow<1, 2, 3, 4>;
    case PixelLayout::xBGR:
    case PixelLayout::ABGR: return convertRow<3, 2, 1, 4>;
    case PixelLayout::RGB: return convertRow<0, 1, 2, 3>;
    case PixelLayout::BGR: return convertRow<2, 1, 0, 3>;
    }
    return convertRow<2, 1, 0, 4>;
}

// The source position of each output position along one axis, at pixel centres.
std::vector<int> samplePositions(int from, int fromLength, int outLength) {
    // A negative output length gives an empty table instead of a huge allocation.
    std::vector<int> positions(size_t(std::max(outLength, 0)));
    for (int i = 0; i < outLength; ++i) {
        // For example, 4 source pixels onto 2 gives centres 1.0 and 3.0, so positions from+1 and
        // from+3. The min keeps the last position inside the source.
        const double centre = (i + 0.5) * double(fromLength) / double(outLength);
        positions[size_t(i)] = from + std::min(fromLength - 1, int(std::floor(centre)));
    }
    return positions;
}

} // namespace

int bytesPerPixel(PixelLayout layout) { return offsetsOf(layout).bytes; }

QRect areaInPicture(const QRect &area, const QSize &screenPixels, const QSize &pictureSize) {
    if (area.isEmpty() || screenPixels.isEmpty() || pictureSize.isEmpty())
        return {};
    // At equal sizes the area is kept only if it lies wholly inside the picture.
    if (screenPixels == pictureSize)
        return area.intersected(QRect(QPoint(0, 0), pictureSize)) == area ? area : QRect();
    const double sx = double(pictureSize.width()) / screenPixels.width();
    const double sy = double(pictureSize.height()) / screenPixels.height();
    const int left = int(std::lround(area.left() * sx));
    const int top = int(std::lround(area.top() * sy));
    // The far edges are scaled on their own, so neighbouring areas meet without gaps. For example,
    // on a 1000-wide screen and a 2000-wide picture, left 10 and width 100 give 20..219.
    const int right = int(std::lround((area.left() + area.width()) * sx));
    const int bottom = int(std::lround((area.top() + area.height()) * sy));
    // QRect's bottom-right corner is inclusive, hence the minus one.
    const QRect scaled(QPoint(left, top), QPoint(right - 1, bottom - 1));
    if (scaled.isEmpty() || !QRect(QPoint(0, 0), pictureSize).contains(scaled))
        return {};
    return scaled;
}

bool convertArea(const SourcePicture &picture, const QRect &from, uint8_t *out, int outStride, const QSize &outSize) {
    if (!picture.data || from.isEmpty() || outSize.isEmpty() || outStride < outSize.width() * 4)
        return false;
    if (!QRect(QPoint(0, 0), picture.size).contains(from))
        return false;
    const int bytes = bytesPerPixel(picture.layout);
    // Rows shorter than the stated width would be read past their end.
    if (picture.stride < picture.size.width() * bytes)
        return false;
    const bool sameSize = from.size() == outSize;
    // Only an unscaled picture that is already in BGRA byte order is copied row by row.
    if (sameSize && (picture.layout == PixelLayout::BGRx || picture.layout == PixelLayout::BGRA)) {
        for (int y = 0; y < outSize.height(); ++y)
            copyBgraRow(picture.data + size_t(from.top() + y) * size_t(picture.stride) + size_t(from.left()) * 4,
                        out + size_t(y) * size_t(outStride), outSize.width());
        return true;
    }
    // Columns count from zero because each row pointer already adds `from.left()`. Rows hold
    // absolute indices because they are taken from `picture.data`.
    const std::vector<int> columns = samplePositions(0, from.width(), outSize.width());
    const std::vector<int> rows = samplePositions(from.top(), from.height(), outSize.height());
    const RowConverter convert = rowConverter(picture.layout);
    for (int y = 0; y < outSize.height(); ++y) {
        const uint8_t *row =
            picture.data + size_t(rows[size_t(y)]) * size_t(picture.stride) + size_t(from.left()) * size_t(bytes);
        convert(row, columns.data(), out + size_t(y) * size_t(outStride), outSize.width());
    }
    return true;
}

} // namespace qn::screencast

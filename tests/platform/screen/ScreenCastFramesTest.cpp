/*
 * Tests convertArea, which copies an area of a source picture into a BGRA buffer of a given size
 * with full alpha, and areaInPicture, which maps an area given in screen coordinates into the
 * shared picture's pixels. Each conversion case builds a picture whose every pixel encodes its own
 * coordinates, so each output pixel can be traced back to the source place the test computes by
 * sampling at pixel centres. The refusal cases check that nothing is written when the area, the
 * stride or the data cannot hold what was asked.
 */
#include "platform/screen/wayland/ScreenCastFrames.h"

#include <gtest/gtest.h>
#include <vector>

using namespace qn::screencast;

namespace {

// A picture whose every pixel tells where it is: red = x, green = y, blue = x ^ y,
// laid out as `layout` with `padding` bytes after each row.
std::vector<uint8_t> tellingPicture(PixelLayout layout, QSize size, int padding, int *stride) {
    // For example 63 wide RGB with padding 3 gives a stride of 192.
    const int bytes = bytesPerPixel(layout);
    *stride = size.width() * bytes + padding;
    // Padding bytes keep 0xEE, so a reader that ignores the stride picks up wrong values.
    std::vector<uint8_t> data(size_t(*stride) * size_t(size.height()), 0xEE);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x) {
            // Values are kept mod 256, and no picture here is wider or taller than 128. Pixel
            // (5,7) gives red 5, green 7 and blue 2. The 0x5A and 0x80 fourth bytes check that the
            // output alpha is 0xFF whatever the source holds.
            const uint8_t r = uint8_t(x), g = uint8_t(y), b = uint8_t(x ^ y), junk = 0x5A;
            uint8_t *p = data.data() + size_t(y) * size_t(*stride) + size_t(x) * size_t(bytes);
            switch (layout) {
            case PixelLayout::BGRx: p[0] = b, p[1] = g, p[2] = r, p[3] = junk; break;
            case PixelLayout::BGRA: p[0] = b, p[1] = g, p[2] = r, p[3] = 0x80; break;
            case PixelLayout::RGBx: p[0] = r, p[1] = g, p[2] = b, p[3] = junk; break;
            case PixelLayout::RGBA: p[0] = r, p[1] = g, p[2] = b, p[3] = 0x80; break;
            case PixelLayout::xRGB: p[0] = junk, p[1] = r, p[2] = g, p[3] = b; break;
            case PixelLayout::ARGB: p[0] = 0x80, p[1] = r, p[2] = g, p[3] = b; break;
            case PixelLayout::xBGR: p[0] = junk, p[1] = b, p[2] = g, p[3] = r; break;
            case PixelLayout::ABGR: p[0] = 0x80, p[1] = b, p[2] = g, p[3] = r; break;
            case PixelLayout::RGB: p[0] = r, p[1] = g, p[2] = b; break;
            case PixelLayout::BGR: p[0] = b, p[1] = g, p[2] = r; break;
            }
        }
    return data;
}

// The area `from` is in picture pixels, `out` is the size it is converted to, and `name` becomes
// the test's suffix.
struct ConvertCase {
    const char *name;
    PixelLayout layout;
    int padding;
    QSize picture;
    QRect from;
    QSize out;
};

class Convert : public testing::TestWithParam<ConvertCase> {};

// Each output pixel is the source pixel at the same place of the area (scaled), in
// BGRA with a full alpha, whatever the layout, the row padding or the scale.
TEST_P(Convert, EachPixelComesFromItsPlaceInTheArea) {
    const ConvertCase &c = GetParam();
    int stride = 0;
    const auto data = tellingPicture(c.layout, c.picture, c.padding, &stride);
    SourcePicture picture{data.data(), c.picture, stride, c.layout};
    // Eight spare bytes per output row catch a converter that assumes tightly packed rows.
    const int outStride = c.out.width() * 4 + 8;
    std::vector<uint8_t> out(size_t(outStride) * size_t(c.out.height()), 0);
    ASSERT_TRUE(convertArea(picture, c.from, out.data(), outStride, c.out));
    for (int y = 0; y < c.out.height(); ++y)
        for (int x = 0; x < c.out.width(); ++x) {
            // Samples the source at each output pixel's centre. For BGRxHalved (area x 10, width
            // 60, out 30), x=0 gives 10+1=11 and x=29 gives 10+59=69. At equal sizes it gives x
            // itself.
            const int sx = c.from.x() + int((x + 0.5) * c.from.width() / c.out.width());
            const int sy = c.from.y() + int((y + 0.5) * c.from.height() / c.out.height());
            const uint8_t *o = out.data() + size_t(y) * size_t(outStride) + size_t(x) * 4;
            // Output bytes are B, G, R, A.
            ASSERT_EQ(o[2], uint8_t(sx)) << x << "," << y;
            ASSERT_EQ(o[1], uint8_t(sy)) << x << "," << y;
            ASSERT_EQ(o[0], uint8_t(sx ^ sy)) << x << "," << y;
            ASSERT_EQ(o[3], 0xFF) << x << "," << y;
        }
}

// Covers each layout that tellingPicture writes, paddings of 0 to 12 bytes (odd ones with 3-byte
// pixels), an area reaching the right and bottom edges (33+31=64, 1+47=48), and scales of one
// half, two and two thirds.
INSTANTIATE_TEST_SUITE_P(
    Layouts, Convert,
    testing::Values(ConvertCase{"BGRx", PixelLayout::BGRx, 0, {64, 48}, {5, 7, 30, 20}, {30, 20}},
                    ConvertCase{"BGRxPadded", PixelLayout::BGRx, 12, {64, 48}, {0, 0, 64, 48}, {64, 48}},
                    ConvertCase{"BGRA", PixelLayout::BGRA, 4, {64, 48}, {33, 1, 31, 47}, {31, 47}},
                    ConvertCase{"RGBx", PixelLayout::RGBx, 0, {64, 48}, {5, 7, 30, 20}, {30, 20}},
                    ConvertCase{"RGBA", PixelLayout::RGBA, 8, {64, 48}, {5, 7, 30, 20}, {30, 20}},
                    ConvertCase{"xRGB", PixelLayout::xRGB, 0, {64, 48}, {5, 7, 30, 20}, {30, 20}},
                    ConvertCase{"ARGB", PixelLayout::ARGB, 0, {64, 48}, {5, 7, 30, 20}, {30, 20}},
                    ConvertCase{"xBGR", PixelLayout::xBGR, 0, {64, 48}, {5, 7, 30, 20}, {30, 20}},
                    ConvertCase{"ABGR", PixelLayout::ABGR, 4, {64, 48}, {5, 7, 30, 20}, {30, 20}},
                    ConvertCase{"RGBOddRows", PixelLayout::RGB, 3, {63, 47}, {1, 2, 61, 44}, {61, 44}},
                    ConvertCase{"BGR", PixelLayout::BGR, 1, {64, 48}, {5, 7, 30, 20}, {30, 20}},
                    // The desktop's picture has twice the program's pixels, or half.
                    ConvertCase{"BGRxHalved", PixelLayout::BGRx, 0, {128, 96}, {10, 14, 60, 40}, {30, 20}},
                    ConvertCase{"RGBxDoubled", PixelLayout::RGBx, 4, {32, 24}, {2, 3, 15, 10}, {30, 20}},
                    ConvertCase{"xRGBThreeHalves", PixelLayout::xRGB, 0, {96, 72}, {9, 9, 45, 30}, {30, 20}}),
    [](const testing::TestParamInfo<ConvertCase> &info) { return std::string(info.param.name); });

// The output is prefilled with 0x11 to catch any write. Failing cases: 8+9=17 past a 16 wide
// picture, 12+5=17 past the bottom, x of −1, a stride of 60 below 16×4, and null data.
TEST(ConvertArea, RefusesWhatLiesOutsideThePictureOrRowsShorterThanSaid) {
    int stride = 0;
    const auto data = tellingPicture(PixelLayout::BGRx, {16, 16}, 0, &stride);
    std::vector<uint8_t> out(16 * 16 * 4, 0x11);
    const SourcePicture ok{data.data(), {16, 16}, stride, PixelLayout::BGRx};
    const struct {
        const char *name;
        SourcePicture picture;
        QRect from;
    } cases[] = {
        {"past the right edge", ok, {8, 0, 9, 4}},
        {"past the bottom", ok, {0, 12, 4, 5}},
        {"left of the picture", ok, {-1, 0, 4, 4}},
        {"rows shorter than the width", {data.data(), {16, 16}, 16 * 4 - 4, PixelLayout::BGRx}, {0, 0, 4, 4}},
        {"no pixels", {nullptr, {16, 16}, stride, PixelLayout::BGRx}, {0, 0, 4, 4}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(convertArea(c.picture, c.from, out.data(), 16 * 4, {4, 4}));
        EXPECT_EQ(out[0], 0x11) << "written although refused";
    }
}

// Each axis is scaled by picture/screen: a 1280×720 screen shared as 1920×1080 gives 1.5, so
// {10,10,100,100} becomes {15,15,150,150}. An area not wholly on the screen (1900+40 > 1920) or an
// empty picture gives an empty rectangle.
TEST(AreaInPicture, FollowsTheDesktopsScale) {
    const struct {
        const char *name;
        QRect area;
        QSize screen;
        QSize picture;
        QRect expected;
    } cases[] = {
        {"same pixels", {100, 50, 640, 480}, {1920, 1080}, {1920, 1080}, {100, 50, 640, 480}},
        {"desktop at twice", {100, 50, 640, 480}, {1920, 1080}, {3840, 2160}, {200, 100, 1280, 960}},
        {"desktop at half (program at 2, desktop at 1)",
         {200, 100, 1280, 960},
         {3840, 2160},
         {1920, 1080},
         {100, 50, 640, 480}},
        {"desktop at 1.5", {10, 10, 100, 100}, {1280, 720}, {1920, 1080}, {15, 15, 150, 150}},
        {"the whole screen", {0, 0, 1920, 1080}, {1920, 1080}, {1920, 1080}, {0, 0, 1920, 1080}},
        {"off the screen", {1900, 0, 40, 40}, {1920, 1080}, {1920, 1080}, {}},
        {"off the scaled picture", {1900, 0, 40, 40}, {1920, 1080}, {3840, 2160}, {}},
        {"no picture", {0, 0, 10, 10}, {1920, 1080}, {}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(areaInPicture(c.area, c.screen, c.picture), c.expected);
    }
}

} // namespace

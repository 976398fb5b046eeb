/*
 * Checks bgraToYuv420 in three ways: against fixed BT.709 limited-range values, against
 * libswscale's converter on block noise, and for alpha and odd-height handling. picture builds a
 * BGRA buffer, ours and reference convert it into Planes, and widest gives the largest per-byte
 * gap between two planes.
 */
#include "platform/movie/BgraToYuv420.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <vector>

extern "C" {
#include <libswscale/swscale.h>
}

using namespace qn;

namespace {
// Y is full size, U and V are each (w/2)×(h/2), rounded down, so a 4×3 picture gets 12 luma bytes
// and 2 bytes per chroma plane.
struct Planes {
    int width, height;
    std::vector<uint8_t> y, u, v;
    Planes(int w, int h) : width(w), height(h), y(size_t(w) * h), u(size_t(w / 2) * (h / 2)), v(u.size()) {}
};

// Noise in blocks of 2 x 2 pixels of one colour: FFmpeg's converter, as the recorder
// set it up, took each block's chroma from one of its pixels, where ours takes their mean.
std::vector<uint8_t> picture(int width, int height, int stride, uint32_t seed) {
    // Bytes past width*4 in each row are never written and stay zero.
    std::vector<uint8_t> bgra(size_t(stride) * height);
    std::mt19937 random(seed);
    for (int y = 0; y < height; y += 2)
        for (int x = 0; x < width; x += 2) {
            // Byte c of the colour goes to channel c, so the low byte is blue and the high byte is
            // a random alpha.
            const uint32_t colour = random();
            // Only the row is bounded, so an odd last row gets the upper half of its blocks; x+dx
            // is not bounded, and every caller passes an even width.
            for (int dy = 0; dy < 2 && y + dy < height; ++dy)
                for (int dx = 0; dx < 2; ++dx)
                    for (int c = 0; c < 4; ++c)
                        bgra[size_t(y + dy) * stride + size_t(x + dx) * 4 + c] = uint8_t(colour >> (8 * c));
        }
    return bgra;
}

// Output strides are tight: width for Y and width/2 for U and V.
Planes ours(const std::vector<uint8_t> &bgra, int width, int height, int stride) {
    Planes out(width, height);
    bgraToYuv420(bgra.data(), stride, width, height, out.y.data(), width, out.u.data(), width / 2, out.v.data(),
                 width / 2);
    return out;
}

// What the encoder did before: FFmpeg's own converter, full-range sRGB in, limited BT.709 out.
Planes reference(const std::vector<uint8_t> &bgra, int width, int height, int stride) {
    Planes out(width, height);
    // SWS_POINT takes one pixel's chroma per block; because picture makes each 2×2 block one
    // colour, that equals our mean.
    SwsContext *sws = sws_getContext(width, height, AV_PIX_FMT_BGRA, width, height, AV_PIX_FMT_YUV420P, SWS_POINT,
                                     nullptr, nullptr, nullptr);
    const int *coefficients = sws_getCoefficients(SWS_CS_ITU709);
    // Source range 1 is full and destination range 0 is limited; 1<<16 is contrast and saturation
    // of 1.0 in 16.16 fixed point, with brightness 0.
    sws_setColorspaceDetails(sws, coefficients, 1, coefficients, 0, 0, 1 << 16, 1 << 16);
    const uint8_t *src[] = {bgra.data()};
    const int srcStride[] = {stride};
    uint8_t *dst[] = {out.y.data(), out.u.data(), out.v.data()};
    const int dstStride[] = {width, width / 2, width / 2};
    sws_scale(sws, src, srcStride, 0, height, dst, dstStride);
    sws_freeContext(sws);
    return out;
}

// Compares only a's length, so both planes must be the same size, as Planes guarantees here.
int widest(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b) {
    int most = 0;
    for (size_t i = 0; i < a.size(); ++i)
        most = std::max(most, std::abs(int(a[i]) - int(b[i])));
    return most;
}
} // namespace

TEST(BgraToYuv420Test, KnownColoursLandOnTheirLimitedRangeValues) {
    struct Case {
        uint8_t b, g, r;
        uint8_t y, u, v;
    };
    // BT.709, 16..235 luma and 16..240 chroma.
    const Case cases[] = {
        {0, 0, 0, 16, 128, 128},     {255, 255, 255, 235, 128, 128}, {128, 128, 128, 126, 128, 128},
        {0, 0, 255, 63, 102, 240},   {0, 255, 0, 173, 42, 26},       {255, 0, 0, 32, 240, 118},
        {0, 255, 255, 219, 16, 138}, {255, 255, 0, 188, 154, 16},
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> bgra;
        for (int i = 0; i < 4; ++i)
            bgra.insert(bgra.end(), {c.b, c.g, c.r, 0xff});
        // A 2×2 block of one colour makes u[0] and v[0] that colour's own chroma; stride 8 is two
        // pixels of four bytes.
        const Planes out = ours(bgra, 2, 2, 8);
        for (uint8_t y : out.y)
            EXPECT_EQ(int(y), int(c.y)) << int(c.r) << "," << int(c.g) << "," << int(c.b);
        EXPECT_EQ(int(out.u[0]), int(c.u)) << int(c.r) << "," << int(c.g) << "," << int(c.b);
        EXPECT_EQ(int(out.v[0]), int(c.v)) << int(c.r) << "," << int(c.g) << "," << int(c.b);
    }
}

TEST(BgraToYuv420Test, MatchesFfmpegsConverterOnNoiseWithinARoundingStep) {
    // Sizes cover the vector loop's tail and a stride wider than the row, as the
    // screen's shared pictures have. Noise makes every colour and every rounding.
    struct Case {
        int width, height, stride;
    };
    // 34 and 62 leave a tail past the vector loop; 2560+64 pads a 640-pixel row by 16 pixels.
    for (const Case c : {Case{2, 2, 8}, Case{34, 6, 136}, Case{62, 10, 256}, Case{640, 360, 2560 + 64}}) {
        const auto bgra = picture(c.width, c.height, c.stride, uint32_t(c.width));
        const Planes mine = ours(bgra, c.width, c.height, c.stride);
        const Planes theirs = reference(bgra, c.width, c.height, c.stride);
        EXPECT_LE(widest(mine.y, theirs.y), 1) << c.width;
        EXPECT_LE(widest(mine.u, theirs.u), 1) << c.width;
        EXPECT_LE(widest(mine.v, theirs.v), 1) << c.width;
    }
}

TEST(BgraToYuv420Test, AlphaIsIgnoredAndAnOddLastRowIsLeftAlone) {
    auto bgra = picture(4, 3, 16, 7);
    // Reference over the first two rows only, with the random alpha still in place.
    Planes opaque = ours(bgra, 4, 2, 16);
    // Every fourth byte from 3 is an alpha byte, since stride 16 equals four pixels with no
    // padding.
    for (size_t i = 3; i < bgra.size(); i += 4)
        bgra[i] = 0;
    Planes clear(4, 3);
    // 0xaa marks the luma bytes so we can see that the odd third row is left untouched.
    clear.y.assign(clear.y.size(), 0xaa);
    bgraToYuv420(bgra.data(), 16, 4, 3, clear.y.data(), 4, clear.u.data(), 2, clear.v.data(), 2);
    EXPECT_EQ(std::vector<uint8_t>(clear.y.begin(), clear.y.begin() + 8), opaque.y);
    EXPECT_EQ(std::vector<uint8_t>(clear.y.begin() + 8, clear.y.end()), std::vector<uint8_t>(4, 0xaa));
    // Three rows give one chroma row, so only its 2 bytes are compared.
    EXPECT_EQ(std::vector<uint8_t>(clear.u.begin(), clear.u.begin() + 2), opaque.u);
}

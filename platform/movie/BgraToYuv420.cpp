#include "platform/movie/BgraToYuv420.h"

#include <cstddef>
#include <cstring>

namespace qn {

namespace {
// BT.709 weights scaled to the limited range (219 steps of luma, 224 of chroma), in
// units of 1/65536. Each chroma row sums to zero, so grey stays at 128.
constexpr int32_t kYR = 11966, kYG = 40254, kYB = 4064;
constexpr int32_t kUR = -6596, kUG = -22188, kUB = 28784;
constexpr int32_t kVR = 28784, kVG = -26145, kVB = -2639;
constexpr int32_t kLumaBase = (16 << 16) + (1 << 15);
// Chroma is taken from the sum of four pixels: two more bits of scale.
constexpr int32_t kChromaBase = (128 << 18) + (1 << 17);

inline uint32_t load(const uint8_t *p) {
    uint32_t pixel;
    std::memcpy(&pixel, p, sizeof pixel);
    return pixel;
}

inline int32_t red(uint32_t p) { return int32_t((p >> 16) & 0xff); }
inline int32_t green(uint32_t p) { return int32_t((p >> 8) & 0xff); }
inline int32_t blue(uint32_t p) { return int32_t(p & 0xff); }

inline uint8_t luma(uint32_t p) { return uint8_t((kYR * red(p) + kYG * green(p) + kYB * blue(p) + kLumaBase) >> 16); }

// Two rows at a time: four lumas and one pair of chroma samples per 2 x 2 block. The
// loop has no branch and no table, so the compiler runs it over many pixels at once.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
__attribute__((target_clones("avx2", "default")))
#endif
void rowPair(const uint8_t *__restrict top, const uint8_t *__restrict bottom, int pairs, uint8_t *__restrict yTop,
             uint8_t *__restrict yBottom, uint8_t *__restrict u, uint8_t *__restrict v) {
    for (int i = 0; i < pairs; ++i) {
        const uint32_t a = load(top + 8 * i), b = load(top + 8 * i + 4);
        const uint32_t c = load(bottom + 8 * i), d = load(bottom + 8 * i + 4);
        yTop[2 * i] = luma(a);
        yTop[2 * i + 1] = luma(b);
        yBottom[2 * i] = luma(c);
        yBottom[2 * i + 1] = luma(d);
        const int32_t r = red(a) + red(b) + red(c) + red(d);
        const int32_t g = green(a) + green(b) + green(c) + green(d);
        const int32_t bl = blue(a) + blue(b) + blue(c) + blue(d);
        u[i] = uint8_t((kUR * r + kUG * g + kUB * bl + kChromaBase) >> 18);
        v[i] = uint8_t((kVR * r + kVG * g + kVB * bl + kChromaBase) >> 18);
    }
}
} // namespace

void bgraToYuv420(const uint8_t *bgra, int bgraStride, int width, int height, uint8_t *y, int yStride, uint8_t *u,
                  int uStride, uint8_t *v, int vStride) {
    for (int row = 0; row + 1 < height; row += 2) {
        const uint8_t *top = bgra + std::ptrdiff_t(row) * bgraStride;
        rowPair(top, top + bgraStride, width / 2, y + std::ptrdiff_t(row) * yStride,
                y + std::ptrdiff_t(row + 1) * yStride, u + std::ptrdiff_t(row / 2) * uStride,
                v + std::ptrdiff_t(row / 2) * vStride);
    }
}

} // namespace qn

#pragma once

#include <cstdint>

namespace qn {

// Screen pixels (BGRA in memory, full-range sRGB) to a limited-range BT.709 4:2:0
// picture, in one pass. `width` and `height` are even; each chroma sample is the mean
// of its 2 x 2 pixels. The alpha byte is ignored.
void bgraToYuv420(const uint8_t *bgra, int bgraStride, int width, int height, uint8_t *y, int yStride, uint8_t *u,
                  int uStride, uint8_t *v, int vStride);

} // namespace qn

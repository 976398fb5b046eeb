#pragma once
#include <QImage>
#include <QSize>
#include <QtGlobal>
#include <cstddef>

namespace qn::cameraFrames {

// The largest side of a picture the program takes from a camera; a camera that claims
// more is refused, never read.
constexpr int kLargestSide = 8192;

// One picture as a V4L2 camera gives it, turned into an RGB image no larger than
// `fit` (a larger picture is read scaled down, keeping its shape; an empty `fit` keeps
// its size); null when the bytes are too few for the size, the picture does not
// decode, its decoder finds its data corrupt (a JPEG cut short, or whose header claims
// more than its data holds: such a picture costs no more than its data), it claims more
// than kLargestSide, or the format is not one of ours.
// `fourcc` is the V4L2 pixel format: packed 4:2:2 YUYV (BT.601, limited range) or
// Motion-JPEG (each picture a JPEG, possibly without its Huffman tables).
QImage decode(quint32 fourcc, const uchar *data, std::size_t size, int width, int height, int bytesPerLine,
              QSize fit = QSize());
// Whether `decode` reads the format.
bool reads(quint32 fourcc);

} // namespace qn::cameraFrames

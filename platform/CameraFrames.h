#pragma once
#include <QImage>
#include <QtGlobal>
#include <cstddef>

namespace qn::cameraFrames {

// One picture as a V4L2 camera gives it, turned into an RGB image; null when the
// bytes are too few for the size or the format is not one of ours.
// `fourcc` is the V4L2 pixel format: packed 4:2:2 YUYV (BT.601, limited range) or
// Motion-JPEG (each picture a JPEG, possibly without its Huffman tables).
QImage decode(quint32 fourcc, const uchar *data, std::size_t size, int width, int height, int bytesPerLine);
// Whether `decode` reads the format.
bool reads(quint32 fourcc);

} // namespace qn::cameraFrames

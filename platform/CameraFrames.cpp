#include "platform/CameraFrames.h"

#include <QByteArrayView>

#include <algorithm>
#include <linux/videodev2.h>

namespace qn::cameraFrames {

namespace {

uchar clamped(int v) { return uchar(std::clamp(v, 0, 255)); }

QRgb rgb(int y, int u, int v) {
    const int c = 298 * (y - 16) + 128;
    const int d = u - 128;
    const int e = v - 128;
    return qRgb(clamped((c + 409 * e) >> 8), clamped((c - 100 * d - 208 * e) >> 8), clamped((c + 516 * d) >> 8));
}

QImage yuyv(const uchar *data, std::size_t size, int width, int height, int bytesPerLine) {
    // Two pixels share four bytes: an odd width still fills its last pair.
    const int pairs = (width + 1) / 2;
    const std::size_t stride = std::size_t(std::max(bytesPerLine, pairs * 4));
    if (width <= 0 || height <= 0 || size < stride * std::size_t(height - 1) + std::size_t(pairs) * 4)
        return {};
    QImage image(width, height, QImage::Format_RGB32);
    if (image.isNull())
        return {};
    for (int row = 0; row < height; ++row) {
        const uchar *in = data + stride * std::size_t(row);
        auto *out = reinterpret_cast<QRgb *>(image.scanLine(row));
        for (int pair = 0; pair < pairs; ++pair, in += 4) {
            out[2 * pair] = rgb(in[0], in[1], in[3]);
            if (2 * pair + 1 < width)
                out[2 * pair + 1] = rgb(in[2], in[1], in[3]);
        }
    }
    return image;
}

QImage jpeg(const uchar *data, std::size_t size) {
    QImage image = QImage::fromData(QByteArrayView(data, qsizetype(size)), "JPEG");
    return image.isNull() ? image : image.convertToFormat(QImage::Format_RGB32);
}

} // namespace

bool reads(quint32 fourcc) {
    return fourcc == V4L2_PIX_FMT_YUYV || fourcc == V4L2_PIX_FMT_MJPEG || fourcc == V4L2_PIX_FMT_JPEG;
}

QImage decode(quint32 fourcc, const uchar *data, std::size_t size, int width, int height, int bytesPerLine) {
    if (!data || size == 0)
        return {};
    switch (fourcc) {
    case V4L2_PIX_FMT_YUYV: return yuyv(data, size, width, height, bytesPerLine);
    case V4L2_PIX_FMT_MJPEG:
    case V4L2_PIX_FMT_JPEG: return jpeg(data, size);
    default: return {};
    }
}

} // namespace qn::cameraFrames

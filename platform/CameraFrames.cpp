#include "platform/CameraFrames.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>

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

// The whole-pixel step that brings `size` within `fit`: a picture read at every
// step-th pixel of every step-th row is never made at its full size first.
int stepFor(QSize size, QSize fit) {
    if (fit.isEmpty())
        return 1;
    const int across = (size.width() + fit.width() - 1) / fit.width();
    const int down = (size.height() + fit.height() - 1) / fit.height();
    return std::max({1, across, down});
}

QImage yuyv(const uchar *data, std::size_t size, int width, int height, int bytesPerLine, QSize fit) {
    if (width <= 0 || height <= 0 || width > kLargestSide || height > kLargestSide)
        return {};
    // Two pixels share four bytes: an odd width still fills its last pair.
    const int pairs = (width + 1) / 2;
    const std::size_t stride = std::size_t(std::max(bytesPerLine, pairs * 4));
    if (size < stride * std::size_t(height - 1) + std::size_t(pairs) * 4)
        return {};
    const int step = stepFor(QSize(width, height), fit);
    const int outWidth = std::max(1, width / step);
    const int outHeight = std::max(1, height / step);
    QImage image(outWidth, outHeight, QImage::Format_RGB32);
    if (image.isNull())
        return {};
    for (int row = 0; row < outHeight; ++row) {
        const uchar *line = data + stride * std::size_t(row) * std::size_t(step);
        auto *out = reinterpret_cast<QRgb *>(image.scanLine(row));
        for (int x = 0; x < outWidth; ++x) {
            const int from = x * step;
            const uchar *in = line + std::size_t(from / 2) * 4;
            out[x] = rgb(in[(from % 2) * 2], in[1], in[3]);
        }
    }
    return image;
}

QImage jpeg(const uchar *data, std::size_t size, QSize fit) {
    // What does not begin as a JPEG does is none: not worth the decoder's time, nor a
    // complaint of its on every picture.
    if (size < 4 || data[0] != 0xFF || data[1] != 0xD8)
        return {};
    QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "JPEG");
    // The header's size is believed only within bounds: a picture that claims more is
    // not decoded at all (decoding it would take the time and memory it claims).
    const QSize claimed = reader.size();
    if (claimed.isEmpty() || claimed.width() > kLargestSide || claimed.height() > kLargestSide)
        return {};
    if (!fit.isEmpty() && (claimed.width() > fit.width() || claimed.height() > fit.height()))
        reader.setScaledSize(claimed.scaled(fit, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
    QImage image = reader.read();
    return image.isNull() ? image : image.convertToFormat(QImage::Format_RGB32);
}

} // namespace

bool reads(quint32 fourcc) {
    return fourcc == V4L2_PIX_FMT_YUYV || fourcc == V4L2_PIX_FMT_MJPEG || fourcc == V4L2_PIX_FMT_JPEG;
}

QImage decode(quint32 fourcc, const uchar *data, std::size_t size, int width, int height, int bytesPerLine, QSize fit) {
    if (!data || size == 0)
        return {};
    switch (fourcc) {
    case V4L2_PIX_FMT_YUYV: return yuyv(data, size, width, height, bytesPerLine, fit);
    case V4L2_PIX_FMT_MJPEG:
    case V4L2_PIX_FMT_JPEG: return jpeg(data, size, fit);
    default: return {};
    }
}

} // namespace qn::cameraFrames

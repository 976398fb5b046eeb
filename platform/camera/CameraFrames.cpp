#include "platform/camera/CameraFrames.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <linux/videodev2.h>
// After <cstdio>: libjpeg's header uses FILE without including what declares it.
#include <jpeglib.h>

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

// libjpeg's errors and warnings end the picture's reading: a warning is its word for
// data that is corrupt ("premature end of data segment", a bad Huffman code, a picture
// cut short), of which it would otherwise make a picture grey where the data failed, and
// go on decoding the rest of what the header claims from nothing.
// Warnings about the headers' own markers (an unknown JFIF version, an odd Adobe
// marker) leave the picture whole, and some cameras give them on every picture: only
// those that come once the picture's data is read count.
struct Refusal {
    jpeg_error_mgr manager; // first: libjpeg knows only its own part
    std::jmp_buf back;
    bool readingData = false;
};

[[noreturn]] void refuse(j_common_ptr info) { std::longjmp(reinterpret_cast<Refusal *>(info->err)->back, 1); }

void noteMessage(j_common_ptr info, int level) {
    // Below zero a warning; at or above zero a trace, which is no fault.
    if (level < 0 && reinterpret_cast<Refusal *>(info->err)->readingData)
        refuse(info);
}

void silence(j_common_ptr) {}

// The largest of libjpeg's own scales (1/8 … 1) at which a `from` picture still covers
// `to`: most of the work shrinks with it, and nothing is decoded at the full size when
// less will do.
int denominatorFor(QSize from, QSize to) {
    for (int d : {8, 4, 2})
        if ((from.width() + d - 1) / d >= to.width() && (from.height() + d - 1) / d >= to.height())
            return d;
    return 1;
}

// The part of the reading that libjpeg may leave at any point (refuse): nothing here
// needs undoing but `info`, which the caller destroys, and `into` lives in the caller.
// Only plain values are made after the jump's mark.
bool readJpeg(jpeg_decompress_struct *info, Refusal *refusal, const uchar *data, std::size_t size, QSize fit,
              QImage *into) {
    if (setjmp(refusal->back))
        return false;
    jpeg_create_decompress(info);
    jpeg_mem_src(info, data, static_cast<unsigned long>(size));
    if (jpeg_read_header(info, TRUE) != JPEG_HEADER_OK)
        return false;
    // The header's size is believed only within bounds: a picture that claims more is
    // not decoded at all. A progressive picture would be held whole, at its claimed
    // size, before its first row came out; a camera's pictures are sequential.
    const int width = int(info->image_width);
    const int height = int(info->image_height);
    if (width <= 0 || height <= 0 || width > kLargestSide || height > kLargestSide || info->progressive_mode)
        return false;
    // Each 8x8 block of a Huffman-coded picture takes at least one bit, its first
    // coefficient's code: data too short for the blocks its header claims is a picture
    // cut short or one that claims more than it holds, and nothing of it is made. (The
    // arithmetic coding, which no camera uses, may take less, and is left to the
    // decoder's own word.)
    if (!info->arith_code) {
        quint64 blocks = 0;
        for (int i = 0; i < info->num_components; ++i) {
            const jpeg_component_info &component = info->comp_info[i];
            const quint64 across =
                (quint64(width) * quint64(component.h_samp_factor) + 8 * info->max_h_samp_factor - 1) /
                quint64(8 * info->max_h_samp_factor);
            const quint64 down =
                (quint64(height) * quint64(component.v_samp_factor) + 8 * info->max_v_samp_factor - 1) /
                quint64(8 * info->max_v_samp_factor);
            blocks += across * down;
        }
        if (blocks > quint64(size) * 8)
            return false;
    }
    const QSize claimed(width, height);
    const QSize target = !fit.isEmpty() && (width > fit.width() || height > fit.height())
                             ? claimed.scaled(fit, Qt::KeepAspectRatio).expandedTo(QSize(1, 1))
                             : claimed;
    info->scale_num = 1;
    info->scale_denom = unsigned(denominatorFor(claimed, target));
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
    info->out_color_space = JCS_EXT_BGRX;
#else
    info->out_color_space = JCS_EXT_XRGB;
#endif
    refusal->readingData = true;
    jpeg_start_decompress(info);
    *into = QImage(int(info->output_width), int(info->output_height), QImage::Format_RGB32);
    if (into->isNull())
        return false;
    // Row by row: a warning at any row ends the reading there, so a header that claims
    // far more than its data holds costs no more than the data does.
    while (info->output_scanline < info->output_height) {
        JSAMPROW row = into->scanLine(int(info->output_scanline));
        if (jpeg_read_scanlines(info, &row, 1) != 1)
            return false;
    }
    return true;
}

QImage jpeg(const uchar *data, std::size_t size, QSize fit) {
    // What does not begin as a JPEG does is none: not worth the decoder's time.
    if (size < 4 || data[0] != 0xFF || data[1] != 0xD8)
        return {};
    jpeg_decompress_struct info{};
    Refusal refusal{};
    info.err = jpeg_std_error(&refusal.manager);
    refusal.manager.error_exit = refuse;
    refusal.manager.emit_message = noteMessage;
    refusal.manager.output_message = silence;
    QImage image;
    const bool whole = readJpeg(&info, &refusal, data, size, fit, &image);
    jpeg_destroy_decompress(&info);
    if (!whole)
        return {};
    // libjpeg's scales are halvings: the rest of the way to the size asked.
    const QSize target = !fit.isEmpty() && (image.width() > fit.width() || image.height() > fit.height())
                             ? image.size().scaled(fit, Qt::KeepAspectRatio).expandedTo(QSize(1, 1))
                             : image.size();
    return target == image.size() ? image : image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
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

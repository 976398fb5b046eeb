#include "capture/PngWriter.h"

#include <QImage>
#include <QString>
#include <csetjmp>
#include <cstring>
#include <gtest/gtest.h>
#include <png.h>

using namespace qn;

namespace {
// What a strict libpng reader makes of a file: every row read with benign errors as
// errors (libpng 1.6.32 to 1.6.38 refused an oversized IDAT outright, later ones
// warn), straight RGBA out. The error is empty when it read the whole picture.
struct Strict {
    QImage image;
    QString error;
};

struct Source {
    const QByteArray &bytes;
    qsizetype at = 8;
};

Strict readStrictly(const QByteArray &bytes) {
    Strict result;
    if (bytes.size() < 8 || png_sig_cmp(reinterpret_cast<png_const_bytep>(bytes.constData()), 0, 8) != 0) {
        result.error = QStringLiteral("no PNG signature");
        return result;
    }
    png_structp png = png_create_read_struct(
        PNG_LIBPNG_VER_STRING, &result,
        [](png_structp p, png_const_charp message) {
            static_cast<Strict *>(png_get_error_ptr(p))->error = QString::fromUtf8(message);
            png_longjmp(p, 1);
        },
        [](png_structp p, png_const_charp message) {
            // A warning is what a lenient reader lets pass and an older one refuses.
            auto *r = static_cast<Strict *>(png_get_error_ptr(p));
            if (r->error.isEmpty())
                r->error = QStringLiteral("warning: ") + QString::fromUtf8(message);
        });
    png_infop info = png_create_info_struct(png);
    Source source{bytes};
    // Volatile: changed between setjmp and a longjmp back to it.
    QImage *volatile image = new QImage;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        delete image;
        return result;
    }
    png_set_benign_errors(png, 0);
    png_set_read_fn(png, &source, [](png_structp p, png_bytep out, std::size_t length) {
        auto *s = static_cast<Source *>(png_get_io_ptr(p));
        if (s->at + qsizetype(length) > s->bytes.size())
            png_error(p, "file ends early");
        std::memcpy(out, s->bytes.constData() + s->at, length);
        s->at += qsizetype(length);
    });
    png_set_sig_bytes(png, 8);
    png_read_info(png, info);
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_filler(png, 0xff, PNG_FILLER_AFTER);
    png_read_update_info(png, info);
    const int width = int(png_get_image_width(png, info));
    const int height = int(png_get_image_height(png, info));
    *image = QImage(width, height, QImage::Format_RGBA8888);
    for (int y = 0; y < height; ++y)
        png_read_row(png, image->scanLine(y), nullptr);
    png_read_end(png, info);
    png_destroy_read_struct(&png, &info, nullptr);
    result.image = *image;
    delete image;
    return result;
}

QImage grain(int w, int h, QImage::Format format, quint32 seed) {
    QImage image(w, h, QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < w; ++x) {
            // Every bit of every byte random: the low bits of a linear congruential
            // sequence repeat too soon for deflate to find nothing.
            quint32 v = seed += 0x9E3779B9u;
            v = (v ^ (v >> 16)) * 0x85EBCA6Bu;
            v = (v ^ (v >> 13)) * 0xC2B2AE35u;
            v ^= v >> 16;
            line[x] = format == QImage::Format_RGB32 ? v | 0xff000000u : v;
        }
    }
    return image.convertToFormat(format);
}
} // namespace

// Grain is what deflate cannot shrink: its stream is a little larger than the rows
// themselves, more than libpng allows one IDAT chunk of the picture to be. A wide one
// is the whole-screen copy of a noisy 8K screen in a few hundred rows; the tiny ones
// have a bound of a few bytes.
TEST(PngWriter, EveryFileIsReadWholeByAStrictLibpng) {
    const struct {
        int width, height;
        QImage::Format format;
    } cases[] = {
        {7680, 480, QImage::Format_RGB32},
        {7680, 300, QImage::Format_ARGB32},
        {6016, 700, QImage::Format_ARGB32_Premultiplied},
        {1, 1, QImage::Format_RGB32},
        {3, 2, QImage::Format_ARGB32},
        {17, 2000, QImage::Format_RGB32},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " format " << c.format);
        const QImage source = grain(c.width, c.height, c.format, quint32(c.width * 31 + c.height));
        const QByteArray png = encodePng(source);
        const Strict read = readStrictly(png);
        ASSERT_EQ(read.error.toStdString(), "");
        const QImage::Format compared = source.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32;
        EXPECT_EQ(read.image.convertToFormat(compared), source.convertToFormat(compared));
    }
}

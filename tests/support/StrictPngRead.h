#pragma once
// A strict libpng reader for tests: what a viewer built on libpng 1.6.32 to 1.6.38
// makes of a file. Header only, for the unit tests and the end-to-end tests' reader
// program alike; its user links libpng.
#include <QByteArray>
#include <QImage>
#include <QString>
#include <csetjmp>
#include <cstring>
#include <png.h>

namespace qn::test {

// What a strict libpng reader makes of a file: every row read with benign errors as
// errors (libpng 1.6.32 to 1.6.38 refused an oversized IDAT outright, later ones
// warn), straight RGBA out. The error is empty when it read the whole picture.
struct Strict {
    QImage image;
    QString error;
};

struct StrictSource {
    const QByteArray &bytes;
    qsizetype at = 8;
};

inline Strict readStrictly(const QByteArray &bytes) {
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
    StrictSource source{bytes};
    // Volatile: changed between setjmp and a longjmp back to it.
    QImage *volatile image = new QImage;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        delete image;
        return result;
    }
    png_set_benign_errors(png, 0);
    png_set_read_fn(png, &source, [](png_structp p, png_bytep out, std::size_t length) {
        auto *s = static_cast<StrictSource *>(png_get_io_ptr(p));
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

} // namespace qn::test

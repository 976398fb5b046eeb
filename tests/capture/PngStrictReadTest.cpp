#include "capture/PngWriter.h"

#include "support/StrictPngRead.h"

#include <QImage>
#include <gtest/gtest.h>

using namespace qn;
using qn::test::readStrictly;
using qn::test::Strict;

namespace {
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

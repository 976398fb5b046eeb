#include "capture/LargeBufferCache.h"
#include "capture/PngWriter.h"

#include <QImage>
#include <QtConcurrent>
#include <gtest/gtest.h>

using namespace qn;

namespace {
constexpr std::size_t kMB = std::size_t(1) << 20;

QImage decode(const QByteArray &bytes) {
    QImage image;
    image.loadFromData(bytes, "PNG");
    return image;
}

QImage noise(int w, int h, QImage::Format format, quint32 seed) {
    QImage image(w, h, format);
    for (int y = 0; y < h; ++y) {
        auto *row = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < w; ++x) {
            seed = seed * 1664525u + 1013904223u;
            row[x] = seed;
        }
    }
    return image;
}
} // namespace

TEST(LargeBufferCache, APieceGivenBackIsTakenAgainUntilTheCacheIsReleased) {
    LargeBufferCache cache;
    unsigned char *big = nullptr;
    unsigned char *small = nullptr;
    {
        auto a = cache.take(8 * kMB);
        auto b = cache.take(2 * kMB);
        ASSERT_TRUE(a && b);
        ASSERT_GE(a->size(), 8 * kMB);
        big = a->data();
        small = b->data();
        // Written through, as a picture's rows are.
        std::memset(a->data(), 0xab, a->size());
        EXPECT_EQ(cache.idleBytes(), 0u);
    }
    EXPECT_GE(cache.idleBytes(), 10 * kMB);
    // The smallest piece that fits: a band does not take a picture's memory.
    {
        auto b = cache.take(kMB + 1);
        EXPECT_EQ(b->data(), small);
        auto a = cache.take(7 * kMB);
        EXPECT_EQ(a->data(), big);
        EXPECT_EQ(a->data()[a->size() - 1], 0xab);
        // Nothing idle is large enough: a new piece.
        auto c = cache.take(9 * kMB);
        EXPECT_NE(c->data(), big);
        // A piece taken before a release goes to the system when it comes back.
        cache.release();
        EXPECT_EQ(cache.idleBytes(), 0u);
    }
    EXPECT_EQ(cache.idleBytes(), 0u);
}

TEST(LargeBufferCache, APictureGivesItsPieceBackWithItsLastCopyOnAnyThread) {
    LargeBufferCache cache;
    QImage picture = cache.image({1600, 900}, QImage::Format_RGB32);
    ASSERT_FALSE(picture.isNull());
    picture.fill(qRgb(1, 2, 3));
    QImage copy = picture;
    picture = QImage();
    EXPECT_EQ(cache.idleBytes(), 0u);
    EXPECT_EQ(copy.pixel(1599, 899), qRgb(1, 2, 3));
    QtConcurrent::run([held = std::exchange(copy, QImage())] { return held.width(); }).waitForFinished();
    EXPECT_GE(cache.idleBytes(), std::size_t(1600) * 900 * 4);
    EXPECT_TRUE(cache.image({0, 10}, QImage::Format_RGB32).isNull());
}

// The encoder's pieces are used again by the next picture: what a bigger or more
// detailed earlier picture left in them must never show through.
TEST(PngPieces, PicturesEncodedOneAfterAnotherInTheSameMemoryKeepTheirOwnPixels) {
    LargeBufferCache cache;
    struct Case {
        const char *name;
        QImage picture;
        QImage::Format readBack;
    };
    QImage flat(1500, 900, QImage::Format_RGB32);
    flat.fill(qRgb(200, 200, 200));
    QImage premultiplied =
        noise(300, 700, QImage::Format_ARGB32, 3).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const Case cases[] = {
        {"detailed screen", noise(1500, 900, QImage::Format_RGB32, 1) /* ARGB bits, opaque format */,
         QImage::Format_RGB32},
        {"flat screen of the same size", flat, QImage::Format_RGB32},
        {"smaller detailed crop", noise(640, 333, QImage::Format_RGB32, 2), QImage::Format_RGB32},
        {"premultiplied painting", premultiplied, QImage::Format_ARGB32},
        // Rows wider than the filter's buffer: one row at a time.
        {"very wide strip", noise(26000, 130, QImage::Format_RGB32, 4), QImage::Format_RGB32},
        {"one row", noise(50, 1, QImage::Format_ARGB32, 5), QImage::Format_ARGB32},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Compressed on a worker thread and joined here, as a copy does.
        const PngPieces pieces =
            QtConcurrent::run([&cache, picture = c.picture] { return PngPieces::compress(picture, cache); }).result();
        ASSERT_TRUE(pieces.isValid());
        const QByteArray png = pieces.join();
        ASSERT_TRUE(png.startsWith("\x89PNG\r\n\x1a\n"));
        // Straight alpha in the file: the premultiplied picture reads back as its own
        // straight-alpha form.
        EXPECT_EQ(decode(png).convertToFormat(c.readBack), c.picture.convertToFormat(c.readBack));
    }
    EXPECT_GT(cache.idleBytes(), 0u);
    EXPECT_FALSE(PngPieces::compress(QImage(), cache).isValid());
    EXPECT_TRUE(PngPieces::compress(QImage(), cache).join().isEmpty());
}

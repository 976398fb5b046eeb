/*
 * Tests how a screen picture becomes a saved image. The first group tests the free functions in
 * imageEncoding: cropping at the screen's pixel ratio, PNG and JPEG bytes, JPEG file names, and
 * the low-quality and resized copies. PNG output is checked three ways: it must decode back to the
 * same pixels, it must use all five row filters when rows are wide, and it must stay close to the
 * size Qt's libpng writer produces. The second group renders SnapshotView with a temporary
 * SettingsModel. It checks pixel alignment, that the frozen screen is never written to, the
 * watermark rules, inversion marks, blur, whiteboard and cloud-only omissions.
 */
#include "app/state/Models.h"
#include "app/state/SettingsModel.h"
#include "capture/ImageEncoding.h"
#include "capture/SnapshotView.h"
#include "support/TempPreferences.h"

#include <QBuffer>
#include <QFontMetricsF>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <gtest/gtest.h>
#include <set>
#include <zlib.h>

using namespace qn;

namespace {
// A screen picture where every pixel is different, so any shift shows.
QImage pattern(int w, int h, qreal dpr = 1) {
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, qRgb(x % 256, y % 256, (x * 7 + y * 13) % 256));
    // The pixel ratio is set on the image so that cropped and SnapshotView read logical
    // coordinates against it, as they would with a real screen grab.
    image.setDevicePixelRatio(dpr);
    return image;
}

// A drawn object that fills its area with its colour (white when it is a mask).
class FillTool : public BaseTool {
public:
    // Sets the BaseTool members directly: the area in logical points, the colour with its mask
    // flag, and the tool kind, so one class can stand for rectangles, blur, inversion marks and
    // comment points.
    FillTool(QRectF r, QColor c, bool mask, Tool kind = Tool::Rectangle) {
        area = r;
        color = QNColor{c, mask};
        type = kind;
    }
    // A blur object copies its area from the low-quality image, scaling the source rectangle by
    // that image's pixel ratio. With no low-quality image it paints nothing.
    void draw(QPainter &p, const QImage *lowQuality, std::optional<QUuid>) const override {
        if (type == Tool::Blur) {
            if (lowQuality)
                p.drawImage(area, *lowQuality,
                            QRectF(area.topLeft() * lowQuality->devicePixelRatio(),
                                   area.size() * lowQuality->devicePixelRatio()));
            return;
        }
        // A mask paints plain white. The render tests expect SnapshotView to turn mask objects
        // into an inversion of what lies beneath them.
        p.fillRect(area, color.mask ? QColor(Qt::white) : color.color);
    }
    // Hit testing is not used by rendering, so it returns an empty intersection.
    DrawnIntersection intersect(QPointF) const override { return {}; }
    std::shared_ptr<BaseTool> clone() const override { return std::make_shared<FillTool>(*this); }
};

// loadFromData detects the format from the bytes. Bytes it cannot read leave a null image, which
// then fails the comparisons.
QImage decode(const QByteArray &bytes) {
    QImage image;
    image.loadFromData(bytes);
    return image;
}
} // namespace

// Each case gives a logical rectangle and the pixel rectangle it must yield. Each case is checked
// against a plain copy of the source.
TEST(ImageEncoding, CroppedTakesExactlyThePixelsUnderTheRectangle) {
    struct Case {
        const char *name;
        qreal dpr;
        QRectF rect;
        QRect expectedPixels;
    };
    // Worked case at 2x with {10.9, 20.5, 100.7, 50.2}: 21.8, 41, 201.4 and 100.4 truncate to {21,
    // 41, 201, 100}. The width is cut from the scaled width, not from the scaled right edge. The
    // 1.5 case checks that values which multiply back to whole pixels despite rounding error land
    // on those pixels rather than one below.
    const Case cases[] = {
        {"1x", 1, {100, 100, 200, 150}, {100, 100, 200, 150}},
        {"fractions are truncated", 1, {10.9, 20.5, 100.7, 50.2}, {10, 20, 100, 50}},
        {"2x reads twice the pixels", 2, {10, 20, 100, 50}, {20, 40, 200, 100}},
        {"2x cuts at whole pixels", 2, {10.9, 20.5, 100.7, 50.2}, {21, 41, 201, 100}},
        {"a frame at odd pixels on 2x", 2, {100.5, 150.5, 162.5, 80}, {201, 301, 325, 160}},
        {"pixels divided by 1.5 come back whole",
         1.5,
         {301 / 1.5, 151 / 1.5, 200 / 1.5, 101 / 1.5},
         {301, 151, 200, 101}},
        {"the top rows", 1, {0, 0, 30, 2}, {0, 0, 30, 2}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QImage source = pattern(640, 480, c.dpr);
        const QImage out = imageEncoding::cropped(source, c.rect, c.dpr);
        ASSERT_EQ(out.size(), c.expectedPixels.size());
        EXPECT_EQ(out.devicePixelRatio(), c.dpr);
        EXPECT_EQ(out, source.copy(c.expectedPixels));
    }
    // A 0.5 by 0.5 rectangle at 1x truncates to zero size, and the result must then be a null
    // image.
    EXPECT_TRUE(imageEncoding::cropped(pattern(10, 10), {5, 5, 0.5, 0.5}, 1).isNull());
}

TEST(ImageEncoding, PngKeepsPixelsAndJpegIsJpeg) {
    const QImage source = pattern(64, 48);
    const QByteArray png = imageEncoding::pngData(source);
    // Every PNG begins with the byte 0x89 followed by the letters PNG.
    ASSERT_TRUE(png.startsWith("\x89PNG"));
    EXPECT_EQ(decode(png).convertToFormat(QImage::Format_RGB32), source);

    // Straight alpha survives, also for a picture taller than one band of rows.
    QImage translucent(37, 300, QImage::Format_ARGB32);
    for (int y = 0; y < translucent.height(); ++y)
        for (int x = 0; x < translucent.width(); ++x)
            translucent.setPixel(x, y, qRgba(x * 7 % 256, y % 256, 90, (x + y) % 256));
    // The picture uses straight (not premultiplied) alpha, and its alpha varies per pixel, so any
    // channel mix-up changes the decoded image.
    EXPECT_EQ(decode(imageEncoding::pngData(translucent)).convertToFormat(QImage::Format_ARGB32), translucent);
    const QImage tall = pattern(300, 1000);
    EXPECT_EQ(decode(imageEncoding::pngData(tall)).convertToFormat(QImage::Format_RGB32), tall);
    // Grain next to flat areas and long runs, over many bands: what a detailed
    // screen is made of.
    QImage detailed(1500, 1100, QImage::Format_RGB32);
    quint32 seed = 7;
    for (int y = 0; y < detailed.height(); ++y)
        for (int x = 0; x < detailed.width(); ++x) {
            // A linear congruential step. Its upper bits give varied colours cheaply and the same
            // every run.
            seed = seed * 1664525u + 1013904223u;
            // The picture alternates 300 by 200 blocks of flat light grey with blocks of random
            // opaque colours. Or-ing 0xff000000 keeps those colours fully opaque.
            detailed.setPixel(x, y, (x / 300 + y / 200) % 2 ? qRgb(240, 240, 240) : (seed >> 8) | 0xff000000u);
        }
    EXPECT_EQ(decode(imageEncoding::pngData(detailed)).convertToFormat(QImage::Format_RGB32), detailed);

    const QByteArray jpeg = imageEncoding::jpegData(source);
    // FF D8 FF is the start-of-image marker with which JPEG data begins.
    ASSERT_TRUE(jpeg.startsWith("\xFF\xD8\xFF"));
    EXPECT_FALSE(decode(jpeg).hasAlphaChannel());
    // A null image gives empty bytes for both formats, not a header with no pixels.
    EXPECT_TRUE(imageEncoding::pngData(QImage()).isEmpty());
    EXPECT_TRUE(imageEncoding::jpegData(QImage()).isEmpty());
}

namespace {
// The filter type of every row of a PNG of 8-bit RGB or RGBA pixels.
std::vector<int> rowFilters(const QByteArray &png) {
    // PNG stores its numbers big-endian, so the four bytes are assembled most significant first.
    const auto be32 = [&](qsizetype at) {
        const auto *b = reinterpret_cast<const uchar *>(png.constData() + at);
        return quint32(b[0]) << 24 | quint32(b[1]) << 16 | quint32(b[2]) << 8 | quint32(b[3]);
    };
    // After the 8-byte signature come the IHDR length and type, so the width sits at offset 16,
    // the height at 20 and the colour type at 25. Colour type 6 means RGBA, and anything else is
    // read as RGB.
    const quint32 width = be32(16);
    const quint32 height = be32(20);
    const int channels = png.at(25) == 6 ? 4 : 3;
    QByteArray stream;
    // Each chunk has a 4-byte length, a 4-byte type, its data and a 4-byte CRC, hence the step of
    // 12 plus length. Only the IDAT data is gathered, in order, into one zlib stream.
    for (qsizetype at = 8; at + 8 <= png.size();) {
        const quint32 length = be32(at);
        if (png.mid(at + 4, 4) == "IDAT")
            stream += png.mid(at + 8, length);
        at += 12 + length;
    }
    // An 8-bit row inflates to one filter-type byte followed by width × channels bytes.
    const std::size_t rowBytes = 1 + std::size_t(width) * std::size_t(channels);
    std::vector<uchar> rows(rowBytes * height);
    uLongf size = uLongf(rows.size());
    // Inflating to anything but exactly that size returns an empty list, which the caller's size
    // check then reports.
    if (uncompress(rows.data(), &size, reinterpret_cast<const Bytef *>(stream.constData()), uLong(stream.size())) !=
            Z_OK ||
        size != rows.size())
        return {};
    std::vector<int> filters;
    for (quint32 y = 0; y < height; ++y)
        filters.push_back(rows[y * rowBytes]);
    return filters;
}

// Stripes of rows, each best told by one of the five row filters: small values after
// a bright row (none), a horizontal ramp (sub), a vertical one (up), a diagonal
// plane (Paeth), and grain over a smooth ramp, which the mean of left and above
// predicts best (average).
QImage filterStripes(int width, QImage::Format format) {
    // Six stripes of 24 rows each. The stripe index y / 24 chooses the formula below.
    QImage image(width, 6 * 24, format);
    quint32 seed = 11;
    // Takes the top 8 bits of each step, giving values from 0 to 255.
    const auto next = [&] { return (seed = seed * 1664525u + 1013904223u) >> 24; };
    // One random value per column for the stripe that only the row above predicts, with one value
    // to spare.
    std::vector<int> columns(std::size_t(width) + 1);
    for (int &c : columns)
        c = int(next());
    for (int y = 0; y < image.height(); ++y) {
        // A random offset for each row, so in the horizontal ramp stripe the row above does not
        // predict well but the left neighbour does.
        const int rowOffset = int(next());
        for (int x = 0; x < width; ++x) {
            int v = 0;
            switch (y / 24) {
            case 0: v = y % 2 ? 200 : x % 2 * 10; break;
            case 1: v = x * 3 + rowOffset; break;
            case 2: v = columns[std::size_t(x)] + y; break;
            case 3: v = 6 * (x - y) + 600; break;
            case 4: v = 2 * x + 2 * y; break;
            default: {
                // The sum of four values from 0 to 7, minus 14, gives grain from -14 to +14 that
                // clusters near zero.
                const int noise = int(next() % 8 + next() % 8 + next() % 8 + next() % 8) - 14;
                v = 128 + x / 3 % 64 + y % 64 + noise;
                break;
            }
            }
            const bool grain = y >= 5 * 24;
            // Alpha varies only in the grain stripe, and only when the format keeps alpha.
            const int alpha = grain && format != QImage::Format_RGB32 ? 200 + y % 50 : 255;
            // The first stripe is grey. The grain stripe keeps v unmasked. The other stripes wrap
            // each channel modulo 256, so the ramps and planes repeat rather than clip.
            image.setPixel(x, y,
                           y < 24  ? qRgba(v, v, v, alpha)
                           : grain ? qRgba(v, v + 40, v * 3 / 4, alpha)
                                   : qRgba(v & 255, (v + 40) & 255, (v * 3) & 255, alpha));
        }
    }
    return image;
}
} // namespace

TEST(ImageEncoding, PngRowsTakeEachOfTheFiveFiltersAndKeepEveryPixel) {
    for (const QImage::Format format :
         {QImage::Format_RGB32, QImage::Format_ARGB32, QImage::Format_ARGB32_Premultiplied, QImage::Format_RGB888}) {
        // Narrower than one vector of bytes, a width that leaves a tail, a wide one.
        for (const int width : {5, 37, 700}) {
            // SCOPED_TRACE names the format and width in any failure message from this iteration.
            SCOPED_TRACE(testing::Message() << "format " << format << " width " << width);
            // RGB888 has no alpha, so its source is built opaque. The other formats start from
            // ARGB32 before conversion.
            const QImage source =
                filterStripes(width, format == QImage::Format_RGB888 ? QImage::Format_RGB32 : QImage::Format_ARGB32)
                    .convertToFormat(format);
            const QByteArray png = imageEncoding::pngData(source);
            // The comparison format keeps alpha only when the source has it, so opaque formats are
            // not failed over an alpha byte.
            const QImage::Format compared = source.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32;
            EXPECT_EQ(decode(png).convertToFormat(compared), source.convertToFormat(compared));
            const std::vector<int> filters = rowFilters(png);
            ASSERT_EQ(filters.size(), std::size_t(source.height()));
            // Only the 700-wide pictures must use all five filters. The narrow widths check only
            // the pixels and that there is one filter byte per row.
            if (width >= 700) {
                EXPECT_EQ(std::set<int>(filters.begin(), filters.end()), (std::set<int>{0, 1, 2, 3, 4}));
            }
        }
    }
}

TEST(ImageEncoding, PngIsWithinAFewPerCentOfLibpngsDefaultLevel) {
    // What the files are held to: libpng (through Qt's writer) at zlib's default level 6
    // with its adaptive row filters, on the same pixels.
    const auto libpngSize = [](const QImage &image) {
        // Encodes the image with Qt's own PNG writer into memory and returns the byte count that
        // the output is held against.
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter(&buffer, "png").write(image);
        return bytes.size();
    };
    QImage text(1600, 900, QImage::Format_RGB32);
    text.fill(Qt::white);
    {
        QPainter p(&text);
        QFont font = p.font();
        font.setPixelSize(12);
        p.setFont(font);
        const QStringList words = QStringLiteral("the of and file folder screen picture window button capture record "
                                                 "upload share notice error path name size time value row band")
                                      .split(QLatin1Char(' '));
        quint32 seed = 5;
        // Rows 14 to 899 in steps of 15 give 60 lines of 30 words each.
        for (int y = 14; y < text.height(); y += 15) {
            QString line;
            for (int i = 0; i < 30; ++i) {
                seed = seed * 1664525u + 1013904223u;
                // The top byte of the seed, 0 to 255, picks a word modulo the list's size.
                line += words[int(seed >> 24) % words.size()] + QLatin1Char(' ');
            }
            // One colour per line, at a hue taken from the seed, so the text is not all one
            // colour.
            p.setPen(QColor::fromHsv(int(seed >> 8) % 360, 200, 120));
            p.drawText(6, y, line);
        }
    }
    QImage interface(1600, 900, QImage::Format_RGB32);
    {
        QPainter p(&interface);
        QLinearGradient g(0, 0, 1600, 900);
        g.setColorAt(0, QColor(40, 80, 120));
        g.setColorAt(1, QColor(90, 60, 120));
        p.fillRect(interface.rect(), g);
        for (int i = 0; i < 5; ++i) {
            // Five 620 by 420 windows, each shifted 180 right and 120 down, overlapping one
            // another on a gradient.
            const QRect window(40 + i * 180, 60 + i * 120, 620, 420);
            p.fillRect(window, QColor(244, 244, 246));
            // Adjusting the bottom by -390 leaves a 30-row title bar.
            p.fillRect(window.adjusted(0, 0, 0, -390), QColor(220, 220, 228));
            for (int k = 0; k < 9; ++k) {
                const QRect button(window.left() + 180, window.top() + 44 + k * 40, 150, 28);
                p.setPen(QColor(176, 176, 192));
                // Every third button (k = 0, 3, 6) is blue with white text, and the rest are white
                // with black text.
                p.setBrush(k % 3 ? QColor(Qt::white) : QColor(53, 116, 240));
                p.drawRoundedRect(button, 4, 4);
                p.setPen(k % 3 ? Qt::black : Qt::white);
                p.drawText(button, Qt::AlignCenter, QStringLiteral("Option %1").arg(k));
                p.setPen(Qt::black);
                p.drawText(window.left() + 350, button.bottom() - 8, QStringLiteral("setting value %1").arg(i * k));
            }
        }
    }
    // A photograph: smooth colour with grain.
    QImage photograph(1600, 900, QImage::Format_RGB32);
    quint32 seed = 9;
    for (int y = 0; y < photograph.height(); ++y)
        for (int x = 0; x < photograph.width(); ++x) {
            seed = seed * 1664525u + 1013904223u;
            // The top four bits, 0 to 15, minus 8 give grain from -8 to +7 on each channel.
            const int grain = int(seed >> 28) - 8;
            photograph.setPixel(x, y,
                                qRgb(std::clamp(80 + x / 12 + grain, 0, 255), std::clamp(40 + y / 6 + grain, 0, 255),
                                     std::clamp(200 - (x + y) / 14 + grain, 0, 255)));
        }
    for (const auto &[name, image] :
         {std::pair{"text", text}, std::pair{"interface", interface}, std::pair{"photograph", photograph}}) {
        SCOPED_TRACE(name);
        const QByteArray png = imageEncoding::pngData(image);
        EXPECT_EQ(decode(png).convertToFormat(QImage::Format_RGB32), image);
        // Allows 15% over libpng's size. libpngSize is called a second time only to print the
        // figure on failure.
        EXPECT_LE(double(png.size()), 1.15 * double(libpngSize(image)))
            << png.size() << " against " << libpngSize(image);
    }
}

TEST(ImageEncoding, JpegFileNames) {
    // The extension check ignores case and accepts both .jpg and .jpeg.
    for (const char *yes : {"a.jpg", "b.JPEG", "c d.Jpg"})
        EXPECT_TRUE(imageEncoding::isJpegFileName(QString::fromLatin1(yes))) << yes;
    // A bare "jpg" with no dot, a name that ends in .png and the short .jpe are all rejected.
    for (const char *no : {"a.png", "jpg", "a.jpg.png", "a.jpe"})
        EXPECT_FALSE(imageEncoding::isJpegFileName(QString::fromLatin1(no))) << no;
}

TEST(ImageEncoding, LowQualityCopyKeepsTheSizeWithAFifthOfTheDetail) {
    const QImage source = pattern(1000, 500, 2);
    // The 1000 by 500 source at 2x is 500 by 250 points. The copy keeps both the pixel size and
    // the ratio.
    const QImage low = imageEncoding::lowQualityCopy(source);
    EXPECT_EQ(low.size(), source.size());
    EXPECT_EQ(low.devicePixelRatio(), 2);
    // Blocks of 5x5 pixels share one colour.
    EXPECT_EQ(low.pixel(0, 0), low.pixel(4, 4));
    // resized takes a size in logical points: {100, 50} at a ratio of 2 gives 200 by 100 pixels.
    EXPECT_EQ(imageEncoding::resized(source, {100, 50}).size(), QSize(200, 100));
}

TEST(SnapshotView, WatermarkPlacement) {
    struct Case {
        QRectF crop;
        QRectF expected;
    };
    const QSizeF logo(220, 56);
    // For the 300 by 300 crop the 220 by 56 logo is halved to 110 by 28 and placed 6 from the
    // right and 4 from the bottom: x = 300 − 6 − 110 = 184, y = 300 − 4 − 28 = 268. The 300 by 200
    // and 240 by 500 crops get a quarter size, 55 by 14, offset from the crop's own corner.
    const Case cases[] = {
        {{0, 0, 300, 300}, {300 - 6 - 110, 300 - 4 - 28, 110, 28}},
        {{10, 20, 300, 200}, {10 + 300 - 6 - 55, 20 + 200 - 4 - 14, 55, 14}},
        {{0, 0, 240, 500}, {240 - 6 - 55, 500 - 4 - 14, 55, 14}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SnapshotView::watermarkRect(c.crop, logo), c.expected);
}

class SnapshotRender : public ::testing::Test {
protected:
    // Each test gets its own temporary preference store. SettingsModel is built on it, so
    // watermark and logo settings do not leak between tests.
    test::TempPreferences prefs;
    SettingsModel settings{prefs.store()};
};

TEST_F(SnapshotRender, WithoutObjectsOrWatermarkItIsTheCropItself) {
    settings.setLocalWatermark(false);
    const QImage screen = pattern(800, 600, 2);
    // A half-point edge on a 2x screen is cut at the pixel where it is shown.
    SnapshotView view{screen, {}, {}, Qt::transparent, {50.5, 60, 100, 80}, false, false};
    const QImage out = view.render(&settings);
    ASSERT_EQ(out.size(), QSize(200, 160));
    EXPECT_EQ(out.convertToFormat(QImage::Format_RGB32), screen.copy(101, 120, 200, 160));

    // Drawn objects stay on the pixels they cover on the screen.
    view.drawedTools = {std::make_shared<FillTool>(QRectF(60, 70, 10, 10), Qt::red, false)};
    const QImage drawn = view.render(&settings);
    // The first pixel of the object is (19, 20), and (38, 39) is its last.
    EXPECT_EQ(drawn.pixel(2 * 60 - 101, 2 * 70 - 120), qRgb(255, 0, 0));
    EXPECT_EQ(drawn.pixel(2 * 70 - 101 - 1, 2 * 80 - 120 - 1), qRgb(255, 0, 0));
    // One pixel left of the object, and then the first pixel past its right edge, must not be red.
    EXPECT_NE(drawn.pixel(2 * 60 - 101 - 1, 2 * 70 - 120), qRgb(255, 0, 0));
    EXPECT_NE(drawn.pixel(2 * 70 - 101, 2 * 70 - 120), qRgb(255, 0, 0));
}

// A whole screen with nothing drawn is encoded from the frozen picture itself; with
// something drawn, the drawing goes into a picture of its own and the frozen screen,
// which the overlay still shows, stays as it was.
TEST_F(SnapshotRender, TheFrozenScreenIsNeverPaintedOver) {
    settings.setLocalWatermark(false);
    const QImage screen = pattern(1024, 768);
    const QImage before = screen.copy();
    const QRectF whole(0, 0, 1024, 768);
    struct Case {
        const char *name;
        QRectF crop;
        QList<DrawnPtr> tools;
        bool watermark;
    };
    const auto red = std::make_shared<FillTool>(QRectF(10, 10, 300, 300), Qt::red, false);
    const Case cases[] = {
        {"whole, nothing drawn", whole, {}, false},
        {"whole, an object", whole, {red}, false},
        {"whole, the watermark", whole, {}, true},
        {"most of it, an object", {0, 0, 1000, 700}, {red}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        settings.setLocalWatermark(c.watermark);
        SnapshotView view{screen, {}, c.tools, Qt::transparent, c.crop, false, false};
        const QImage out = view.render(&settings);
        // At a ratio of 1 the output's pixel size equals the crop's size in points.
        ASSERT_EQ(out.size(), c.crop.size().toSize());
        EXPECT_EQ(screen, before);
        // With an object, the red at (20, 20) proves it was drawn. With neither an object nor a
        // watermark, the output must equal the screen exactly.
        if (!c.tools.isEmpty()) {
            EXPECT_EQ(out.pixel(20, 20), qRgb(255, 0, 0));
        } else if (!c.watermark) {
            EXPECT_EQ(out, screen);
        }
        // Painting on the picture afterwards does not reach the screen either.
        QImage written = out;
        written.fill(Qt::black);
        EXPECT_EQ(screen, before);
    }
}

TEST_F(SnapshotRender, LocalWatermarkOnlyInLocalPictures) {
    const QImage screen = pattern(800, 600);
    const QRectF crop(0, 0, 400, 300);
    // server marks a picture made for upload and ocr one made for text reading. The watermark
    // should appear in neither an ocr render nor a server render while the upload watermark is
    // off.
    auto render = [&](bool server, bool ocr) {
        return SnapshotView{screen, {}, {}, Qt::transparent, crop, server, ocr}.render(&settings);
    };
    const QImage plain = screen.copy(0, 0, 400, 300);
    settings.setLocalWatermark(true);
    settings.setUploadWatermark(false);
    EXPECT_NE(render(false, false).convertToFormat(QImage::Format_RGB32), plain);
    EXPECT_EQ(render(true, false).convertToFormat(QImage::Format_RGB32), plain);
    settings.setUploadWatermark(true);
    EXPECT_NE(render(true, false).convertToFormat(QImage::Format_RGB32), plain);
    EXPECT_EQ(render(true, true).convertToFormat(QImage::Format_RGB32), plain);
    // The watermark stays in the bottom-right corner: the top-left quarter is untouched.
    EXPECT_EQ(render(false, false).copy(0, 0, 200, 150).convertToFormat(QImage::Format_RGB32),
              plain.copy(0, 0, 200, 150));
}

// The word mark of the default watermark is set in the chrome's face (Inter Semi Bold),
// not in whatever face the system falls back to: its ink is as wide as Inter's.
TEST_F(SnapshotRender, DefaultWatermarkIsSetInTheChromeFace) {
    settings.setLocalWatermark(true);
    QImage screen(400, 300, QImage::Format_RGB32);
    screen.fill(Qt::black);
    const QRectF crop(0, 0, 400, 300);
    const QImage out =
        SnapshotView{screen, {}, {}, Qt::transparent, crop, false, false}.render(&settings).convertToFormat(
            QImage::Format_RGB32);
    // Over black the logo shows white; the word starts 52 of its 220 units in, after the quill.
    const QRectF logo = SnapshotView::watermarkRect(crop, QSizeF(220, 56));
    // The scan starts 46 of the 220 logo units in, left of where the word begins, so the first lit
    // column it finds is the word's first ink.
    const int wordLeft = int(logo.left() + logo.width() * 46 / 220);
    int first = -1, last = -1;
    // For each column, any pixel in the logo's rows brighter than mid grey marks that column as
    // ink. The first and last such columns bound the word's width.
    for (int x = wordLeft; x < out.width(); ++x)
        for (int y = int(logo.top()); y < int(logo.bottom()); ++y)
            if (qGray(out.pixel(x, y)) > 128) {
                if (first < 0)
                    first = x;
                last = x;
                break;
            }
    ASSERT_GE(first, 0) << "no word mark";
    const auto inkWidth = [&](const QString &family) {
        QFont f(family);
        f.setWeight(QFont::DemiBold);
        // The font size is 26 of the 220 logo units, scaled to the logo's drawn width.
        f.setPixelSize(qRound(26 * logo.width() / 220));
        return QFontMetricsF(f).tightBoundingRect(QStringLiteral("Quillnest")).width();
    };
    const double inter = inkWidth(QStringLiteral("Inter"));
    // The two faces must differ by more than 6 pixels, or the 3-pixel tolerance below could not
    // tell them apart.
    ASSERT_GT(std::abs(inkWidth(QStringLiteral("DejaVu Sans")) - inter), 6) << "the faces must differ to tell";
    EXPECT_NEAR(last - first + 1, inter, 3);
}

TEST_F(SnapshotRender, ObjectsWhiteboardInversionAndBlur) {
    settings.setLocalWatermark(false);
    QImage screen(100, 100, QImage::Format_RGB32);
    screen.fill(qRgb(10, 200, 30));
    const QRectF crop(0, 0, 100, 100);
    const auto red = std::make_shared<FillTool>(QRectF(10, 10, 20, 20), Qt::red, false);
    const auto invert = std::make_shared<FillTool>(QRectF(50, 50, 20, 20), Qt::red, true);
    const auto blur = std::make_shared<FillTool>(QRectF(0, 80, 20, 20), Qt::blue, false, Tool::Blur);

    SnapshotView view{screen, {}, {red, invert, blur}, Qt::transparent, crop, false, false};
    QImage out = view.render(&settings);
    EXPECT_EQ(out.pixel(15, 15), qRgb(255, 0, 0));
    // The inversion mark replaces each channel c with 255 − c: (10, 200, 30) becomes (245, 55,
    // 225).
    EXPECT_EQ(out.pixel(55, 55), qRgb(255 - 10, 255 - 200, 255 - 30));
    // Blur is painted from the low-quality copy even when none was made beforehand.
    EXPECT_EQ(qRed(out.pixel(5, 85)), 10);

    // A whiteboard colour replaces the screen under the objects, so the inversion mark turns white
    // to black and blur has nothing to show.
    view.whiteboard = Qt::white;
    out = view.render(&settings);
    EXPECT_EQ(out.pixel(90, 5), qRgb(255, 255, 255));
    EXPECT_EQ(out.pixel(55, 55), qRgb(0, 0, 0));      // white inverted
    EXPECT_EQ(out.pixel(5, 85), qRgb(255, 255, 255)); // no blur on a whiteboard
}

TEST_F(SnapshotRender, OverlappingInversionMarksInvertOnce) {
    settings.setLocalWatermark(false);
    QImage screen(40, 40, QImage::Format_RGB32);
    screen.fill(qRgb(0, 0, 0));
    const auto a = std::make_shared<FillTool>(QRectF(0, 0, 20, 20), Qt::red, true);
    const auto b = std::make_shared<FillTool>(QRectF(10, 10, 20, 20), Qt::red, true);
    const SnapshotView view{screen, {}, {a, b}, Qt::transparent, {0, 0, 40, 40}, false, false};
    const QImage out = view.render(&settings);
    // Pixel (15, 15) lies under both marks. It must show black inverted once, as white, not
    // inverted twice back to black.
    EXPECT_EQ(out.pixel(15, 15), qRgb(255, 255, 255));
}

TEST_F(SnapshotRender, CommentPointsAreLeftOutForTheCloud) {
    settings.setLocalWatermark(false);
    settings.setUploadWatermark(false);
    QImage screen(40, 40, QImage::Format_RGB32);
    screen.fill(qRgb(0, 0, 0));
    // A Tool::Point object is drawn in a local picture and left out of a server one.
    const auto pin = std::make_shared<FillTool>(QRectF(0, 0, 10, 10), Qt::red, false, Tool::Point);
    const QRectF crop(0, 0, 40, 40);
    const SnapshotView local{screen, {}, {pin}, Qt::transparent, crop, false, false};
    const SnapshotView cloud{screen, {}, {pin}, Qt::transparent, crop, true, false};
    EXPECT_EQ(local.render(&settings).pixel(5, 5), qRgb(255, 0, 0));
    EXPECT_EQ(cloud.render(&settings).pixel(5, 5), qRgb(0, 0, 0));
}

TEST_F(SnapshotRender, AnUnreadableLogoFallsBackAndIsForgotten) {
    settings.setLogo(QStringLiteral("/nonexistent/logo.png"));
    const QImage screen = pattern(400, 400);
    const SnapshotView view{screen, {}, {}, Qt::transparent, {0, 0, 400, 400}, false, false};
    const QImage out = view.render(&settings);
    EXPECT_NE(out.convertToFormat(QImage::Format_RGB32), screen); // the default watermark is there
    // The forgotten logo shows only after processEvents, so the setting is cleared through the
    // event loop rather than during render.
    QCoreApplication::processEvents();
    EXPECT_FALSE(settings.logo().has_value());
}

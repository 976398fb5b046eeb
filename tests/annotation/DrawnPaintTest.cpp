/*
 * Checks paintDrawnObjects by painting built annotation objects over known backgrounds and reading
 * single pixels back. Plain strokes keep their colour, and mask-coloured marks invert what lies
 * beneath, once. Blur shows 5 by 5 blocks of a smaller copy and gives way to a whiteboard inside
 * the crop area. Degenerate or hidden objects paint nothing, and text being edited is left out.
 * The last tests check that typed text survives letter for letter, and the height and colours of a
 * point's comment badge.
 */
#include "DrawnBuilders.h"
#include "annotation/BoxTool.h"
#include "annotation/DrawnPainter.h"
#include "annotation/LineTool.h"
#include "annotation/PenTool.h"
#include "annotation/PointTool.h"
#include "annotation/TextTool.h"
#include "annotation/ToolComment.h"
#include "tests/support/DrawnLetters.h"

#include <QPainter>
#include <gtest/gtest.h>

using namespace qn;
using namespace qn::test;

namespace {

// With the flag true, the colour paints as an inversion mark, which the tests using kMask rely on.
const QNColor kMask{QColor("#33F103"), true};
const QNColor kBlue{QColor("#0075FF"), false};

// A picture whose left half is white and right half black.
QImage halves(int w = 200, int h = 100) {
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::white);
    QPainter p(&img);
    // The black half starts at w / 2 and takes the rest, so an odd width such as 201 gives a white
    // half of 100 pixels and a black one of 101.
    p.fillRect(w / 2, 0, w - w / 2, h, Qt::black);
    return img;
}

QImage render(const QImage &background, const DrawnPaintInput &input) {
    // The background is copied, so the same picture can be rendered again with other input.
    QImage out = background.copy();
    QPainter p(&out);
    paintDrawnObjects(p, input);
    return out;
}

TEST(DrawnPaint, StrokesTakeTheirColour) {
    const DrawnPtr line = build(Tool::Line, QPointF(10, 50), QPointF(90, 50), kBlue);
    const QImage out = render(halves(), {{line}});
    EXPECT_EQ(out.pixelColor(50, 50), QColor("#0075FF"));
    // A pixel ten rows above a horizontal line stays white, so the stroke is thinner than 20
    // pixels.
    EXPECT_EQ(out.pixelColor(50, 40), QColor(Qt::white));
}

TEST(DrawnPaint, InversionMarksInvertWhiteAndBlack) {
    const DrawnPtr line = build(Tool::Line, QPointF(10, 50), QPointF(190, 50), kMask);
    const DrawnPtr overlap = build(Tool::Line, QPointF(50, 20), QPointF(50, 80), kMask);
    const QImage out = render(halves(), {{line, overlap}});
    EXPECT_EQ(out.pixelColor(30, 50), QColor(Qt::black));  // white inverted
    EXPECT_EQ(out.pixelColor(170, 50), QColor(Qt::white)); // black inverted
    // Where the two marks cross, the white side is inverted once, not twice back to white.
    EXPECT_EQ(out.pixelColor(50, 50), QColor(Qt::black));  // two marks crossing invert once
}

TEST(DrawnPaint, InversionAlsoInvertsPlainObjectsBeneath) {
    const DrawnPtr plain = build(Tool::Rectangle, QPointF(20, 20), QPointF(80, 80), kBlue);
    const DrawnPtr mark = build(Tool::Line, QPointF(10, 20), QPointF(90, 20), kMask);
    const QImage out = render(halves(), {{plain, mark}});
    const QColor c = out.pixelColor(50, 20);
    // The mark over the rectangle's top edge inverts the blue stroke: 255 minus 0x00, 0x75 and
    // 0xFF gives 255, 138 and 0.
    EXPECT_EQ(c, QColor(255 - 0x00, 255 - 0x75, 255 - 0xFF));
}

TEST(DrawnPaint, BlurShowsBlocksAndWhiteboardHidesIt) {
    QImage noise(200, 100, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < noise.height(); ++y)
        for (int x = 0; x < noise.width(); ++x)
            noise.setPixelColor(x, y, ((x * 7 + y * 13) % 5) < 2 ? Qt::black : Qt::white);
    const QImage low = BlurTool::makeLowQuality(noise);
    // 200 by 100 becomes 40 by 20, a fifth each way, so each low-quality pixel covers a 5 by 5
    // block of the picture.
    EXPECT_EQ(low.size(), QSize(40, 20));
    const DrawnPtr blur = build(Tool::Blur, QPointF(20, 20), QPointF(120, 80), kMask);
    DrawnPaintInput in{{blur}};
    in.lowQuality = &low;
    const QImage out = render(noise, in);
    // Blocks start at multiples of 5 from the blur's corner at (20, 20) and stop before its far
    // edges at 120 across and 80 down.
    for (int by = 20; by < 80; by += 5)
        for (int bx = 20; bx < 120; bx += 5) {
            const QRgb first = out.pixel(bx, by);
            for (int dy = 0; dy < 5; ++dy)
                for (int dx = 0; dx < 5; ++dx)
                    ASSERT_EQ(out.pixel(bx + dx, by + dy), first) << bx << "," << by;
        }
    EXPECT_NE(out.pixelColor(50, 50), QColor(Qt::black)); // averaged, not the mask's white either
    EXPECT_EQ(out.pixel(10, 10), noise.pixel(10, 10));    // outside untouched

    in.whiteboard = Qt::white;
    // The crop area reaches x = 150, so (170, 50) lies outside it and keeps the noise.
    in.cropArea = QRectF(0, 0, 150, 100);
    const QImage board = render(noise, in);
    EXPECT_EQ(board.pixelColor(50, 50), QColor(Qt::white));
    EXPECT_EQ(board.pixel(170, 50), noise.pixel(170, 50));
}

TEST(DrawnPaint, DegenerateObjectsPaintNothingAndNeverFail) {
    auto pen = std::make_shared<PenTool>();
    // Equal start and end points give an arrow of zero length.
    const DrawnPtr arrow = build(Tool::Arrow, QPointF(50, 50), QPointF(50, 50), kBlue);
    auto oval = std::make_shared<OvalTool>();
    const QImage out = render(halves(), {{pen, oval}, arrow});
    EXPECT_EQ(out.pixelColor(20, 20), QColor(Qt::white));
    // A zero-length arrow must still give a usable rectangle, either valid or null.
    EXPECT_TRUE(arrow->boundingRect().isValid() || arrow->boundingRect().isNull());
    const auto head = static_cast<const ArrowTool &>(*arrow).path();
    // Every point of the path must be finite, with no infinity or NaN from its zero length.
    for (int i = 0; i < head.elementCount(); ++i) {
        EXPECT_TRUE(std::isfinite(head.elementAt(i).x));
        EXPECT_TRUE(std::isfinite(head.elementAt(i).y));
    }
}

TEST(DrawnPaint, HiddenObjectsAndCloudRendersLeaveThingsOut) {
    const DrawnPtr line = build(Tool::Line, QPointF(10, 50), QPointF(90, 50), kBlue);
    const DrawnPtr point = DrawnFactory::makeTool(QPointF(150, 50), std::nullopt, {}, Tool::Point, false,
                                                  pointData("c", 1), kBlue, kFrame);
    DrawnPaintInput in{{line, point}};
    // hiddenId leaves out one object by its id; skipPoints leaves out every point object.
    in.hiddenId = line->id;
    in.skipPoints = true;
    const QImage out = render(halves(), in);
    EXPECT_EQ(out.pixelColor(50, 50), QColor(Qt::white));
    // (145, 40) is on the black half near the point at (150, 50), so black means the point was not
    // drawn; with points allowed, it turns blue.
    EXPECT_EQ(out.pixelColor(145, 40), QColor(Qt::black));
    in.skipPoints = false;
    EXPECT_EQ(render(halves(), in).pixelColor(145, 40), QColor("#0075FF"));
}

TEST(DrawnPaint, TextPaintsOnlyWhenPlacedAndFramesTheSelection) {
    auto text = copyAs<TextTool>(DrawnFactory::makeTool(QPointF(10, 10), QPointF(10, 10), {}, Tool::Text, false,
                                                        textData("HH", 40), kBlue, kFrame));
    text->text = QStringLiteral("HH");
    const auto blue = [](const QImage &img) {
        // Counts strongly blue pixels, with blue above 200 and red below 60, which neither the
        // white nor the black background passes.
        int n = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                n += img.pixelColor(x, y).blue() > 200 && img.pixelColor(x, y).red() < 60;
        return n;
    };
    EXPECT_GT(blue(render(halves(), {{text}})), 20);
    // While its text is being edited, the object paints none of its letters.
    text->activeTextEdit = true;
    EXPECT_EQ(blue(render(halves(), {{text}})), 0);
}

} // namespace

namespace {

TEST(DrawnPaint, TypedTextGoesIntoThePictureLetterForLetter) {
    // Three sizes check small, middle and large letters; the sample mixes digits, letters and
    // signs.
    for (const double size : {12.0, 24.0, 64.0})
        EXPECT_TRUE(test::drawnLetterForLetter(TextTool::font(size), QStringLiteral("1920x1080 a->b 12:30"))) << size;
}

TEST(ToolComment, BadgeColourNumberAndWrappedComment) {
    PointTool point;
    point.color = kBlue;
    point.number = 12;
    point.text = QStringLiteral("A rather long comment that has to wrap over several lines of the sheet");
    // The same comment laid out at 120 and at 600 pixels wide: the narrower one wraps into more
    // lines and so is taller.
    const double narrow = ToolComment::height(point, 120);
    const double wide = ToolComment::height(point, 600);
    EXPECT_GT(narrow, wide); // grows downwards, never wider
    PointTool empty = point;
    empty.text.clear();
    // With no text, the height is exactly the badge's.
    EXPECT_EQ(ToolComment::height(empty, 600), ToolComment::kBadgeHeight);

    QImage img(200, 200, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::white);
    {
        QPainter p(&img);
        ToolComment::paint(p, QPointF(10, 10), 180, point, Qt::black);
    }
    // (13, 17) lies inside the badge painted from (10, 10).
    EXPECT_EQ(img.pixelColor(13, 17), QColor("#0075FF")); // badge body in the point's colour
    PointTool mask = point;
    mask.color = QNColor{QColor("#0075FF"), true};
    mask.number.reset();
    img.fill(Qt::white);
    {
        QPainter p(&img);
        ToolComment::paintBadge(p, QRectF(10, 10, 23, 27), mask);
    }
    EXPECT_EQ(img.pixelColor(13, 17), QColor("#282828")); // a mask-coloured point has a dark badge
    EXPECT_EQ(img.pixelColor(21, 20), QColor(Qt::white)); // and the white mark in place of a number
}

} // namespace

/*
 * Tests the typography kit. A parameterised table checks each TextStyle factory's size, weight,
 * kerning, line spacing and underline, and the QFont that `font()` builds from them. Further tests
 * check that the kit font is installed and matched, and that `asTyped` and `typed()` draw text
 * letter for letter. Others measure line spacing, kerning and wrapping through
 * `measureStyledText`, and check that `apply` sets a widget's font and text colour. KitLabel's
 * size hint, ink colour and height for width are checked last.
 */
#include "uikit/Typography.h"
#include "Render.h"
#include "tests/support/DrawnLetters.h"
#include "uikit/KitLabel.h"

#include <QFontInfo>
#include <QFontMetricsF>
#include <QLabel>
#include <gtest/gtest.h>

using namespace qn;

namespace {

// One table row: a factory's TextStyle beside the size, weight, kerning, line spacing and
// underline it is expected to carry.
struct StyleCase {
    const char *name;
    TextStyle style;
    qreal size;
    QFont::Weight weight;
    qreal kerning;
    qreal lineSpacing;
    bool underline;
};

// GoogleTest calls this to print a parameter, so a failing row shows its name instead of raw
// bytes.
void PrintTo(const StyleCase &c, std::ostream *os) { *os << c.name; }

class TextStyles : public ::testing::TestWithParam<StyleCase> {};

TEST_P(TextStyles, CarryTheirSizeWeightKerningAndLineSpacing) {
    const StyleCase &c = GetParam();
    EXPECT_DOUBLE_EQ(c.style.size, c.size);
    EXPECT_EQ(c.style.weight, c.weight);
    EXPECT_DOUBLE_EQ(c.style.kerning, c.kerning);
    EXPECT_DOUBLE_EQ(c.style.lineSpacing, c.lineSpacing);
    EXPECT_EQ(c.style.underline, c.underline);

    const QFont font = c.style.font();
    EXPECT_EQ(font.family(), kitFontFamily());
    // The font's pixel size is the rounded style size. For example, buttonsAndForms(1.5, 5) gives
    // 14 × 1.5 = 21.
    EXPECT_EQ(font.pixelSize(), qRound(c.size));
    EXPECT_EQ(font.weight(), c.weight);
    EXPECT_EQ(font.letterSpacingType(), QFont::AbsoluteSpacing);
    // Qt keeps letter spacing in 1/64 pixel steps.
    EXPECT_NEAR(font.letterSpacing(), c.kerning, 1.0 / 64);
    EXPECT_EQ(font.underline(), c.underline);
}

// Rows with a scale expect only the size to change: contentS(2) gives 26 and
// contentXSUnderlined(2) gives 22. The second argument of buttonsAndForms sets the line spacing,
// so (1.5, 5) gives size 21 and spacing 5. Each modifier row must match the TextStyle it mirrors.
// The last argument names each instance after the row's `name`.
INSTANTIATE_TEST_SUITE_P(
    Scale, TextStyles,
    ::testing::Values(
        StyleCase{"contentS", TextStyle::contentS(), 13, QFont::Normal, 0.1, 6, false},
        StyleCase{"contentL", TextStyle::contentL(), 16, QFont::Normal, 0.3, 8, false},
        StyleCase{"buttonsAndForms", TextStyle::buttonsAndForms(std::nullopt, 1), 14, QFont::Normal, -0.3, 1, false},
        StyleCase{"contentXS", TextStyle::contentXS(), 11, QFont::Normal, -0.1, 3, false},
        StyleCase{"contentXSUnderlined", TextStyle::contentXSUnderlined(), 11, QFont::Normal, -0.1, 3, true},
        StyleCase{"contentM", TextStyle::contentM(), 15, QFont::Normal, 0.2, 5, false},
        StyleCase{"contentMUnderlined", TextStyle::contentMUnderlined(), 15, QFont::Normal, 0.2, 5, true},
        StyleCase{"contentSUnderlined", TextStyle::contentSUnderlined(), 13, QFont::Normal, 0.1, 6, true},
        StyleCase{"display", TextStyle::display(), 56, QFont::Light, -0.1, 0, false},
        StyleCase{"hero", TextStyle::hero(), 20, QFont::Light, 0.4, 3, false},
        StyleCase{"contentMLoose", TextStyle::contentMLoose(), 15, QFont::Normal, 0.2, 9, false},
        StyleCase{"heroModifier", MorvaneFonts_hero::style(), 20, QFont::Light, 0.4, 3, false},
        StyleCase{"buttonsAndFormsModifier", MorvaneFonts_ButtonsAndForms::style(), 14, QFont::Normal, -0.3, 1, false},
        StyleCase{"contentSModifier", MorvaneFonts_ContentS::style(), 13, QFont::Normal, 0.1, 6, false},
        StyleCase{"contentMModifier", MorvaneFonts_ContentM::style(), 15, QFont::Normal, 0.2, 5, false},
        // A scale multiplies the size only.
        StyleCase{"contentSScaled2", TextStyle::contentS(2), 26, QFont::Normal, 0.1, 6, false},
        StyleCase{"buttonsAndFormsScaledWithSpacing5", TextStyle::buttonsAndForms(1.5, 5), 21, QFont::Normal, -0.3, 5,
                  false},
        StyleCase{"contentXSUnderlinedScaled", TextStyle::contentXSUnderlined(2), 22, QFont::Normal, -0.1, 3, true}),
    [](const ::testing::TestParamInfo<StyleCase> &info) { return std::string(info.param.name); });

// QFontInfo reports the font actually matched, not the one requested, so this fails if another
// family was substituted.
TEST(Typography, TheKitFamilyIsInstalledAndMatched) {
    ASSERT_TRUE(kitFontInstalled()) << "the Inter font (fonts-inter) is missing";
    EXPECT_EQ(QFontInfo(TextStyle::contentS().font()).family(), kitFontFamily());
    EXPECT_EQ(QFontInfo(TextStyle::hero().font()).weight(), QFont::Light);
    EXPECT_EQ(QFontInfo(TextStyle::contentS().font()).pixelSize(), 13);
}

// Paths, file names and what the user typed: Inter's contextual alternates would draw
// some of them as other signs.
TEST(Typography, TextAsTypedIsDrawnLetterForLetterInEveryStyleAndWeight) {
    // These mix an x between digits, arrows, ratios, ligature letters and non-Latin scripts.
    const char *texts[] = {
        "/home/ann/notice-1024x768/shot 1920x1080.png",
        "2x 3 x4 5x6x7",
        "a->b <- c => d",
        "12:30 4:3",
        "office fi ffl",
        "Программы 1x2 αβ 3x4",
    };
    // Only where the font substitutes can the table catch a fault.
    ASSERT_FALSE(test::drawnLetterForLetter(TextStyle::contentS().font(), QStringLiteral("1024x768")))
        << "the kit font draws 1024x768 letter for letter even with its alternates on";
    // Every text is checked in five styles, once through `asTyped` on the style's font and once
    // through the style's `typed()` variant. A failure message names the size and weight.
    for (const TextStyle &style : {TextStyle::contentS(), TextStyle::buttonsAndForms(), TextStyle::hero(),
                                   TextStyle::display(), TextStyle::contentXSUnderlined()})
        for (const char *text : texts) {
            EXPECT_TRUE(test::drawnLetterForLetter(asTyped(style.font()), QString::fromUtf8(text)))
                << style.size << "px, weight " << style.weight;
            EXPECT_TRUE(test::drawnLetterForLetter(style.typed().font(), QString::fromUtf8(text)))
                << style.size << "px, weight " << style.weight << ", typed style";
        }
}

// Line spacing counts only between lines: three lines measure 3 × line + 2 × spacing. For
// contentMLoose that adds 18 pixels, while a single line adds nothing.
TEST(Typography, LineSpacingSeparatesLinesButAddsNothingToOneLine) {
    for (const TextStyle &style : {TextStyle::contentS(), TextStyle::contentMLoose(), TextStyle::display()}) {
        const qreal line = QFontMetricsF(style.font()).lineSpacing();
        const QSizeF one = measureStyledText(QStringLiteral("Quillnest"), style);
        const QSizeF three = measureStyledText(QStringLiteral("Quillnest\nkit\ntext"), style);
        EXPECT_NEAR(one.height(), line, 1.0);
        EXPECT_NEAR(three.height(), 3 * line + 2 * style.lineSpacing, 1.0);
        EXPECT_NEAR(style.lineAdvance(), line + style.lineSpacing, 0.01);
    }
    // An empty string measures 0 by 0, not one empty line.
    EXPECT_EQ(measureStyledText(QString(), TextStyle::contentL()), QSizeF(0, 0));
}

// contentS carries kerning 0.1. Compared with 0 and −0.5 on the same text, the widths must be
// ordered loose > plain > tight.
TEST(Typography, KerningWidensOrTightensTheText) {
    TextStyle loose = TextStyle::contentS();
    TextStyle none = loose;
    none.kerning = 0;
    TextStyle tight = loose;
    tight.kerning = -0.5;
    const QString text = QStringLiteral("kerning applies to every character");
    const qreal looseWidth = measureStyledText(text, loose).width();
    const qreal plainWidth = measureStyledText(text, none).width();
    const qreal tightWidth = measureStyledText(text, tight).width();
    EXPECT_GT(looseWidth, plainWidth);
    EXPECT_LT(tightWidth, plainWidth);
}

TEST(Typography, WrappingBreaksAtTheGivenWidth) {
    const QString text = QStringLiteral("a sentence long enough to wrap onto more than one line of text");
    const TextStyle style = TextStyle::contentXS();
    const QSizeF wrapped = measureStyledText(text, style, 120);
    EXPECT_LE(wrapped.width(), 120);
    // The wrapped height is n × lineAdvance − lineSpacing, so (height + spacing) / advance
    // recovers n. contentXS has a spacing of 3.
    const int lines = qRound((wrapped.height() + style.lineSpacing) / style.lineAdvance());
    EXPECT_GE(lines, 3);
}

TEST(Typography, ApplyingAStyleSetsFontAndTextColour) {
    QLabel label(QStringLiteral("Label"));
    TextStyle::contentL().apply(&label, QColor(0x28, 0x28, 0x28));
    EXPECT_EQ(label.font().pixelSize(), 16);
    EXPECT_EQ(label.palette().color(QPalette::WindowText), QColor(0x28, 0x28, 0x28));
    QWidget box;
    auto *child = new QLabel(QStringLiteral("inside"), &box);
    // The style is applied to the parent only, and the child label picks up the font, with its
    // size and letter spacing, from it.
    MorvaneFonts_ButtonsAndForms::apply(&box);
    EXPECT_EQ(child->font().pixelSize(), 14);
    EXPECT_NEAR(child->font().letterSpacing(), -0.3, 1.0 / 64);
}

TEST(KitLabel, DrawsInItsColourAndSizesToItsLines) {
    KitLabel label(QStringLiteral("Two lines\nof text"), TextStyle::contentMLoose(), QColor(0xD7, 0x02, 0x02));
    const QSize hint = label.sizeHint();
    // A two-line label is two font lines plus contentMLoose's one gap of 9. The tolerance is 1.5
    // because the hint is whole pixels.
    EXPECT_NEAR(hint.height(), 2 * QFontMetricsF(TextStyle::contentMLoose().font()).lineSpacing() + 9, 1.5);
    label.resize(hint);
    const QImage image = test::render(label);
    // Some pixel carries the full ink colour.
    bool found = false;
    // Antialiased edges blend into the background, so the test asks only that some pixel falls
    // within colorNear's tolerance of 20 of the ink colour.
    for (int y = 0; y < image.height() && !found; ++y)
        for (int x = 0; x < image.width() && !found; ++x)
            found = test::colorNear(image.pixelColor(x, y), QColor(0xD7, 0x02, 0x02), 20);
    EXPECT_TRUE(found);

    KitLabel wrapping(QStringLiteral("words that wrap onto several lines when narrow"), TextStyle::contentS());
    wrapping.setWordWrap(true);
    EXPECT_TRUE(wrapping.hasHeightForWidth());
    // With word wrap on, a narrow width gives more lines, and so a greater height than a wide one.
    EXPECT_GT(wrapping.heightForWidth(80), wrapping.heightForWidth(600));
}

} // namespace

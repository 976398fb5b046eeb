/*
 * Defines the kit's text styles and the routines that lay them out and draw them. A TextStyle
 * turns size, weight, kerning and underline into a QFont and carries the extra spacing between
 * lines; named factories fix these values, some with an optional scale. layoutText splits text
 * into one QTextLayout per paragraph, places each line at the font's line height plus the style's
 * spacing, and returns the total size. measureStyledText returns that size. drawStyledText uses it
 * to align the block vertically, then draws each line aligned horizontally.
 */
#include "uikit/Typography.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>
#include <QWidget>
#include <cmath>

namespace qn {

QString kitFontFamily() { return QStringLiteral("Inter"); }

// True only when the font database knows the family; otherwise QFont substitutes another.
bool kitFontInstalled() { return QFontDatabase::hasFamily(kitFontFamily()); }

QFont TextStyle::font() const {
    QFont f(kitFontFamily());
    // Rounded to whole pixels and never below 1: 14 scaled by 0.9 is 12.6 and becomes 13, and 0.3
    // becomes 1.
    f.setPixelSize(std::max(1, static_cast<int>(std::lround(size))));
    f.setWeight(weight);
    // Absolute spacing adds kerning pixels between letters; negative values tighten the text.
    f.setLetterSpacing(QFont::AbsoluteSpacing, kerning);
    f.setUnderline(underline);
    f.setStyleStrategy(QFont::PreferAntialias);
    // Applied last so that it keeps every setting above.
    return lettersAsTyped ? asTyped(f) : f;
}

TextStyle TextStyle::typed() const {
    TextStyle style = *this;
    style.lettersAsTyped = true;
    return style;
}

QFont asTyped(QFont font) {
    // Qt 6.4 cannot switch one OpenType feature off (QFont::setFeature came with 6.6):
    // without shaping, each character is drawn with its own glyph.
    font.setStyleStrategy(QFont::StyleStrategy(font.styleStrategy() | QFont::PreferNoShaping));
    return font;
}

// The distance from one line's top to the next, as layoutText stacks them.
qreal TextStyle::lineAdvance() const { return QFontMetricsF(font()).lineSpacing() + lineSpacing; }

void TextStyle::apply(QWidget *widget, const std::optional<QColor> &color) const {
    if (!widget)
        return;
    widget->setFont(font());
    if (color) {
        QPalette p = widget->palette();
        // All three text roles are set so labels, edits and buttons all take the colour.
        for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
            p.setColor(role, *color);
        widget->setPalette(p);
    }
}

namespace {
TextStyle make(qreal size, QFont::Weight weight, qreal kerning, qreal lineSpacing, bool underline,
               std::optional<qreal> scale = std::nullopt) {
    // The scale multiplies only the size: contentS(2) gives 26 px, still with kerning 0.1 and
    // spacing 6.
    return TextStyle{scale ? size * *scale : size, weight, kerning, lineSpacing, underline};
}
} // namespace

TextStyle TextStyle::contentS(std::optional<qreal> scale) { return make(13, QFont::Normal, 0.1, 6, false, scale); }
TextStyle TextStyle::contentL() { return make(16, QFont::Normal, 0.3, 8, false); }
// The caller picks the spacing; the placeholders here pass 1 for fields and kLineSpacing for
// areas.
TextStyle TextStyle::buttonsAndForms(std::optional<qreal> scale, qreal lineSpacing) {
    return make(14, QFont::Normal, -0.3, lineSpacing, false, scale);
}
TextStyle TextStyle::contentXS(std::optional<qreal> scale) { return make(11, QFont::Normal, -0.1, 3, false, scale); }
TextStyle TextStyle::contentXSUnderlined(std::optional<qreal> scale) {
    return make(11, QFont::Normal, -0.1, 3, true, scale);
}
TextStyle TextStyle::contentM(std::optional<qreal> scale) { return make(15, QFont::Normal, 0.2, 5, false, scale); }
TextStyle TextStyle::contentMUnderlined(std::optional<qreal> scale) {
    return make(15, QFont::Normal, 0.2, 5, true, scale);
}
TextStyle TextStyle::contentSUnderlined(std::optional<qreal> scale) {
    return make(13, QFont::Normal, 0.1, 6, true, scale);
}
TextStyle TextStyle::display() { return make(56, QFont::Light, -0.1, 0, false); }
TextStyle TextStyle::hero() { return make(20, QFont::Light, 0.4, 3, false); }
TextStyle TextStyle::contentMLoose() { return make(15, QFont::Normal, 0.2, 9, false); }

TextStyle MorvaneFonts_hero::style() { return make(20, QFont::Light, 0.4, 3, false); }
// Spacing fixed at 1, the same as buttonsAndForms(std::nullopt, 1).
TextStyle MorvaneFonts_ButtonsAndForms::style() { return make(14, QFont::Normal, -0.3, 1, false); }
TextStyle MorvaneFonts_ContentS::style() { return make(13, QFont::Normal, 0.1, 6, false); }
TextStyle MorvaneFonts_ContentM::style() { return make(15, QFont::Normal, 0.2, 5, false); }

namespace {

// Owns the layouts, so drawStyledText can draw from them after layout.
struct LaidOutText {
    std::vector<std::unique_ptr<QTextLayout>> paragraphs;
    QSizeF size{0, 0};
};

// One QTextLayout per paragraph; lines are stacked with the style's extra spacing
// between every two lines (none above the first or below the last).
LaidOutText layoutText(const QString &text, const TextStyle &style, qreal wrapWidth) {
    LaidOutText out;
    // Empty text gives no paragraphs and a size of (0, 0).
    if (text.isEmpty())
        return out;
    const QFont font = style.font();
    const QFontMetricsF fm(font);
    QTextOption option;
    // A positive width wraps at word boundaries, or anywhere inside a word longer than the width;
    // otherwise each paragraph stays unwrapped.
    option.setWrapMode(wrapWidth > 0 ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    option.setUseDesignMetrics(true);
    qreal y = 0;
    qreal width = 0;
    bool first = true;
    const QStringList paragraphs = text.split(QLatin1Char('\n'));
    for (const QString &paragraph : paragraphs) {
        auto layout = std::make_unique<QTextLayout>(paragraph, font);
        layout->setTextOption(option);
        layout->beginLayout();
        for (;;) {
            QTextLine line = layout->createLine();
            if (!line.isValid())
                break;
            line.setLeadingIncluded(true);
            if (wrapWidth > 0)
                line.setLineWidth(wrapWidth);
            else
                line.setNumColumns(static_cast<int>(paragraph.size()) + 1);
            if (!first)
                y += style.lineSpacing;
            first = false;
            line.setPosition(QPointF(0, y));
            // The font's own line height (unrounded), as the style's spacing is defined on it.
            y += fm.lineSpacing();
            width = std::max(width, line.naturalTextWidth());
        }
        layout->endLayout();
        out.paragraphs.push_back(std::move(layout));
    }
    // Rounded up so a box of the measured size never clips part of a pixel.
    out.size = QSizeF(std::ceil(width), std::ceil(y));
    return out;
}

} // namespace

QSizeF measureStyledText(const QString &text, const TextStyle &style, qreal wrapWidth) {
    return layoutText(text, style, wrapWidth).size;
}

void drawStyledText(QPainter &painter, const QRectF &rect, Qt::Alignment alignment, const QString &text,
                    const TextStyle &style, const QColor &color, bool wrap) {
    // A negative width turns wrapping off in layoutText.
    const LaidOutText laid = layoutText(text, style, wrap ? rect.width() : -1);
    qreal top = rect.top();
    // Bottom wins over VCenter; with neither, the block starts at rect.top().
    if (alignment & Qt::AlignBottom)
        top = rect.bottom() - laid.size.height();
    else if (alignment & Qt::AlignVCenter)
        top = rect.top() + (rect.height() - laid.size.height()) / 2;
    painter.save();
    painter.setPen(color);
    painter.setFont(style.font());
    for (const auto &layout : laid.paragraphs) {
        for (int i = 0; i < layout->lineCount(); ++i) {
            const QTextLine line = layout->lineAt(i);
            qreal left = rect.left();
            // Each line is aligned on its own, so every wrapped line of a centred block is
            // centred.
            if (alignment & Qt::AlignRight)
                left = rect.right() - line.naturalTextWidth();
            else if (alignment & Qt::AlignHCenter)
                left = rect.left() + (rect.width() - line.naturalTextWidth()) / 2;
            // line.position().x() is subtracted so the line's own x offset does not add to the
            // chosen left; each line keeps its y from layoutText, shifted by top.
            line.draw(&painter, QPointF(left - line.position().x(), top));
        }
    }
    painter.restore();
}

} // namespace qn

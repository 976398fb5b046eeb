/*
 * Gives the settings card's fill and border colours for each scheme and paints the card with them.
 */
#include "uikit/SectionCard.h"

#include "uikit/Color.h"

#include <QPainter>

namespace qn {

namespace {
constexpr qreal kCardRadius = 4;
constexpr qreal kCardHairline = 0.5;
} // namespace

QColor sectionCardFill(ColorScheme scheme) {
    return scheme == ColorScheme::Light ? Color::Button::hexF2F2F2() : Color::Gray::hex373737();
}

QColor sectionCardBorder(ColorScheme scheme) {
    return scheme == ColorScheme::Light ? Color::Button::hexDBDBDB() : Color::Settings::hexF6F6F6Opacity10();
}

void paintSectionCard(QPainter &painter, const QRectF &rect, ColorScheme scheme) {
    // Saved and restored so the caller's pen, brush and render hints are unchanged afterwards.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The 0.5 pen is centred on the path, so shrinking each side by 0.25 keeps the whole hairline
    // inside rect.
    const qreal inset = kCardHairline / 2;
    painter.setPen(QPen(sectionCardBorder(scheme), kCardHairline));
    painter.setBrush(sectionCardFill(scheme));
    painter.drawRoundedRect(rect.adjusted(inset, inset, -inset, -inset), kCardRadius, kCardRadius);
    painter.restore();
}

} // namespace qn

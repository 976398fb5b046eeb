#pragma once
// The rounded, bordered card that groups settings rows: light grey with a grey
// hairline in the light scheme, dark grey with a faint light hairline in the dark one.
#include "uikit/ColorScheme.h"

#include <QColor>
#include <QRectF>

class QPainter;

namespace qn {

QColor sectionCardFill(ColorScheme scheme);
QColor sectionCardBorder(ColorScheme scheme);
// The card filling `rect` (the hairline kept inside it).
void paintSectionCard(QPainter &painter, const QRectF &rect, ColorScheme scheme);

} // namespace qn

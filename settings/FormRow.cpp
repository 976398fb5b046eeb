/*
 * Lays out one settings row: a title with an optional description on the left, and an optional
 * control pinned to the right, either vertically centred or top-aligned depending on the alignment
 * given. Only the SectionsBack look pads the row and paints a section card behind it, in the
 * colour scheme last set; other looks are bare.
 */
#include "settings/FormRow.h"

#include "uikit/Color.h"
#include "uikit/KitLabel.h"
#include "uikit/SectionCard.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace qn {

namespace {
constexpr int kTitleHeight = 13;
constexpr int kColumnSpacing = 6;
} // namespace

FormRow::FormRow(const QString &title, Qt::Alignment alignment, QWidget *description, QWidget *content, Look look,
                 QWidget *parent)
    : QWidget(parent), m_title(new KitLabel(title, TextStyle::contentS(), Color::Gray::hex282828())),
      m_content(content), m_look(look) {
    // Only the AlignTop bit is read; any other alignment centres both sides vertically.
    const bool top = alignment & Qt::AlignTop;
    auto *row = new QHBoxLayout(this);
    row->setSpacing(8);
    const int pad = look == Look::SectionsBack ? kPadding : 0;
    row->setContentsMargins(pad, pad, pad, pad);

    auto *column = new QVBoxLayout();
    column->setSpacing(kColumnSpacing);
    // A top-aligned column starts 1 px lower; a centred one starts flush.
    column->setContentsMargins(0, top ? 1 : 0, 0, 0);
    // The title never wraps and is never cut: its line keeps its text's width.
    m_title->setFixedHeight(kTitleHeight + 2);
    m_title->setMinimumWidth(m_title->sizeHint().width());
    column->addWidget(m_title);
    if (description)
        column->addWidget(description);
    column->addStretch(1);
    auto *left = new QWidget();
    left->setLayout(column);
    left->setMinimumHeight(kMinimumHeight);
    row->addWidget(left, 1, top ? Qt::AlignTop : Qt::AlignVCenter);
    if (m_content)
        row->addWidget(m_content, 0, (top ? Qt::AlignTop : Qt::AlignVCenter) | Qt::AlignRight);
    // The row's floor is the left column's minimum plus the padding above and below:
    // kMinimumHeight + 2 × kPadding with SectionsBack, otherwise kMinimumHeight alone.
    setMinimumHeight(kMinimumHeight + 2 * pad);
}

QString FormRow::title() const { return m_title->text(); }

void FormRow::setColorScheme(ColorScheme scheme) {
    m_scheme = scheme;
    update();
}

QColor FormRow::cardFill(ColorScheme scheme) { return sectionCardFill(scheme); }

QColor FormRow::cardBorder(ColorScheme scheme) { return sectionCardBorder(scheme); }

void FormRow::paintEvent(QPaintEvent *) {
    // Other looks draw nothing of their own.
    if (m_look != Look::SectionsBack)
        return;
    QPainter p(this);
    paintSectionCard(p, QRectF(rect()), m_scheme);
}

} // namespace qn

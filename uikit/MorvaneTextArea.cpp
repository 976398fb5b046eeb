/*
 * Implements the kit's multi-line plain-text input on top of TextInputBase<QTextEdit>. The root
 * frame's margins carry the inset, and every paragraph's block format carries the line spacing.
 * applyDocumentFormat sets both in the constructor, in setText and in setTextContainerInset. The
 * outer widget paints the look through event(), while the viewport paints the text and then the
 * placeholder. Incoming data goes through insertFromMimeData as plain text only. After each text
 * change the laid-out size is emitted on the next turn of the event loop.
 */
#include "uikit/MorvaneTextArea.h"

#include "uikit/Typography.h"

#include <QAbstractTextDocumentLayout>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTimer>

namespace qn {

namespace {
// The sides get 4 beyond the inset, so typed text lines up with the placeholder at 14.
constexpr qreal kSideExtra = 4;
// Offsets of the placeholder from the viewport's sides and top: 14 is the default side inset 10
// plus kSideExtra 4, and 10 is the default top inset.
constexpr int kPlaceholderLeading = 14;
constexpr int kPlaceholderTop = 10;
} // namespace

MorvaneTextArea::MorvaneTextArea(const QString &placeholder, MorvaneTextAreaType type, QWidget *parent)
    : TextInputBase(type, placeholder, parent) {
    setAcceptRichText(false);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setTabChangesFocus(false);
    // The viewport stays transparent so the fill painted by event() on the area itself shows
    // through.
    viewport()->setAutoFillBackground(false);
    MorvaneFonts_ButtonsAndForms::apply(this);
    applyDocumentFormat();
    // Repaints the viewport so the placeholder appears or disappears as the text becomes empty or
    // not.
    connect(this, &QTextEdit::textChanged, this, [this] {
        viewport()->update();
        // Measured once the change is laid out.
        QTimer::singleShot(0, this,
                           [this] { Q_EMIT contentSizeChanged(document()->documentLayout()->documentSize()); });
    });
    restyle();
}

void MorvaneTextArea::setText(const QString &text) {
    // An equal text changes nothing, so the caret and selection stay as they are.
    if (text == toPlainText())
        return;
    const int position = textCursor().position();
    setPlainText(text);
    // Replacing the text resets the document's own formats.
    applyDocumentFormat();
    QTextCursor cursor = textCursor();
    // Clamped to the new length: a caret at 12 in a text replaced by three characters lands at 3.
    cursor.setPosition(std::min(position, static_cast<int>(text.size())));
    setTextCursor(cursor);
}

void MorvaneTextArea::applyDocumentFormat() {
    QTextDocument *doc = document();
    QTextFrameFormat frame = doc->rootFrame()->frameFormat();
    // With the default (10, 10) inset each side margin is 14, matching kPlaceholderLeading.
    frame.setLeftMargin(m_inset.width() + kSideExtra);
    frame.setRightMargin(m_inset.width() + kSideExtra);
    frame.setTopMargin(m_inset.height());
    frame.setBottomMargin(m_inset.height());
    doc->rootFrame()->setFrameFormat(frame);
    // Extra room between lines, on every paragraph (new ones inherit it while typing).
    const bool undo = doc->isUndoRedoEnabled();
    // Undo is off while the format is merged, so the change never becomes an undoable step.
    doc->setUndoRedoEnabled(false);
    QTextCursor cursor(doc);
    cursor.select(QTextCursor::Document);
    QTextBlockFormat block;
    // LineDistanceHeight adds kLineSpacing (5) between lines rather than setting a total line
    // height.
    block.setLineHeight(kLineSpacing, QTextBlockFormat::LineDistanceHeight);
    cursor.mergeBlockFormat(block);
    // Restores whatever undo setting the document had before.
    doc->setUndoRedoEnabled(undo);
}

void MorvaneTextArea::setTextContainerInset(const QSizeF &inset) {
    m_inset = inset;
    applyDocumentFormat();
    restyle();
}

bool MorvaneTextArea::isPlaceholderShown() const {
    // Only the Primary type shows a placeholder, and only while the document is empty and not
    // being edited.
    return type() == MorvaneTextAreaType::Primary && document()->isEmpty() && !isEditing();
}

QPointF MorvaneTextArea::textOrigin() const {
    const QTextBlock first = document()->firstBlock();
    const QRectF block = document()->documentLayout()->blockBoundingRect(first);
    QPointF origin = block.topLeft();
    // Adds the first line's own offset inside its block.
    if (first.layout() && first.layout()->lineCount() > 0)
        origin += first.layout()->lineAt(0).position();
    // Document coordinates are shifted by the scroll offsets into viewport coordinates, then
    // mapped into the area's own.
    return viewport()->mapTo(
        this, (origin - QPointF(horizontalScrollBar()->value(), verticalScrollBar()->value())).toPoint());
}

QSize MorvaneTextArea::sizeHint() const { return QSize(280, 96); }

bool MorvaneTextArea::event(QEvent *event) {
    // The area's own surface (behind the viewport and its scroll bar) carries the fill.
    if (event->type() == QEvent::Paint) {
        QPainter p(this);
        paintLook(p);
        // The viewport's paints arrive through paintEvent instead, so this branch covers only the
        // area's own surface.
        return true;
    }
    return TextInputBase::event(event);
}

void MorvaneTextArea::paintEvent(QPaintEvent *event) {
    // Text first, then the placeholder over the empty viewport.
    QTextEdit::paintEvent(event);
    if (isPlaceholderShown() && !placeholder().isEmpty()) {
        QPainter p(viewport());
        const QRectF area =
            QRectF(viewport()->rect()).adjusted(kPlaceholderLeading, kPlaceholderTop, -kPlaceholderLeading, 0);
        // Wrapped to the viewport width less both 14 insets, with the same line spacing as typed
        // text.
        drawStyledText(p, area, Qt::AlignLeft | Qt::AlignTop, placeholder(),
                       TextStyle::buttonsAndForms(std::nullopt, kLineSpacing), TextInputLook::placeholder(!isEnabled()),
                       true);
    }
}

// Only data with text is accepted; anything without text is refused.
bool MorvaneTextArea::canInsertFromMimeData(const QMimeData *source) const { return source && source->hasText(); }

void MorvaneTextArea::insertFromMimeData(const QMimeData *source) {
    if (!source || !source->hasText())
        return;
    // Plain text only, with every kind of line break made one paragraph break.
    QString text = source->text();
    // CRLF is handled first so that it becomes one break, not two.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    // Inserted through the current cursor, replacing any selection.
    textCursor().insertText(text);
    ensureCursorVisible();
}

} // namespace qn

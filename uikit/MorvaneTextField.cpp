/*
 * Implements the kit's one-line input on QLineEdit through TextInputBase. Text from the Paste
 * shortcut, the context menu's paste entry, a middle-button selection paste and a drop all passes
 * through plainPasteText, which strips CR and LF. paintEvent draws the kit look below QLineEdit's
 * own drawing and the placeholder above it. keyPressEvent turns Return into submitted().
 */
#include "uikit/MorvaneTextField.h"

#include "uikit/Typography.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>

namespace qn {

namespace {
// The text and the placeholder both start 14 in from the edge; QLineEdit adds 2 of its own.
constexpr int kTextInset = 14;
constexpr int kLineEditMargin = 2;
} // namespace

MorvaneTextField::MorvaneTextField(const QString &placeholder, MorvaneTextViewType type, QWidget *parent)
    : TextInputBase(type, placeholder, parent) {
    setFrame(false);
    // QLineEdit already pads by 2, so margins of 12 put the text at 14, the placeholder's inset.
    setTextMargins(kTextInset - kLineEditMargin, 0, kTextInset - kLineEditMargin, 0);
    MorvaneFonts_ButtonsAndForms::apply(this);
    // Repaints so the placeholder follows the text becoming empty or not.
    connect(this, &QLineEdit::textChanged, this, qOverload<>(&QWidget::update));
    restyle();
}

bool MorvaneTextField::isPlaceholderShown() const {
    return type() == MorvaneTextViewType::Primary && text().isEmpty() && !isEditing();
}

QString MorvaneTextField::plainPasteText(const QString &text) {
    QString out = text;
    // Breaks are removed, not replaced: "ab", CRLF, "cd" becomes "abcd".
    out.remove(QLatin1Char('\n'));
    out.remove(QLatin1Char('\r'));
    return out;
}

void MorvaneTextField::pastePlainText() { insertPlain(QApplication::clipboard()->mimeData(QClipboard::Clipboard)); }

void MorvaneTextField::insertPlain(const QMimeData *data) {
    // Read-only fields and data without text are ignored.
    if (isReadOnly() || !data || !data->hasText())
        return;
    const QString text = plainPasteText(data->text());
    // A paste made only of line breaks inserts nothing.
    if (!text.isEmpty())
        insert(text);
}

QSize MorvaneTextField::sizeHint() const { return QSize(200, 32); }

void MorvaneTextField::keyPressEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Alt-Return is a forced line break, which a one-line field ignores.
        if (!event->modifiers().testFlag(Qt::AltModifier))
            Q_EMIT submitted();
        // Accepted with or without Alt, so QLineEdit never sees Return.
        event->accept();
        return;
    }
    if (event->matches(QKeySequence::Paste)) {
        // Handled here so that keyboard pastes also go through plainPasteText.
        pastePlainText();
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void MorvaneTextField::focusInEvent(QFocusEvent *event) {
    TextInputBase::focusInEvent(event);
    if (text().isEmpty())
        setCursorPosition(0);
}

void MorvaneTextField::paintEvent(QPaintEvent *event) {
    {
        // Scoped so that this painter ends before QLineEdit opens its own on the same widget.
        QPainter p(this);
        paintLook(p);
    }
    QLineEdit::paintEvent(event);
    if (isPlaceholderShown() && !placeholder().isEmpty()) {
        QPainter p(this);
        // Only the horizontal part of the field's alignment is kept; the placeholder is always
        // centred vertically.
        const Qt::Alignment horizontal = alignment() & Qt::AlignHorizontal_Mask;
        drawStyledText(p, QRectF(rect()).adjusted(kTextInset, 0, -kTextInset, 0), horizontal | Qt::AlignVCenter,
                       placeholder(), TextStyle::buttonsAndForms(std::nullopt, 1),
                       TextInputLook::placeholder(!isEnabled()));
    }
}

void MorvaneTextField::contextMenuEvent(QContextMenuEvent *event) {
    QMenu *menu = createStandardContextMenu();
    // Looked up by the object name of the standard paste action; if none is found, the menu keeps
    // its default paste.
    if (QAction *paste = menu->findChild<QAction *>(QStringLiteral("edit-paste"))) {
        // Every existing receiver of triggered is dropped, so only the plain-text paste runs.
        disconnect(paste, &QAction::triggered, nullptr, nullptr);
        connect(paste, &QAction::triggered, this, &MorvaneTextField::pastePlainText);
    }
    // popup() returns at once, so the menu deletes itself when closed.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

void MorvaneTextField::mouseReleaseEvent(QMouseEvent *event) {
    // The X11 selection paste (middle button) follows the same plain-text rule.
    if (event->button() == Qt::MiddleButton && QApplication::clipboard()->supportsSelection()) {
        insertPlain(QApplication::clipboard()->mimeData(QClipboard::Selection));
        event->accept();
        return;
    }
    QLineEdit::mouseReleaseEvent(event);
}

void MorvaneTextField::dropEvent(QDropEvent *event) {
    // Holds only the cleaned text; a drop without text leaves it empty.
    QMimeData plain;
    if (event->mimeData()->hasText())
        plain.setText(plainPasteText(event->mimeData()->text()));
    // QLineEdit handles a copy carrying the cleaned data, and its outcome is copied back so the
    // drag source sees the chosen action.
    QDropEvent cleaned(event->position(), event->possibleActions(), &plain, event->buttons(), event->modifiers());
    QLineEdit::dropEvent(&cleaned);
    event->setDropAction(cleaned.dropAction());
    event->setAccepted(cleaned.isAccepted());
}

} // namespace qn

#include "app/TrayNotification.h"

#include "platform/desktop/Desktop.h"
#include "uikit/Color.h"
#include "uikit/ColorScheme.h"
#include "uikit/Typography.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLayout>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QVariant>

#include <algorithm>

namespace qn {

TrayNotification::TrayNotification(const std::optional<QString> &emoji, QWidget *content, QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus |
                          Qt::BypassWindowManagerHint),
      m_dark(environmentColorScheme(nullptr) == ColorScheme::Dark), m_translucent(Desktop::compositingManagerRuns()) {
    setWindowTitle(windowTitleText());
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TranslucentBackground, m_translucent);
    setFocusPolicy(Qt::NoFocus);

    QPalette pal = palette();
    const QColor textColor = m_dark ? Color::Gray::hexFFFFFF() : Color::Gray::hex282828();
    for (auto role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text})
        pal.setColor(role, textColor);
    setPalette(pal);

    auto *layout = new QHBoxLayout(this);
    layout->setSpacing(0);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    if (emoji) {
        auto *label = new QLabel(*emoji, this);
        label->setTextFormat(Qt::PlainText);
        QFont font = label->font();
        font.setPixelSize(16);
        label->setFont(font);
        label->setContentsMargins(0, 0, 8, 0);
        layout->addWidget(label, 0, Qt::AlignVCenter);
    }
    if (content) {
        // A notice says what it is given letter for letter: a path or a name with
        // markup in it would otherwise show as another text than the real one, and
        // only plain text can be broken to fit the screen.
        if (auto *label = qobject_cast<QLabel *>(content))
            label->setTextFormat(Qt::PlainText);
        for (QLabel *label : content->findChildren<QLabel *>())
            label->setTextFormat(Qt::PlainText);
        content->setParent(this);
        layout->addWidget(content, 0, Qt::AlignVCenter);
    }
    relayout();
}

void TrayNotification::setTip(qreal x, bool pointsDown) {
    m_tipX = x;
    m_tipDown = pointsDown;
    relayout();
    update();
}

void TrayNotification::relayout() {
    // The row is 40 high; the tip's 6 lie above it, or below when it points down.
    layout()->setContentsMargins(kSideMargins / 2, m_tipDown ? 0 : kTip, kSideMargins / 2, m_tipDown ? kTip : 0);
    for (int i = 0; i < layout()->count(); ++i)
        if (QWidget *w = layout()->itemAt(i)->widget())
            w->setFixedHeight(std::max(kHeight - kTip, w->sizeHint().height() + 16));
    layout()->activate();
}

void TrayNotification::fitWithin(int maxWidth) {
    adjustSize();
    // The widest text gives up the room, a few pixels more than the overflow: a label's
    // lines can come out a pixel wider than measured. A text that cannot give enough
    // leaves the rest to the next widest.
    QList<QLabel *> done;
    for (int tries = 0; width() > maxWidth && tries < 8; ++tries) {
        QLabel *widest = nullptr;
        for (QLabel *label : findChildren<QLabel *>())
            if (!done.contains(label) && label->textFormat() == Qt::PlainText &&
                (!widest || label->sizeHint().width() > widest->sizeHint().width()))
                widest = label;
        if (!widest)
            return;
        const QString whole = notice::textOf(widest);
        const int before = widest->sizeHint().width();
        const int room = before - (width() - maxWidth) - 2;
        if (room < 80) {
            done << widest;
            continue;
        }
        widest->setText(notice::brokenLines(whole, widest->font(), room).join(QLatin1Char('\n')));
        widest->setProperty("noticeText", whole);
        if (widest->sizeHint().width() >= before)
            done << widest; // it would not get narrower (one long word of wide letters)
        relayout();
        adjustSize();
    }
}

QPainterPath TrayNotification::bubblePath(QSizeF size, qreal tipX, bool pointsDown) {
    const qreal w = size.width(), h = size.height();
    QPainterPath body;
    body.addRoundedRect(QRectF(0, pointsDown ? 0 : kTip, w, h - kTip), 8, 8);
    QPainterPath tip;
    if (pointsDown) {
        tip.moveTo(tipX - 4.5, h - kTip);
        tip.lineTo(tipX, h);
        tip.lineTo(tipX + 4.5, h - kTip);
    } else {
        tip.moveTo(tipX - 4.5, kTip);
        tip.lineTo(tipX, 0);
        tip.lineTo(tipX + 4.5, kTip);
    }
    tip.closeSubpath();
    return body.united(tip);
}

void TrayNotification::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // Without a compositor the window is opaque: cut it to the bubble's shape.
    if (!m_translucent)
        setMask(QRegion(bubblePath(size(), tipX(), m_tipDown).toFillPolygon().toPolygon()));
}

void TrayNotification::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPainterPath path =
        bubblePath(QSizeF(size()).shrunkBy(QMarginsF(0.5, 0.5, 0.5, 0.5)), tipX() - 0.5, m_tipDown)
            .translated(0.5, 0.5);
    QColor fill = m_dark ? Color::Gray::hex282828() : Color::Gray::hexF6F6F6();
    if (m_translucent)
        fill.setAlphaF(0.94f);
    p.fillPath(path, fill);
    p.setPen(QPen(m_dark ? QColor(255, 255, 255, 40) : QColor(0, 0, 0, 40), 1));
    p.drawPath(path);
}

NoticeButton::NoticeButton(const QString &title, QWidget *parent) : QAbstractButton(parent) {
    setText(title);
    setFont(TextStyle::contentSUnderlined().font());
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
}

QSize NoticeButton::sizeHint() const {
    const QFontMetrics fm(font());
    return {fm.horizontalAdvance(text()), fm.height()};
}

void NoticeButton::paintEvent(QPaintEvent *) {
    QPainter p(this);
    QColor color = palette().color(QPalette::ButtonText);
    if (isDown())
        color.setAlphaF(0.6f);
    p.setPen(color);
    p.setFont(font());
    p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, text());
}

namespace notice {

QLabel *text(const QString &text) {
    auto *label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    // Notices name folders, files and microphones inside their sentences, in one
    // label that is broken into lines to fit: all of it is drawn letter for letter,
    // so that no caller can forget to mark the name it put in.
    label->setFont(asTyped(TextStyle::contentS().font()));
    return label;
}

NoticeButton *button(const QString &title, std::function<void()> action) {
    auto *b = new NoticeButton(title);
    QObject::connect(b, &QAbstractButton::clicked, qApp,
                     [action = std::move(action)] { QTimer::singleShot(0, qApp, action); });
    return b;
}

QStringList brokenLines(const QString &text, const QFont &font, int maxWidth) {
    const QFontMetrics fm(font);
    const auto fits = [&](const QString &s) { return fm.horizontalAdvance(s) <= maxWidth; };
    QStringList lines;
    // A line break the text holds stays one.
    const QStringList given = text.split(QLatin1Char('\n'));
    if (given.size() > 1) {
        for (const QString &part : given) {
            const QStringList broken = brokenLines(part, font, maxWidth);
            lines << (broken.isEmpty() ? QStringList{QString()} : broken);
        }
        return lines;
    }
    // Blanks stay as many as they are (a folder may be named with two), but for the
    // one a line break takes the place of.
    if (text.isEmpty())
        return lines;
    QString line;
    bool started = false;
    for (const QString &word : text.split(QLatin1Char(' '))) {
        const QString joined = started ? line + QLatin1Char(' ') + word : word;
        if (fits(joined)) {
            line = joined;
            started = true;
            continue;
        }
        if (started)
            lines << line;
        line = word;
        started = true;
        // A word wider than a whole line is cut where the line is full, after a "/"
        // when there is one in its second half.
        while (!fits(line) && line.size() > 1) {
            qsizetype n = 1;
            while (n < line.size() && fits(line.left(n + 1)))
                ++n;
            const qsizetype slash = line.lastIndexOf(QLatin1Char('/'), n - 1);
            if (slash >= n / 2 && slash + 1 < n)
                n = slash + 1;
            lines << line.left(n);
            line = line.mid(n);
        }
    }
    if (!line.isEmpty())
        lines << line;
    return lines;
}

QLabel *paragraphs(const QStringList &sentences, int maxWidth) {
    auto *label = text(QString());
    QStringList lines;
    for (const QString &sentence : sentences)
        lines << brokenLines(sentence, label->font(), maxWidth);
    label->setText(lines.join(QLatin1Char('\n')));
    // What the notice says, for those who read it as one line (diagnostics), without
    // the breaks that only fit it on the screen.
    label->setProperty("noticeText", sentences.join(QLatin1Char(' ')));
    return label;
}

QLabel *separator() { return text(QStringLiteral("  |  ")); }

QWidget *row(std::initializer_list<QWidget *> pieces) {
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (QWidget *piece : pieces)
        layout->addWidget(piece, 0, Qt::AlignVCenter);
    return row;
}

QString textOf(const QWidget *content) {
    if (!content)
        return {};
    if (const QVariant whole = content->property("noticeText"); whole.isValid())
        return whole.toString();
    if (auto *label = qobject_cast<const QLabel *>(content))
        return label->text();
    if (auto *button = qobject_cast<const QAbstractButton *>(content))
        return button->text();
    QString out;
    if (QLayout *layout = content->layout()) {
        for (int i = 0; i < layout->count(); ++i)
            out += textOf(layout->itemAt(i)->widget());
        return out;
    }
    for (const QWidget *child : content->findChildren<const QWidget *>(Qt::FindDirectChildrenOnly))
        out += textOf(child);
    return out;
}

} // namespace notice

} // namespace qn

/*
 * Draws the options card that sits over the crop area, and keeps it centred there.
 * VideoRecorderOptions paints a rounded panel with the "Record Video" icon and title above a
 * divider. Across its bottom row it lays an OptionsButton, whose click flips m_showSettings and
 * shows or hides a popover built around the settings object the factory returns. The popover's
 * visibleChanged keeps m_showSettings in step when the popover opens or closes by itself.
 * VideoRecorderOprionsWrapper hosts one card, works out its frame again whenever the editor's
 * settled or temporary crop area changes, and emits placed after each move.
 */
#include "recording/VideoRecorderOptions.h"

#include "annotation/DrawViewModel.h"
#include "editor_ui/EditorIcons.h"
#include "editor_ui/MVPopover.h"
#include "editor_ui/PanelBackground.h"
#include "platform/Diagnostics.h"
#include "platform/desktop/SeeThroughWindow.h"
#include "recording/RecorderSettings.h"
#include "uikit/Color.h"
#include "uikit/ColorScheme.h"
#include "uikit/Typography.h"

#include <QAbstractButton>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

namespace qn {

namespace {
// Height of the Options row. Both the button's geometry and the card's divider are measured up
// from the card's bottom by this amount.
constexpr int kOptionsHeight = 32;

// The "Options" row: its whole rectangle takes clicks.
class OptionsButton : public QAbstractButton {
public:
    OptionsButton(ColorScheme scheme, QWidget *parent) : QAbstractButton(parent), m_scheme(scheme) {
        setCursor(Qt::ArrowCursor);
    }

protected:
    // Centres the label and its 16-pixel arrow as one group with a 2-pixel gap between them. For a
    // 40-pixel label in the 164-pixel-wide button, total is 58 and x is (164 - 58) / 2 = 53.
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        const QColor ink = VideoRecorderOptions::optionsForeground(m_scheme);
        const TextStyle style = TextStyle::contentXS();
        const QString text = QStringLiteral("Options");
        const qreal textWidth = measureStyledText(text, style).width();
        const qreal total = textWidth + 2 + 16;
        const qreal x = (width() - total) / 2;
        drawStyledText(p, QRectF(x, 0, textWidth + 1, height()), Qt::AlignLeft | Qt::AlignVCenter, text, style, ink);
        paintEditorIcon(p, QStringLiteral("dropdown-arrows@recorder"),
                        QRectF(x + textWidth + 2, (height() - 16) / 2.0, 16, 16), ink);
    }

private:
    ColorScheme m_scheme;
};
} // namespace

// Light gets the light-scheme ink; every other scheme gets the dark-scheme grey.
QColor VideoRecorderOptions::optionsForeground(ColorScheme scheme) {
    return scheme == ColorScheme::Light ? Color::Gray::hex282828() : Color::Gray::hexC5C5C5();
}

QColor VideoRecorderOptions::popoverBackground(ColorScheme scheme) {
    return scheme == ColorScheme::Light ? Color::Gray::hexF6F6F6() : Color::Gray::hex313131();
}

// The settings factory may be empty or may return null. In that case no popover is made, and the
// Options button only flips m_showSettings.
VideoRecorderOptions::VideoRecorderOptions(ColorScheme scheme, std::function<RecorderSettings *()> makeSettings,
                                           QWidget *parent)
    : QWidget(parent), m_scheme(scheme) {
    setObjectName(QStringLiteral("videoRecorderOptions"));
    setFixedSize(kWidth, kHeight);
    setCursor(Qt::ArrowCursor);
    m_options = new OptionsButton(scheme, this);
    m_options->setObjectName(QStringLiteral("optionsButton"));
    // The button spans the full width of the last 32 pixels of the card: y = 118 - 32 = 86.
    m_options->setGeometry(0, kHeight - kOptionsHeight, kWidth, kOptionsHeight);
    // The toggle reads m_showSettings, which the visibleChanged handler also updates. So a popover
    // that closed by itself opens again on the next click rather than the one after.
    connect(m_options, &QAbstractButton::clicked, this, [this] { setShowSettings(!m_showSettings); });

    RecorderSettings *settings = makeSettings ? makeSettings() : nullptr;
    if (settings) {
        // The popover stands at the right edge of the Options button, with the settings object as
        // its content.
        m_popover = new MVPopoverModyfier(m_options, Qt::RightEdge, settings);
        m_popover->popover()->setPopoverBackground(
            PopoverBackground::plain(popoverBackground(ColorScheme::Light), popoverBackground(ColorScheme::Dark)));
        // The bubble takes the scheme of the button it stands by when it opens, and
        // that is the desktop's; it wears the panel's instead, or a dark panel would
        // sit in a light frame.
        const auto frameIn = [panel = QPointer<QWidget>(m_popover->popover()->panel())](ColorScheme panelScheme) {
            if (panel) {
                setPreferredColorScheme(panel, panelScheme);
                panel->update();
            }
        };
        // The panel follows the settings' own colour scheme whenever that changes, whether or not
        // the bubble is open.
        connect(settings, &RecorderSettings::colorSchemeChanged, this, frameIn);
        // Each time the bubble opens, the panel is repainted in the settings' current scheme. The
        // QPointer skips this if the settings object is gone, and m_showSettings follows the
        // visibility either way.
        connect(m_popover, &MVPopoverModyfier::visibleChanged, this,
                [this, frameIn, settings = QPointer<RecorderSettings>(settings)](bool visible) {
                    if (visible && settings)
                        frameIn(settings->colorScheme());
                    m_showSettings = visible;
                    diagnostics::print(diagnostics::optionsSettings(visible));
                });
    }
}

// settingsPanel and settingsPopover return null when the factory gave no settings object.
QWidget *VideoRecorderOptions::settingsPanel() const { return m_popover ? m_popover->popover()->content() : nullptr; }

MVPopover *VideoRecorderOptions::settingsPopover() const { return m_popover ? m_popover->popover() : nullptr; }

// Records the request and prints it to diagnostics even when there is no popover to show.
void VideoRecorderOptions::setShowSettings(bool show) {
    m_showSettings = show;
    if (m_popover)
        m_popover->setVisible(show);
    diagnostics::print(diagnostics::optionsSettings(show));
}

// Stacks the content upward from the divider. The divider lies at 118 - 32 - 1 = 85, the title
// ends 15 above it, and the 24-pixel icon ends 7 above the title. With a 20-pixel-tall title,
// textTop is 50 and iconTop is 19.
void VideoRecorderOptions::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 10, 10);
    paintPanelBackground(p, shape, BlendingMode::WithinWindow, m_scheme == ColorScheme::Dark, this);

    const QColor text = m_scheme == ColorScheme::Light ? Color::Gray::hex282828() : Color::Gray::hexF6F6F6();
    const TextStyle style = TextStyle::contentM();
    const qreal textHeight = measureStyledText(QStringLiteral("Record Video"), style).height();
    const qreal dividerY = kHeight - kOptionsHeight - 1;
    const qreal textTop = dividerY - 15 - textHeight;
    const qreal iconTop = textTop - 7 - 24;
    paintEditorIcon(p, QStringLiteral("video@recorder"), QRectF((kWidth - 24) / 2.0, iconTop, 24, 24), text);
    drawStyledText(p, QRectF(0, textTop, kWidth, textHeight), Qt::AlignHCenter | Qt::AlignTop,
                   QStringLiteral("Record Video"), style, text);
    p.fillRect(QRectF(0, dividerY, kWidth, 1), Color::AppPlah::hex7C7C7COpacity30());
}

// Centres on the settled crop area when it is not a zero rectangle. Otherwise it centres on the
// temporary one and reports the card invisible. A settled area (100, 100, 400, 300) has centre
// (300, 250), giving frame (218, 191, 164, 118).
VideoRecorderOprionsWrapper::Placement VideoRecorderOprionsWrapper::placement(const QRectF &croppArea,
                                                                              const QRectF &tempCroppArea) {
    const bool settled = !DrawViewModel::isZeroRect(croppArea);
    const QRectF area = settled ? croppArea : tempCroppArea;
    const QPointF centre = area.center();
    const QRect frame(qRound(centre.x() - VideoRecorderOptions::kWidth / 2.0),
                      qRound(centre.y() - VideoRecorderOptions::kHeight / 2.0), VideoRecorderOptions::kWidth,
                      VideoRecorderOptions::kHeight);
    return {frame, settled};
}

VideoRecorderOprionsWrapper::VideoRecorderOprionsWrapper(DrawViewModel *editor, ColorScheme scheme,
                                                         std::function<RecorderSettings *()> makeSettings,
                                                         QWidget *host)
    : QWidget(host), m_editor(editor), m_card(new VideoRecorderOptions(scheme, std::move(makeSettings), this)) {
    setObjectName(QStringLiteral("videoRecorderOptionsWrapper"));
    setFixedSize(VideoRecorderOptions::kWidth, VideoRecorderOptions::kHeight);
    // Both crop signals rerun place, so the card follows a drag and then settles. The call below
    // positions it before it is first shown.
    connect(editor, &DrawViewModel::croppedAreaChanged, this, &VideoRecorderOprionsWrapper::place);
    connect(editor, &DrawViewModel::tempCroppedAreaChanged, this, &VideoRecorderOprionsWrapper::place);
    place();
}

// Does nothing once the editor is gone. It moves the card, shows or hides it, raises it above its
// siblings, and reports where the Options button stands on screen. It then emits placed.
void VideoRecorderOprionsWrapper::place() {
    if (!m_editor)
        return;
    const Placement p = placement(m_editor->croppedArea(), m_editor->tempCroppedArea());
    move(p.frame.topLeft());
    setVisible(p.visible);
    raise();
    if (p.visible && diagnostics::enabled()) {
        const QWidget *button = m_card->optionsButton();
        const QRect r(SeeThroughWindow::mapToScreens(button, QPoint(0, 0)), button->size());
        diagnostics::print(diagnostics::optionsButton(r));
    }
    Q_EMIT placed();
}

} // namespace qn

/*
 * Builds the onboarding pages from a fixed table of five steps, each with a 32-point SVG icon, a
 * title and a body text. The first page's text depends on how the desktop asks for screen access,
 * and the last page adds an auto-launch switch. LaunchAtLoginRow mirrors the LaunchAtLogin
 * setting, re-reading it after every click and each time it is shown. StepperView draws one dot
 * per step and highlights the current one; it shares no state with makeOnboardingStep, so the
 * caller must keep the two in step.
 */
#include "settings/OnboardingSteps.h"

#include "platform/DiagnosticLines.h"
#include "platform/Diagnostics.h"
#include "platform/desktop/Desktop.h"
#include "platform/files/LaunchAtLogin.h"
#include "settings/Switch.h"
#include "uikit/Color.h"
#include "uikit/KitLabel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QSvgRenderer>
#include <QVBoxLayout>

namespace qn {

namespace {
// The texts are UTF-8 C strings. A positive width gives a wrapped text column of that width; 0
// leaves the label unwrapped at its natural width.
struct StepText {
    const char *picture;
    const char *title;
    const char *text;
    int width; // 0: not limited
};

// The first page would ask for the screen-recording permission elsewhere. An X server
// gives every program the screen; a desktop that lets programs see the screen through
// its portal asks the user itself, the first time; KWin gives its own pictures unasked
// and asks only before it shares the screen for a recording: the page says which this
// one does.
const char *const kNothingAsked =
    "Quillnest can capture and record your screen right away: this desktop needs no \"Screen Recording\" "
    "permission for it.";
// Used when Desktop::screenQuestion() reports BeforeFirstUse.
const char *const kDesktopAsks =
    "The first time Quillnest captures or records, your desktop asks whether Quillnest may take a picture of the "
    "screen or share it. Allow it there: Quillnest sees the screen only through your desktop.";
// Used when Desktop::screenQuestion() reports BeforeRecording.
const char *const kDesktopAsksToRecord =
    "Quillnest captures your screen right away: once its desktop entry is installed, your desktop asks nothing. "
    "The first time Quillnest records, your desktop asks which screen to share: choose it there.";

// Indexed by step 0 to 4. The first entry's text is compared by pointer with kNothingAsked, so
// that entry must use the constant itself, not a copy of its words.
const StepText kSteps[] = {
    {"logo@onboarding", "Ready to capture", kNothingAsked, 273},
    {"perfomance@onboarding", "Perfomance",
     "Quillnest has been totally rethought and improved to the next level.  We increased its performance and gave it "
     "a fresh look, so you can enhance your productivity even more",
     273},
    {"tools@onboarding", "New tools added",
     "With newly added tools and updated app features, interaction with Quillnest has become even more efficient and "
     "comfortable.",
     273},
    {"smart-text@onboarding", "Smart text recognition",
     "The OCR capability became smarter plus added the recognition of written text in Latin and Cyrillic.", 273},
    {"logo@onboarding", "App auto-launch", "Auto-launching Quillnest \nat login.", 0},
};

// Renders at a fixed device pixel ratio of 2: a 64×64 pixmap shown as 32×32. A missing or invalid
// SVG leaves a transparent square instead of failing.
QLabel *picture(const QString &name) {
    auto *label = new QLabel();
    label->setFixedSize(32, 32);
    QSvgRenderer svg(QStringLiteral(":/images/%1.svg").arg(name));
    const qreal dpr = 2;
    QPixmap pixmap(QSize(32, 32) * dpr);
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);
    if (svg.isValid()) {
        QPainter p(&pixmap);
        svg.render(&p, QRectF(0, 0, 32, 32));
    }
    label->setPixmap(pixmap);
    return label;
}
} // namespace

QWidget *makeOnboardingStep(int step) {
    // Any value outside the five pages shows the first one.
    const StepText &s = kSteps[(step >= 1 && step <= 4) ? step : 0];
    auto *page = new QWidget();
    // Object names count from 1: step 0 and any out-of-range value become step1, and step 3
    // becomes step4.
    page->setObjectName(QStringLiteral("step%1").arg((step >= 1 && step <= 4) ? step + 1 : 1));
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *pic = picture(QString::fromLatin1(s.picture));
    column->addWidget(pic, 0, Qt::AlignLeft);
    column->addSpacing(23);
    auto *title = new KitLabel(QString::fromUtf8(s.title), TextStyle::hero(), Color::Gray::hex282828());
    title->setObjectName(QStringLiteral("stepTitle"));
    column->addWidget(title);
    column->addSpacing(22);
    const char *words = s.text;
    // Pointer comparison: only the entry built from kNothingAsked gets the desktop-dependent text,
    // which is also printed as a diagnostic.
    if (s.text == kNothingAsked) {
        switch (Desktop::screenQuestion()) {
        case Desktop::ScreenQuestion::None: break;
        case Desktop::ScreenQuestion::BeforeFirstUse: words = kDesktopAsks; break;
        case Desktop::ScreenQuestion::BeforeRecording: words = kDesktopAsksToRecord; break;
        }
        diagnostics::print(diagnostics::onboardingPermissionWords(QString::fromUtf8(words)));
    }
    auto *text = new KitLabel(QString::fromUtf8(words), TextStyle::contentMLoose(), Color::Gray::hex505050());
    if (s.width > 0) {
        text->setWordWrap(true);
        text->setFixedWidth(s.width);
    }
    column->addWidget(text);
    column->addStretch(1);
    // Only step 4 itself gets the switch; an out-of-range step shows page one without it.
    if (step == 4)
        column->addWidget(new LaunchAtLoginRow());
    return page;
}

LaunchAtLoginRow::LaunchAtLoginRow(QWidget *parent) : QWidget(parent), m_toggle(new Switch()) {
    m_toggle->setObjectName(QStringLiteral("openAtLogin"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 18);
    row->setSpacing(0);
    row->addWidget(m_toggle);
    row->addSpacing(10);
    // The label is not part of the switch: clicking it changes nothing.
    row->addWidget(new KitLabel(QStringLiteral("Open at login"), TextStyle::contentS(), Color::Gray::hex8D8D8D()));
    row->addStretch(1);
    // The switch starts from the stored state.
    m_toggle->setChecked(LaunchAtLogin::isEnabled());
    connect(m_toggle, &Switch::clicked, this, [this](bool checked) {
        LaunchAtLogin::setEnabled(checked);
        // Reading the setting back after changing it makes the switch return to what LaunchAtLogin
        // reports if the change did not take.
        m_toggle->setChecked(LaunchAtLogin::isEnabled());
    });
}

void LaunchAtLoginRow::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // Re-reading on every show picks up any change made while the row was hidden.
    m_toggle->setChecked(LaunchAtLogin::isEnabled());
}

// A negative count becomes zero. The size is fixed from the count at construction, 12 px per dot
// by 4 px: five steps give 60×4.
StepperView::StepperView(int countSteps, QWidget *parent) : QWidget(parent), m_count(std::max(0, countSteps)) {
    setFixedSize(sizeHint());
}

// The step is not range-checked: a step outside 0 to count-1 lights no dot.
void StepperView::setCurrentStep(int step) {
    m_current = step;
    update();
}

QColor StepperView::dotColor(bool active) {
    return active ? Color::hex(QStringLiteral("#1D8AFF"), 1) : Color::hex(QStringLiteral("#E4E4E4"), 1);
}

QSize StepperView::sizeHint() const { return QSize(12 * m_count, 4); }

void StepperView::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    for (int i = 0; i < m_count; ++i) {
        p.setBrush(dotColor(i == m_current));
        // Each dot is a 4 px circle on a 12 px pitch, centred vertically in the widget.
        p.drawEllipse(QRectF(i * 12, (height() - 4) / 2.0, 4, 4));
    }
}

} // namespace qn

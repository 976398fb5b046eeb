/*
 * Draws and drives the recorder's control bar. The bar holds a card with the recorded time, an
 * hour badge, an animated record graphic, a voice meter and feature icons, with a record button
 * below and a row of pencil, pointer, microphone and camera buttons. Static helpers work out
 * texts, colours, layout and the animation step from plain values, with no widget involved. The
 * bar reads everything from a RecordModel and redraws through refresh when the model's signals
 * fire; it acts through a Recorder bundle of callbacks, which Recorder::shared wires to
 * VideoRecorderCore. Showing the bar starts the camera and microphone sessions and a one-second
 * animation ticker, and hiding or destroying it stops them, while diagnostics lines report state
 * and control positions only when they change.
 */
#include "recording/VideoRecorderView.h"

#include "app/state/Models.h"
#include "app/state/RecordModel.h"
#include "app/state/SoundsCore.h"
#include "editor_ui/DrawViewButton.h"
#include "editor_ui/EditorIcons.h"
#include "editor_ui/MVPopover.h"
#include "editor_ui/PanelBackground.h"
#include "platform/Diagnostics.h"
#include "platform/desktop/SeeThroughWindow.h"
#include "recording/ToolsPaletteRecorder.h"
#include "recording/VideoRecorderCore.h"
#include "recording/VoiceIndicator.h"
#include "uikit/Color.h"
#include "uikit/MorvaneButton.h"
#include "uikit/Typography.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace qn {

namespace {
// Multiplies the colour's existing alpha rather than replacing it. A colour at alpha 0.5 faded by
// 0.5 ends at 0.25.
QColor faded(QColor c, qreal opacity) {
    c.setAlphaF(c.alphaF() * opacity);
    return c;
}

// Whole recorded seconds; a time that is not a finite, positive number reads as none.
long long wholeSeconds(double seconds) {
    if (!std::isfinite(seconds) || seconds <= 0)
        return 0;
    // Caps huge times so the cast to long long cannot overflow. For example, 1e20 seconds reads as
    // 9e15.
    if (seconds > 9.0e15)
        return 9'000'000'000'000'000LL;
    return static_cast<long long>(std::trunc(seconds));
}

// Layout of the bar, in its own coordinates.
constexpr QRectF kCard(4, 4, 162, 175);
// Size of the record graphic, which is centred horizontally on the card.
constexpr qreal kGraphicWidth = 151.11;
constexpr qreal kGraphicHeight = 61.36;
// Top of the button row. The card ends at y 179, and the record button spans 191 to 239, so the
// row starts 12 pixels below it.
constexpr int kButtonRowY = 251;
// Left edge of the dots. The pencil starts 4 pixels to the right, and each following button sits
// 36 pixels further on.
constexpr int kDotsX = 11;

// Frames 1 and 2 keep their number, and every other frame maps to 3. ("rec", 2) gives
// "rec-2@recorder", while ("rec", 0) gives "rec-3@recorder".
QString frameName(const char *stem, int frame) {
    const int n = frame == 1 ? 1 : frame == 2 ? 2 : 3;
    return QStringLiteral("%1-%2@recorder").arg(QLatin1String(stem)).arg(n);
}

// Returns "none" for a null or hidden widget. Otherwise it returns "x,y,w,h" with the origin
// mapped to screen coordinates.
QString rectText(const QWidget *w) {
    if (!w || !w->isVisible())
        return QStringLiteral("none");
    const QRect r(SeeThroughWindow::mapToScreens(w, QPoint(0, 0)), w->size());
    return QStringLiteral("%1,%2,%3,%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// undefined, and any value not listed, reads "none".
QString arrowName(MVArrowDirection d) {
    switch (d) {
    case MVArrowDirection::left: return QStringLiteral("left");
    case MVArrowDirection::right: return QStringLiteral("right");
    case MVArrowDirection::up: return QStringLiteral("up");
    case MVArrowDirection::down: return QStringLiteral("down");
    case MVArrowDirection::upLeft: return QStringLiteral("upLeft");
    case MVArrowDirection::upRight: return QStringLiteral("upRight");
    case MVArrowDirection::undefined: break;
    }
    return QStringLiteral("none");
}

// Any value outside the three listed states falls back to "idle".
const char *stateName(RecorderState s) {
    switch (s) {
    case RecorderState::Idle: return "idle";
    case RecorderState::Recording: return "recording";
    case RecorderState::Paused: return "paused";
    }
    return "idle";
}
} // namespace

// ---------------------------------------------------------------- pure look

QString VideoRecorderView::timeText(double seconds) {
    // Minutes wrap at each hour, because hours appear only in the badge. For 3725.9 seconds, whole
    // is 3725, minutes are (3725 % 3600) / 60 = 2 and seconds are 5, giving "02:05" beside a "1h"
    // badge.
    const long long whole = wholeSeconds(seconds);
    const long long minutes = (whole % 3600) / 60;
    const long long secs = whole % 60;
    return QString::asprintf("%02lld:%02lld", minutes, secs);
}

QString VideoRecorderView::hourBadgeText(double seconds) {
    // Reads "0h" under an hour, and also for a time that is not finite or not positive.
    return QString::asprintf("%lldh", wholeSeconds(seconds) / 3600);
}

// Paused wins over recording, and recording wins over waiting. "Waiting for desktop…" therefore
// shows only while idle.
QString VideoRecorderView::recordTitle(bool isRecording, bool isPaused, bool waiting) {
    if (isPaused)
        return QStringLiteral("Resume");
    if (isRecording)
        return QStringLiteral("Stop / Pause");
    if (waiting)
        return QStringLiteral("Waiting for desktop\u2026");
    return QStringLiteral("Record Video");
}

// Picks one of three colours by state. The recording colour is built from hex text at full
// opacity.
QColor VideoRecorderView::stateColor(RecorderState state, const QColor &paused, const QString &recordingHex,
                                     const QColor &idle) {
    switch (state) {
    case RecorderState::Paused: return paused;
    case RecorderState::Recording: return Color::hex(recordingHex, 1);
    case RecorderState::Idle: return idle;
    }
    return idle;
}

QColor VideoRecorderView::cardColor(RecorderState state) {
    return stateColor(state, Color::Gray::hexB7B7B7(), QStringLiteral("#6A7C59"), Color::Gray::hex282828());
}

QColor VideoRecorderView::cardInk(RecorderState state) {
    return stateColor(state, Color::Gray::hex505050(), QStringLiteral("#1E2D0B"), Color::Gray::hex505050());
}

QColor VideoRecorderView::timeInk(RecorderState state) {
    // 4.4:1 on the idle card: large text needs 3:1.
    return state == RecorderState::Idle ? Color::Gray::hex8D8D8D() : cardInk(state);
}

// The features row holds five 16-pixel icons with four 16-pixel gaps, 144 pixels wide, centred,
// and ending 10 pixels above the card's bottom. The meter sits 5 pixels above that row. With the
// card centred at x 85, the features start at (13, 153).
VideoRecorderView::CardLayout VideoRecorderView::cardLayout() {
    CardLayout l;
    l.card = kCard;
    // The time is raised 6 into the card's top edge; the badge sits 57 down; the
    // record graphic is drawn 20 up, over the header's lower part.
    l.time = QRectF(kCard.left(), kCard.top() - 6, kCard.width(), 83);
    l.badge = QRectF(kCard.center().x() - 13, kCard.top() + 57, 26, 26);
    l.graphic = QRectF(kCard.center().x() - kGraphicWidth / 2, kCard.top() + 64, kGraphicWidth, kGraphicHeight);
    l.features = QRectF(kCard.center().x() - (5 * 16 + 4 * 16) / 2.0, kCard.bottom() - 10 - 16, 5 * 16 + 4 * 16, 16);
    l.meter = QRectF(kCard.left(), l.features.top() - 5 - VoiceIndicator::kTickHeight, kCard.width(),
                     VoiceIndicator::kTickHeight);
    return l;
}

// Active icons are drawn at full strength. While recording or paused, inactive ones fade to 0.2;
// while idle, active ones take their own colour and inactive ones stay plain grey.
QColor VideoRecorderView::featureIconColor(RecorderState state, bool active) {
    switch (state) {
    case RecorderState::Paused: return faded(Color::Gray::hex616161(), active ? 1.0 : 0.2);
    case RecorderState::Recording: return Color::hex(QStringLiteral("#1E2D0B"), active ? 1.0 : 0.2);
    case RecorderState::Idle: return active ? Color::hex(QStringLiteral("#609AAC"), 1) : Color::Gray::hex616161();
    }
    return Color::Gray::hex616161();
}

QColor VideoRecorderView::schemeGrey(ColorScheme scheme) {
    return scheme == ColorScheme::Light ? Color::Gray::hex282828() : Color::Gray::hexB7B7B7();
}

// A switched-off device shows its mute image in the scheme grey, and a muted one shows the mute
// image in the hexD70202 colour. Otherwise the plain image is used, so ("camera", true, false,
// Dark) gives "camera@recorder" in hexB7B7B7.
std::pair<QString, QColor> VideoRecorderView::muteButtonImage(const QString &device, bool enabled, bool muted,
                                                              ColorScheme scheme) {
    if (!enabled)
        return {device + QStringLiteral("-mute@recorder"), schemeGrey(scheme)};
    if (muted)
        return {device + QStringLiteral("-mute@recorder"), Color::Base::hexD70202()};
    return {device + QStringLiteral("@recorder"), schemeGrey(scheme)};
}

// While paused, the frame is held at 3 and the opacity toggles between 1.0 and 0.2 each tick, so
// the graphic blinks. While recording, frames alternate 1, 2, 1, and a frame of 3 left over from a
// pause becomes 1. Idle resets to frame 1 at full opacity.
std::pair<int, double> VideoRecorderView::animationStep(RecorderState state, int frame, double opacity) {
    switch (state) {
    case RecorderState::Paused: return {3, opacity == 1.0 ? 0.2 : 1.0};
    case RecorderState::Recording: return {frame == 1 ? 2 : 1, 1.0};
    case RecorderState::Idle: return {1, 1.0};
    }
    return {1, 1.0};
}

// ---------------------------------------------------------------- the bar

VideoRecorderView::Recorder VideoRecorderView::Recorder::shared() {
    // Wires each callback to the shared core. The start sound is skipped when the settings are
    // muted. A camera start error is reported through diagnostics and yields false, and the
    // microphone yields true when no error came back.
    Recorder r;
    r.startRecording = [] { VideoRecorderCore::startRecording(); };
    r.pause = [] { VideoRecorderCore::shared().pause(); };
    r.playStartSound = [] {
        if (!Models::shared().settingsModel()->muted())
            SoundsCore::playStartVideoSound();
    };
    r.startCameraSession = [] {
        if (const auto error = VideoRecorderCore::shared().startCameraSession()) {
            diagnostics::report(diagnostics::failure(videoRecordingErrorMessage(*error)));
            return false;
        }
        return true;
    };
    r.startMicrophoneSession = [] { return !VideoRecorderCore::shared().startMicrophoneSession().has_value(); };
    r.stopMicrophoneSession = [] { VideoRecorderCore::shared().stopMicrophoneSession(); };
    r.stopCameraSession = [] { VideoRecorderCore::shared().stopCameraSession(); };
    return r;
}

// Without settings the appearance is None, which follows the environment's scheme. Nothing starts
// here: the capture sessions and the ticker wait for showEvent.
VideoRecorderView::VideoRecorderView(RecordModel *model, SettingsModel *settings, Recorder recorder, QWidget *parent)
    : QWidget(parent), m_model(model), m_recorder(std::move(recorder)),
      m_appearance(settings ? settings->appearance() : Appearance::None) {
    setObjectName(QStringLiteral("videoRecorderView"));
    setFixedSize(kWidth, kHeight);
    setAttribute(Qt::WA_TranslucentBackground);

    const ColorScheme scheme = effectiveColorScheme();
    m_recordButton = new MorvaneButton(MorvaneButtonType::Secondary, scheme, this);
    m_recordButton->setObjectName(QStringLiteral("recordButton"));
    m_recordButton->setTextStyle(TextStyle::buttonsAndForms(std::nullopt, 1));
    // The record button sits 12 pixels below the card, at y 191.
    m_recordButton->setGeometry(12, int(kCard.bottom()) + 12, 146, 48);
    connect(m_recordButton, &QAbstractButton::clicked, this, &VideoRecorderView::recordAction);

    const auto iconButton = [this](const QString &name, QRect frame) {
        auto *b = new DrawViewButton(DrawViewButtonStyleCase::Secondary, this);
        b->setObjectName(name);
        b->setGeometry(frame);
        b->setCursor(Qt::ArrowCursor);
        return b;
    };
    // This group covers the dots and the pencil and ignores the mouse. It serves only as the
    // anchor beside which the tools popover opens.
    m_drawingGroup = new QWidget(this);
    m_drawingGroup->setObjectName(QStringLiteral("drawingGroup"));
    m_drawingGroup->setGeometry(kDotsX, kButtonRowY, 40, 36);
    m_drawingGroup->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_pencil = iconButton(QStringLiteral("pencilButton"), QRect(kDotsX + 4, kButtonRowY, 36, 36));
    m_pointer = iconButton(QStringLiteral("pointerButton"), QRect(kDotsX + 40, kButtonRowY, 36, 36));
    m_microphone = iconButton(QStringLiteral("microphoneButton"), QRect(kDotsX + 76, kButtonRowY, 36, 36));
    m_camera = iconButton(QStringLiteral("cameraButton"), QRect(kDotsX + 112, kButtonRowY, 36, 36));
    connect(m_pencil, &QAbstractButton::clicked, this, [this] { setDrawingMode(true); });
    connect(m_pointer, &QAbstractButton::clicked, this, [this] { setDrawingMode(false); });
    connect(m_microphone, &QAbstractButton::clicked, this, [this] { toggleMute(MuteField::Microphone); });
    connect(m_camera, &QAbstractButton::clicked, this, [this] { toggleMute(MuteField::Camera); });
    // Hovering over the pencil opens the drawing tools, though only while recording (see
    // openToolsOnHover).
    connect(m_pencil, &DrawViewButton::hoverChanged, this, &VideoRecorderView::openToolsOnHover);

    m_meter = new VoiceIndicator(model, this);
    m_meter->setGeometry(cardLayout().meter.toRect());

    auto *palette = new ToolsPaletteRecorder(model);
    m_tools = new MVPopoverModyfier(m_drawingGroup, Qt::LeftEdge, palette);
    // Keeps m_showTools in step however the popover is shown or hidden.
    connect(m_tools, &MVPopoverModyfier::visibleChanged, this, [this](bool visible) {
        m_showTools = visible;
        Q_EMIT lookChanged();
    });

    const auto changed = [this] { refresh(); };
    // The time changes with every frame written; only a new text is repainted.
    connect(model, &RecordModel::recordTimeChanged, this, [this] {
        if (!m_model)
            return;
        // The compared text joins the time and the badge, so a change of hour alone also causes a
        // repaint.
        const QString shown = timeText(m_model->recordTime()) + hourBadgeText(m_model->recordTime());
        if (shown == m_shownTime)
            return;
        m_shownTime = shown;
        update(kCard.toAlignedRect());
        printState();
    });
    connect(model, &RecordModel::isRecordingChanged, this, changed);
    connect(model, &RecordModel::isPausedChanged, this, changed);
    connect(model, &RecordModel::waitingForDesktopChanged, this, changed);
    connect(model, &RecordModel::cameraEnabledChanged, this, changed);
    connect(model, &RecordModel::muteCameraChanged, this, changed);
    connect(model, &RecordModel::microphoneEnabledChanged, this, changed);
    connect(model, &RecordModel::muteMicrophoneChanged, this, changed);
    connect(model, &RecordModel::drawingModeChanged, this, changed);

    // The animation advances once a second; the timer runs only while the bar is shown.
    m_ticker.setInterval(1000);
    connect(&m_ticker, &QTimer::timeout, this, &VideoRecorderView::animationTick);
    refresh();
}

VideoRecorderView::~VideoRecorderView() {
    // The bar can go without being hidden first (its panel deleted): the capture
    // sessions it started must still stop.
    if (m_devicesStarted)
        stopCaptureDevices();
}

QWidget *VideoRecorderView::toolsPalette() const { return m_tools ? m_tools->popover()->content() : nullptr; }

// An explicit appearance wins; None follows the environment's scheme for this widget.
ColorScheme VideoRecorderView::effectiveColorScheme() const {
    switch (m_appearance) {
    case Appearance::Light: return ColorScheme::Light;
    case Appearance::Dark: return ColorScheme::Dark;
    case Appearance::None: break;
    }
    return environmentColorScheme(this);
}

RecorderState VideoRecorderView::state() const {
    // With no model, the bar reads as idle.
    return m_model ? recorderState(m_model->isRecording(), m_model->isPaused()) : RecorderState::Idle;
}

// Sets every control's text, enabled state and icon from the model, then repaints the whole bar.
// It also stores the current time text, so the next recordTimeChanged compares against what is now
// drawn.
void VideoRecorderView::refresh() {
    if (!m_model)
        return;
    RecordModel &m = *m_model;
    const RecorderState s = state();
    const ColorScheme scheme = effectiveColorScheme();
    const QColor grey = schemeGrey(scheme);
    m_recordButton->setColorScheme(scheme);
    // Waiting counts only before a recording starts. Once recording, the title and the button
    // follow the recording instead.
    const bool waiting = m.waitingForDesktop() && !m.isRecording();
    m_recordButton->setText(recordTitle(m.isRecording(), m.isPaused(), waiting));
    // Another click would start nothing: the start under way decides.
    m_recordButton->setEnabled(!waiting);

    // Each icon painter ignores the colour the button passes in. It draws a 24-pixel icon,
    // centred, in the colour chosen here.
    const auto iconPainter = [](const QString &name, const QColor &color) {
        return [name, color](QPainter &p, const QRectF &r, const QColor &) {
            paintEditorIcon(p, name, QRectF(r.center() - QPointF(12, 12), QSizeF(24, 24)), color);
        };
    };
    // The pencil takes clicks only while recording, while the pointer always does. Each shows as
    // active according to the drawing mode.
    m_pencil->setEnabled(m.isRecording());
    m_pencil->setActive(m.drawingMode());
    m_pencil->setContentPainter(iconPainter(QStringLiteral("pencil@recorder"), grey));
    m_pointer->setActive(!m.drawingMode());
    m_pointer->setContentPainter(iconPainter(QStringLiteral("pointer@recorder"), grey));
    const auto mic = muteButtonImage(QStringLiteral("microphone"), m.microphoneEnabled(), m.muteMicrophone(), scheme);
    // A switched-off device's button is disabled, and its mute image is then shown in grey.
    m_microphone->setEnabled(m.microphoneEnabled());
    m_microphone->setContentPainter(iconPainter(mic.first, mic.second));
    const auto cam = muteButtonImage(QStringLiteral("camera"), m.cameraEnabled(), m.muteCamera(), scheme);
    m_camera->setEnabled(m.cameraEnabled());
    m_camera->setContentPainter(iconPainter(cam.first, cam.second));
    for (QWidget *w : {static_cast<QWidget *>(m_pencil), static_cast<QWidget *>(m_pointer),
                       static_cast<QWidget *>(m_microphone), static_cast<QWidget *>(m_camera)})
        setPreferredColorScheme(w, scheme);

    // The voice meter draws in the card ink of the current state, passed to it as the palette's
    // WindowText.
    QPalette meterPalette = m_meter->palette();
    meterPalette.setColor(QPalette::WindowText, cardInk(s));
    m_meter->setPalette(meterPalette);
    update();

    m_shownTime = timeText(m.recordTime()) + hourBadgeText(m.recordTime());
    printState();
    Q_EMIT lookChanged();
}

void VideoRecorderView::printState() {
    if (!diagnostics::enabled() || !m_model)
        return;
    const RecordModel &m = *m_model;
    const ColorScheme scheme = effectiveColorScheme();
    const auto mic = muteButtonImage(QStringLiteral("microphone"), m.microphoneEnabled(), m.muteMicrophone(), scheme);
    const auto cam = muteButtonImage(QStringLiteral("camera"), m.cameraEnabled(), m.muteCamera(), scheme);
    // Said only when it changes: the state is refreshed far more often than it differs.
    const QString line =
        diagnostics::recorderBar(QLatin1String(stateName(state())), m_recordButton->text(), timeText(m.recordTime()),
                                 hourBadgeText(m.recordTime()), m.drawingMode(),
                                 QStringLiteral("%1/%2").arg(mic.first, mic.second.name()),
                                 QStringLiteral("%1/%2").arg(cam.first, cam.second.name()),
                                 scheme == ColorScheme::Light);
    // The line is printed only when it changes.
    if (line != m_lastState) {
        m_lastState = line;
        diagnostics::print(line);
    }
    // Said once the bar has been painted, so that its controls are on the screen (and
    // take clicks) when the line appears.
    if (isVisible() && m_painted) {
        const QString controls =
            diagnostics::recorderControls(rectText(this), rectText(m_recordButton), rectText(m_pencil),
                                          rectText(m_pointer), rectText(m_microphone), rectText(m_camera));
        if (controls != m_lastControls) {
            m_lastControls = controls;
            diagnostics::print(controls);
        }
    }
}

// ---------------------------------------------------------------- actions

void VideoRecorderView::recordAction() {
    if (!m_model)
        return;
    const bool recording = m_model->isRecording();
    const bool paused = m_model->isPaused();
    if (recording && !paused) {
        m_recorder.pause();
    } else if (recording && paused) {
        m_recorder.playStartSound();
        m_model->setIsPaused(false);
    } else {
        Q_EMIT recordingAboutToStart();
        m_recorder.startRecording();
    }
}

void VideoRecorderView::setDrawingMode(bool on) {
    if (m_model)
        m_model->setDrawingMode(on);
}

// Flips the model's mute flag for the camera or the microphone; the model's signal then calls
// refresh.
void VideoRecorderView::toggleMute(MuteField field) {
    if (!m_model)
        return;
    if (field == MuteField::Camera)
        m_model->setMuteCamera(!m_model->muteCamera());
    else
        m_model->setMuteMicrophone(!m_model->muteMicrophone());
}

// Any hover change, entering or leaving, shows the palette while recording; nothing here hides it.
// The position report below runs only when the palette was closed beforehand.
void VideoRecorderView::openToolsOnHover(bool) {
    if (!m_model || !m_model->isRecording())
        return;
    const bool opening = !m_tools->isVisible();
    m_showTools = true;
    m_tools->setVisible(true);
    Q_EMIT lookChanged();
    if (!opening || !diagnostics::enabled())
        return;
    // Where the palette's buttons stand once it has opened, for tests that click them.
    QTimer::singleShot(0, this, [this] {
        auto *palette = qobject_cast<ToolsPaletteRecorder *>(toolsPalette());
        if (!palette || !palette->isVisible())
            return;
        QStringList frames;
        for (Tool tool : ToolsPaletteRecorder::tools())
            frames << toolRawValue(tool) + QLatin1Char('=') + rectText(palette->button(tool));
        diagnostics::print(diagnostics::recorderTools(frames));
        const MVPopover *popover = m_tools->popover();
        diagnostics::print(
            diagnostics::recorderToolsPanel(rectText(popover->panel()), arrowName(popover->arrowDirection())));
    });
}

// Hands the recorded area to the tools popover as its kept-out rectangle; recordedArea reads it
// back.
void VideoRecorderView::setRecordedArea(const QRect &area) { m_tools->popover()->setKeptOut(area); }

QRect VideoRecorderView::recordedArea() const { return m_tools->popover()->keptOut(); }

// Advances the frame and opacity through animationStep, then repaints only the card.
void VideoRecorderView::animationTick() {
    const auto [frame, opacity] = animationStep(state(), m_recordingFrame, m_pausedOpacity);
    m_recordingFrame = frame;
    m_pausedOpacity = opacity;
    update(kCard.toAlignedRect());
}

// The started flag is set even when neither device is enabled, so a later hide or destruction
// still runs stopCaptureDevices. The callbacks' results are not used here.
void VideoRecorderView::startCaptureDevices() {
    if (!m_model)
        return;
    m_devicesStarted = true;
    if (m_model->cameraEnabled())
        m_recorder.startCameraSession();
    if (m_model->microphoneEnabled())
        m_recorder.startMicrophoneSession();
}

// Stops both sessions whichever of them started, then marks the camera as not streaming in the
// model.
void VideoRecorderView::stopCaptureDevices() {
    m_devicesStarted = false;
    m_recorder.stopMicrophoneSession();
    m_recorder.stopCameraSession();
    if (m_model)
        m_model->setCameraStreaming(false);
}

// Devices start once per showing. The filter on the top-level window lets a move of the panel
// reprint where the controls stand.
void VideoRecorderView::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    if (!m_devicesStarted)
        startCaptureDevices();
    m_ticker.start();
    // The panel holding the bar is moved out of a recorded area as a recording
    // starts: the controls are said again where they now stand.
    if (QWidget *panel = window(); panel != this)
        panel->installEventFilter(this);
    refresh();
}

// The filter only reports; the event always continues on its way.
bool VideoRecorderView::eventFilter(QObject *watched, QEvent *event) {
    if (watched == window() && event->type() == QEvent::Move)
        printState();
    return QWidget::eventFilter(watched, event);
}

// Clearing m_painted and m_lastControls makes the next showing print the controls again after its
// first paint.
void VideoRecorderView::hideEvent(QHideEvent *event) {
    QWidget::hideEvent(event);
    m_painted = false;
    m_lastControls.clear();
    // The animation and the capture sessions end with the bar.
    m_ticker.stop();
    m_tools->setVisible(false);
    if (m_devicesStarted)
        stopCaptureDevices();
}

// ---------------------------------------------------------------- painting

void VideoRecorderView::paintEvent(QPaintEvent *) {
    // The first paint after a showing schedules printState for the next turn of the event loop,
    // once the controls are on screen.
    if (!m_painted) {
        m_painted = true;
        QTimer::singleShot(0, this, &VideoRecorderView::printState);
    }
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath outline;
    outline.addRoundedRect(QRectF(rect()), 16, 16);
    const ColorScheme scheme = effectiveColorScheme();
    // The light scheme blends the panel with what lies behind the window, and the dark one fills a
    // solid colour. Everything after this is clipped to the 16-radius outline.
    if (scheme == ColorScheme::Light)
        paintPanelBackground(p, outline, BlendingMode::BehindWindow, false, this);
    else
        p.fillPath(outline, Color::Gray::hex282828());
    p.setClipPath(outline);
    paintCard(p, kCard);

    // The dots beside the pencil: the drawing tools open from there.
    const qreal dotsOpacity = (m_model && m_model->isRecording()) ? 1.0 : 0.3;
    p.setOpacity(dotsOpacity);
    paintEditorIcon(p, QStringLiteral("dots@recorder"), QRectF(kDotsX, kButtonRowY + 14, 2, 8), schemeGrey(scheme));
    p.setOpacity(1);
}

void VideoRecorderView::paintCard(QPainter &p, const QRectF &card) {
    if (!m_model)
        return;
    const RecordModel &m = *m_model;
    const RecorderState s = state();
    const QColor fill = cardColor(s);
    const QColor ink = cardInk(s);

    QPainterPath shape;
    shape.addRoundedRect(card, 12, 12);
    p.fillPath(shape, fill);
    // A soft inner edge: the rim darkens a little towards the top.
    p.save();
    p.setClipPath(shape);
    p.setPen(QPen(faded(Qt::black, 0.14), 1));
    // The black outline drawn one pixel lower is then mostly covered by the outline in the fill
    // colour, and the clip keeps both inside the card.
    p.drawPath(shape.translated(0, 1));
    p.setPen(QPen(fill, 1));
    p.drawPath(shape);
    p.restore();

    // Recorded time, large and thin, raised into the card's top edge.
    const double seconds = m.recordTime();
    QFont timeFont(kitFontFamily());
    timeFont.setPixelSize(64);
    timeFont.setWeight(QFont::Thin);
    timeFont.setLetterSpacing(QFont::AbsoluteSpacing, -1.5);
    // Inter's digits are wider than the bar was drawn for: narrower spacing first,
    // then a smaller size, so the time always fits the card.
    const QString time = timeText(seconds);
    // A card 162 pixels wide leaves 154 pixels of room. If the time still measures 170 pixels at
    // -4 spacing, the size becomes int(64 * 154 / 170) = 57.
    const qreal room = card.width() - 8;
    if (QFontMetricsF(timeFont).horizontalAdvance(time) > room) {
        timeFont.setLetterSpacing(QFont::AbsoluteSpacing, -4);
        const qreal wide = QFontMetricsF(timeFont).horizontalAdvance(time);
        if (wide > room)
            timeFont.setPixelSize(int(64 * room / wide));
    }
    const CardLayout layout = cardLayout();
    p.setFont(timeFont);
    p.setPen(timeInk(s));
    p.drawText(layout.time, Qt::AlignHCenter | Qt::AlignTop, time);

    // Hour badge.
    const QRectF badge = layout.badge;
    p.setPen(Qt::NoPen);
    // The badge fades to 0.2 while not recording. Its digits are drawn in the card's fill colour,
    // so they appear cut out of the badge.
    p.setBrush(faded(ink, m.isRecording() ? 1.0 : 0.2));
    p.drawEllipse(badge);
    drawStyledText(p, badge, Qt::AlignCenter, hourBadgeText(seconds), TextStyle::buttonsAndForms(std::nullopt, 1),
                   fill);

    // Record graphic.
    const QRectF graphic = layout.graphic;
    // The paused blink opacity applies to the lines, rec and stripe layers. The lines and rec
    // images follow the animation frame.
    p.setOpacity(m_pausedOpacity);
    paintEditorIcon(p, frameName("lines", m_recordingFrame), graphic, ink);
    paintEditorIcon(p, frameName("rec", m_recordingFrame), graphic, QColor());
    paintEditorIcon(p, QStringLiteral("stripe@recorder"), graphic, ink);
    // The pause icon shows at full strength only while paused, and at 0.2 otherwise.
    p.setOpacity(s == RecorderState::Paused ? 1.0 : 0.2);
    paintEditorIcon(p, QStringLiteral("pause@recorder"),
                    QRectF(graphic.center().x() - 12, graphic.bottom() - 6 - 28, 24, 28), ink);
    p.setOpacity(1);

    // Feature icons.
    const QList<std::pair<const char *, bool>> features{{"clicks", false},
                                                        {"camera", m.cameraEnabled()},
                                                        {"microphone", m.microphoneEnabled()},
                                                        {"keyboard", false},
                                                        {"sound", false}};
    // Icons step 32 pixels, one 16-pixel icon plus one 16-pixel gap, which fills the 144-pixel
    // features row exactly.
    qreal x = layout.features.left();
    const qreal y = layout.features.top();
    for (const auto &[name, active] : features) {
        paintEditorIcon(p, QLatin1String(name) + QStringLiteral("@recorder"), QRectF(x, y, 16, 16),
                        featureIconColor(s, active));
        x += 32;
    }
}

} // namespace qn

/*
 * A fixed 160 by 24 field that shows and records the chord the shortcut registry holds for one
 * name. A click, Space or Enter starts recording: hot keys are suspended, the keyboard is grabbed
 * and every key press comes to keyPressEvent until a chord, Esc, Backspace, Delete, a click or a
 * loss of focus ends it. commit ends recording first and then asks the registry to set the chord.
 * A refusal emits refused with a readable message; success calls the change callback, with no
 * value for a cleared shortcut. m_recording ties these states together: hot keys are suspended
 * from startRecording until finishRecording, and the destructor lifts the suspension if the widget
 * goes away mid-recording.
 */
#include "settings/ShortcutRecorder.h"

#include "platform/Diagnostics.h"
#include "platform/keys/ShortcutRegistry.h"
#include "uikit/Color.h"
#include "uikit/FocusRing.h"
#include "uikit/Typography.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace qn {

namespace {
constexpr int kWidth = 160;
constexpr int kHeight = 24;
constexpr qreal kRadius = 6;
constexpr qreal kClearSize = 13;

// Lock keys count as modifiers here too, so pressing one alone while recording is ignored rather
// than refused as a chord.
bool isModifierKey(int key) {
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_AltGr:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_ScrollLock: return true;
    default: return false;
    }
}
} // namespace

ShortcutRecorder::ShortcutRecorder(const QString &name, OnChange onChange, ShortcutRegistry *registry, QWidget *parent)
    : QWidget(parent), m_name(name), m_onChange(std::move(onChange)),
      m_registry(registry ? *registry : ShortcutRegistry::shared()) {
    // StrongFocus lets both Tab and a click give the field focus, so recording can be started from
    // the keyboard.
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(sizeHint());
    // Input methods are turned off so keys arrive as plain key presses, not composed text.
    setAttribute(Qt::WA_InputMethodEnabled, false);
    // The registry reports changes for every name; only this field's own name triggers a repaint.
    connect(&m_registry, &ShortcutRegistry::shortcutChanged, this, [this](const QString &changed) {
        if (changed == m_name)
            update();
    });
    connect(&m_registry, &ShortcutRegistry::hotKeyStatusChanged, this, [this](const QString &changed) {
        if (changed == m_name)
            update();
    });
}

ShortcutRecorder::~ShortcutRecorder() {
    // Without this, hot keys suspended by startRecording would stay suspended after the field is
    // gone.
    if (m_recording)
        m_registry.setHotKeysSuspended(false);
}

void ShortcutRecorder::setName(const QString &name) {
    if (name == m_name)
        return;
    // A recording for the old name ends first, so no chord typed for it is committed under the new
    // name.
    cancelRecording();
    m_name = name;
    update();
}

QSize ShortcutRecorder::sizeHint() const { return QSize(kWidth, kHeight); }

// Accepts a chord with Ctrl, Alt or Meta, or a bare F1 to F35: Ctrl+K and F5 pass, plain K and
// Shift+K do not, since Shift alone never counts. The keypad flag is dropped, so Ctrl with a
// number-pad digit counts like any other Ctrl chord.
bool ShortcutRecorder::isAcceptableChord(QKeyCombination chord) {
    const int key = chord.key();
    // Zero and Key_unknown mean no usable key was read.
    if (key == 0 || key == Qt::Key_unknown || isModifierKey(key))
        return false;
    const Qt::KeyboardModifiers mods = chord.keyboardModifiers() & ~Qt::KeypadModifier;
    if (mods & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return true;
    return key >= Qt::Key_F1 && key <= Qt::Key_F35;
}

QString ShortcutRecorder::displayTextOf(const QKeySequence &sequence) {
    return sequence.toString(QKeySequence::NativeText);
}

QString ShortcutRecorder::displayText() const {
    if (m_recording)
        return QStringLiteral("Type shortcut");
    const QString text = displayTextOf(m_registry.shortcut(m_name));
    // An unset shortcut gives empty text, which is shown as the invitation to record.
    return text.isEmpty() ? QStringLiteral("Record Shortcut") : text;
}

QRectF ShortcutRecorder::clearButtonRect() const {
    // At the fixed size: x = 160 - 6 - 13 = 141 and y = (24 - 13) / 2 = 5.5, a 13 by 13 square 6
    // pixels in from the right and centred vertically.
    return QRectF(width() - 6 - kClearSize, (height() - kClearSize) / 2.0, kClearSize, kClearSize);
}

void ShortcutRecorder::startRecording() {
    if (m_recording)
        return;
    m_recording = true;
    // The current global chord would otherwise never reach this field.
    m_registry.setHotKeysSuspended(true);
    // Focus is taken first so that focusOutEvent can end the recording when focus later leaves.
    setFocus(Qt::OtherFocusReason);
    grabKeyboard();
    update();
    diagnostics::print(diagnostics::shortcutRecording());
    Q_EMIT recordingChanged(true);
}

void ShortcutRecorder::finishRecording() {
    if (!m_recording)
        return;
    m_recording = false;
    // The keyboard is released before hot keys resume, the reverse of the order in startRecording.
    releaseKeyboard();
    m_registry.setHotKeysSuspended(false);
    update();
    Q_EMIT recordingChanged(false);
}

void ShortcutRecorder::cancelRecording() {
    if (!m_recording)
        return;
    finishRecording();
    // Printed only when a recording was really running, since finishRecording on its own prints
    // nothing.
    diagnostics::print(diagnostics::shortcutRecordingCancelled());
}

void ShortcutRecorder::commit(const QKeySequence &sequence) {
    // Read before anything changes, so a refusal can name the chord that stays.
    const QKeySequence old = m_registry.shortcut(m_name);
    finishRecording();
    // Any status other than Taken or Unsupported is treated as success.
    const SystemHotKey::Status status = m_registry.trySetShortcut(m_name, sequence);
    if (status == SystemHotKey::Status::Taken || status == SystemHotKey::Status::Unsupported) {
        const QString oldText = displayTextOf(old);
        const QString why = status == SystemHotKey::Status::Taken ? QStringLiteral(" is used by another program.")
                                                                  : QStringLiteral(" cannot be a hot key here.");
        // Example: Ctrl+K refused as taken while Ctrl+J is set reads "Ctrl+K is used by another
        // program. The hot key stays Ctrl+J."; with nothing set it ends " No hot key is set."
        // instead.
        const QString message =
            displayTextOf(sequence) + why +
            (oldText.isEmpty() ? QStringLiteral(" No hot key is set.")
                               : QStringLiteral(" The hot key stays ") + oldText + QLatin1Char('.'));
        diagnostics::print(diagnostics::shortcutRefused(displayTextOf(sequence)));
        Q_EMIT refused(sequence, message);
        return;
    }
    diagnostics::print(diagnostics::shortcutSet(displayTextOf(sequence)));
    // An empty sequence reaches the callback as no value, so clearing and setting are told apart.
    if (m_onChange)
        m_onChange(sequence.isEmpty() ? std::nullopt : std::optional<QKeySequence>(sequence));
}

void ShortcutRecorder::mousePressEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton)
        return;
    // The hit area is the clear button grown by 3 pixels on each side, 138 to 157 across and 2.5
    // to 21.5 down at the fixed size; it counts only while a chord is set and no recording runs.
    if (!m_recording && !m_registry.shortcut(m_name).isEmpty() &&
        clearButtonRect().adjusted(-3, -3, 3, 3).contains(event->position())) {
        commit(QKeySequence());
        return;
    }
    // Any other left click toggles recording.
    if (m_recording)
        cancelRecording();
    else
        startRecording();
}

bool ShortcutRecorder::event(QEvent *event) {
    // Tab and Backtab must reach the recorder while it records.
    if (m_recording && event->type() == QEvent::KeyPress) {
        // Handled before QWidget::event, which would otherwise use Tab and Backtab to move focus;
        // this way they can be recorded.
        keyPressEvent(static_cast<QKeyEvent *>(event));
        return true;
    }
    if (event->type() == QEvent::ShortcutOverride && m_recording) {
        // Accepting the override keeps application shortcuts from firing, so the key arrives here
        // as a key press.
        event->accept();
        return true;
    }
    return QWidget::event(event);
}

void ShortcutRecorder::keyPressEvent(QKeyEvent *event) {
    const int key = event->key();
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    if (!m_recording) {
        // While idle only unmodified keys act; anything else goes to the base handler.
        if ((key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter) && mods == Qt::NoModifier) {
            startRecording();
            return;
        }
        if ((key == Qt::Key_Backspace || key == Qt::Key_Delete) && mods == Qt::NoModifier) {
            commit(QKeySequence());
            return;
        }
        QWidget::keyPressEvent(event);
        return;
    }
    // An auto-repeat would commit the held chord again; a modifier alone is not yet a chord, so
    // recording waits for the next key.
    if (event->isAutoRepeat() || isModifierKey(key))
        return;
    if (key == Qt::Key_Escape && mods == Qt::NoModifier) {
        cancelRecording();
        return;
    }
    // Unmodified Backspace and Delete clear instead of recording, so they can be recorded only
    // with a modifier, Ctrl+Backspace for instance.
    if ((key == Qt::Key_Backspace || key == Qt::Key_Delete) && mods == Qt::NoModifier) {
        commit(QKeySequence());
        return;
    }
    // Shift turns letters into capitals and digits into signs; the chord names the key.
    int chordKey = key;
    // Only letters are remapped: a native code of 'k' or 'K' becomes Key_A + 10 = Key_K; every
    // other key keeps the key Qt reported.
    if (event->nativeVirtualKey() != 0 && (mods & Qt::ShiftModifier)) {
        const quint32 sym = event->nativeVirtualKey();
        if (sym >= 'A' && sym <= 'Z')
            chordKey = Qt::Key_A + static_cast<int>(sym - 'A');
        else if (sym >= 'a' && sym <= 'z')
            chordKey = Qt::Key_A + static_cast<int>(sym - 'a');
    }
    const QKeyCombination chord(mods, static_cast<Qt::Key>(chordKey));
    if (!isAcceptableChord(chord)) {
        // An unacceptable chord leaves recording running, so the user can try again.
        diagnostics::print(diagnostics::shortcutNeedsModifier());
        return;
    }
    commit(QKeySequence(chord));
}

// Focus lost to a popup does not count, so a popup opening over the field leaves the recording
// running.
void ShortcutRecorder::focusOutEvent(QFocusEvent *event) {
    QWidget::focusOutEvent(event);
    // A click elsewhere ends recording as if Esc was pressed.
    if (m_recording && event->reason() != Qt::PopupFocusReason)
        cancelRecording();
}

void ShortcutRecorder::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Half-pixel insets put the edges on pixel centres, so antialiased lines stay sharp; the extra
    // half at the bottom leaves room for the shadow drawn 0.5 lower.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -1);
    // A white field with a faint edge and a soft shadow below.
    p.setPen(Qt::NoPen);
    p.setBrush(Color::hex(QStringLiteral("#000000"), 0.1));
    // The shadow is drawn first and the field over it, so only its lower rim shows.
    p.drawRoundedRect(r.translated(0, 0.5), kRadius, kRadius);
    p.setBrush(Color::Gray::hexFFFFFF());
    // A recording is marked by a thicker blue edge.
    p.setPen(QPen(m_recording ? Color::hex(QStringLiteral("#1D8AFF"), 1) : Color::Button::hex000000Opacity12(),
                  m_recording ? 1.5 : 0.5));
    p.drawRoundedRect(r, kRadius, kRadius);

    const bool hasShortcut = !m_registry.shortcut(m_name).isEmpty();
    // A chord that does nothing (taken, or no finger can press it) is drawn as wrong;
    // its row says why.
    QColor textColor = Color::Gray::hex282828();
    // Order matters: the grey of a recording or empty field wins over the red of a problem.
    if (m_recording || !hasShortcut)
        textColor = Color::Gray::hex8D8D8D();
    else if (!m_registry.hotKeyProblem(m_name).isEmpty())
        textColor = Color::Base::hexD70202();
    QRectF textRect = r.adjusted(8, 0, -8, 0);
    if (hasShortcut && !m_recording)
        textRect.setRight(clearButtonRect().left() - 4);
    drawStyledText(p, textRect, Qt::AlignCenter, displayText(), TextStyle::contentS(), textColor);

    if (hasShortcut && !m_recording) {
        // The clear button: a cross in a circle.
        const QRectF c = clearButtonRect();
        p.setPen(QPen(Color::Gray::hex8D8D8D(), 1.1));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(c.adjusted(0.5, 0.5, -0.5, -0.5));
        // Each arm of the cross reaches 13 * 0.27 = 3.51 pixels from the centre, inside the
        // circle's radius of 6.
        const qreal d = c.width() * 0.27;
        p.drawLine(c.center() + QPointF(-d, -d), c.center() + QPointF(d, d));
        p.drawLine(c.center() + QPointF(-d, d), c.center() + QPointF(d, -d));
    }
    // Drawn last, so the ring sits over the field's edge.
    if (showsFocusRing(this))
        paintFocusRing(p, r, kRadius);
}

} // namespace qn

#pragma once
#include <QAbstractNativeEventFilter>
#include <QList>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QRect>

class QWidget;

namespace qn {

// An invisible window that takes the pointer over a rectangle of the screen while
// letting everything beneath show through (an X11 input-only window). Drawing over
// a live recording needs the mouse there without hiding what is recorded. Its
// signals carry global positions. Without X11 it is a part of a host window (below),
// else nothing.
class InputOnlyWindow : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    // Hover: the pointer moves over the window without a button held.
    enum class Phase { Press, Move, Release, Hover };

    explicit InputOnlyWindow(QObject *parent = nullptr);
    ~InputOnlyWindow() override;
    InputOnlyWindow(const InputOnlyWindow &) = delete;
    InputOnlyWindow &operator=(const InputOnlyWindow &) = delete;

    // Shows the window over `global` (above every other window) or hides it; once the
    // display has it, `takingPointer` says so.
    void show(const QRect &global);
    void hide();
    bool isShown() const { return m_shown; }
    // Puts it above every window again (other windows raised in the meantime).
    void raise();
    // Leaves these parts of the screen (global) to the windows beneath: the program's
    // own panels standing over the area keep their clicks.
    void setExcluded(const QList<QRect> &global);

    // Where the display has no input-only windows (Wayland), the window is an invisible
    // part of `host`, a window of ours over the whole of the screen it stands on that
    // lets the desktop show through; the host must take the pointer where this stands
    // (its input region). The host's own parts placed above it keep their clicks, and
    // `setExcluded` is not needed there. Nothing changes on X11.
    void setHost(QWidget *host);

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

Q_SIGNALS:
    // The pointer over the window: pressed, moved, released (also when the window hides
    // under a held button, at no place) or hovering.
    void pointer(qn::InputOnlyWindow::Phase phase, QPointF global);
    // Where the window takes the pointer once the display has it, after each `show`: at
    // once on X11 (the window's map is sent by then); on a host once the host's input
    // region covers it and the event loop has handed the host's requests to the desktop
    // (a Wayland client's requests wait there until its event loop goes idle). Before
    // that a press goes to the window beneath.
    void takingPointer(const QRect &global);

private:
    class Part;
    void placePart();
    void tellTakingOnHost();

    QPointer<QWidget> m_host;
    QPointer<Part> m_part;
    quint32 m_window = 0;
    QRect m_rect;
    QList<QRect> m_excluded;
    bool m_shown = false;
    bool m_pressed = false;
    bool m_tellingTaking = false;
};

} // namespace qn

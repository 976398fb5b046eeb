#include "capture/CropWindow.h"

#include "annotation/DrawViewModel.h"
#include "app/state/Models.h"
#include "capture/DrawCore.h"
#include "capture/DrawView.h"
#include "platform/desktop/Desktop.h"
#include "platform/desktop/OverlayInput.h"
#include "platform/desktop/SeeThroughWindow.h"

#include <QBackingStore>
#include <QCursor>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <xcb/xcb.h>

namespace qn {

namespace {
// X key codes of the keys the capture reacts to (the evdev positions of a US layout).
enum XKey : quint32 {
    kEsc = 9,
    kSpace = 65,
    kBackSpace = 22,
    kDelete = 119,
    kC = 54,
    kW = 25,
    kT = 28,
    kP = 33,
    kA = 38,
    kL = 46,
    kR = 27,
    kO = 32,
    kB = 56,
    kV = 55,
};
// X modifier masks; Num Lock (Mod2) is a state, not a modifier, and never blocks a key.
constexpr quint32 kNumLockMask = 16;
constexpr quint32 kModifierMask = 0xFF & ~kNumLockMask;
} // namespace

// Qt asks for a repaint of the window and of the view after it shows them, in
// events of their own that come after the server's expose has had the whole overlay
// painted; each would copy a whole screen to the server again. Only that one request
// per show is dropped, and only once the view has been painted whole since the show.
class CropWindow::ShowRepaintFilter : public QObject {
public:
    explicit ShowRepaintFilter(CropWindow *window) : QObject(window), m_window(window) {
        window->installEventFilter(this);
        window->m_view->installEventFilter(this);
    }
    bool eventFilter(QObject *watched, QEvent *event) override {
        const bool isWindow = watched == m_window;
        switch (event->type()) {
        case QEvent::Show:
            (isWindow ? m_windowPending : m_viewPending) = true;
            m_paintedWhole = false;
            break;
        case QEvent::Hide:
            if (isWindow)
                m_paintedWhole = false;
            break;
        case QEvent::Paint: {
            // Only a paint into the shown window counts (not one of render() while
            // the window is prepared hidden).
            const QWindow *handle = m_window->windowHandle();
            if (!isWindow && m_window->isVisible() && handle && handle->isExposed() &&
                (QRegion(m_window->m_view->rect()) - static_cast<QPaintEvent *>(event)->region()).isEmpty())
                m_paintedWhole = true;
            break;
        }
        case QEvent::UpdateLater: {
            bool &pending = isWindow ? m_windowPending : m_viewPending;
            const bool showsRequest = pending;
            pending = false;
            return showsRequest && m_paintedWhole && m_window->m_view->geometry() == m_window->rect();
        }
        default: break;
        }
        return false;
    }
    // The view has been painted whole into the window since it was last shown.
    bool paintedWhole() const { return m_paintedWhole; }

private:
    CropWindow *m_window;
    bool m_windowPending = false;
    bool m_viewPending = false;
    bool m_paintedWhole = false;
};

CropWindow::CropWindow(DrawCore &core, QScreen *screen)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), m_core(core),
      m_screen(screen) {
    setAttribute(Qt::WA_DeleteOnClose, false);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    setWindowTitle(windowTitleText());
    setFocusPolicy(Qt::StrongFocus);
    setScreen(screen);
    setGeometry(screen->geometry());
    m_view = new DrawView(core, screen, this);
    m_view->setGeometry(rect());
    m_showRepaint = new ShowRepaintFilter(this);
    setWindowState(Qt::WindowFullScreen);
    keepInactiveColoursActive();
}

void CropWindow::keepInactiveColoursActive() {
    // The overlay looks the same with or without the keys; with inactive colours of
    // their own, Qt paints the whole screen again when the window becomes active.
    if (palette().isEqual(QPalette::Active, QPalette::Inactive))
        return;
    QPalette same = palette();
    for (int role = 0; role < QPalette::NColorRoles; ++role)
        same.setColor(QPalette::Inactive, QPalette::ColorRole(role),
                      same.color(QPalette::Active, QPalette::ColorRole(role)));
    setPalette(same);
}

void CropWindow::changeEvent(QEvent *event) {
    QWidget::changeEvent(event);
    // The application's colours change with the appearance; the inactive ones follow.
    if (event->type() == QEvent::PaletteChange)
        keepInactiveColoursActive();
    // The desktop makes the overlay full-screen on its output only once a frame answers
    // that change; the toolkit acknowledges it but sends no frame when the size stays, and
    // the desktop then waits its own time (a fifth of a second under sway, per change)
    // showing the screen as it was there. One pixel painted again sends the frame at once.
    // (A configure that keeps both the state and the size reaches no event here: that
    // wait stays.)
    if (event->type() == QEvent::WindowStateChange && Desktop::stateChangesWaitForFrame())
        QTimer::singleShot(0, this, [this] {
            if (isVisible() && m_showRepaint->paintedWhole())
                m_view->repaint(QRect(0, 0, 1, 1));
        });
}

// Qt follows the window manager's configure notice with an expose of the whole
// window, although the server lost none of its pixels; each one would copy a whole
// screen to the server again. Once the window shows its picture, only the exposes
// the server asks for go through.
class CropWindow::ExposeFilter : public QObject {
public:
    explicit ExposeFilter(CropWindow *window) : QObject(window), m_window(window) {}
    bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() != QEvent::Expose)
            return false;
        // Painting begins with this expose: the frame's prefill must be in.
        m_window->m_view->finishPrefill();
        const bool exposed = m_window->windowHandle() && m_window->windowHandle()->isExposed();
        if (!exposed) {
            m_window->m_shown = false;
            return false;
        }
        if (m_window->m_shown && !m_window->m_serverExposed)
            return true;
        m_window->m_shown = true;
        m_window->m_serverExposed = false;
        return false;
    }

private:
    CropWindow *m_window;
};

bool CropWindow::nativeEvent(const QByteArray &eventType, void *message, qintptr *result) {
    if (eventType == "xcb_generic_event_t") {
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        if ((event->response_type & 0x7f) == XCB_EXPOSE)
            m_serverExposed = true;
    }
    return QWidget::nativeEvent(eventType, message, result);
}

void CropWindow::showEvent(QShowEvent *event) {
    m_everShown = true;
    if (QWindow *window = windowHandle(); window && !m_exposeFilter) {
        m_exposeFilter = new ExposeFilter(this);
        window->installEventFilter(m_exposeFilter);
    }
    QWidget::showEvent(event);
}

// Nothing on the overlay shows the keyboard focus; Qt's default repaints the whole
// window (a whole screen) when it comes or goes.
void CropWindow::focusInEvent(QFocusEvent *) {}
void CropWindow::focusOutEvent(QFocusEvent *) {}

void CropWindow::hideEvent(QHideEvent *event) {
    m_view->finishPrefill();
    QWidget::hideEvent(event);
    m_shown = false;
    m_serverExposed = false;
}

void CropWindow::prepare() {
    winId();
    // The frame buffer is made (and shared with the X server) now; its pages are
    // only taken when the first capture paints, so it costs no memory until then.
    if (QBackingStore *store = backingStore())
        store->resize(size());
    QImage warm(64, 64, QImage::Format_RGB32);
    m_view->render(&warm);
    warmUp();
}

void CropWindow::prepareFrame() {
    // An X11 frame is made at start and filled before the window maps (prefillFrame); a
    // window that has shown keeps its buffers for the next capture.
    if (m_everShown || isVisible() || Desktop::framesKeptOutsidePaint())
        return;
    QBackingStore *store = backingStore();
    if (!store || !windowHandle())
        return;
    if (store->size() != size())
        store->resize(size());
    // Wayland's toolkit makes the buffer as a paint begins and clears it: a screen of new
    // pages taken one by one, 0.1 s and more of the first paint on a busy machine. Begun
    // here, with nothing painted and nothing sent to the desktop, the first paint finds it.
    store->beginPaint(QRegion(QRect(QPoint(0, 0), size())));
    store->endPaint();
}

void CropWindow::warmUp() {
    // The first use of a font loads the font configuration; the first paint of each
    // kind sets up its code paths.
    QImage warm(64, 64, QImage::Format_RGB32);
    QFont label(QStringLiteral("Inter"));
    label.setPixelSize(13);
    {
        QPainter painter(&warm);
        painter.setFont(label);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.drawText(QRectF(warm.rect()), Qt::AlignCenter, QStringLiteral("0123456789 X"));
        painter.fillRect(warm.rect(), QColor(0, 0, 0, 51));
    }
    (void)m_core.toolCursor();
}

void CropWindow::releaseFrame() {
    if (isVisible())
        return;
    if (QBackingStore *store = backingStore(); store && store->size().width() > 1)
        store->resize(QSize(1, 1));
}

void CropWindow::setDormant(bool dormant) {
    // A see-through window's shape only takes the mouse: the desktop shows the last frame
    // it painted, which a dormant window never clears, so the picture from before the
    // start (and the recording bar standing in it) would stay frozen over the desktop.
    dormant = dormant && !SeeThroughWindow::isSet(this);
    if (dormant != updatesEnabled())
        return;
    // Enabling updates again repaints the whole window, in a frame of its full size.
    setUpdatesEnabled(!dormant);
    if (dormant)
        if (QBackingStore *store = backingStore(); store && store->size().width() > 1)
            store->resize(QSize(1, 1));
}

void CropWindow::takeFocus() {
    raise();
    activateWindow();
    setFocus(Qt::ActiveWindowFocusReason);
}

void CropWindow::restoreFullScreen() {
    // A window manager takes its states from a window as it is hidden (it removes
    // _NET_WM_STATE from a withdrawn window), and the toolkit takes that as the window's
    // own wish. Mapped again as an ordinary window of the screen's size, it would stand
    // where the desktop puts one: mutter maximizes it beneath its top bar, above which the
    // top bar stays, the frozen picture shifted down by the bar's height. A see-through
    // window keeps the state its recording gave it.
    if (isVisible() || SeeThroughWindow::isSet(this) || windowState().testFlag(Qt::WindowFullScreen))
        return;
    setWindowState(Qt::WindowFullScreen);
    if (m_screen)
        setGeometry(m_screen->geometry());
}

void CropWindow::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    placeView();
}

QRegion CropWindow::shownRegion() const { return m_shownOnScreen.translated(-SeeThroughWindow::origin(this)); }

void CropWindow::placeView() {
    // The view draws its screen in the screen's coordinates: a see-through window the
    // desktop put below its top bar shows the screen's part it stands over.
    const QPoint origin = SeeThroughWindow::origin(this);
    m_view->setGeometry(origin.isNull() || !m_screen ? rect() : QRect(-origin, m_screen->geometry().size()));
}

void CropWindow::keyPressEvent(QKeyEvent *event) {
    DrawCore &core = m_core;
    DrawViewModel &model = *Models::shared().drawViewModel();
    const quint32 code = event->nativeScanCode();
    const quint32 mods = event->nativeModifiers() & kModifierMask;
    if (event->key() == Qt::Key_Shift || event->key() == Qt::Key_Alt || event->key() == Qt::Key_Meta) {
        m_view->refreshCursor();
        return;
    }
    if (code == kEsc) {
        core.requestClose(true);
        return;
    }
    if (code == kSpace) {
        // A held key repeats; the anchor is taken once, at the first press.
        if (!event->isAutoRepeat() && !model.spaceKeyPoint() && m_screen) {
            // The drag first reaches where the pointer was when the key went down, so
            // the move starts from there however late the events are handled.
            if (const auto at = overlayInput::pointerAtKey(code, event->timestamp()))
                core.catchUpPointer(*at);
            model.setSpaceKeyPoint(core.pointerOn(m_screen));
        }
        return;
    }
    if (code == kBackSpace || code == kDelete) {
        const auto active = model.activeTool();
        if (!active)
            return;
        for (const DrawnPtr &tool : model.drawedTools()) {
            if (tool && tool->id == *active) {
                core.removeTool(tool);
                core.finishEditing();
                return;
            }
        }
        return;
    }
    if (mods != 0 || event->isAutoRepeat())
        return;
    switch (code) {
    case kC: core.selectTool(Tool::Point); break;
    case kW: model.toggleWhiteboard(); break;
    case kT: core.selectTool(Tool::Text); break;
    case kP: core.selectTool(Tool::Pen); break;
    case kA: core.selectTool(Tool::Arrow); break;
    case kL: core.selectTool(Tool::Line); break;
    case kR: core.selectTool(Tool::Rectangle); break;
    case kO: core.selectTool(Tool::Oval); break;
    case kB: core.selectTool(Tool::Blur); break;
    case kV: core.selectTool(Tool::Video); break;
    default: break;
    }
}

void CropWindow::keyReleaseEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_Shift || event->key() == Qt::Key_Alt || event->key() == Qt::Key_Meta) {
        m_view->refreshCursor();
        return;
    }
    if (event->nativeScanCode() != kSpace || event->isAutoRepeat())
        return;
    DrawViewModel &model = *Models::shared().drawViewModel();
    // The move ends where the pointer was when the key came up, also when the pointer
    // events before it were merged into one after it.
    if (model.spaceKeyPoint())
        if (const auto at = overlayInput::pointerAtKey(event->nativeScanCode(), event->timestamp()))
            m_core.catchUpPointer(*at);
    model.setSpaceKeyPoint(std::nullopt);
    // Space released before any crop area exists: pick a window instead.
    if (!model.hasCroppedArea() && !model.croppedAreaDrawing())
        model.setChooceWindowMode(true);
}

} // namespace qn

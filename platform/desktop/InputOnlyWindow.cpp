/*
 * Gives the program a surface that takes the pointer over a global rectangle without drawing
 * anything, and reports each left-button stroke and each hover through `pointer` in global
 * coordinates. With an X connection it makes an override-redirect InputOnly X window, cut by
 * `setExcluded` so the excluded rectangles are left to the windows beneath, and reads that
 * window's events in `nativeEventFilter`. Without one, it places a transparent child `Part` in the
 * host set by `setHost`. `takingPointer` says when the rectangle takes input: at once on X11, and
 * on a host only once the host's mask covers it. `m_pressed` is shared by both paths, so a release
 * only ends a stroke that a press began.
 */
#include "platform/desktop/InputOnlyWindow.h"

#include "platform/desktop/SeeThroughWindow.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QRegion>
#include <QScreen>
#include <QWidget>
#include <X11/Xlib.h>
#include <X11/extensions/shape.h>
#include <xcb/xcb.h>

namespace qn {

namespace {
// Null when the program is not an X11 client, and that choice picks the host path in every method
// below.
xcb_connection_t *connection() {
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}
// Where a host window stands: at its screen's corner (a Wayland client is told no
// other place of its windows).
QPoint hostOrigin(const QWidget *host) {
    // Example: a host on a screen at (1920,0), with a point at (10,20) inside it, gives the global
    // point (1930,20).
    return host && host->screen() ? host->screen()->geometry().topLeft() : QPoint();
}
} // namespace

// The window's stand-in inside a host window: it paints nothing, so the host's
// picture (and through it the desktop) shows, and hands the pointer on with global
// positions as the X11 window's events carry them.
class InputOnlyWindow::Part : public QWidget {
public:
    Part(QWidget *host, InputOnlyWindow *owner) : QWidget(host), m_owner(owner) {
        setObjectName(QStringLiteral("inputOnlyPart"));
        setAttribute(Qt::WA_NoSystemBackground);
        setAutoFillBackground(false);
        // Mouse tracking lets moves without a pressed button arrive, so hover phases are reported.
        setMouseTracking(true);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent *) override {}
    void mousePressEvent(QMouseEvent *event) override {
        // Every button is accepted so none reaches the host, but only the left one starts a
        // stroke.
        event->accept();
        if (event->button() != Qt::LeftButton)
            return;
        m_owner->m_pressed = true;
        hand(Phase::Press, event);
    }
    void mouseMoveEvent(QMouseEvent *event) override {
        event->accept();
        hand(m_owner->m_pressed ? Phase::Move : Phase::Hover, event);
    }
    void mouseReleaseEvent(QMouseEvent *event) override {
        event->accept();
        if (event->button() != Qt::LeftButton || !m_owner->m_pressed)
            return;
        m_owner->m_pressed = false;
        hand(Phase::Release, event);
    }

private:
    void hand(Phase phase, QMouseEvent *event) {
        QWidget *host = parentWidget();
        const QPointF global = mapTo(host, event->position()) + QPointF(hostOrigin(host));
        Q_EMIT m_owner->pointer(phase, global);
    }

    InputOnlyWindow *m_owner;
};

InputOnlyWindow::InputOnlyWindow(QObject *parent) : QObject(parent) {
    // Without the filter, the X window's events would never reach `nativeEventFilter`.
    if (QCoreApplication::instance())
        QCoreApplication::instance()->installNativeEventFilter(this);
}

InputOnlyWindow::~InputOnlyWindow() {
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
    if (xcb_connection_t *c = connection(); c && m_window) {
        xcb_destroy_window(c, m_window);
        xcb_flush(c);
    }
    delete m_part.data();
}

void InputOnlyWindow::setHost(QWidget *host) {
    // Only the host path uses a host. The shown window is hidden, its part dropped, and then it is
    // shown again at the same rectangle on the new host.
    if (connection() || host == m_host)
        return;
    const bool shown = m_shown;
    if (shown)
        hide();
    delete m_part.data();
    m_host = host;
    if (shown && !m_rect.isEmpty())
        show(m_rect);
}

void InputOnlyWindow::placePart() {
    if (!m_host)
        return;
    if (!m_part)
        m_part = new Part(m_host, this);
    m_part->setGeometry(m_rect.translated(-hostOrigin(m_host)));
    m_part->show();
    // Keeps the part above the host's other children, which would otherwise take the pointer
    // first.
    SeeThroughWindow::raise(m_part);
    tellTakingOnHost();
}

void InputOnlyWindow::tellTakingOnHost() {
    auto *dispatcher = QAbstractEventDispatcher::instance();
    // At most one wait is pending at a time.
    if (m_tellingTaking || !m_part || !dispatcher)
        return;
    // Whoever owns the host sets its input region as it hears of the same change as this
    // window's owner, maybe after it. Qt's Wayland client flushes the window's requests to
    // the desktop as the event loop is about to wait, in a handler connected when the
    // application started: this one runs after it.
    m_tellingTaking = true;
    QObject::connect(
        dispatcher, &QAbstractEventDispatcher::aboutToBlock, m_part.data(),
        [this] {
            m_tellingTaking = false;
            if (!m_shown || !m_host)
                return;
            // No mask: the whole host takes the pointer.
            const QRegion mask = m_host->mask();
            // Example: a part at (0,0,100,100) under a mask of (0,0,50,100) leaves a strip outside
            // the mask, so the check runs again at the next wait.
            if (!mask.isEmpty() && !QRegion(m_rect.translated(-hostOrigin(m_host))).subtracted(mask).isEmpty()) {
                tellTakingOnHost();
                return;
            }
            Q_EMIT takingPointer(m_rect);
        },
        Qt::SingleShotConnection);
}

void InputOnlyWindow::show(const QRect &global) {
    xcb_connection_t *c = connection();
    if (!c && !global.isEmpty() && m_host) {
        m_rect = global;
        m_shown = true;
        placePart();
        return;
    }
    // An empty rectangle changes nothing, and a window already shown stays where it was.
    if (!c || global.isEmpty())
        return;
    if (!m_window) {
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        m_window = xcb_generate_id(c);
        // XCB takes the values in the order of their mask bits: override-redirect first, which
        // keeps the window manager from placing the window, then the events the filter reads.
        const uint32_t values[] = {1, XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE |
                                          XCB_EVENT_MASK_POINTER_MOTION | XCB_EVENT_MASK_BUTTON_MOTION};
        // Made at 1x1 and sized by the configure request below, then reused by every later show.
        xcb_create_window(c, 0, m_window, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                          XCB_COPY_FROM_PARENT, XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
    }
    const uint32_t geometry[] = {uint32_t(global.x()), uint32_t(global.y()), uint32_t(global.width()),
                                 uint32_t(global.height()), XCB_STACK_MODE_ABOVE};
    xcb_configure_window(c, m_window,
                         XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                             XCB_CONFIG_WINDOW_HEIGHT | XCB_CONFIG_WINDOW_STACK_MODE,
                         geometry);
    xcb_map_window(c, m_window);
    xcb_flush(c);
    m_shown = true;
    m_rect = global;
    // The shape is relative to the window's corner, so a new rectangle needs it cut again.
    setExcluded(m_excluded);
    Q_EMIT takingPointer(global);
}

void InputOnlyWindow::setExcluded(const QList<QRect> &global) {
    m_excluded = global;
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    Display *display = x11 ? x11->display() : nullptr;
    int event = 0, error = 0;
    if (!display || !m_window || m_rect.isEmpty() || !XShapeQueryExtension(display, &event, &error))
        return;
    // Example: a window at (100,50) sized 800x600, with a panel at (100,50,800,30), keeps
    // (0,30,800,570).
    QRegion region(QRect(QPoint(0, 0), m_rect.size()));
    for (const QRect &r : global)
        region -= r.translated(-m_rect.topLeft());
    QList<XRectangle> rects;
    for (const QRect &r : region)
        rects.append(XRectangle{short(r.x()), short(r.y()), ushort(r.width()), ushort(r.height())});
    // The panels are few, so the request stays small.
    for (int kind : {ShapeBounding, ShapeInput})
        XShapeCombineRectangles(display, m_window, kind, 0, 0, rects.data(), int(rects.size()), ShapeSet, Unsorted);
    XFlush(display);
}

void InputOnlyWindow::raise() {
    if (m_part && m_shown)
        SeeThroughWindow::raise(m_part);
    xcb_connection_t *c = connection();
    if (!c || !m_window || !m_shown)
        return;
    const uint32_t above[] = {XCB_STACK_MODE_ABOVE};
    xcb_configure_window(c, m_window, XCB_CONFIG_WINDOW_STACK_MODE, above);
    xcb_flush(c);
}

void InputOnlyWindow::hide() {
    xcb_connection_t *c = connection();
    m_shown = false;
    if (m_part)
        m_part->hide();
    if (c && m_window) {
        xcb_unmap_window(c, m_window);
        xcb_flush(c);
    } else if (!m_part) {
        return;
    }
    // A stroke cut off by the hiding still ends.
    if (m_pressed) {
        m_pressed = false;
        // A release with no known position.
        Q_EMIT pointer(Phase::Release, QPointF());
    }
}

bool InputOnlyWindow::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) {
    if (!m_window || eventType != "xcb_generic_event_t")
        return false;
    auto *event = static_cast<xcb_generic_event_t *>(message);
    // The high bit only marks an event sent by another client.
    const uint8_t type = event->response_type & ~0x80;
    if (type != XCB_BUTTON_PRESS && type != XCB_BUTTON_RELEASE && type != XCB_MOTION_NOTIFY)
        return false;
    // Press, release and motion events share their layout.
    auto *e = reinterpret_cast<xcb_button_press_event_t *>(event);
    if (e->event != m_window)
        return false;
    const QPointF global(e->root_x, e->root_y);
    if (type == XCB_BUTTON_PRESS) {
        if (e->detail != XCB_BUTTON_INDEX_1)
            return true;
        m_pressed = true;
        Q_EMIT pointer(Phase::Press, global);
    } else if (type == XCB_MOTION_NOTIFY) {
        Q_EMIT pointer(m_pressed ? Phase::Move : Phase::Hover, global);
    } else {
        if (e->detail != XCB_BUTTON_INDEX_1 || !m_pressed)
            return true;
        m_pressed = false;
        Q_EMIT pointer(Phase::Release, global);
    }
    return true;
}

} // namespace qn

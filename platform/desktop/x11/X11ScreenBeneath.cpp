/*
 * Hides windows on X11 and calls back once the screen they covered has been drawn again. leave()
 * creates a RedrawWatch before hiding the windows. The watch filters Qt's xcb events for each
 * window's UnmapNotify and for the root window's damage notices. It passes each event to
 * RedrawSettle with the time since the watch started, and re-arms a one-shot timer for whenever
 * RedrawSettle says the screen may settle. When the timer finds the screen settled, or the context
 * dies, the watch tears itself down.
 */
#include "platform/desktop/x11/X11ScreenBeneath.h"

#include "platform/desktop/RedrawSettle.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QSet>
#include <QTimer>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>

#include <cstdint>
#include <optional>
#include <utility>

namespace qn {

namespace {

// A damage notice as it comes on the connection (the protocol's DamageNotify).
struct DamageNotifyWire {
    uint8_t type;
    uint8_t level;
    uint16_t sequence;
    uint32_t drawable;
    uint32_t damage;
    uint32_t timestamp;
    int16_t x, y;
    uint16_t width, height;
    int16_t drawableX, drawableY;
    uint16_t drawableWidth, drawableHeight;
};
// The casts in nativeEventFilter read fields at fixed offsets, so the struct must span exactly the
// 32 bytes of an X event.
static_assert(sizeof(DamageNotifyWire) == 32);

// Where a window stands in the server's pixels: a screen's origin is the same in both.
QRect serverArea(const QWindow *window) {
    const QRect r = window->geometry();
    const QScreen *screen = window->screen();
    const qreal ratio = window->devicePixelRatio();
    // Without a screen, or at ratio 1, Qt's logical pixels already are the server's. Example
    // otherwise: a screen at (1920,0), a window at (2020,100) sized 400x300, ratio 2. This gives
    // (2120,200) sized 800x600.
    if (!screen || ratio == 1.0)
        return r;
    const QPoint origin = screen->geometry().topLeft();
    const QPointF topLeft = QPointF(origin) + QPointF(r.topLeft() - origin) * ratio;
    return QRectF(topLeft, QSizeF(r.size()) * ratio).toAlignedRect();
}

// Allocated in leave() and not owned by anyone; it deletes itself in finish().
class RedrawWatch : public QObject, public QAbstractNativeEventFilter {
public:
    RedrawWatch(Display *display, int damageEvent, const QList<QWindow *> &windows, QObject *context,
                std::function<void()> drawn)
        : m_display(display), m_damageEvent(damageEvent), m_context(context), m_drawn(std::move(drawn)),
          m_settle(areasOf(windows), 0) {
        m_clock.start();
        for (const QWindow *window : windows)
            m_unmapping.insert(uint32_t(window->winId()));
        m_timer.setSingleShot(true);
        m_timer.setTimerType(Qt::PreciseTimer);
        connect(&m_timer, &QTimer::timeout, this, [this] { check(); });
        // Once the context is gone, the watch ends without calling drawn.
        connect(context, &QObject::destroyed, this, [this] { finish(false); });
        // The damage is made before the windows are unmapped, on the same connection: the
        // server draws the screen beneath them after it exists.
        if (m_damageEvent >= 0)
            m_damage = XDamageCreate(m_display, DefaultRootWindow(m_display), XDamageReportRawRectangles);
        XFlush(m_display);
        QCoreApplication::instance()->installNativeEventFilter(this);
        arm();
    }

    // The windows were asked off the screen.
    void hidden() {
        // If the unmapping set is already empty here, the windows count as gone now. Otherwise the
        // last UnmapNotify does it in nativeEventFilter.
        if (m_unmapping.isEmpty())
            left();
    }

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override {
        if (eventType != "xcb_generic_event_t" || m_finished)
            return false;
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        // The top bit only marks an event sent with SendEvent, so it is masked off.
        const int type = event->response_type & 0x7f;
        if (type == XCB_UNMAP_NOTIFY) {
            const auto *unmap = reinterpret_cast<const xcb_unmap_notify_event_t *>(event);
            // remove() is true only for a window still awaited, so repeated or unrelated unmaps
            // change nothing.
            if (m_unmapping.remove(unmap->window) && m_unmapping.isEmpty())
                left();
        } else if (m_damage && type == m_damageEvent + XDamageNotify) {
            const auto *notify = reinterpret_cast<const DamageNotifyWire *>(event);
            if (notify->damage == m_damage) {
                // The rectangle is in root-window coordinates, the same server pixels serverArea
                // gives.
                m_settle.drawn(QRect(notify->x, notify->y, notify->width, notify->height), m_clock.elapsed());
                arm();
            }
        }
        // Qt's own handling goes on: it does not know the damage, and keeps its windows'
        // state from the unmapping.
        return false;
    }

private:
    static QList<QRect> areasOf(const QList<QWindow *> &windows) {
        QList<QRect> areas;
        for (const QWindow *window : windows)
            areas.append(serverArea(window));
        return areas;
    }

    void left() {
        m_settle.left(m_clock.elapsed());
        arm();
    }

    void arm() {
        // The timer fires when RedrawSettle expects the screen to settle, or at once if that time
        // has passed. Example: settlesAt 500 at elapsed 320 gives 180 ms.
        if (!m_finished)
            m_timer.start(int(std::max<qint64>(0, m_settle.settlesAt() - m_clock.elapsed())));
    }

    void check() {
        // A notice that came since the timer was armed may have moved the settle time, so an
        // unsettled answer re-arms.
        if (m_settle.settled(m_clock.elapsed()))
            finish(true);
        else
            arm();
    }

    void finish(bool tell) {
        // m_finished makes later calls, and events still queued, do nothing.
        if (m_finished)
            return;
        m_finished = true;
        m_timer.stop();
        QCoreApplication::instance()->removeNativeEventFilter(this);
        if (m_damage) {
            XDamageDestroy(m_display, m_damage);
            XFlush(m_display);
        }
        deleteLater();
        // std::exchange leaves m_drawn empty before the call, so the callback runs once and its
        // captures are released.
        if (tell && m_context)
            std::exchange(m_drawn, {})();
    }

    Display *m_display;
    int m_damageEvent;
    QPointer<QObject> m_context;
    std::function<void()> m_drawn;
    RedrawSettle m_settle;
    QElapsedTimer m_clock;
    QSet<uint32_t> m_unmapping;
    QTimer m_timer;
    Damage m_damage = 0;
    bool m_finished = false;
};

} // namespace

void X11ScreenBeneath::leave(const QList<QWindow *> &windows, const std::function<void()> &hide, QObject *context,
                             std::function<void()> drawn) {
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    Display *display = x11 ? x11->display() : nullptr;
    QList<QWindow *> shown;
    for (QWindow *window : windows)
        if (window && window->handle() && window->isVisible())
            shown.append(window);
    if (!display || shown.isEmpty()) {
        ScreenBeneath::leave(windows, hide, context, std::move(drawn));
        return;
    }
    // Asked of the server once; the library keeps the answer for the connection.
    int damageEvent = -1, damageError = 0;
    if (!XDamageQueryExtension(display, &damageEvent, &damageError))
        damageEvent = -1;
    // The watch, with its damage and filter, exists before hide() unmaps anything, so no notice is
    // missed.
    auto *watch = new RedrawWatch(display, damageEvent, shown, context, std::move(drawn));
    hide();
    watch->hidden();
}

} // namespace qn

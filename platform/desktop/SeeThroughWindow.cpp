#include "platform/desktop/SeeThroughWindow.h"

#include "platform/Diagnostics.h"
#include "platform/desktop/Desktop.h"
#include "platform/desktop/WindowPlacement.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QScreen>
#include <QVariant>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace qn {

namespace {
constexpr char kState[] = "qnSeeThrough";
constexpr char kAbove[] = "qnSeeThroughAbove";
constexpr char kPart[] = "qnSeeThroughPart";
constexpr char kOrigin[] = "qnSeeThroughOrigin";
constexpr char kLearning[] = "qnSeeThroughLearning";
// A loaded desktop maps a big translucent window late: its first picture is a full
// screen's worth of pixels to compose.
constexpr std::chrono::seconds kMapWithin{10};

// The desktop floats the see-through window where it likes (centred on the focused
// output's workspace, beside whatever has the focus): where it lets a program move
// windows, the window is moved over its own output, so that its hole stands where the
// area was drawn and the movie is what the user sees there.
void placeOverScreen(QWidget *window, QScreen *screen, const QString &socket) {
    placement::Request request{QCoreApplication::applicationPid(), window->windowTitle(), screen->geometry(),
                               screen->name()};
    placement::placeWhenMapped(window, socket, request, kMapWithin, [](const placement::Outcome &outcome) {
        if (outcome.placed)
            diagnostics::print(diagnostics::seeThroughPlaced(outcome.rect, outcome.output));
        else
            diagnostics::report(diagnostics::seeThroughNotPlaced(outcome.why));
    });
}
// Where the window's corner stands on its screen from now on; its parts keep their places on
// the screen. (Qt itself keeps taking a Wayland window to stand at its screen's corner.)
void setOrigin(QWidget *window, QPoint origin) {
    const QPoint was = window->property(kOrigin).toPoint();
    if (origin.isNull())
        window->setProperty(kOrigin, QVariant());
    else
        window->setProperty(kOrigin, origin);
    if (origin == was)
        return;
    const QObjectList children = window->children();
    for (QObject *child : children)
        if (auto *part = qobject_cast<QWidget *>(child); part && part->property(kPart).toBool())
            part->move(part->pos() + was - origin);
}

// A maximized window gets the screen less the room the desktop keeps for its panels: GNOME's
// top bar stands at the top, its dock (where one is) at the left, so what the window lacks of
// its screen's height lies above it, and of its width at its left.
class OriginFromSize : public QObject {
public:
    OriginFromSize(QWidget *window, QScreen *screen) : QObject(window), m_window(window), m_screen(screen) {
        setObjectName(QLatin1String(kLearning));
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (watched == m_window && event->type() == QEvent::Resize && m_screen && m_window->isVisible()) {
            const QSize screen = m_screen->geometry().size();
            const QSize size = m_window->size();
            const QPoint origin(std::max(0, screen.width() - size.width()),
                                std::max(0, screen.height() - size.height()));
            if (origin != m_window->property(kOrigin).toPoint() || !m_told) {
                m_told = true;
                setOrigin(m_window, origin);
                diagnostics::print(diagnostics::seeThroughPlaced(QRect(m_screen->geometry().topLeft() + origin, size),
                                                                 m_screen->name()));
            }
        }
        return false;
    }

private:
    QWidget *m_window;
    QPointer<QScreen> m_screen;
    bool m_told = false;
};

void stopLearningOrigin(QWidget *window) {
    for (QObject *learning :
         window->findChildren<OriginFromSize *>(QLatin1String(kLearning), Qt::FindDirectChildrenOnly))
        delete learning;
}
} // namespace

QPoint SeeThroughWindow::origin(const QWidget *window) {
    return window ? window->property(kOrigin).toPoint() : QPoint();
}

QPoint SeeThroughWindow::mapToScreens(const QWidget *widget, QPoint local) {
    return widget ? widget->mapToGlobal(local) + origin(widget->window()) : local;
}

bool SeeThroughWindow::applies() { return Desktop::waylandClient(); }

bool SeeThroughWindow::leavesFullScreen() { return applies() && !Desktop::drawsBeneathFullScreen(); }

bool SeeThroughWindow::isSet(const QWidget *window) { return window && window->property(kState).toBool(); }

bool SeeThroughWindow::set(QWidget *window, bool seeThrough) {
    if (!window || !applies() || isSet(window) == seeThrough)
        return false;
    const bool floats = seeThrough && leavesFullScreen();
    window->setProperty(kState, seeThrough);
    placement::callOff(window);
    stopLearningOrigin(window);
    // Sway moves a window when asked; a desktop that cannot be asked places a screen-sized
    // window where it likes (mutter: under its top bar, partly off the screen) and says not
    // where: there the window is maximized, and its size tells where it stands.
    const QString socket = floats ? placement::controlSocket(nullptr) : QString();
    const bool maximized = floats && socket.isEmpty();
    const bool shown = window->isVisible();
    QScreen *screen = window->screen();
    // A Wayland window's state and size limits are what its next mapping is made
    // with: the compositor decides where a window goes (tiled, floating, full-screen)
    // once, when it maps, so the window is hidden and shown again around the change.
    if (shown)
        window->hide();
    // What lies beneath shows only through a picture with an alpha channel, which a
    // window gets when its native window is made: it is made again.
    window->setAttribute(Qt::WA_TranslucentBackground, seeThrough);
    if (QWindow *handle = window->windowHandle())
        handle->destroy();
    if (maximized) {
        window->setMinimumSize(0, 0);
        window->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        window->setWindowState(Qt::WindowMaximized);
    } else if (floats) {
        window->setWindowState(Qt::WindowNoState);
        if (screen)
            window->setFixedSize(screen->geometry().size());
    } else {
        window->setMinimumSize(0, 0);
        window->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        window->setWindowState(Qt::WindowFullScreen);
    }
    setOrigin(window, QPoint());
    if (screen)
        window->setGeometry(screen->geometry());
    if (maximized && screen)
        new OriginFromSize(window, screen);
    if (shown)
        window->show();
    if (shown && floats && !maximized && screen)
        placeOverScreen(window, screen, socket);
    else if (shown && seeThrough && !floats)
        diagnostics::print(diagnostics::seeThroughFullScreen());
    return shown;
}

bool SeeThroughWindow::embed(QWidget *window, QWidget *own) {
    if (!window || !own || !own->isWindow() || !isSet(window))
        return false;
    const QRect global = own->geometry();
    const QPoint origin =
        window->screen() ? window->screen()->geometry().topLeft() + SeeThroughWindow::origin(window) : QPoint();
    const bool shown = own->isVisible();
    own->setParent(window, Qt::Widget);
    own->setProperty(kPart, true);
    own->setGeometry(global.translated(-origin));
    if (shown) {
        own->show();
        raise(own);
    }
    return true;
}

bool SeeThroughWindow::adopt(QWidget *window, QWidget *own) {
    if (!own || !own->isWindow())
        return false;
    own->setProperty(kAbove, true);
    if (embed(window, own))
        return true;
    own->setProperty(kAbove, QVariant());
    return false;
}

void SeeThroughWindow::raise(QWidget *own) {
    if (!own)
        return;
    own->raise();
    QWidget *parent = own->isWindow() ? nullptr : own->parentWidget();
    if (!parent || own->property(kAbove).toBool())
        return;
    // A copy: raising reorders the parent's children.
    const QObjectList parts = parent->children();
    for (QObject *child : parts)
        if (auto *part = qobject_cast<QWidget *>(child); part && part->property(kAbove).toBool())
            part->raise();
}

} // namespace qn

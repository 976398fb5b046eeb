#include "platform/desktop/SeeThroughWindow.h"

#include "platform/Background.h"
#include "platform/Diagnostics.h"
#include "platform/desktop/Desktop.h"
#include "platform/desktop/WindowPlacement.h"

#include <QCoreApplication>
#include <QScreen>
#include <QVariant>
#include <QWidget>
#include <QWindow>

namespace qn {

namespace {
constexpr char kState[] = "qnSeeThrough";
constexpr char kAbove[] = "qnSeeThroughAbove";
constexpr char kPlacing[] = "qnSeeThroughPlacing";
// A loaded desktop maps a big translucent window late: its first picture is a full
// screen's worth of pixels to compose.
constexpr std::chrono::seconds kMapWithin{10};

// The placing under way for one window, called off when the window changes state
// again (or goes): whatever it found would be a window that is no more.
class Placing : public QObject {
public:
    explicit Placing(QWidget *window) : QObject(window) { setObjectName(QLatin1String(kPlacing)); }
    ~Placing() override { cancelled->store(true); }
    std::shared_ptr<std::atomic<bool>> cancelled = std::make_shared<std::atomic<bool>>(false);
};

void callOffPlacing(QWidget *window) {
    for (Placing *placing : window->findChildren<Placing *>(QLatin1String(kPlacing), Qt::FindDirectChildrenOnly)) {
        placing->cancelled->store(true);
        placing->deleteLater();
    }
}

// The desktop floats the see-through window where it likes (centred on the focused
// output's workspace, beside whatever has the focus): where it lets a program move
// windows, the window is moved over its own output, so that its hole stands where the
// area was drawn and the movie is what the user sees there.
void placeOverScreen(QWidget *window, QScreen *screen) {
    QString why;
    const QString socket = placement::controlSocket(&why);
    if (socket.isEmpty()) {
        diagnostics::print(diagnostics::seeThroughNotPlaced(why));
        return;
    }
    placement::Request request{QCoreApplication::applicationPid(), window->windowTitle(), screen->geometry(),
                               screen->name()};
    auto *placing = new Placing(window);
    runInBackground(
        placing,
        [socket, request, cancelled = placing->cancelled] {
            return placement::placeOnSway(socket, request, kMapWithin, *cancelled);
        },
        [placing](const placement::Outcome &outcome) {
            placing->deleteLater();
            if (placing->cancelled->load())
                return;
            if (outcome.placed)
                diagnostics::print(diagnostics::seeThroughPlaced(outcome.rect, outcome.output));
            else
                diagnostics::report(diagnostics::seeThroughNotPlaced(outcome.why));
        });
}
} // namespace

bool SeeThroughWindow::applies() { return Desktop::waylandClient(); }

bool SeeThroughWindow::leavesFullScreen() { return applies() && !Desktop::drawsBeneathFullScreen(); }

bool SeeThroughWindow::isSet(const QWidget *window) { return window && window->property(kState).toBool(); }

bool SeeThroughWindow::set(QWidget *window, bool seeThrough) {
    if (!window || !applies() || isSet(window) == seeThrough)
        return false;
    const bool floats = seeThrough && leavesFullScreen();
    window->setProperty(kState, seeThrough);
    callOffPlacing(window);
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
    if (floats) {
        window->setWindowState(Qt::WindowNoState);
        if (screen)
            window->setFixedSize(screen->geometry().size());
    } else {
        window->setMinimumSize(0, 0);
        window->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        window->setWindowState(Qt::WindowFullScreen);
    }
    if (screen)
        window->setGeometry(screen->geometry());
    if (shown)
        window->show();
    if (shown && floats && screen)
        placeOverScreen(window, screen);
    else if (shown && seeThrough)
        diagnostics::print(diagnostics::seeThroughFullScreen());
    return shown;
}

bool SeeThroughWindow::embed(QWidget *window, QWidget *own) {
    if (!window || !own || !own->isWindow() || !isSet(window))
        return false;
    const QRect global = own->geometry();
    const QPoint origin = window->screen() ? window->screen()->geometry().topLeft() : QPoint();
    const bool shown = own->isVisible();
    own->setParent(window, Qt::Widget);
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

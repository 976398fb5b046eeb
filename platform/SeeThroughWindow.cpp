#include "platform/SeeThroughWindow.h"

#include <QGuiApplication>
#include <QScreen>
#include <QVariant>
#include <QWidget>
#include <QWindow>

namespace qn {

namespace {
constexpr char kState[] = "qnSeeThrough";
constexpr char kAbove[] = "qnSeeThroughAbove";
} // namespace

bool SeeThroughWindow::needsRemap() { return QGuiApplication::platformName().startsWith(QLatin1String("wayland")); }

bool SeeThroughWindow::isSet(const QWidget *window) { return window && window->property(kState).toBool(); }

bool SeeThroughWindow::set(QWidget *window, bool seeThrough) {
    if (!window || !needsRemap() || isSet(window) == seeThrough)
        return false;
    window->setProperty(kState, seeThrough);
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
    if (seeThrough) {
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

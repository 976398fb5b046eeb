#include "platform/desktop/StatusItem.h"

#include "platform/Diagnostics.h"
#include "platform/desktop/Desktop.h"
#include "platform/desktop/TrayActivateAnswer.h"
#include "platform/desktop/TrayPresence.h"
#include "platform/desktop/wayland/KWinMenuPlacement.h"
#include "platform/desktop/x11/XcbConnection.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <optional>

namespace qn {

namespace {
StatusItem *g_main = nullptr;

// The window Qt embeds in an XEmbed tray for an icon at `geometry`; none where the
// tray draws icons itself (StatusNotifierItem) or no tray runs.
QWidget *embeddedIconWindow(const QRect &geometry) {
    if (!geometry.isValid())
        return nullptr;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->inherits("QSystemTrayIconSys") && QRect(w->mapToGlobal(QPoint(0, 0)), w->size()) == geometry)
            return w;
    return nullptr;
}

// Where the X server has the icon's window, asked rather than taken from Qt: Qt learns
// that the tray took the window in only when it reads the tray's events, and until then
// answers with the window's first place, the screen's top left corner. None while the
// window is still a top-level window of its own (the tray has not taken it in).
std::optional<QRect> embeddedPlace(const QWidget *icon) {
    xcb_connection_t *c = xcbConnection();
    if (!c)
        return std::nullopt;
    const auto window = static_cast<xcb_window_t>(icon->winId());
    const XcbReply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr));
    if (!tree || tree->parent == tree->root)
        return std::nullopt;
    const XcbReply<xcb_translate_coordinates_reply_t> at(
        xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, window, tree->root, 0, 0), nullptr));
    if (!at)
        return std::nullopt;
    // The X server counts in device pixels, Qt's geometry in logical ones.
    const qreal ratio = icon->devicePixelRatioF();
    return QRect(QPoint(qRound(at->dst_x / ratio), qRound(at->dst_y / ratio)), icon->size());
}
} // namespace

StatusItem::StatusItem(QObject *parent) : QObject(parent), m_tray(new QSystemTrayIcon(this)) {
    if (!g_main)
        g_main = this;
    // Asked now, so that the answer is in hand by the time the start's notices come.
    TrayPresence::shared();
    m_tray->setToolTip(QStringLiteral("Quillnest"));
    connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // Plasma opens the menu itself on a left click, told so in the answer to it.
        if (reason == QSystemTrayIcon::Trigger && m_desktopOpensMenu && TrayActivateAnswer::answerWithMenu()) {
            diagnostics::print(diagnostics::trayMenuLeftToDesktop());
            return;
        }
        // A left click opens the menu too. A tray that embeds the icon (XEmbed) has Qt open
        // it on a right click; a tray that draws the icon itself (StatusNotifierItem) and
        // shows no menu of its own asks the icon to show its menu, and that comes here.
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick ||
            (reason == QSystemTrayIcon::Context && !embeddedIconWindow(m_tray->geometry())))
            popUpMenu();
    });
}

StatusItem::~StatusItem() {
    if (g_main == this)
        g_main = nullptr;
}

StatusItem *StatusItem::main() { return g_main; }

void StatusItem::setIcon(const QIcon &icon) {
    m_tray->setIcon(icon);
    attachDropSurface();
}

void StatusItem::setMenu(QMenu *menu) {
    if (m_menu) {
        disconnect(m_menu, &QMenu::aboutToShow, this, &StatusItem::menuAboutToShow);
        m_menu->removeEventFilter(this);
    }
    m_menu = menu;
    m_filtered = menu;
    m_placedByKWin = false;
    m_outliveLateFocusLoss = false;
    m_tray->setContextMenu(menu);
    if (menu) {
        connect(menu, &QMenu::aboutToShow, this, &StatusItem::menuAboutToShow);
        menu->installEventFilter(this);
    }
}

void StatusItem::show() {
    m_tray->show();
    // Plasma on Wayland: a menu of the program's own would be a window of its own, beneath
    // Plasma's notices and in its task manager; Plasma's own menu, as its right click shows,
    // stands at the icon above them.
    if (KWinMenuPlacement::applies() && !m_desktopOpensMenu)
        m_desktopOpensMenu = TrayActivateAnswer::standIn();
    attachDropSurface();
}

void StatusItem::setDropHandler(QObject *handler) {
    if (m_dropSurface && m_dropHandler)
        m_dropSurface->removeEventFilter(m_dropHandler);
    m_dropHandler = handler;
    m_dropSurface.clear();
    attachDropSurface();
}

void StatusItem::attachDropSurface() {
    if (!m_dropHandler || !m_tray->isVisible())
        return;
    // The tray may have embedded the icon anew (a restarted tray): follow its window.
    QWidget *surface = embeddedIconWindow(m_tray->geometry());
    if (!surface || surface == m_dropSurface)
        return;
    m_dropSurface = surface;
    surface->setAcceptDrops(true);
    surface->installEventFilter(m_dropHandler);
}

QRect StatusItem::geometry() const {
    if (!m_tray->isVisible())
        return {};
    const QRect reported = m_tray->geometry();
    if (const QWidget *icon = embeddedIconWindow(reported))
        return embeddedPlace(icon).value_or(QRect());
    return reported;
}

bool StatusItem::eventFilter(QObject *watched, QEvent *event) {
    if (watched != m_filtered)
        return false;
    if (event->type() == QEvent::Hide) {
        m_outliveLateFocusLoss = false;
    } else if (event->type() == QEvent::Close && m_outliveLateFocusLoss && !QGuiApplication::focusWindow()) {
        // Qt asks again and again until the menu closes; all of that is the one late word,
        // and a later loss of the focus closes the menu as it should.
        if (!m_lateFocusLossBeingTold) {
            m_lateFocusLossBeingTold = true;
            QTimer::singleShot(0, this, [this] {
                m_lateFocusLossBeingTold = false;
                m_outliveLateFocusLoss = false;
            });
        }
        event->ignore();
        return true;
    }
    return false;
}

bool StatusItem::trayAvailable() { return TrayPresence::shared().available(); }

bool StatusItem::trayKnown() { return TrayPresence::shared().known(); }

bool StatusItem::iconBeingPlaced() {
    const StatusItem *item = main();
    // Notices wait for the answer as they wait for the tray to take the icon in.
    if (!trayKnown())
        return item != nullptr;
    if (!trayAvailable())
        return false;
    if (!item || !item->m_tray->isVisible())
        return true;
    const QWidget *icon = embeddedIconWindow(item->m_tray->geometry());
    return icon && !embeddedPlace(icon);
}

void StatusItem::popUpMenu() {
    if (!m_menu || m_menu->isVisible())
        return;
    const QRect icon = geometry();
    // Qt learns that the focus left a window a moment after the fact, and then closes
    // every open menu. Right after one of our windows went away (a capture closed with
    // Escape) that word may come after this click, and would take the menu away the
    // instant it opened: a click on a busy machine that opens nothing.
    const QWindow *focus = QGuiApplication::focusWindow();
    m_outliveLateFocusLoss = focus && !focus->isVisible();
    // On Wayland a menu opened from the tray has no window of ours to hang from, so it
    // is a window of its own: without this the desktop gives it a title bar.
    if (Desktop::waylandClient() && !m_menu->windowFlags().testFlag(Qt::FramelessWindowHint))
        m_menu->setWindowFlag(Qt::FramelessWindowHint);
    if (!icon.isValid() && KWinMenuPlacement::applies()) {
        // Plasma draws the icon itself and tells no program where (and could not be told to
        // open the menu itself): KWin, which knows where the click was, moves the menu there.
        m_menu->setWindowTitle(QStringLiteral("Quillnest menu"));
        if (!m_placedByKWin) {
            m_placedByKWin = true;
            connect(m_menu, &QMenu::aboutToHide, this, [] { KWinMenuPlacement::done(); });
        }
        KWinMenuPlacement::placeNextAtPointer(m_menu, m_menu->windowTitle(), [menu = m_menu] {
            if (menu && !menu->isVisible())
                menu->popup(QPoint(0, 0));
        });
        return;
    }
    if (!icon.isValid() && KWinMenuPlacement::appliesToX11Program()) {
        KWinMenuPlacement::askPointer(m_menu, [menu = m_menu](std::optional<KWinMenuPlacement::Pointer> pointer) {
            if (menu && !menu->isVisible())
                menu->popup(pointer ? pointer->placeFor(menu->sizeHint()) : QCursor::pos());
        });
        return;
    }
    m_menu->popup(icon.isValid() ? icon.bottomLeft() + QPoint(0, 1) : QCursor::pos());
}

} // namespace qn

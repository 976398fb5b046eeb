#pragma once
#include <QIcon>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QRect>

class QSystemTrayIcon;

namespace qn {

// The program's icon in the system tray with its menu, which opens on a left click
// as well as on a right click; on KDE Plasma (Wayland) Plasma opens it on both. Its
// geometry anchors the tray notifications.
class StatusItem : public QObject {
    Q_OBJECT
public:
    explicit StatusItem(QObject *parent = nullptr);
    ~StatusItem() override;

    // The first status item made, which the notifications hang under; none before.
    static StatusItem *main();

    void setIcon(const QIcon &icon);
    // The menu is not owned; it may be replaced at any time (also while open).
    void setMenu(QMenu *menu);
    QMenu *menu() const { return m_menu; }
    void show();
    // Where the icon is on screen; an empty rectangle when the tray does not say.
    QRect geometry() const;
    // A tray host is running, so the icon can be seen: the last answer heard
    // (TrayPresence), false before the first.
    static bool trayAvailable();
    // The first answer on the tray came.
    static bool trayKnown();
    // A tray runs but the icon is not in it yet (not made, not shown, or not yet taken
    // in by the tray): where it will be is not known. So too while whether a tray runs is
    // not known yet, where a status item was made. False where no tray runs, and
    // for a tray that draws the icon itself, which never says where it is.
    static bool iconBeingPlaced();

    // Drags over the icon go to `handler`, an event filter that takes the drag and
    // drop events. Only a tray that shows the icon as a window of ours (XEmbed) lets
    // drops reach it; a tray that draws the icon itself offers no place to drop.
    void setDropHandler(QObject *handler);
    // Whether drops on the icon reach the handler now.
    bool acceptsDrops() const { return !m_dropSurface.isNull(); }

Q_SIGNALS:
    void menuAboutToShow();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void popUpMenu();
    void attachDropSurface();

    QSystemTrayIcon *m_tray;
    QPointer<QMenu> m_menu;
    // The same menu, for telling its events apart: the menu's destructors still send
    // it events, when it is a QMenu no longer, and reading m_menu then casts to one.
    QPointer<QObject> m_filtered;
    QPointer<QObject> m_dropHandler;
    QPointer<QWidget> m_dropSurface;
    // The menu opened while Qt still took a window that is gone for the focused one:
    // Qt's late word that the focus went would close the menu, and is turned down.
    bool m_outliveLateFocusLoss = false;
    bool m_lateFocusLossBeingTold = false;
    // The menu tells KWin's placing when it closes (KDE Plasma on Wayland).
    bool m_placedByKWin = false;
    // The desktop opens the menu itself on a left click, when told to (KDE Plasma on Wayland).
    bool m_desktopOpensMenu = false;
};

} // namespace qn

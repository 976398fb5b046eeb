// The tray icon's menu opens on every click a tray reports as asking for it, whichever
// kind of tray: one that embeds the icon, or one that draws it and asks the icon to show
// its menu (StatusNotifierItem's ContextMenu, a right click on sway's bar).
#include "platform/desktop/StatusItem.h"

#include <QMenu>
#include <QSystemTrayIcon>
#include <gtest/gtest.h>

using namespace qn;

TEST(StatusItem, EveryClickThatAsksForTheMenuOpensIt) {
    const struct {
        QSystemTrayIcon::ActivationReason reason;
        bool opens;
    } cases[] = {
        {QSystemTrayIcon::Trigger, true},
        {QSystemTrayIcon::DoubleClick, true},
        {QSystemTrayIcon::Context, true},
        {QSystemTrayIcon::MiddleClick, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(static_cast<int>(c.reason));
        StatusItem item;
        QMenu menu;
        menu.addAction(QStringLiteral("Quit"));
        item.setMenu(&menu);
        auto *tray = item.findChild<QSystemTrayIcon *>();
        ASSERT_TRUE(tray);
        Q_EMIT tray->activated(c.reason);
        EXPECT_EQ(menu.isVisible(), c.opens);
        // Asked again while open: the one menu stays, neither closed nor opened anew.
        if (c.opens) {
            int shown = 0;
            QObject::connect(&menu, &QMenu::aboutToShow, [&shown] { ++shown; });
            Q_EMIT tray->activated(c.reason);
            EXPECT_TRUE(menu.isVisible());
            EXPECT_EQ(shown, 0);
        }
        menu.hide();
    }
}

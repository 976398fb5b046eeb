/*
 * Tests for the tray menu, built from a SettingsModel over temporary preferences. Each test
 * changes settings or triggers actions. It then compares the menu flattened into strings by shape,
 * the icon name, or the JSON that TrayMenu::describe gives. Writes such as auto-upload,
 * notifications, mute and feeds rebuild the menu themselves; projects alone and the sign-in's name
 * and token do not, so those tests rebuild by hand. UrlCatcher takes http and https openings, so
 * pages the menu opens are recorded instead of reaching a browser.
 */
#include "app/TrayMenu.h"

#include "app/state/Defines.h"
#include "app/state/SettingsModel.h"
#include "platform/Analytics.h"
#include "support/TempPreferences.h"
#include "tests/app/Drafts.h"
#include "tests/app/SandboxHome.h"

#include <QDesktopServices>
#include <QJsonArray>
#include <QJsonObject>
#include <QMenu>
#include <gtest/gtest.h>

using namespace qn;
using test::draft;

namespace {

// Pages the menu opens, caught instead of reaching a browser.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    UrlCatcher() {
        // QDesktopServices calls the handler's slot by the name given here, so open must stay a
        // slot with this name and signature.
        QDesktopServices::setUrlHandler(QStringLiteral("http"), this, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "open");
    }
    ~UrlCatcher() override {
        // Unsetting in the destructor hands these schemes back to the default handler for later
        // tests.
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    }
    QStringList opened;
public Q_SLOTS:
    void open(const QUrl &url) { opened.append(url.toString()); }
};

// "-" for a separator, "✓" before a checked title, "(off)" after a disabled one,
// and the submenu's items in brackets.
QStringList shape(const QMenu *menu) {
    // A checked, enabled "Show Notifications" becomes "✓Show Notifications"; a submenu with Site
    // and Docs becomes "Go to Project [Site, Docs]". Submenus recurse, so their separators show as
    // "-" inside the brackets.
    QStringList out;
    for (const QAction *a : menu->actions()) {
        if (a->isSeparator()) {
            out << QStringLiteral("-");
            continue;
        }
        QString s = (a->isChecked() ? QStringLiteral("✓") : QString()) + a->text();
        if (!a->isEnabled())
            s += QStringLiteral(" (off)");
        if (a->menu())
            s += QStringLiteral(" [") + shape(a->menu()).join(QStringLiteral(", ")) + QStringLiteral("]");
        out << s;
    }
    return out;
}

// Depth-first: each item is tried before its submenu, and the first exact text match wins, or
// null. The match is on the raw action text, where an ampersand from a name stands doubled.
QAction *find(const QMenu *menu, const QString &title) {
    for (QAction *a : menu->actions()) {
        if (a->text() == title)
            return a;
        if (a->menu())
            if (QAction *inner = find(a->menu(), title))
                return inner;
    }
    return nullptr;
}

class TrayMenuTest : public ::testing::Test {
protected:
    // The members are built in declaration order, and each depends on the one above it, so this
    // order must stay.
    test::TempPreferences prefs;
    SettingsModel settings{prefs.store()};
    TrayMenu tray{settings, nullptr};

    // Rebuilt once so mainMenu exists before a test reads it.
    void SetUp() override { tray.rebuildMenu(); }
    QStringList menu() {
        tray.rebuildMenu();
        return shape(tray.mainMenu());
    }
    // Name and token writes do not rebuild the menu, so this does it, and the Log Out and My Cloud
    // items appear.
    void signIn() {
        settings.setName(QStringLiteral("Ann"));
        settings.setToken(QStringLiteral("t0k3n"));
        tray.rebuildMenu(); // as the sign-in does
    }
};

// The More info submenu as shape prints it; it stands the same in both layouts.
const QString kInfo = QStringLiteral("More info [quillnest.app, Onboarding, Keyboard, About]");

TEST_F(TrayMenuTest, SignedOutLayout) {
    // Auto-upload starts unchecked, while both notification toggles start checked.
    EXPECT_EQ(menu(), QStringList({"Take Screenshot", "-", "Sign In / Sign Up", "-", "Autoupload to cloud",
                                   "✓Show Notifications", "✓Sound Notifications ON/OFF", "Settings", "-",
                                   "Check for updates", kInfo, "-", "Quit"}));
    EXPECT_EQ(tray.iconName(), QStringLiteral("default@tray-logo"));
    EXPECT_EQ(find(tray.mainMenu(), QStringLiteral("Take Screenshot"))->shortcut(),
              QKeySequence(QStringLiteral("Alt+Shift+S")));
}

TEST_F(TrayMenuTest, CheckMarksFollowThePreferences) {
    struct Case {
        bool autoUpload, showNotifications, muted;
    };
    for (const Case c : {Case{true, false, true}, Case{false, true, false}, Case{true, true, true}}) {
        settings.setAutoUpload(c.autoUpload);
        settings.setShowNotifications(c.showNotifications);
        settings.setMuted(c.muted);
        const QMenu *m = tray.mainMenu(); // each write has rebuilt it already
        EXPECT_EQ(find(m, QStringLiteral("Autoupload to cloud"))->isChecked(), c.autoUpload);
        EXPECT_EQ(find(m, QStringLiteral("Show Notifications"))->isChecked(), c.showNotifications);
        // The sound item is checked when not muted, so its mark is the inverse of muted.
        EXPECT_EQ(find(m, QStringLiteral("Sound Notifications ON/OFF"))->isChecked(), !c.muted);
    }
}

TEST_F(TrayMenuTest, SignedInLayoutWithProjectsAndDrafts) {
    signIn();
    EXPECT_EQ(menu(), QStringList({"Take Screenshot", "-", "My Cloud", "New Comments (off)", "-", "Autoupload to cloud",
                                   "✓Show Notifications", "✓Sound Notifications ON/OFF", "Settings", "-",
                                   "Check for updates", kInfo, "-", "Log Out", "-", "Quit"}));

    settings.setShowProjects(true);
    settings.setProjects({{1, QStringLiteral("Site"), QStringLiteral("https://a"), false, 0},
                          {2, QStringLiteral("Temp"), QStringLiteral("https://b"), false, 1},
                          {3, QStringLiteral("Docs"), QStringLiteral("https://c"), true, 0}});
    // Projects alone do not rebuild the menu; the drafts that follow do.
    settings.setFeeds({draft(7, QStringLiteral("Draft A"), QStringLiteral("abc")),
                       draft(8, QStringLiteral("Draft B"), QStringLiteral("def"))});
    const QStringList m = shape(tray.mainMenu());
    // mid(2, 3) takes items 2 to 4. The project whose last field is 1 ("Temp") is left out of Go
    // to Project, and the drafts fill New Comments, which ends with a separator and Mark all as
    // read.
    EXPECT_EQ(m.mid(2, 3), QStringList({"My Cloud", "Go to Project [Site, Docs]",
                                        "New Comments  \U0001F4AC\uFE0F [Draft A, Draft B, -, Mark all as read]"}));
    EXPECT_EQ(tray.iconName(), QStringLiteral("notification@tray-logo"));
    // Exactly two spaces, then U+1F4AC U+FE0F.
    EXPECT_EQ(find(tray.mainMenu(), QStringLiteral("Go to Project"))->menu()->actions().size(), 2);
    // Item 4 is New Comments; its code points are compared so that any change in the spacing or
    // the two closing characters fails the test.
    const QString comments = tray.mainMenu()->actions().at(4)->text();
    EXPECT_EQ(comments.toUcs4(),
              QList<uint>({'N', 'e', 'w', ' ', 'C', 'o', 'm', 'm', 'e', 'n', 't', 's', ' ', ' ', 0x1F4AC, 0xFE0F}));
}

// Names from the cloud read as they are named: "&" is no shortcut mark in them.
TEST_F(TrayMenuTest, ProjectAndDraftNamesShowTheirAmpersands) {
    signIn();
    settings.setShowProjects(true);
    settings.setProjects({{1, QStringLiteral("R&D"), QStringLiteral("https://a"), false, 0},
                          {2, QStringLiteral("A && B &"), QStringLiteral("https://b"), false, 0}});
    settings.setFeeds({draft(7, QStringLiteral("Q&A <b>x</b>"), QStringLiteral("abc"))});
    // describe gives the names as written, with single ampersands. The loop gathers titles only
    // one level down, where the projects and drafts are.
    const QJsonArray items = TrayMenu::describe(tray.mainMenu());
    QStringList shown;
    for (const QJsonValue &item : items) {
        const QJsonArray submenu = item.toObject().value(QStringLiteral("submenu")).toArray();
        for (const QJsonValue &inner : submenu)
            shown << inner.toObject().value(QStringLiteral("title")).toString();
    }
    EXPECT_TRUE(shown.contains(QStringLiteral("R&D"))) << shown.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("A && B &"))) << shown.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("Q&A <b>x</b>"))) << shown.join(QLatin1Char('|')).toStdString();
    // What QMenu draws: the text with its doubled ampersands, which it shows as one.
    EXPECT_TRUE(find(tray.mainMenu(), QStringLiteral("R&&D")));
}

TEST_F(TrayMenuTest, OnlyTemporaryProjectsLeaveGoToProjectDisabled) {
    signIn();
    settings.setShowProjects(true);
    settings.setProjects({{2, QStringLiteral("Temp"), QStringLiteral("https://b"), false, 1}});
    // With only a project whose last field is 1, Go to Project stays in place but disabled, at
    // index 3.
    EXPECT_EQ(menu().at(3), QStringLiteral("Go to Project (off)"));
}

TEST_F(TrayMenuTest, UpdateSwitchesIconAndTitle) {
    // updateFound swaps both the icon and the check-for-updates title; updateNotFound puts both
    // back.
    tray.updateFound();
    EXPECT_EQ(tray.iconName(), QStringLiteral("notification@tray-logo"));
    EXPECT_TRUE(find(tray.mainMenu(), QStringLiteral("New Update Ready \U0001F44B")));
    tray.updateNotFound();
    EXPECT_EQ(tray.iconName(), QStringLiteral("default@tray-logo"));
    EXPECT_TRUE(find(tray.mainMenu(), QStringLiteral("Check for updates")));
}

TEST_F(TrayMenuTest, TogglesFlipTheirPreference) {
    tray.rebuildMenu();
    // Each toggle flips its setting, and auto-upload is written to the store under "autoUpload".
    find(tray.mainMenu(), QStringLiteral("Autoupload to cloud"))->trigger();
    EXPECT_TRUE(settings.autoUpload());
    EXPECT_EQ(prefs.store().boolValue(QStringLiteral("autoUpload")), true);
    find(tray.mainMenu(), QStringLiteral("Show Notifications"))->trigger();
    EXPECT_FALSE(settings.showNotifications());
    // The sound toggle inverts: triggering it mutes and unchecks the item, and muteAction flips it
    // back.
    find(tray.mainMenu(), QStringLiteral("Sound Notifications ON/OFF"))->trigger();
    EXPECT_TRUE(settings.muted());
    EXPECT_FALSE(settings.notMuted());
    EXPECT_FALSE(find(tray.mainMenu(), QStringLiteral("Sound Notifications ON/OFF"))->isChecked());
    tray.muteAction();
    EXPECT_FALSE(settings.muted());
    EXPECT_TRUE(settings.notMuted());
}

TEST_F(TrayMenuTest, OpeningADraftRemovesEveryDraftWithItsId) {
    UrlCatcher urls;
    signIn();
    settings.setFeeds({draft(7, QStringLiteral("A"), QStringLiteral("abc")),
                       draft(8, QStringLiteral("B"), QStringLiteral("def")),
                       draft(7, QStringLiteral("A again"), QStringLiteral("abc"))});
    // Triggering the first "A" drops both drafts with id 7, keeps id 8, and opens one page whose
    // address ends in that draft's key.
    find(tray.mainMenu(), QStringLiteral("A"))->trigger();
    ASSERT_EQ(settings.feeds().size(), 1);
    EXPECT_EQ(settings.feeds().at(0).id, 8);
    ASSERT_EQ(urls.opened.size(), 1);
    EXPECT_TRUE(urls.opened.at(0).endsWith(QStringLiteral("/abc")));

    // A project opens its page and changes nothing in the menu.
    settings.setShowProjects(true);
    settings.setProjects({{1, QStringLiteral("Site"), QStringLiteral("https://example.com/p/1"), false, 0},
                          {2, QStringLiteral("Bad"), QStringLiteral("javascript:alert(1)"), false, 0}});
    tray.rebuildMenu(); // as the loaders do after filling the projects
    QMenu *before = tray.mainMenu();
    find(before, QStringLiteral("Site"))->trigger();
    find(before, QStringLiteral("Bad"))->trigger();
    // The same menu pointer shows that opening a project did not rebuild the menu.
    EXPECT_EQ(tray.mainMenu(), before);
    EXPECT_EQ(urls.opened.last(), QStringLiteral("https://example.com/p/1"));
    // The count stays at two, so only the http project page reached the catcher.
    EXPECT_EQ(urls.opened.size(), 2); // the javascript: address never opens
}

TEST_F(TrayMenuTest, MarkAllAsReadEmptiesTheDrafts) {
    signIn();
    settings.setFeeds({draft(7, QStringLiteral("A"), QStringLiteral("abc"))});
    // Emptying the feeds returns the icon to default and disables New Comments.
    find(tray.mainMenu(), QStringLiteral("Mark all as read"))->trigger();
    EXPECT_TRUE(settings.feeds().isEmpty());
    EXPECT_EQ(tray.iconName(), QStringLiteral("default@tray-logo"));
    EXPECT_EQ(find(tray.mainMenu(), QStringLiteral("New Comments"))->isEnabled(), false);
}

TEST_F(TrayMenuTest, LogOutShowsSignInAndKeepsDrafts) {
    signIn();
    settings.setFeeds({draft(7, QStringLiteral("A"), QStringLiteral("abc"))});
    find(tray.mainMenu(), QStringLiteral("Log Out"))->trigger();
    // Logging out clears the token and brings back Sign In, but the drafts stay in the settings.
    EXPECT_EQ(settings.token(), QString());
    EXPECT_TRUE(find(tray.mainMenu(), QStringLiteral("Sign In / Sign Up")));
    // Sign-out keeps the drafts, so the icon still says there is news.
    EXPECT_EQ(tray.iconName(), QStringLiteral("notification@tray-logo"));
}

TEST_F(TrayMenuTest, WebPagesOfTheMenu) {
    UrlCatcher urls;
    signIn();
    find(tray.mainMenu(), QStringLiteral("My Cloud"))->trigger();
    find(tray.mainMenu(), QStringLiteral("quillnest.app"))->trigger();
    // My Cloud opens the host's "/public" page; the info link opens its fixed address.
    EXPECT_EQ(urls.opened,
              QStringList({Defines::host() + QStringLiteral("/public"), QStringLiteral("https://quillnest.app")}));
}

TEST_F(TrayMenuTest, DescribeGivesTitlesChecksAndSubmenus) {
    tray.rebuildMenu();
    const QJsonArray items = TrayMenu::describe(tray.mainMenu());
    // Index 0 is Take Screenshot with its shortcut, index 1 a separator, index 5 the checked Show
    // Notifications, and index 10 More info with its four entries.
    EXPECT_EQ(items.at(0).toObject().value(QStringLiteral("shortcut")).toString(), QStringLiteral("Alt+Shift+S"));
    EXPECT_TRUE(items.at(1).toObject().value(QStringLiteral("separator")).toBool());
    EXPECT_TRUE(items.at(5).toObject().value(QStringLiteral("checked")).toBool());
    EXPECT_EQ(items.at(10).toObject().value(QStringLiteral("submenu")).toArray().size(), 4);
}

// Words a desktop gave for its key stand after a tab, where a shortcut is shown.
TEST_F(TrayMenuTest, DescribeReadsTheKeyShownAfterATab) {
    QMenu menu;
    menu.addAction(QStringLiteral("Take Screenshot\tPress Super && F9"));
    menu.addAction(QStringLiteral("Settings"));
    // The text after a tab is read as the shortcut, with "&&" turned back into "&", and the title
    // keeps only what precedes the tab. An item without a tab gets no shortcut key at all.
    const QJsonArray items = TrayMenu::describe(&menu);
    EXPECT_EQ(items.at(0).toObject().value(QStringLiteral("title")).toString(), QStringLiteral("Take Screenshot"));
    EXPECT_EQ(items.at(0).toObject().value(QStringLiteral("shortcut")).toString(), QStringLiteral("Press Super & F9"));
    EXPECT_FALSE(items.at(1).toObject().contains(QStringLiteral("shortcut")));
}

#include "TrayMenuTest.moc"

} // namespace

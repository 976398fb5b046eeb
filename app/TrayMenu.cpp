#include "app/TrayMenu.h"

#include "BuildInfo.h"
#include "app/Analytic.h"
#include "app/BrowserSignIn.h"
#include "app/CloudLoaders.h"
#include "app/ToolbarDelegate.h"
#include "app/TrayNotification.h"
#include "app/TrayNotificationsManager.h"
#include "app/state/Defines.h"
#include "app/state/Models.h"
#include "app/state/SettingsModel.h"
#include "capture/DrawCore.h"
#include "capture/WindowsCore.h"
#include "cloud/APICore.h"
#include "platform/Diagnostics.h"
#include "platform/desktop/SleepWatcher.h"
#include "platform/desktop/StatusItem.h"
#include "platform/desktop/TrayPresence.h"
#include "platform/desktop/UrlOpener.h"
#include "platform/keys/ShortcutRegistry.h"
#include "platform/keys/SystemHotKey.h"
#include "platform/net/UpdateChecker.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QIcon>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QTimer>

#include <algorithm>

namespace qn {

namespace {
const QString kDefaultIcon = QStringLiteral("default@tray-logo");
const QString kNotificationIcon = QStringLiteral("notification@tray-logo");
constexpr int kRefreshMs = 600'000;
} // namespace

// A row of a status menu table.
struct TrayMenuRow {
    // When the row is there.
    enum class Shown : quint8 { Always, SignedOut, SignedIn, SignedInWithProjects };
    // What sets a row apart from a plain item: the hot key it shows, its check
    // mark, its submenu or a title that changes.
    enum class Extra : quint8 {
        None,
        HotKey,
        CheckedWhenAutoUpload,
        CheckedWhenShowNotifications,
        CheckedWhenSoundOn,
        ProjectsSubmenu,
        FeedsSubmenu,
        InformationSubmenu,
        UpdateTitle,
        WebsiteTitle,
    };

    const char *title; // none: a separator
    void (TrayMenu::*action)() = nullptr;
    Shown shown = Shown::Always;
    Extra extra = Extra::None;
};

namespace {
using MenuRow = TrayMenuRow;
using Shown = TrayMenuRow::Shown;
using Extra = TrayMenuRow::Extra;

constexpr MenuRow kSeparator{nullptr};
constexpr MenuRow kSignedInSeparator{nullptr, nullptr, Shown::SignedIn};

// The status menu, top to bottom. Items without action or submenu show disabled.
constexpr MenuRow kStatusMenu[] = {
    {"Take Screenshot", &TrayMenu::screenshotAction, Shown::Always, Extra::HotKey},
    kSeparator,
    {"Sign In / Sign Up", &TrayMenu::loginAction, Shown::SignedOut},
    {"My Cloud", &TrayMenu::screenshotsAction, Shown::SignedIn},
    {"Go to Project", nullptr, Shown::SignedInWithProjects, Extra::ProjectsSubmenu},
    {"New Comments", nullptr, Shown::SignedIn, Extra::FeedsSubmenu},
    kSeparator,
    {"Autoupload to cloud", &TrayMenu::autoUploadAction, Shown::Always, Extra::CheckedWhenAutoUpload},
    {"Show Notifications", &TrayMenu::showNotificationsAction, Shown::Always, Extra::CheckedWhenShowNotifications},
    {"Sound Notifications ON/OFF", &TrayMenu::muteAction, Shown::Always, Extra::CheckedWhenSoundOn},
    {"Settings", &TrayMenu::settingsAction},
    kSeparator,
    {"Check for updates", &TrayMenu::checkForUpdatesAction, Shown::Always, Extra::UpdateTitle},
    {"More info", nullptr, Shown::Always, Extra::InformationSubmenu},
    kSeparator,
    {"Log Out", &TrayMenu::logoutAction, Shown::SignedIn},
    kSignedInSeparator,
    {"Quit", &TrayMenu::quitAction},
};

// The submenu of "More info"; the first item is titled with the product's web address.
constexpr MenuRow kInformationMenu[] = {
    {"", &TrayMenu::quillnestmeAction, Shown::Always, Extra::WebsiteTitle},
    {"Onboarding", &TrayMenu::howItWorkAction},
    {"Keyboard", &TrayMenu::keyboardAction},
    {"About", &TrayMenu::aboutAction},
};

bool isShown(Shown shown, bool signedIn, bool showProjects) {
    switch (shown) {
    case Shown::Always: return true;
    case Shown::SignedOut: return !signedIn;
    case Shown::SignedIn: return signedIn;
    case Shown::SignedInWithProjects: return signedIn && showProjects;
    }
    return false;
}
} // namespace

TrayMenu &TrayMenu::shared() {
    // Made once, at launch, and kept until the process ends.
    static TrayMenu *menu = [] {
        auto *updater = new UpdateChecker(Defines::updateFeed(), QString::fromUtf8(build::kVersion),
                                          QString::fromUtf8(build::kBuildNumber));
        auto *controller = new TrayMenu(*Models::shared().settingsModel(), updater);
        updater->setParent(controller);
        return controller;
    }();
    return *menu;
}

TrayMenu::TrayMenu(SettingsModel &settings, UpdateChecker *updater, QObject *parent, APICore *api)
    : QObject(parent), m_settings(settings), m_api(api ? *api : APICore::shared()), m_updater(updater),
      m_signIn(new BrowserSignIn(m_api, m_settings, this)), m_toolbarDelegate(new ToolbarDelegate(m_api, this)),
      m_statusBar(new StatusItem(this)) {
    m_signIn->effects().reloadTrayInfo = [this] { reloadTrayInfo(); };
    m_signIn->effects().rebuildMenu = [this] { rebuildMenu(); };
    connect(&m_settings, &SettingsModel::statusMenuRebuildRequested, this, &TrayMenu::rebuildMenu);
    connect(m_statusBar, &StatusItem::menuAboutToShow, this, &TrayMenu::printMenu);
    if (m_updater) {
        connect(m_updater, &UpdateChecker::updateFound, this, &TrayMenu::updateFound);
        connect(m_updater, &UpdateChecker::updateNotFound, this, &TrayMenu::updateNotFound);
        m_updater->checkInBackground();
    }
}

TrayMenu::~TrayMenu() {
    // The status item, a child that outlives this body, stops watching the menu first.
    m_statusBar->setMenu(nullptr);
    if (m_mainMenu)
        delete m_mainMenu;
}

void TrayMenu::setup() {
    m_iconName = kDefaultIcon;
    m_statusBar->setIcon(QIcon(QStringLiteral(":/icons/") + m_iconName + QStringLiteral(".svg")));
    m_statusBar->setDropHandler(m_toolbarDelegate);
    m_statusBar->show();
    // Stock GNOME shows no tray: without a word the user would never find Settings or
    // Quit. A moment after the start, as the notices about the hot key come (one of those,
    // coming later, says this again in its place), or once the bus has answered if later.
    QElapsedTimer sinceStart;
    sinceStart.start();
    const auto tellNoTray = [this, sinceStart] {
        if (StatusItem::trayAvailable())
            return;
        diagnostics::report(diagnostics::noSystemTray());
        QTimer::singleShot(std::max<qint64>(0, 1000 - sinceStart.elapsed()), this, [] { showNoTrayNotice(); });
    };
    if (StatusItem::trayKnown())
        tellNoTray();
    else
        connect(&TrayPresence::shared(), &TrayPresence::knownChanged, this, tellNoTray);

    ShortcutRegistry &registry = ShortcutRegistry::shared();
    connect(&registry, &ShortcutRegistry::hotKeyTaken, this, [this](const QString &name, const QKeySequence &seq) {
        if (name == ShortcutRegistry::Name::openScreenshot)
            hotKeyTaken(seq);
    });
    // Before the menu is built, so that its screenshot item knows from the start who
    // binds the key.
    registry.onKeyDown(ShortcutRegistry::Name::openScreenshot, this, [this] { screenshotAction(); });
    rebuildMenu();

    reloadTrayInfo();

    m_updateTrayTimer = new QTimer(this);
    m_updateTrayTimer->setInterval(kRefreshMs);
    connect(m_updateTrayTimer, &QTimer::timeout, this, &TrayMenu::refreshTick);
    m_updateTrayTimer->start();

    m_sleepWatcher = new SleepWatcher(this);
    connect(m_sleepWatcher, &SleepWatcher::willSleep, this, [this] { m_deviceSleed = true; });
    connect(m_sleepWatcher, &SleepWatcher::didWake, this, [this] { m_deviceSleed = false; });
}

void TrayMenu::teardown() {
    delete m_sleepWatcher;
    m_sleepWatcher = nullptr;
    if (m_updateTrayTimer)
        m_updateTrayTimer->stop();
    m_signIn->stopPolling();
}

void TrayMenu::refreshTick() {
    // Nothing is loaded while the machine sleeps; the first tick after waking does.
    if (m_deviceSleed)
        return;
    reloadTrayInfo();
    if (m_updater)
        m_updater->checkInBackground();
}

bool TrayMenu::showHotKey(QAction *item, const QString &title) {
    const ShortcutRegistry &keys = ShortcutRegistry::shared();
    const QString &name = ShortcutRegistry::Name::openScreenshot;
    const QString textBefore = item->text();
    const QKeySequence shortcutBefore = item->shortcut();
    if (!keys.boundByDesktop(name)) {
        item->setText(title);
        item->setShortcut(keys.shortcut(name));
    } else {
        // The desktop's words need not be a key sequence Qt reads ("Press Ctrl+Alt+P"):
        // the menu shows the text after a tab in the shortcut's place. They are no
        // shortcut of ours either: the desktop is what hears the key.
        item->setShortcut({});
        QString words = keys.menuKeyText(name);
        words.replace(QLatin1Char('&'), QStringLiteral("&&"));
        item->setText(words.isEmpty() ? title : title + QLatin1Char('\t') + words);
    }
    return item->text() != textBefore || item->shortcut() != shortcutBefore;
}

QString TrayMenu::noTraySentence() {
    if (!StatusItem::trayKnown() || StatusItem::trayAvailable())
        return {};
    return QStringLiteral("No tray here, so Quillnest shows no icon: Take Screenshot, Settings and Quit are in the "
                          "menu of its entry among your applications, and the commands \u201c%1\u201d and "
                          "\u201c%2\u201d open Settings and quit.")
        .arg(SystemHotKey::programCommand(QStringLiteral("--settings")),
             SystemHotKey::programCommand(QStringLiteral("--quit")));
}

void TrayMenu::showNoTrayNotice() {
    if (const QString noTray = noTraySentence(); !noTray.isEmpty())
        TrayNotificationsManager::shared().showAtStart(std::nullopt, false, notice::row({notice::text(noTray)}));
}

void TrayMenu::hotKeyTaken(const QKeySequence &sequence) {
    // A moment later, so the notice can hang under an icon the tray has placed. It tells of a
    // fault that comes back at every start: it stays until closed, in the place of its copy.
    QTimer::singleShot(1000, this, [sequence] {
        QString text = sequence.toString(QKeySequence::NativeText) +
                       QStringLiteral(" is used by another program. Choose another hot key in Settings.");
        // It takes the place of the start's word on the missing tray: it says that too.
        if (const QString noTray = noTraySentence(); !noTray.isEmpty())
            text += QLatin1Char(' ') + noTray;
        TrayNotificationsManager &notices = TrayNotificationsManager::shared();
        notices.showAtStart(QStringLiteral("\u2328\uFE0F"), false,
                            notice::row({notice::text(text), notice::separator(), notices.closeButton()}));
    });
}

void TrayMenu::reloadTrayInfo() {
    CloudLoaders::reloadTrayInfo(m_api, m_settings, this, [this] { rebuildMenu(); });
}

void TrayMenu::reloadProjects() {
    CloudLoaders::reloadProjects(m_api, m_settings, this, [this] { rebuildMenu(); });
}

void TrayMenu::updateFound() {
    m_hasUpdate = true;
    rebuildMenu();
}

void TrayMenu::updateNotFound() {
    m_hasUpdate = false;
    rebuildMenu();
}

TrayMenuItem *TrayMenu::item(QMenu *menu, const QString &title, void (TrayMenu::*action)()) {
    auto *it = new TrayMenuItem(title, menu);
    if (action)
        connect(it, &QAction::triggered, this, action);
    menu->addAction(it);
    return it;
}

void TrayMenu::rebuildMenu() {
    QMenu *old = m_mainMenu;
    // Never pull the menu away under the user's pointer: an open menu is rebuilt
    // as soon as it closes.
    if (old && old->isVisible()) {
        if (!m_rebuildPending) {
            m_rebuildPending = true;
            connect(old, &QMenu::aboutToHide, this, [this] { QTimer::singleShot(0, this, &TrayMenu::rebuildMenu); });
        }
        return;
    }
    m_rebuildPending = false;
    m_statusBar->setMenu(nullptr);

    m_iconName = (!m_settings.feeds().isEmpty() || m_hasUpdate) ? kNotificationIcon : kDefaultIcon;
    m_statusBar->setIcon(QIcon(QStringLiteral(":/icons/") + m_iconName + QStringLiteral(".svg")));

    auto *menu = new QMenu;
    addRows(menu, menu, kStatusMenu);

    m_mainMenu = menu;
    m_statusBar->setMenu(menu);
    // Which item is highlighted cannot be read from outside the program; the tests walk
    // the menu by it, key by key, instead of trusting that each key arrived.
    if (diagnostics::enabled()) {
        QList<QMenu *> menus = menu->findChildren<QMenu *>();
        menus.prepend(menu);
        for (QMenu *m : menus)
            connect(m, &QMenu::hovered, this, [](QAction *action) {
                diagnostics::print(diagnostics::menuHighlighted(action->text().section(QLatin1Char('\t'), 0, 0)));
            });
    }
    // The old menu may be the one whose item is being handled right now. Its rows leave it
    // before it goes: Qt lets go of what it made of a row for the tray (a desktop's tray
    // shows the menu over D-Bus) only as the row leaves the menu, never with the menu.
    if (old)
        QTimer::singleShot(0, old, [old] {
            const QList<QMenu *> submenus = old->findChildren<QMenu *>();
            for (QMenu *submenu : submenus)
                submenu->clear();
            old->clear();
            old->deleteLater();
        });
    printMenu();
}

void TrayMenu::addRows(QMenu *menu, QMenu *mainMenu, std::span<const TrayMenuRow> rows) {
    const bool signedIn = !m_settings.token().isEmpty();
    for (const MenuRow &row : rows) {
        if (!isShown(row.shown, signedIn, m_settings.showProjects()))
            continue;
        if (!row.title) {
            menu->addSeparator();
            continue;
        }
        TrayMenuItem *it = item(menu, QString::fromUtf8(row.title), row.action);
        switch (row.extra) {
        case Extra::None: break;
        case Extra::HotKey: {
            // The item shows the current hot key and follows its later changes, and the
            // desktop's answers where the desktop binds it.
            const QString title = it->text();
            showHotKey(it, title);
            const auto follow = [this, it, title](const QString &name) {
                if (name != ShortcutRegistry::Name::openScreenshot)
                    return;
                if (showHotKey(it, title))
                    printMenu();
            };
            connect(&ShortcutRegistry::shared(), &ShortcutRegistry::shortcutChanged, it, follow);
            connect(&ShortcutRegistry::shared(), &ShortcutRegistry::hotKeyStatusChanged, it, follow);
            break;
        }
        case Extra::CheckedWhenAutoUpload:
            it->setCheckable(true);
            it->setChecked(m_settings.autoUpload());
            break;
        case Extra::CheckedWhenShowNotifications:
            it->setCheckable(true);
            it->setChecked(m_settings.showNotifications());
            break;
        case Extra::CheckedWhenSoundOn:
            it->setCheckable(true);
            it->setChecked(!m_settings.muted());
            break;
        case Extra::ProjectsSubmenu: addProjects(it, mainMenu); break;
        case Extra::FeedsSubmenu: addFeeds(it, mainMenu); break;
        case Extra::InformationSubmenu: {
            auto *information = new QMenu(mainMenu);
            addRows(information, mainMenu, kInformationMenu);
            it->setMenu(information);
            break;
        }
        case Extra::UpdateTitle:
            if (m_hasUpdate)
                it->setText(QStringLiteral("New Update Ready \U0001F44B"));
            break;
        case Extra::WebsiteTitle: it->setText(Defines::productWebsiteTitle()); break;
        }
    }
}

TrayMenuItem *TrayMenu::entry(QMenu *menu, const QString &title, std::variant<std::monostate, Project, Draft> data) {
    // A name from the cloud reads as it is named: a menu takes "&" as the mark of its
    // shortcut letter unless it is doubled.
    auto *it = new TrayMenuItem(QString(title).replace(QLatin1Char('&'), QStringLiteral("&&")), menu);
    it->anyData = std::move(data);
    connect(it, &QAction::triggered, this, [this, it] { projectAction(it); });
    menu->addAction(it);
    return it;
}

void TrayMenu::addProjects(TrayMenuItem *projects, QMenu *mainMenu) {
    auto *projectsMenu = new QMenu(mainMenu);
    for (const Project &project : m_settings.projects())
        if (project.temporary != 1)
            entry(projectsMenu, project.name, project);
    if (!projectsMenu->isEmpty())
        projects->setMenu(projectsMenu);
    else
        projects->setEnabled(false);
}

void TrayMenu::addFeeds(TrayMenuItem *comments, QMenu *mainMenu) {
    const QList<Draft> feeds = m_settings.feeds();
    if (feeds.isEmpty()) {
        comments->setEnabled(false);
        return;
    }
    auto *feedsMenu = new QMenu(mainMenu);
    for (const Draft &draft : feeds)
        entry(feedsMenu, draft.name, draft);
    feedsMenu->addSeparator();
    item(feedsMenu, QStringLiteral("Mark all as read"), &TrayMenu::markAllAsReadAction);
    comments->setMenu(feedsMenu);
    comments->setText(QStringLiteral("New Comments  \U0001F4AC\uFE0F"));
}

void TrayMenu::printMenu() const {
    if (diagnostics::enabled())
        diagnostics::print(diagnostics::menu(QJsonDocument(describe(m_mainMenu)).toJson(QJsonDocument::Compact)));
}

namespace {
// A menu item's title as the menu shows it: a single "&" marks the next letter as the
// item's shortcut and is not shown, "&&" shows as one "&".
QString shownTitle(const QString &text) {
    QString shown;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) == QLatin1Char('&')) {
            if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('&'))
                shown += text.at(++i);
            continue;
        }
        shown += text.at(i);
    }
    return shown;
}
} // namespace

QJsonArray TrayMenu::describe(const QMenu *menu) {
    QJsonArray items;
    if (!menu)
        return items;
    for (const QAction *action : menu->actions()) {
        if (action->isSeparator()) {
            items.append(QJsonObject{{QStringLiteral("separator"), true}});
            continue;
        }
        // Text after a tab is shown where a shortcut would be.
        const QString text = action->text();
        const qsizetype tab = text.indexOf(QLatin1Char('\t'));
        QJsonObject o{{QStringLiteral("title"), shownTitle(tab < 0 ? text : text.left(tab))},
                      {QStringLiteral("checked"), action->isChecked()},
                      {QStringLiteral("enabled"), action->isEnabled()}};
        if (!action->shortcut().isEmpty())
            o.insert(QStringLiteral("shortcut"), action->shortcut().toString(QKeySequence::NativeText));
        else if (tab >= 0)
            o.insert(QStringLiteral("shortcut"), shownTitle(text.mid(tab + 1)));
        if (action->menu())
            o.insert(QStringLiteral("submenu"), describe(action->menu()));
        items.append(o);
    }
    return items;
}

void TrayMenu::checkForUpdatesAction() {
    if (m_updater)
        m_updater->checkInteractively();
}

void TrayMenu::screenshotAction() {
    // X11 asks no permission to read the screen: the capture starts at once.
    DrawCore::shared().createDrawController();
}

void TrayMenu::loginAction() { m_signIn->loginAction(); }

void TrayMenu::logoutAction() {
    m_settings.logout();
    rebuildMenu();
    Analytic::setDefaultParameters();
}

void TrayMenu::settingsAction() { WindowsCore::shared().openSettings(); }

void TrayMenu::aboutAction() {
    WindowsCore::shared().openSettings();
    m_settings.setSettings(SettingsMenu::About);
}

void TrayMenu::keyboardAction() {
    WindowsCore::shared().openSettings();
    m_settings.setSettings(SettingsMenu::Hotkeys);
}

void TrayMenu::howItWorkAction() { WindowsCore::shared().openOnboarding(); }

void TrayMenu::quillnestmeAction() { UrlOpener::openWebPage(Defines::productWebsite()); }

void TrayMenu::screenshotsAction() {
    if (const auto address = Defines::serviceAddress(QStringLiteral("/public")))
        UrlOpener::openWebPage(*address);
}

void TrayMenu::projectAction(QObject *sender) {
    const auto *entry = qobject_cast<const TrayMenuItem *>(sender);
    if (!entry)
        return;
    if (const auto *project = std::get_if<Project>(&entry->anyData)) {
        // A project's address comes from the service: only web pages open.
        UrlOpener::openWebPage(project->url);
    } else if (const auto *draft = std::get_if<Draft>(&entry->anyData)) {
        const auto address = Defines::serviceAddress(QStringLiteral("/") + draft->short_link.name);
        if (!address)
            return;
        UrlOpener::openWebPage(*address);
        const qint64 id = draft->id;
        QList<Draft> remaining;
        for (const Draft &d : m_settings.feeds())
            if (d.id != id)
                remaining.append(d);
        m_settings.setFeeds(remaining);
    }
}

void TrayMenu::markAllAsReadAction() { CloudLoaders::markAllAsRead(m_api, m_settings); }

void TrayMenu::autoUploadAction() { m_settings.setAutoUpload(!m_settings.autoUpload()); }

void TrayMenu::showNotificationsAction() { m_settings.setShowNotifications(!m_settings.showNotifications()); }

void TrayMenu::muteAction() {
    m_settings.setMuted(!m_settings.muted());
    m_settings.setNotMuted(!m_settings.muted());
}

void TrayMenu::quitAction() { QCoreApplication::quit(); }

} // namespace qn

/*
 * Builds the settings window's content: one sidebar row for each page in the view model's menu
 * list, beside a page widget made for the model's current page. A click writes the page to the
 * model. The view model's observation copies the new page and calls changed, which runs apply to
 * mark the active row and swap in a fresh page. Paint timing is for diagnostics only:
 * markOpenRequested stamps a shared monotonic clock, and the first paint of the page shown
 * afterwards reports the elapsed milliseconds, as does the first paint after each switch.
 */
#include "settings/Settings.h"

#include "app/state/Models.h"
#include "app/state/SettingsModel.h"
#include "platform/Diagnostics.h"
#include "platform/Observe.h"
#include "settings/AboutSettings.h"
#include "settings/AppearanceSettings.h"
#include "settings/ApplicationSettings.h"
#include "settings/CloudSettings.h"
#include "settings/ControlsReport.h"
#include "settings/HotkeySettings.h"
#include "settings/NotificationSettings.h"
#include "uikit/BundleInfo.h"
#include "uikit/SettingsTemplate.h"
#include "uikit/SidebarRow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QKeyEvent>
#include <QPointer>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace qn {

namespace {
// Started on first use and never restarted, so every nanosecond stamp in this file shares one
// origin and the difference between two stamps is a duration.
QElapsedTimer &clock() {
    static QElapsedTimer timer;
    if (!timer.isValid())
        timer.start();
    return timer;
}
// -1 means no open request is waiting; a real stamp is zero or more, which is what the constructor
// tests for.
qint64 g_openRequested = -1;
} // namespace

void Settings::markOpenRequested() { g_openRequested = clock().nsecsElapsed(); }

Settings::ViewModel::ViewModel(SettingsModel &model, QObject *parent)
    : QObject(parent), menuItems(allSettingsMenus()), settings(model.settings()) {
    // The observation may fire after this view model is gone; the guard turns such a late
    // notification into a no-op.
    QPointer<ViewModel> self(this);
    observe(&model, &SettingsModel::settings, &SettingsModel::settingsChanged, this, [self](SettingsMenu page) {
        if (!self)
            return;
        self->settings = page;
        // changed stays empty until the Settings constructor sets it, so a notification before
        // then only updates settings.
        if (self->changed)
            self->changed();
    });
}

// With no model given, the shared application model is used; m_shown starts from the view model's
// copy, so the first page built and the active row agree.
Settings::Settings(SettingsModel *model, QWidget *parent)
    : QWidget(parent), m_model(model ? *model : *Models::shared().settingsModel()),
      m_viewModel(new ViewModel(m_model, this)), m_shown(m_viewModel->settings),
      m_report(new ControlsReport(this, diagnostics::settingsWindow())) {
    auto *menu = new QWidget();
    auto *menuColumn = new QVBoxLayout(menu);
    menuColumn->setContentsMargins(0, 0, 0, 0);
    menuColumn->setSpacing(0);
    for (SettingsMenu page : m_viewModel->menuItems) {
        // Rows are added in menuItems order, so apply can match row i to menuItems[i].
        auto *row = new SidebarRow(settingsMenuRawValue(page), page == m_shown);
        // This name, "sidebar:" followed by the page's raw value, is what the focus diagnostics
        // print for the row.
        row->setObjectName(QStringLiteral("sidebar:") + settingsMenuRawValue(page));
        connect(row, &SidebarRow::clicked, this, [this, page] { selectPage(page); });
        menuColumn->addWidget(row);
        m_rows << row;
    }
    // Falls back to "Settings" when the bundle reports no app name.
    const QString label = BundleInfo::main().appName().value_or(QStringLiteral("Settings"));
    m_template = new SettingsTemplate(ColorScheme::Light, label, menu, makeDetail(m_shown), this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_template);
    setMinimumHeight(kMinimumHeight);
    // Set only after m_template exists, because apply reads detail() and replaces the template's
    // content.
    m_viewModel->changed = [this] { apply(); };
    // The mark is consumed here, so a later window opened without a new request does not time
    // itself from the old stamp.
    if (g_openRequested >= 0) {
        m_timedSince = g_openRequested;
        g_openRequested = -1;
        timePaintOf(detail(), QStringLiteral("opened"));
    }
    if (diagnostics::enabled()) {
        // Keyboard tests follow the focus through the window.
        connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) {
            // Only named widgets inside this window are reported; an unnamed one would give an
            // empty focus line.
            if (now && isAncestorOf(now) && !now->objectName().isEmpty())
                diagnostics::print(diagnostics::settingsFocus(now->objectName()));
        });
    }
}

QWidget *Settings::detail() const { return m_template->content(); }

void Settings::selectPage(SettingsMenu page) { m_model.setSettings(page); }

QWidget *Settings::makeDetail(SettingsMenu page) {
    switch (page) {
    case SettingsMenu::Account: return new CloudSettings(m_model);
    case SettingsMenu::Notification: return new NotificationSettings(m_model);
    case SettingsMenu::Appearance: return new AppearanceSettings(m_model);
    case SettingsMenu::Settings: return new ApplicationSettings(m_model);
    case SettingsMenu::About: return new AboutSettings();
    case SettingsMenu::Hotkeys: {
        auto *scroll = new QScrollArea();
        scroll->setObjectName(QStringLiteral("hotkeysScroll"));
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        scroll->setWidget(new HotkeySettings());
        return scroll;
    }
    }
    // Reached only for a value outside the listed enumerators, which then shows the account page.
    return new CloudSettings(m_model);
}

void Settings::apply() {
    const SettingsMenu page = m_viewModel->settings;
    // value(i) gives a default-constructed page past the end of menuItems, so an extra row is
    // never marked active.
    for (int i = 0; i < m_rows.size(); ++i)
        m_rows[i]->setActive(m_viewModel->menuItems.value(i) == page);
    // The row of the page on show writes the same page again: nothing to redo.
    if (page == m_shown && detail())
        return;
    // The stamp is taken before the page is built, so the reported time covers its construction as
    // well as its first paint.
    m_shown = page;
    m_timedSince = clock().nsecsElapsed();
    m_template->setContent(makeDetail(page));
    timePaintOf(detail(), QStringLiteral("switched"));
    diagnostics::print(diagnostics::settingsShowing(settingsMenuRawValue(page)));
    m_report->request();
}

void Settings::timePaintOf(QWidget *page, const QString &what) {
    if (!page)
        return;
    // Only one page is timed at a time: a newer request drops the filter from the previous page,
    // whose measurement is then never reported.
    if (m_timedPage)
        m_timedPage->removeEventFilter(this);
    m_timedPage = page;
    m_timedWhat = what;
    page->installEventFilter(this);
}

bool Settings::eventFilter(QObject *watched, QEvent *event) {
    if (watched == m_timedPage && event->type() == QEvent::Paint) {
        // The filter comes off at the first paint, so later repaints are not timed.
        m_timedPage->removeEventFilter(this);
        m_timedPage = nullptr;
        const qint64 since = m_timedSince;
        const QString what = m_timedWhat;
        // After this paint the frame is handed to the X server on the same turn.
        QTimer::singleShot(0, this, [since, what] {
            // Example: since = 2 000 000 000 ns and now = 2 045 500 000 ns gives 45 500 000 / 1e6
            // = 45.5 ms.
            const double ms = (clock().nsecsElapsed() - since) / 1e6;
            diagnostics::print(diagnostics::pageTimed(what, ms));
        });
    }
    // The paint is never swallowed here; the base filter decides as it would for any other event.
    return QWidget::eventFilter(watched, event);
}

void Settings::keyPressEvent(QKeyEvent *event) {
    // Esc closes the window, as its close button does; a shortcut being recorded takes the
    // key for itself and ends instead. A key press, not a shortcut: the desktop may hand the
    // keyboard to a capture's overlay before it makes that window the active one, and a
    // shortcut of this window would take the overlay's Esc meanwhile.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        window()->close();
        return;
    }
    // Every other key, and Esc with a modifier held, goes to QWidget's default handling.
    QWidget::keyPressEvent(event);
}

void Settings::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    m_report->request();
}

} // namespace qn

/*
 * Lists the desktop's windows per screen for window choosing, and finds, opens and raises the
 * settings and onboarding windows. `windowsOnDisplaysLater` asks the platform list once and turns
 * its entries into each screen's logical coordinates through `windowsOn`. Both windows are found
 * again by their exact titles, so one already open is raised instead of a second being made.
 * `g_policy` follows the windows: it becomes Regular whenever one is brought forward, and goes
 * back to Accessory when one closes and neither is still visible.
 */
#include "capture/WindowsCore.h"

#include "app/state/Models.h"
#include "app/state/SettingsModel.h"
#include "platform/desktop/WindowList.h"
#include "settings/FullSizeWindow.h"
#include "settings/OnboardingView.h"
#include "settings/Settings.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace qn {

// A function-local static, so it is built on the first call and lives until the program exits.
WindowsCore &WindowsCore::shared() {
    static WindowsCore core;
    return core;
}

namespace {
// Keeps the entries, in their given order, whose frames intersect the screen. Each kept frame is
// turned into a rectangle in logical points. A null screen gives an empty list.
QList<Window> windowsOn(QScreen *screen, const QList<WindowListEntry> &entries) {
    if (!screen)
        return {};
    // An X11 window list is in device pixels of the root; a screen's points start at
    // its own top-left corner and scale by its pixel ratio.
    const QRect geometry = screen->geometry();
    const qreal dpr = screen->devicePixelRatio();
    const QRectF native(geometry.topLeft(), QSizeF(geometry.size()) * dpr);
    QList<Window> out;
    for (const WindowListEntry &entry : entries) {
        QRectF bounds;
        if (entry.inPoints) {
            bounds = QRectF(entry.frame);
            if (!QRectF(geometry).intersects(bounds))
                continue;
        } else {
            if (!native.intersects(entry.frame))
                continue;
            // For example, a screen at (1920,0) of 1280x800 with ratio 2 spans (1920,0, 2560x1600)
            // natively. A frame at (2020,200) of 400x300 gives a local offset of (50,100) and
            // bounds of (1970,100, 200x150).
            const QPointF local = (QPointF(entry.frame.topLeft()) - native.topLeft()) / dpr;
            bounds = QRectF(QPointF(geometry.topLeft()) + local, QSizeF(entry.frame.size()) / dpr);
        }
        Window window;
        if (!entry.owner.isEmpty())
            window.owner = entry.owner;
        if (!entry.title.isEmpty())
            window.title = entry.title;
        window.bounds = bounds;
        out.append(window);
    }
    return out;
}
} // namespace

void WindowsCore::windowsOnDisplaysLater(const QList<QScreen *> &screens, QObject *context,
                                         std::function<void(QHash<QScreen *, QList<Window>>)> done) const {
    // The screens are held as QPointers, so one removed before the answer arrives is left out of
    // the hash. The hash can then be empty.
    listApplicationWindowsLater(context, [screens = QList<QPointer<QScreen>>(screens.begin(), screens.end()),
                                          done = std::move(done)](const QList<WindowListEntry> &entries) {
        QHash<QScreen *, QList<Window>> found;
        for (const QPointer<QScreen> &screen : screens)
            if (screen)
                found.insert(screen, windowsOn(screen, entries));
        done(std::move(found));
    });
}

namespace {
// Like a menu-bar program, Quillnest is a "regular" application (one with windows
// in the task switcher) only while its settings or onboarding window is open.
enum class ActivationPolicy { Accessory, Regular };
// Set to Regular by every `bringForward`. It is set back to Accessory only from a window's
// `closed` handler.
ActivationPolicy g_policy = ActivationPolicy::Accessory;

// Returns the first top-level widget whose title matches exactly. Renaming a window therefore
// makes it impossible to find, and a second one would be made.
QWidget *findByTitle(const QString &title) {
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->windowTitle() == title)
            return w;
    return nullptr;
}

void bringForward(QWidget *window) {
    g_policy = ActivationPolicy::Regular;
    window->show();
    window->raise();
    window->activateWindow();
}

// Centres on the screen under the cursor, or else on the primary screen. With no screen at all the
// window stays where it is.
void centreOnScreen(QWidget *window) {
    QScreen *screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    QRect frame = window->frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    window->move(frame.topLeft());
}

bool shown(const QWidget *window) { return window && window->isVisible(); }

FullSizeWindow *makeWindow(const QString &title, QSize size) {
    auto *window = new FullSizeWindow();
    window->setWindowTitle(title);
    // Not resizable: the pages give the window its size.
    window->setFixedSize(size);
    // The window itself is the context, so this connection ends when the window is destroyed.
    QObject::connect(window, &FullSizeWindow::closed, window, [] {
        // A tray program again once neither window is on screen.
        const WindowsCore &core = WindowsCore::shared();
        if (!shown(core.settingsWindow()) && !shown(core.onboardingWindow()))
            g_policy = ActivationPolicy::Accessory;
    });
    return window;
}
} // namespace

QWidget *WindowsCore::settingsWindow() const { return findByTitle(settingsTitle); }
QWidget *WindowsCore::onboardingWindow() const { return findByTitle(onboardingTitle); }

// The open request is marked and the Account page chosen before the lookup, so reopening an
// existing window also shows Account.
void WindowsCore::openSettings() {
    Settings::markOpenRequested();
    Models::shared().settingsModel()->setSettings(SettingsMenu::Account);
    if (QWidget *window = settingsWindow()) {
        bringForward(window);
        return;
    }
    FullSizeWindow *window = makeWindow(settingsTitle, QSize(716, Settings::kMinimumHeight));
    window->setContentView(new Settings());
    bringForward(window);
    centreOnScreen(window);
}

void WindowsCore::openOnboarding() {
    if (QWidget *window = onboardingWindow()) {
        bringForward(window);
        return;
    }
    FullSizeWindow *window = makeWindow(onboardingTitle, OnboardingView::kSize);
    window->setContentView(new OnboardingView());
    bringForward(window);
    centreOnScreen(window);
}

} // namespace qn

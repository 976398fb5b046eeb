#pragma once
#include "capture/Window.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <functional>

class QObject;
class QScreen;
class QWidget;

namespace qn {

// Lists the ordinary windows on a screen (back to front) for window choosing, and
// opens or finds the settings and onboarding windows by their titles.
class WindowsCore {
public:
    static WindowsCore &shared();

    static inline const QString settingsTitle = QStringLiteral("Quillnest - Settings");
    static inline const QString onboardingTitle = QStringLiteral("Quillnest - Onboarding");

    // Windows whose bounds intersect each screen, back to front, handed to `done` on the
    // thread of `context` (at once, or once the desktop answered).
    void windowsOnDisplaysLater(const QList<QScreen *> &screens, QObject *context,
                                std::function<void(QHash<QScreen *, QList<Window>>)> done) const;

    QWidget *settingsWindow() const;
    QWidget *onboardingWindow() const;
    void openSettings();
    void openOnboarding();

private:
    WindowsCore() = default;
};

} // namespace qn

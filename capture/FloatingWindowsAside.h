#pragma once
#include <QList>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>

namespace qn {

// The program's floating windows that no window manager manages (its notices), standing on
// the screen as a capture opens. On X11 they stand above the full-screen overlay: a
// compositing window manager (mutter, also under Xwayland) draws such a window above every
// window it manages, and mutter above its top bar too. They leave the screen before its
// pictures are taken, so that the picture shows what they covered, and come back as the
// overlay closes, unless their owner deleted them meanwhile (a notice closed or replaced).
// One shown while the overlay is up (a notice during a recording) stays above it, as it
// should.
class FloatingWindowsAside {
public:
    // Hides the program's unmanaged floating windows now shown, but for `except`, and runs
    // `proceed` on the thread of `context` once the screen shows what they covered: at
    // once when none is shown, which costs a capture nothing.
    void setAsideBeforePictures(const QList<QWidget *> &except, QObject *context, std::function<void()> proceed);
    // Hides those shown since, but for `except`, at once (they are in no picture).
    void setAside(const QList<QWidget *> &except);
    // Shows again those hidden by setAside() that still exist and were not shown since.
    void bringBack();

private:
    QList<QWidget *> shownFloating(const QList<QWidget *> &except) const;

    QList<QPointer<QWidget>> m_hidden;
};

} // namespace qn

#pragma once
#include <QList>
#include <QPointer>
#include <QWidget>

namespace qn {

// The program's floating windows that no window manager manages (its notices), standing on
// the screen as a capture opens. On X11 they stand above the full-screen overlay: a
// compositing window manager (mutter, also under Xwayland) draws such a window above every
// window it manages, and mutter above its top bar too. They would stand undimmed over the
// frozen picture, which already shows them where they are: they are hidden while the
// overlay is up and shown again as it closes, unless their owner deleted them meanwhile (a
// notice closed or replaced). One shown while the overlay is up (a notice during a
// recording) stays above it, as it should.
class FloatingWindowsAside {
public:
    // Hides the program's unmanaged floating windows now shown, but for `except`.
    void setAside(const QList<QWidget *> &except);
    // Shows again those hidden by setAside() that still exist and were not shown since.
    void bringBack();

private:
    QList<QPointer<QWidget>> m_hidden;
};

} // namespace qn

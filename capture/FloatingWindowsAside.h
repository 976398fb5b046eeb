#pragma once
#include <QList>
#include <QPointer>
#include <QWidget>

namespace qn {

// The program's floating windows (notices, popovers) that stand on the screen as a capture
// opens. On X11 they stand above the full-screen overlay: a notice is a window the window
// manager does not manage, which a compositing one (mutter, also under Xwayland) draws above
// every window it manages, and a tool window with no parent is kept above all the program's
// other windows. They would stand undimmed over the frozen picture, which already shows them
// where they are: they are hidden while the overlay is up and shown again as it closes,
// unless their owner closed them meanwhile. One shown while the overlay is up (a notice
// during a recording, the recording's controls) stays above it, as it should.
class FloatingWindowsAside {
public:
    // Hides the program's floating windows now shown, but for `except`.
    void setAside(const QList<QWidget *> &except);
    // Shows again those hidden by setAside() that still exist and were not shown since.
    void bringBack();

private:
    QList<QPointer<QWidget>> m_hidden;
};

} // namespace qn

#pragma once
#include <QList>
#include <QPointer>
#include <QWidget>

namespace qn {

// The program's floating windows (notices, popovers) that stand on the screen as a capture
// opens. An X11 window manager keeps such windows (transients of the program's whole window
// group) above every other window of the program, the full-screen overlay too: they would
// stand undimmed over the frozen picture, which already shows them where they are. They are
// hidden while the overlay is up and shown again as it closes, unless their owner closed
// them meanwhile. A floating window shown while the overlay is up (a notice during a
// recording, the recording's controls) stays above it, as it should.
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

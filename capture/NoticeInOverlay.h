#pragma once
#include <QRect>

class QWidget;

namespace qn {

// A notice of ours given while a capture is open, where the desktop would keep its own
// notices out of sight behind the full-screen overlay (GNOME holds its banner until the
// overlay closes, KWin keeps the overlay above Plasma's popups): it stands inside the
// overlay, as a part of it, where the user looks. A part of the overlay is never in a
// copied or saved picture, which is drawn from the frozen screen and the drawn objects.
namespace noticeInOverlay {

// Whether a capture's overlay is open to take a notice.
bool canTake();
// Makes `notice` (a window of ours that has not shown) a part of the overlay of the screen
// `frame` (the screens' coordinates) stands on, at `frame`, above the overlay's other
// parts, and shows it. False when no overlay is open.
bool take(QWidget *notice, const QRect &frame);
// Moves `notice`, taken before, to `frame` (the screens' coordinates) in its overlay.
void place(QWidget *notice, const QRect &frame);

} // namespace noticeInOverlay

} // namespace qn

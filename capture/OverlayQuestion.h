#pragma once
#include <QRect>

class QDialog;
class QWidget;

namespace qn::overlayQuestion {

// Makes `question` (a dialog made with the overlay window `overlay` as its parent, not
// shown yet) stand over the capture. Where the desktop puts a program's window over the
// window it belongs to, it stays a window of its own, which the desktop places. Where the
// desktop does not (GNOME), it becomes a part of the overlay, centred on `area` (in the
// overlay's coordinates; an empty one: the overlay's middle) whatever size it takes.
void standOver(QDialog *question, QWidget *overlay, const QRect &area);

} // namespace qn::overlayQuestion

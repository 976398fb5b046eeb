#pragma once
#include "platform/desktop/ScreenBeneath.h"

namespace qn {

// The X server's side: the windows are unmapped, and the root window's damage (what is
// drawn anywhere on the screen, a compositing manager's frames too) tells when what they
// covered is drawn again (RedrawSettle). Its events come on the connection Qt opened, to
// the window's thread, in order with the windows' unmapping.
class X11ScreenBeneath : public ScreenBeneath {
public:
    void leave(const QList<QWindow *> &windows, const std::function<void()> &hide, QObject *context,
               std::function<void()> drawn) override;
};

} // namespace qn

#include "platform/desktop/DisplayLoss.h"

#include "platform/desktop/x11/X11ConnectionLoss.h"

namespace qn {

// The X server's side also covers every exit() the toolkit makes, which is how
// a lost Wayland compositor ends the program too.
void onDisplayLoss(std::function<void()> beforeExit) { onX11ConnectionLoss(std::move(beforeExit)); }

void renewDisplayExitWords() { renewX11ExitWords(); }

} // namespace qn

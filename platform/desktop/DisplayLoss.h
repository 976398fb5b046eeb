#pragma once
#include <functional>

namespace qn {

// The display going away (a logout, a crash of the X server or the compositor) ends
// the process from inside the toolkit, with exit() or from the X library's handler.
// `beforeExit` runs first, on whichever thread noticed the loss, and may run on several
// at once; it must not need the event loop or the display. Install once, after the
// QApplication exists (it chains to the handlers the toolkit installed).
void onDisplayLoss(std::function<void()> beforeExit);
// Exit handlers run last-registered first: the words are registered again, so that
// they run while what was set up since (a sound server's client, say) still works.
void renewDisplayExitWords();

} // namespace qn

#pragma once
#include <functional>

class QObject;

namespace qn::windowSystem {

// Makes, on a thread of the program's, what the toolkit would otherwise make on the
// window's thread as the program's first window shows. Nothing is shown and nothing takes
// the keyboard. A line says when it is done; a later call does nothing, and where nothing
// needs making (an X server) nothing is done. Meant for the moment a window is sure to
// come soon (a capture asked): made at start-up it would keep, in a program that may stay
// idle for days, what only a shown window needs.
void warmUp();

// Runs `then` on the window's thread once the warm-up has ended: at once when it has, or
// never started; otherwise as it ends, unless `context` is gone by then. A window shown
// meanwhile would wait on the warm-up's thread for what it makes.
void afterWarmUp(QObject *context, std::function<void()> then);

} // namespace qn::windowSystem

#pragma once
#include <QList>
#include <QObject>
#include <functional>
#include <memory>

class QWindow;

namespace qn {

// The screen where windows of ours stood, as they leave it: what they covered is drawn
// again by its owners, not at the moment the windows go. Chosen once at start
// (Desktop::choose): the X server's side watches the drawing; elsewhere nothing is
// waited for.
class ScreenBeneath {
public:
    virtual ~ScreenBeneath() = default;
    // Runs `hide`, which takes `windows` off the screen, then `drawn` on the thread of
    // `context` once the screen shows what they covered (or after a short while, however
    // busy it stays). Nothing waits meanwhile. `drawn` never runs once `context` is gone.
    virtual void leave(const QList<QWindow *> &windows, const std::function<void()> &hide, QObject *context,
                       std::function<void()> drawn);

    static ScreenBeneath &current();
    static void use(std::unique_ptr<ScreenBeneath> side);
};

} // namespace qn

/*
 * Keeps the process-wide ScreenBeneath in a function-local static. It starts as this base class,
 * whose leave hides the windows and calls drawn at once.
 */
#include "platform/desktop/ScreenBeneath.h"

#include <utility>

namespace qn {

namespace {
std::unique_ptr<ScreenBeneath> &chosen() {
    static std::unique_ptr<ScreenBeneath> side = std::make_unique<ScreenBeneath>();
    return side;
}
} // namespace

void ScreenBeneath::leave(const QList<QWindow *> &, const std::function<void()> &hide, QObject *,
                          std::function<void()> drawn) {
    hide();
    drawn();
}

ScreenBeneath &ScreenBeneath::current() { return *chosen(); }

void ScreenBeneath::use(std::unique_ptr<ScreenBeneath> side) {
    // A null pointer keeps the current one, so current() always has an object.
    if (side)
        chosen() = std::move(side);
}

} // namespace qn

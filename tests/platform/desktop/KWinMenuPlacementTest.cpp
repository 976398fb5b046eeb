// Where a menu opened from Plasma's tray goes, from the pointer's place and the room the
// panels leave that KWin told.
#include "platform/desktop/wayland/KWinMenuPlacement.h"

#include <gtest/gtest.h>

using namespace qn;

namespace {

TEST(KWinMenuPlacementTest, TheMenuStandsAtThePointerWithinTheRoomThePanelsLeave) {
    // A 1920x1080 screen with a 44 px panel along the bottom; the menu is 218x206.
    const QRect room(0, 0, 1920, 1036);
    const QSize menu(218, 206);
    const struct {
        const char *what;
        QPoint pointer;
        QRect area;
        QPoint want;
    } cases[] = {
        {"room below: below the pointer", {400, 300}, room, {400, 300}},
        {"on the bottom panel: above it, clear of the panel", {1703, 1057}, room, {1702, 830}},
        {"at the right edge: moved left to fit", {1900, 1057}, room, {1702, 830}},
        {"too close to the top for above: at the top", {400, 1000}, QRect(0, 900, 1920, 136), {400, 900}},
        {"on a second screen right of the first", {2500, 500}, QRect(1920, 0, 1280, 1024), {2500, 500}},
        {"no room told: at the pointer", {700, 700}, QRect(), {700, 700}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ((KWinMenuPlacement::Pointer{c.pointer, c.area}.placeFor(menu)), c.want);
    }
}

} // namespace

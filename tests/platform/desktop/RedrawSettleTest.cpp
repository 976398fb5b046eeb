// When the screen beneath windows that left it counts as drawn again: what is drawn there,
// when, and what is drawn elsewhere or before they left.
#include "platform/desktop/RedrawSettle.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace qn {
namespace {

using S = RedrawSettle;

// A notice's place and the screen drawn around it.
const QRect kNotice(700, 30, 300, 60);

struct Drawing {
    QRect rect;
    qint64 at;
};

struct Case {
    const char *name;
    std::optional<qint64> leftAt; // none: the server never said the window left
    std::vector<Drawing> drawings;
    qint64 settlesAt;
    bool allDrawn;
};

class RedrawSettleCases : public ::testing::TestWithParam<Case> {};

TEST_P(RedrawSettleCases, SettlesWhenTheAreaIsQuiet) {
    const Case &c = GetParam();
    S settle({kNotice}, 0);
    // Drawn before the window left: its own frames, or anything else on the screen.
    settle.drawn(kNotice, 0);
    if (c.leftAt)
        settle.left(*c.leftAt);
    for (const Drawing &d : c.drawings)
        settle.drawn(d.rect, d.at);
    EXPECT_EQ(settle.settlesAt(), c.settlesAt);
    EXPECT_EQ(settle.allDrawn(), c.allDrawn);
    EXPECT_FALSE(settle.settled(c.settlesAt - 1));
    EXPECT_TRUE(settle.settled(c.settlesAt));
}

INSTANTIATE_TEST_SUITE_P(
    Drawings, RedrawSettleCases,
    ::testing::Values(
        // The server draws the desktop's background at once: a short quiet follows.
        Case{"BackgroundAtOnce", 2, {{kNotice, 2}}, 2 + S::kQuietMs, true},
        // The background, then the program beneath paints its part: quiet after the last.
        Case{"ProgramPaintsLater", 2, {{kNotice, 2}, {QRect(800, 50, 40, 20), 30}}, 30 + S::kQuietMs, true},
        // Drawn in two pieces: all drawn once both came.
        Case{"DrawnInPieces", 1, {{QRect(700, 30, 150, 60), 3}, {QRect(850, 30, 150, 60), 20}}, 20 + S::kQuietMs, true},
        // Drawn but for a shaped window's edges, where nothing stood.
        Case{"DrawnButTheEdges", 2, {{kNotice.adjusted(S::kEdge, 1, -S::kEdge, -S::kEdge), 2}}, 2 + S::kQuietMs, true},
        // Half of it drawn: the longer quiet, for the program that owes the rest.
        Case{"HalfDrawn", 1, {{QRect(700, 30, 150, 60), 5}}, 5 + S::kQuietUndrawnMs, false},
        // Nothing drawn (Xwayland's root, a program beneath that has not answered yet).
        Case{"NothingDrawn", 4, {}, 4 + S::kQuietUndrawnMs, false},
        // A busy screen elsewhere does not hold the capture.
        Case{"BusyElsewhere",
             2,
             {{kNotice, 2}, {QRect(0, 500, 100, 100), 30}, {QRect(0, 500, 100, 100), 60}},
             2 + S::kQuietMs,
             true},
        // A busy screen there holds it until the cap.
        Case{"BusyThere", 2, {{kNotice, 2}, {kNotice, 40}, {kNotice, 80}, {kNotice, 120}}, S::kCapMs, true},
        // The server never told that the window left: the cap.
        Case{"NeverLeft", std::nullopt, {{kNotice, 10}}, S::kCapMs, false}),
    [](const ::testing::TestParamInfo<Case> &info) { return info.param.name; });

TEST(RedrawSettle, AreasOfSeveralWindowsAreAllToBeDrawn) {
    const QRect other(10, 10, 50, 50);
    S settle({kNotice, other}, 0);
    settle.left(1);
    settle.drawn(kNotice, 2);
    EXPECT_FALSE(settle.allDrawn());
    settle.drawn(other, 6);
    EXPECT_TRUE(settle.allDrawn());
    EXPECT_EQ(settle.settlesAt(), 6 + S::kQuietMs);
}

TEST(RedrawSettle, TheCapCountsFromTheHiding) {
    S settle({kNotice}, 1000);
    EXPECT_EQ(settle.settlesAt(), 1000 + S::kCapMs);
    settle.left(1140);
    EXPECT_EQ(settle.settlesAt(), 1000 + S::kCapMs);
}

} // namespace
} // namespace qn

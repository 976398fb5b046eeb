// The launch's activation token: used once, for the next window shown, once it is on the
// screen, and never when it is stale (the desktop would mark the window as asking for
// attention instead of giving it the keyboard).
#include "platform/desktop/LaunchActivation.h"

#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <vector>

namespace launch_activation_test {

struct Asked {
    QWindow *window;
    QString token;
    bool exposed; // whether the window was on the screen as it asked
};

struct Case {
    const char *name;
    QString token;
    int freshMs;
    bool shownFirst;    // the window is on the screen before the overlay asks
    bool forgotten;     // an empty token given after it
    bool usedAtShowing; // the token goes with the window's first exposure
};

// Named in the test's listing by its name, not its bytes (which hold pointers).
void PrintTo(const Case &c, std::ostream *out) { *out << c.name; }

class LaunchActivationTable : public ::testing::TestWithParam<Case> {};

TEST_P(LaunchActivationTable, TheTokenGoesWithTheNextWindowShownOnce) {
    const Case &c = GetParam();
    std::vector<Asked> asked;
    qn::LaunchActivation activation(
        [&asked](QWindow *w, const QString &token) {
            asked.push_back({w, token, w->isExposed()});
        },
        c.freshMs);
    activation.give(c.token);
    if (c.forgotten)
        activation.give(QString());
    EXPECT_EQ(activation.holds(), c.usedAtShowing);

    auto window = std::make_unique<QWindow>();
    window->resize(64, 64);
    if (c.shownFirst) {
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    activation.activateWhenShown(window.get());
    if (!c.shownFirst) {
        // Nothing asked before the desktop has the window on the screen.
        EXPECT_TRUE(asked.empty());
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    if (c.usedAtShowing) {
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].window, window.get());
        EXPECT_EQ(asked[0].token, c.token);
        EXPECT_TRUE(asked[0].exposed);
    } else {
        EXPECT_TRUE(asked.empty());
    }
    EXPECT_FALSE(activation.holds());

    // Used once: a later window (and the same one hidden and shown again) has none.
    window->hide();
    activation.activateWhenShown(window.get());
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    EXPECT_EQ(asked.size(), c.usedAtShowing ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Tokens, LaunchActivationTable,
    ::testing::Values(Case{"FreshOnAShownWindow", QStringLiteral("launch-1"), 10'000, true, false, true},
                      Case{"FreshBeforeTheWindowShows", QStringLiteral("launch-2"), 10'000, false, false, true},
                      Case{"Stale", QStringLiteral("launch-3"), 0, false, false, false},
                      Case{"None", QString(), 10'000, false, false, false},
                      Case{"Forgotten", QStringLiteral("launch-4"), 10'000, true, true, false}),
    [](const ::testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

} // namespace launch_activation_test

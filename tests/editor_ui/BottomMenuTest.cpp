/*
 * Tests the bottom bar's controls: exact layout, which action each click and shortcut sends, how
 * the tool and recording state enable the controls or make the bar transparent, and the delayed
 * help bubbles. The Bar fixture parents a BottomMenu to a shown, active window and gives it a
 * ChromeState and fake actions that log calls as strings. It also puts the shared help job on a
 * SteppedClock, so delays pass only when a test advances the clock. The destructor takes the clock
 * away again, since the helper is shared by every test.
 */
#include "editor_ui/BottomMenu.h"
#include "ChromeTestSupport.h"
#include "editor_ui/ChromeState.h"
#include "editor_ui/DrawViewButton.h"
#include "editor_ui/SteppedClock.h"
#include "editor_ui/Tooltip.h"

#include <QShortcut>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using namespace qn;
using C = BottomMenu::Control;

namespace {

// The bar's help runs on a clock the test steps.
struct Bar {
    // Time for the help job: nothing fires until advance() is called.
    SteppedClock clock;
    QWidget window;
    ChromeState state;
    test::FakeActions actions;
    BottomMenu *bar;

    Bar() {
        // The helper is process-wide, so each Bar installs its clock on it and ~Bar removes it.
        BottomMenu::Helper::shared().work.setClock(&clock);
        window.setGeometry(0, 0, 800, 600);
        // The bar reads state and reports to actions through these pointers; the window owns it as
        // its child.
        bar = new BottomMenu(&state, &actions, Qt::AlignBottom, &window);
        bar->move(100, 300);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        // Shortcuts are checked by keys sent to the window, which needs it to be the active
        // window.
        QApplication::setActiveWindow(&window);
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
        test::parkPointer(&window);
    }
    ~Bar() { BottomMenu::Helper::shared().work.setClock(nullptr); }
};

constexpr int kHelpMs = HelpBubbles<C>::kDelayMs;

} // namespace

// The five controls run left to right without overlap; Close is a 36 px square and Upload a
// full-height 143 px tile at the right end.
TEST(BottomMenuTest, IsExactly535By48WithItsControlsInOrder) {
    Bar b;
    EXPECT_EQ(b.bar->size(), QSize(535, 48));
    const C order[] = {C::Close, C::SaveMac, C::CopyText, C::Copy, C::Upload};
    int lastRight = 0;
    for (C c : order) {
        const QRect g = b.bar->button(c)->geometry();
        EXPECT_GT(g.left(), lastRight) << int(c);
        lastRight = g.right();
    }
    EXPECT_EQ(b.bar->button(C::Close)->geometry(), QRect(6, 6, 36, 36));
    EXPECT_EQ(b.bar->button(C::Upload)->geometry(), QRect(535 - 143, 0, 143, 48));
    // Copy ends 6 px before Upload: right + 1 + 6 = 535 − 143 = 392.
    EXPECT_EQ(b.bar->button(C::Copy)->geometry().right() + 1 + 6, 535 - 143);
    EXPECT_EQ(b.bar->button(C::SaveMac)->text(), QStringLiteral("Save to Computer"));
    EXPECT_EQ(b.bar->button(C::Upload)->styleCase(), DrawViewButtonStyleCase::Primary);
    // Every label fits its button.
    for (C c : {C::SaveMac, C::CopyText, C::Copy}) {
        DrawViewButton *button = b.bar->button(c);
        // Each text label's advance width must not exceed its button width.
        EXPECT_LE(QFontMetrics(button->font()).horizontalAdvance(button->text()), button->width()) << int(c);
    }
}

TEST(BottomMenuTest, ButtonsAndShortcutsRunTheirActions) {
    Bar b;
    // Each click must log exactly one call; Close reports requestClose with argument 1.
    const std::pair<C, const char *> clicks[] = {{C::Close, "requestClose:1"},
                                                 {C::SaveMac, "saveImage"},
                                                 {C::CopyText, "copyAsText"},
                                                 {C::Copy, "copy"},
                                                 {C::Upload, "upload"}};
    for (const auto &[control, call] : clicks) {
        b.actions.calls.clear();
        QTest::mouseClick(b.bar->button(control), Qt::LeftButton);
        EXPECT_EQ(b.actions.calls, QStringList{QString::fromLatin1(call)});
    }

    // Both Return and keypad Enter with Ctrl upload.
    const std::pair<QKeyCombination, const char *> keys[] = {{Qt::CTRL | Qt::Key_S, "saveImage"},
                                                             {Qt::CTRL | Qt::Key_T, "copyAsText"},
                                                             {Qt::CTRL | Qt::Key_C, "copy"},
                                                             {Qt::CTRL | Qt::Key_Return, "upload"},
                                                             {Qt::CTRL | Qt::Key_Enter, "upload"}};
    for (const auto &[key, call] : keys) {
        b.actions.calls.clear();
        // Keys go to the window, not the bar, so the bar's shortcuts must work from anywhere in
        // it.
        QTest::keyClick(&b.window, key.key(), key.keyboardModifiers());
        EXPECT_EQ(b.actions.calls, QStringList{QString::fromLatin1(call)}) << call;
    }
}

// While the desktop is being recorded and not paused, or a start is pending, the bar is
// transparent to the mouse. Save works outside video or while a recording is paused. The outputs
// work outside video or while a recording runs unpaused.
TEST(BottomMenuTest, VideoToolAndRecordingStatesDecideWhatResponds) {
    struct Case {
        Tool tool;
        bool recording, paused;
        bool transparent, save, outputs;
        bool starting = false;
    };
    const Case cases[] = {
        {Tool::Pen, false, false, false, true, true},
        {Tool::Pen, true, false, true, true, true},
        {Tool::Video, false, false, false, false, false},
        {Tool::Video, false, true, false, false, false},
        {Tool::Video, true, false, true, false, true},
        {Tool::Video, true, true, false, true, false},
        // Record clicked, the desktop not sending yet: out of the way as when it runs,
        // and back if the start fails.
        {Tool::Video, false, false, true, false, false, true},
        {Tool::Video, false, false, false, false, false},
    };
    Bar b;
    for (const Case &c : cases) {
        SCOPED_TRACE(toolRawValue(c.tool).toStdString() + " recording=" + std::to_string(c.recording) +
                     " paused=" + std::to_string(c.paused) + " starting=" + std::to_string(c.starting));
        b.state.setTool(c.tool);
        b.state.setIsRecording(c.recording);
        b.state.setIsPaused(c.paused);
        b.state.setIsStarting(c.starting);
        EXPECT_EQ(b.bar->isTransparent(), c.transparent);
        EXPECT_EQ(b.bar->testAttribute(Qt::WA_TransparentForMouseEvents), c.transparent);
        EXPECT_TRUE(b.bar->button(C::Close)->isEnabled());
        EXPECT_EQ(b.bar->button(C::SaveMac)->isEnabled(), c.save);
        for (C o : {C::CopyText, C::Copy, C::Upload})
            EXPECT_EQ(b.bar->button(o)->isEnabled(), c.outputs);
        // Keeps its place and size while invisible.
        EXPECT_EQ(b.bar->geometry(), QRect(100, 300, 535, 48));

        // No shortcut works on a disabled control or an invisible bar.
        b.actions.calls.clear();
        QTest::keyClick(&b.window, Qt::Key_S, Qt::ControlModifier);
        QTest::keyClick(&b.window, Qt::Key_C, Qt::ControlModifier);
        QStringList expected;
        // Ctrl+S asks for saveVideo under the video tool and saveImage otherwise; neither fires on
        // a transparent bar.
        if (c.save && !c.transparent)
            expected << (c.tool == Tool::Video ? QStringLiteral("saveVideo") : QStringLiteral("saveImage"));
        if (c.outputs && !c.transparent)
            expected << QStringLiteral("copy");
        EXPECT_EQ(b.actions.calls, expected);
    }
}

// Help shows only after the pointer stays on a control for the full delay, and it is placed 12 px
// below the bar.
TEST(BottomMenuTest, HelpBubbleAppearsAfterOneSecondOnTheGivenSide) {
    Bar b;
    DrawViewButton *copyText = b.bar->button(C::CopyText);
    TooltipModifier *help = b.bar->tooltip(C::CopyText);

    // Away a millisecond before the second is up: nothing, then or later.
    test::hover(copyText, true);
    // Leaving at kHelpMs − 1 cancels the job; the long advance afterwards proves it never fires.
    b.clock.advance(kHelpMs - 1);
    test::hover(copyText, false);
    b.clock.advance(10 * kHelpMs);
    EXPECT_EQ(b.bar->hover(), C::None);
    EXPECT_TRUE(help->bubble() == nullptr || !help->bubble()->isVisible());

    test::hover(copyText, true);
    b.clock.advance(kHelpMs - 1);
    EXPECT_EQ(b.bar->hover(), C::None);
    // The bubble appears at exactly kHelpMs, not a millisecond sooner.
    b.clock.advance(1);
    EXPECT_EQ(b.bar->hover(), C::CopyText);
    ASSERT_NE(help->bubble(), nullptr);
    EXPECT_TRUE(help->bubble()->isVisible());
    EXPECT_EQ(help->bubble()->title(), QStringLiteral("OCR tool - Ctrl+T"));
    // Below the bar, its pointer tip 12 px under the button.
    const QRect button(copyText->mapTo(&b.window, QPoint(0, 0)), copyText->size());
    // The bubble's top is 12 px under the button's last row: bottom + 1 + 12.
    EXPECT_EQ(help->bubble()->geometry().top(), button.bottom() + 1 + 12);

    // Leaving any button hides it at once.
    b.bar->hoverChanged(false, C::Copy);
    EXPECT_EQ(b.bar->hover(), C::None);
    EXPECT_FALSE(help->bubble()->isVisible());
}

TEST(BottomMenuTest, UploadBubbleStandsNearerAndOpensAboveWhenAsked) {
    Bar b;
    // Top alignment opens help above the bar; for Upload it stands 6 px off the tile instead of
    // 12.
    b.bar->setHelpAligmnet(Qt::AlignTop);
    DrawViewButton *upload = b.bar->button(C::Upload);
    b.bar->hoverChanged(true, C::Upload);
    b.clock.advance(kHelpMs);
    ASSERT_EQ(b.bar->hover(), C::Upload);
    Tooltip *bubble = b.bar->tooltip(C::Upload)->bubble();
    ASSERT_NE(bubble, nullptr);
    const QRect tile(upload->mapTo(&b.window, QPoint(0, 0)), upload->size());
    EXPECT_EQ(bubble->geometry().bottom() + 1, tile.top() - 6);
    EXPECT_EQ(bubble->title(), QStringLiteral("Upload to Cloud - Ctrl+Enter"));
}

// A new hover replaces the pending help job; hiding the bar cancels whatever is pending.
TEST(BottomMenuTest, AReplacedOrAbandonedHelpJobNeverFires) {
    Bar b;
    b.bar->hoverChanged(true, C::Copy);
    b.clock.advance(kHelpMs / 2);
    b.bar->hoverChanged(true, C::Upload); // replaces the pending job
    // Copy was due at kHelpMs, and by now kHelpMs/2 + kHelpMs − 1 have passed, yet nothing shows.
    // Upload's job, started at kHelpMs/2, fires one millisecond later.
    b.clock.advance(kHelpMs - 1);         // past the time Copy's job was due
    EXPECT_EQ(b.bar->hover(), C::None);
    b.clock.advance(1);
    EXPECT_EQ(b.bar->hover(), C::Upload);

    // The bar going away cancels a pending job.
    b.bar->hoverChanged(false, C::Upload);
    b.bar->hoverChanged(true, C::Close);
    // The hide comes with Close's job still pending and must leave no job behind.
    b.bar->hide();
    EXPECT_FALSE(BottomMenu::Helper::shared().work.isPending());
    b.clock.advance(10 * kHelpMs);
    EXPECT_EQ(b.bar->hover(), C::None);
    // Close's help never opened, even after ten delays.
    EXPECT_FALSE(b.bar->tooltip(C::Close)->show());
}

// pointerInsideChanged goes true on entry and false once recording makes the bar transparent; the
// pending help from the Copy hover is dropped.
TEST(BottomMenuTest, PointerInsideIsReportedAndEndsWhenTheBarTurnsInvisible) {
    Bar b;
    QSignalSpy inside(b.bar, &BottomMenu::pointerInsideChanged);
    test::hover(b.bar, true);
    test::hover(b.bar->button(C::Copy), true);
    b.state.setIsRecording(true); // unpaused: the bar vanishes under the pointer
    // Hovering Copy after the bar itself sends no second "inside": exactly two signals arrive.
    ASSERT_EQ(inside.count(), 2);
    EXPECT_TRUE(inside.at(0).at(0).toBool());
    EXPECT_FALSE(inside.at(1).at(0).toBool());
    EXPECT_FALSE(BottomMenu::Helper::shared().work.isPending());
}

TEST(BottomMenuTest, TextButtonsStandBetweenDividersAndEveryControlNamesItsKey) {
    Bar b;
    // Close, then each text button after a divider: 6 spacing, 1 divider, 6 spacing.
    int left = b.bar->button(C::Close)->geometry().right() + 1;
    for (C c : {C::SaveMac, C::CopyText, C::Copy}) {
        const QRect g = b.bar->button(c)->geometry();
        EXPECT_EQ(g.left(), left + 6 + 1 + 6) << int(c);
        EXPECT_EQ(g.top(), 6) << int(c);
        EXPECT_EQ(g.height(), 36) << int(c);
        left = g.right() + 1;
    }

    const std::pair<C, const char *> helps[] = {{C::Close, "Cancel - Esc"},
                                                {C::SaveMac, "Save to your Computer - Ctrl+S"},
                                                {C::CopyText, "OCR tool - Ctrl+T"},
                                                {C::Copy, "Copy to Clipboard - Ctrl+C"},
                                                {C::Upload, "Upload to Cloud - Ctrl+Enter"}};
    for (const auto &[control, text] : helps) {
        TooltipModifier *help = b.bar->tooltip(control);
        ASSERT_NE(help, nullptr) << text;
        // Forcing the tooltip on builds its bubble without waiting on the clock, so the title can
        // be read at once.
        help->setShow(true);
        ASSERT_NE(help->bubble(), nullptr) << text;
        EXPECT_EQ(help->bubble()->title(), QString::fromUtf8(text));
        help->setShow(false);
    }
    // The close button's Escape belongs to the overlay window, not to the bar.
    EXPECT_EQ(b.bar->shortcut(C::Close), nullptr);
}

/*
 * Tests the vertical tool column: its 48×375 layout, which button shows the current tool as
 * active, clicks turned into action calls, the colour swatch, and the two popovers for shapes and
 * colours. Help delays and popover closing run on two jobs of a shared helper. The Column fixture
 * puts both on one SteppedClock, so each delay is crossed only by an explicit advance, and its
 * destructor takes the clock off both again. The last tests follow the pointer between the column
 * and its palettes and check that hiding the column leaves nothing pending.
 */
#include "editor_ui/ControlsMenu.h"
#include "ChromeTestSupport.h"
#include "editor_ui/ChromeState.h"
#include "editor_ui/DrawViewButton.h"
#include "editor_ui/PopoverModyfier.h"
#include "editor_ui/SteppedClock.h"
#include "editor_ui/ToolsPalette.h"
#include "editor_ui/Tooltip.h"

#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using namespace qn;
using C = ControlsMenu::Control;

namespace {

// The column's help and palette closing run on a clock the test steps.
struct Column {
    SteppedClock clock;
    QWidget window;
    ChromeState state;
    test::FakeActions actions;
    ControlsMenu *menu;

    // The helper is process-wide, so both of its jobs get this clock here and lose it in ~Column.
    Column() {
        ControlsMenu::Helper::shared().work.setClock(&clock);
        ControlsMenu::Helper::shared().worker.setClock(&clock);
        window.setGeometry(0, 0, 800, 600);
        window.setPalette(test::schemePalette(false));
        // Right alignment places the popovers on the left of the column, as
        // PopoversOpenOnHoverAndSwap checks.
        menu = new ControlsMenu(&state, &actions, Qt::AlignRight, &window);
        menu->move(500, 100);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        test::parkPointer(&window);
    }
    ~Column() {
        ControlsMenu::Helper::shared().work.setClock(nullptr);
        ControlsMenu::Helper::shared().worker.setClock(nullptr);
    }
};

constexpr int kHelpMs = HelpBubbles<C>::kDelayMs;

// The buttons that can show a tool as active; Undo and Redo are not among them.
const C kToolButtons[] = {C::Pointer, C::Text, C::Pen, C::QuickeTools, C::Blur, C::Whiteboard};

} // namespace

TEST(ControlsMenuTest, IsExactly48By375WithItsButtonsInPlace) {
    Column c;
    EXPECT_EQ(c.menu->size(), QSize(48, 375));
    // Pointer and Text touch, 6 + 36 = 42; larger steps mark the group gaps, such as Text to Pen
    // at 49.
    const std::pair<C, int> tops[] = {{C::Pointer, 6},      {C::Text, 42},  {C::Pen, 91},  {C::Blur, 163},
                                      {C::Whiteboard, 212}, {C::Undo, 297}, {C::Redo, 333}};
    for (const auto &[control, top] : tops)
        EXPECT_EQ(c.menu->button(control)->geometry(), QRect(6, top, 36, 36)) << int(control);
    // The two popover buttons sit in their rows at the same column.
    EXPECT_EQ(c.menu->button(C::QuickeTools)->mapTo(c.menu, QPoint(0, 0)), QPoint(6, 127));
    EXPECT_EQ(c.menu->colorButton()->mapTo(c.menu, QPoint(0, 0)), QPoint(6, 248));
    // Redo ends 6 px above the bottom: 333 + 36 + 6 = 375.
    EXPECT_EQ(c.menu->button(C::Redo)->geometry().bottom() + 1 + 6, 375);
    EXPECT_EQ(c.menu->button(C::Redo)->iconName(), QStringLiteral("rendo@draw-view"));
}

TEST(ControlsMenuTest, OnlyTheCurrentToolsButtonIsActive) {
    Column c;
    // The Point tool lights the Pointer button, every shape lights QuickeTools, and the Pointer
    // and Video tools light nothing.
    const std::pair<Tool, std::optional<C>> cases[] = {
        {Tool::Pointer, std::nullopt}, {Tool::Video, std::nullopt},  {Tool::Point, C::Pointer},
        {Tool::Text, C::Text},         {Tool::Pen, C::Pen},          {Tool::Arrow, C::QuickeTools},
        {Tool::Line, C::QuickeTools},  {Tool::Oval, C::QuickeTools}, {Tool::Rectangle, C::QuickeTools},
        {Tool::Blur, C::Blur},
    };
    for (const auto &[tool, active] : cases) {
        c.state.setTool(tool);
        for (C b : kToolButtons)
            EXPECT_EQ(c.menu->button(b)->isActive(), active && *active == b)
                << toolRawValue(tool).toStdString() << " button " << int(b);
    }
}

TEST(ControlsMenuTest, ShapeButtonShowsTheQuickTool) {
    Column c;
    const std::pair<Tool, const char *> cases[] = {{Tool::Line, "line@draw-view"},
                                                   {Tool::Rectangle, "rectangle@draw-view"},
                                                   {Tool::Oval, "oval@draw-view"},
                                                   {Tool::Arrow, "arrow@draw-view"},
                                                   {Tool::Pen, "arrow@draw-view"}};
    for (const auto &[quick, image] : cases) {
        c.state.setQuickTool(quick);
        EXPECT_EQ(c.menu->button(C::QuickeTools)->iconName(), QString::fromLatin1(image));
    }
    c.state.setQuickTool(Tool::Oval);
    // Clicking the shape button selects whatever the quick tool is now.
    QTest::mouseClick(c.menu->button(C::QuickeTools), Qt::LeftButton);
    EXPECT_EQ(c.actions.calls, QStringList{QStringLiteral("selectTool:oval")});
}

TEST(ControlsMenuTest, ButtonsRunTheirActionsAndUndoRedoFollowTheState) {
    Column c;
    const std::pair<C, const char *> cases[] = {{C::Pointer, "selectTool:point"},
                                                {C::Text, "selectTool:text"},
                                                {C::Pen, "selectTool:pen"},
                                                {C::Blur, "selectTool:blur"},
                                                {C::Whiteboard, "toggleWhiteboard"}};
    for (const auto &[button, call] : cases) {
        c.actions.calls.clear();
        QTest::mouseClick(c.menu->button(button), Qt::LeftButton);
        EXPECT_EQ(c.actions.calls, QStringList{QString::fromLatin1(call)});
    }

    c.actions.calls.clear();
    // With neither undo nor redo possible, both clicks are ignored.
    QTest::mouseClick(c.menu->button(C::Undo), Qt::LeftButton);
    QTest::mouseClick(c.menu->button(C::Redo), Qt::LeftButton);
    EXPECT_TRUE(c.actions.calls.isEmpty());
    c.state.setCanUndo(true);
    QTest::mouseClick(c.menu->button(C::Undo), Qt::LeftButton);
    QTest::mouseClick(c.menu->button(C::Redo), Qt::LeftButton);
    // Only undo logs here because redo is still off; it works only after setCanRedo.
    EXPECT_EQ(c.actions.calls, QStringList{QStringLiteral("undo")});
    c.state.setCanRedo(true);
    QTest::mouseClick(c.menu->button(C::Redo), Qt::LeftButton);
    EXPECT_EQ(c.actions.calls.last(), QStringLiteral("redo"));

    // The whiteboard never looks active.
    c.state.setTool(Tool::Pen);
    EXPECT_FALSE(c.menu->button(C::Whiteboard)->isActive());
}

TEST(ControlsMenuTest, SwatchShowsTheColourOrTheInversionImage) {
    Column c;
    c.state.setColor(QNColor{QColor(QStringLiteral("#FF4141")), false});
    QImage image = test::renderWidget(c.menu->colorButton());
    // The button is 36 px wide, so (18, 18) is its centre. The swatch is 20×20: 9 px off centre is
    // still colour, 11 px off is transparent.
    EXPECT_EQ(image.pixelColor(18, 18), QColor(QStringLiteral("#FF4141")));
    EXPECT_EQ(image.pixelColor(18 - 9, 18 - 9), QColor(QStringLiteral("#FF4141"))); // 20 × 20 swatch
    EXPECT_EQ(image.pixelColor(18 - 11, 18).alpha(), 0);

    c.state.setColor(QNColor{QColor(QStringLiteral("#33F103")), true});
    image = test::renderWidget(c.menu->colorButton());
    // The inversion image: white on the left, dark on the right.
    EXPECT_GT(image.pixelColor(18 - 5, 18).lightness(), 230);
    EXPECT_LT(image.pixelColor(18 + 4, 18).lightness(), 60);
}

TEST(ControlsMenuTest, PopoversOpenOnHoverAndSwap) {
    Column c;
    // Hovering the column and then the shape button opens the shape popover with no delay.
    test::hover(c.menu, true);
    test::hover(c.menu->button(C::QuickeTools), true);
    EXPECT_TRUE(c.menu->showTools());
    EXPECT_FALSE(c.menu->showPalette());
    QWidget *tools = c.menu->toolsPopover()->popover();
    ASSERT_NE(tools, nullptr);
    EXPECT_TRUE(tools->isVisible());
    // To the left of the column, with the shape palette inside.
    EXPECT_LT(tools->geometry().right(), c.menu->geometry().left());
    EXPECT_EQ(c.menu->toolsPalette()->size(), QSize(48, 156));

    test::hover(c.menu->button(C::QuickeTools), false);
    // Leaving only the button is not leaving the column, so the popover stays.
    EXPECT_TRUE(c.menu->showTools()); // leaving the button keeps it open

    // Hovering the swatch swaps popovers: colours open and shapes close.
    test::hover(c.menu->colorButton(), true);
    EXPECT_TRUE(c.menu->showPalette());
    EXPECT_FALSE(c.menu->showTools());
    EXPECT_FALSE(tools->isVisible());
    ASSERT_NE(c.menu->palettePopover()->popover(), nullptr);
    EXPECT_TRUE(c.menu->palettePopover()->popover()->isVisible());
    EXPECT_EQ(c.menu->palettePopover()->content()->objectName(), QStringLiteral("colorsPalette"));

    // Clicking the swatch opens the palette and leaves the shapes alone.
    c.menu->closePopovers();
    test::hover(c.menu->colorButton(), false);
    QTest::mouseClick(c.menu->colorButton(), Qt::LeftButton);
    EXPECT_TRUE(c.menu->showPalette());
    EXPECT_FALSE(c.menu->showTools());
}

TEST(ControlsMenuTest, ShapePaletteFollowsTheToolAndChoosesThroughTheOverlay) {
    Column c;
    c.state.setTool(Tool::Rectangle);
    test::hover(c.menu->button(C::QuickeTools), true);
    ToolsPalette *palette = c.menu->toolsPalette();
    EXPECT_TRUE(palette->button(Tool::Rectangle)->isActive());
    // Choosing in the palette goes through the actions, not the state. The button turns active
    // only once the state says Line.
    QTest::mouseClick(palette->button(Tool::Line), Qt::LeftButton);
    EXPECT_EQ(c.actions.calls, QStringList{QStringLiteral("selectTool:line")});
    c.state.setTool(Tool::Line);
    EXPECT_TRUE(palette->button(Tool::Line)->isActive());
    EXPECT_TRUE(c.menu->showTools()); // choosing leaves it open
}

// The close starts when the pointer leaves both column and popover, and it is cancelled on return.
TEST(ControlsMenuTest, PopoversCloseOneAndAHalfSecondsAfterThePointerLeaves) {
    Column c;
    test::hover(c.menu, true);
    test::hover(c.menu->button(C::QuickeTools), true);
    ASSERT_TRUE(c.menu->showTools());

    // Out of the column and back within 1.5 s: stays open, and the close it had
    // started never comes.
    test::hover(c.menu, false);
    c.clock.advance(ControlsMenu::kCloseDelayMs - 1);
    test::hover(c.menu, true);
    // Ten more delays without a close prove the cancelled job is gone, not just late.
    c.clock.advance(10 * ControlsMenu::kCloseDelayMs);
    EXPECT_TRUE(c.menu->showTools());

    // Moving from the column onto the open palette keeps it open too.
    test::hover(c.menu, false);
    test::hover(c.menu->toolsPopover()->popover(), true);
    c.clock.advance(10 * ControlsMenu::kCloseDelayMs);
    EXPECT_TRUE(c.menu->showTools());

    // Leaving both: open to the last millisecond, closed at the delay.
    test::hover(c.menu->toolsPopover()->popover(), false);
    // Closed at exactly kCloseDelayMs after leaving, and both popovers together.
    c.clock.advance(ControlsMenu::kCloseDelayMs - 1);
    EXPECT_TRUE(c.menu->showTools());
    c.clock.advance(1);
    EXPECT_FALSE(c.menu->showTools());
    EXPECT_FALSE(c.menu->showPalette());
}

TEST(ControlsMenuTest, HelpTextAfterOneSecondAndNothingFiresAfterTheMenuGoes) {
    Column c;
    DrawViewButton *comment = c.menu->button(C::Pointer);
    test::hover(comment, true);
    c.clock.advance(kHelpMs - 1);
    EXPECT_EQ(c.menu->hover(), C::None);
    c.clock.advance(1);
    EXPECT_EQ(c.menu->hover(), C::Pointer);
    Tooltip *bubble = c.menu->tooltip(C::Pointer)->bubble();
    ASSERT_NE(bubble, nullptr);
    EXPECT_EQ(bubble->title(), QStringLiteral("Add a comment - \u0421"));
    // To the right of the button, 12 px away.
    const QRect button(comment->mapTo(&c.window, QPoint(0, 0)), comment->size());
    // The bubble's left edge is 12 px past the button's right edge: right + 1 + 12.
    EXPECT_EQ(bubble->geometry().left(), button.right() + 1 + 12);
    test::hover(comment, false);
    EXPECT_EQ(c.menu->hover(), C::None);
    EXPECT_FALSE(bubble->isVisible());

    // Pending help and close, then the menu disappears: neither fires.
    test::hover(c.menu, true);
    test::hover(c.menu->button(C::QuickeTools), true);
    test::hover(c.menu, false);
    c.menu->hide();
    EXPECT_FALSE(ControlsMenu::Helper::shared().work.isPending());
    EXPECT_FALSE(ControlsMenu::Helper::shared().worker.isPending());
    c.clock.advance(10 * ControlsMenu::kCloseDelayMs);
    EXPECT_EQ(c.menu->hover(), C::None);
    EXPECT_FALSE(c.menu->tooltip(C::QuickeTools)->show());
}

// Without a palette offered, no colour popover is built, yet hovering the swatch still sets
// showPalette.
TEST(ControlsMenuTest, NoPaletteOfferedMeansNoColourPopover) {
    QWidget window;
    ChromeState state;
    test::FakeActions actions;
    actions.offerPalette = false;
    ControlsMenu menu(&state, &actions, Qt::AlignLeft, &window);
    window.show();
    EXPECT_EQ(menu.palettePopover(), nullptr);
    test::hover(menu.colorButton(), true);
    EXPECT_TRUE(menu.showPalette());
    // There is no Column here to clear the shared helper, so it is cancelled by hand so nothing
    // carries over into later tests.
    ControlsMenu::Helper::shared().cancel();
}

TEST(ControlsMenuTest, EveryButtonShowsItsImageAndNamesItsKeyInItsHelp) {
    Column c;
    const struct {
        C control;
        const char *image;
        const char *help;
    } rows[] = {
        {C::Pointer, "notes@draw-view", "Add a comment - \u0421"},
        {C::Text, "text@draw-view", "Add Text - T"},
        {C::Pen, "pen@draw-view", "Draw by Pencil - P"},
        {C::QuickeTools, "arrow@draw-view",
         "Draw an Arrow - A\nDraw a Line - L\nDraw a Rectangle - R\nDraw an Oval - O"},
        {C::Blur, "blur@draw-view", "Draw a Blured rectangle - B"},
        {C::Whiteboard, "whiteboard@draw-view", "Draw a mockup on the Whiteboard - W"},
        {C::Undo, "undo@draw-view", "Undo - Ctrl+Z"},
        {C::Redo, "rendo@draw-view", "Redo - Ctrl+Shift+Z"},
    };
    for (const auto &row : rows) {
        EXPECT_EQ(c.menu->button(row.control)->iconName(), QString::fromUtf8(row.image)) << row.image;
        TooltipModifier *help = c.menu->tooltip(row.control);
        ASSERT_NE(help, nullptr) << row.image;
        // Forcing each tooltip on gives its bubble at once, with no clock step needed.
        help->setShow(true);
        ASSERT_NE(help->bubble(), nullptr) << row.image;
        EXPECT_EQ(help->bubble()->title(), QString::fromUtf8(row.help));
        help->setShow(false);
    }
    // The swatch paints the colour and has no help of its own.
    EXPECT_TRUE(c.menu->colorButton()->iconName().isEmpty());
}

// The column and its open palette are one place for the pointer: moving between them
// says nothing, leaving both says "outside" once, and the column vanishing under the
// pointer on a palette says it too, with no close or help still to come.
TEST(ControlsMenuTest, PointerInsideSpansTheColumnAndItsPalettesAndEndsWhenTheColumnHides) {
    Column c;
    QSignalSpy inside(c.menu, &ControlsMenu::pointerInsideChanged);
    test::hover(c.menu, true);
    test::hover(c.menu->button(C::QuickeTools), true);
    ASSERT_TRUE(c.menu->showTools());
    QWidget *tools = c.menu->toolsPopover()->popover();
    test::hover(tools, true);
    test::hover(c.menu, false);
    test::hover(c.menu, true);
    test::hover(c.menu, false);
    // Moving from the column to the popover and back produces no signal; only the first entry
    // does.
    ASSERT_EQ(inside.count(), 1);
    EXPECT_TRUE(inside.at(0).at(0).toBool());
    test::hover(tools, false);
    // Leaving the popover while outside the column is the single "outside".
    ASSERT_EQ(inside.count(), 2);
    EXPECT_FALSE(inside.at(1).at(0).toBool());

    test::hover(c.menu, true);
    test::hover(tools, true);
    test::hover(c.menu, false);
    test::hover(c.menu->button(C::Blur), true); // its help is pending
    c.menu->hide();
    // Re-entering adds a third signal, true; the hide adds the fourth, false, and closes the
    // popover and both pending jobs.
    ASSERT_EQ(inside.count(), 4);
    EXPECT_FALSE(inside.at(3).at(0).toBool());
    EXPECT_FALSE(c.menu->showTools());
    EXPECT_FALSE(ControlsMenu::Helper::shared().work.isPending());
    EXPECT_FALSE(ControlsMenu::Helper::shared().worker.isPending());
    // A new showing starts with the pointer outside: its first entry is reported.
    c.menu->show();
    test::hover(c.menu, true);
    ASSERT_EQ(inside.count(), 5);
    EXPECT_TRUE(inside.at(4).at(0).toBool());
}

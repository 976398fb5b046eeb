/*
 * Tests how the overlay chrome inside a DrawView follows the shared DrawViewModel, RecordModel and
 * SettingsModel. Each test builds a 1920x1080 view whose chrome is found as its child, then drives
 * the models and checks the bars, crop, cursor tracking, colour scheme and outside dimming.
 * Because the models are process-wide singletons, SetUp resets them before the view exists and
 * TearDown undoes crop and appearance after the view is gone. The last test checks that DrawCore
 * puts the chosen tool's cursor straight onto the model.
 */
#include "capture/OverlayChrome.h"
#include "annotation/DrawViewModel.h"
#include "app/state/Models.h"
#include "app/state/RecordModel.h"
#include "app/state/SettingsModel.h"
#include "capture/DrawView.h"
#include "editor_ui/BottomMenu.h"
#include "editor_ui/ChromeState.h"
#include "editor_ui/ControlsMenu.h"
#include "editor_ui/DrawPanels.h"
#include "uikit/ColorScheme.h"

#include "capture/DrawCore.h"

#include <QGuiApplication>
#include <QScreen>
#include <QStandardPaths>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

using namespace qn;

namespace {
// The shared models keep their preferences in the test area, not the user's.
const bool kTestPaths = (QStandardPaths::setTestModeEnabled(true), true);

// Every test and fixture writes to this one shared model, so any state left behind carries into
// the next test unless SetUp clears it.
DrawViewModel &model() { return *Models::shared().drawViewModel(); }

struct OverlayChromeTest : ::testing::Test {
    void SetUp() override {
        // The model is cleared before the view is built, so the chrome starts with no crop screen,
        // no crop and no recording.
        model().reset();
        model().setCropScreen(nullptr);
        model().setCroppedArea(QRectF());
        Models::shared().recordModel()->setIsRecording(false);
        view = std::make_unique<DrawView>(DrawCore::shared(), QGuiApplication::primaryScreen());
        view->resize(1920, 1080);
        // If the chrome is not a child of the view, this assertion ends SetUp and the test body
        // does not run.
        chrome = view->findChild<OverlayChrome *>();
        ASSERT_NE(chrome, nullptr);
    }
    void TearDown() override {
        // The view goes first, so its chrome is torn down while the crop is still set; only then
        // is the model cleared.
        view.reset();
        model().setCropScreen(nullptr);
        model().setCroppedArea(QRectF());
        // The appearance test leaves Dark or Light set, so it is put back to None here.
        Models::shared().settingsModel()->setAppearance(Appearance::None);
    }
    std::unique_ptr<DrawView> view;
    OverlayChrome *chrome = nullptr;
};

TEST_F(OverlayChromeTest, ChromeSeesTheCropOnlyOnTheCropScreenAndTheColumnOnlyWithoutARecording) {
    // kTestPaths is always true because the comma expression yields true; using it here keeps its
    // initializer, which turns on test mode.
    ASSERT_TRUE(kTestPaths);
    view->show();
    const QRectF crop(600, 300, 400, 400);
    model().setCroppedArea(crop);
    // No crop screen yet: this overlay shows nothing.
    EXPECT_EQ(chrome->state()->croppedArea(), QRectF());
    EXPECT_FALSE(chrome->panels()->bottomMenu()->isVisible());

    model().setCropScreen(QGuiApplication::primaryScreen());
    EXPECT_EQ(chrome->state()->croppedArea(), crop);
    EXPECT_TRUE(chrome->panels()->bottomMenu()->isVisible());
    EXPECT_TRUE(chrome->panels()->controlsMenu()->isVisible());
    // This is the bar's fixed place for a 400x400 crop at (600, 300) in a 1920x1080 view.
    EXPECT_EQ(chrome->panels()->bottomMenu()->pos(), QPoint(465, 716));

    Models::shared().recordModel()->setIsRecording(true);
    EXPECT_TRUE(chrome->state()->isRecording());
    EXPECT_FALSE(chrome->panels()->controlsMenu()->isVisible());
    Models::shared().recordModel()->setIsRecording(false);
    EXPECT_TRUE(chrome->panels()->controlsMenu()->isVisible());
}

TEST_F(OverlayChromeTest, CursorTrackingComesBackWhenTheChromeGoesWithThePointerOnABar) {
    model().setCropScreen(QGuiApplication::primaryScreen());
    model().setCroppedArea(QRectF(600, 300, 400, 400));
    chrome->state()->setTrackCursor(false);
    EXPECT_FALSE(model().trackCursor());
    // The chrome turned tracking off through its state, so destroying the view must turn tracking
    // back on in the model.
    view.reset();
    EXPECT_TRUE(model().trackCursor());
}

TEST_F(OverlayChromeTest, BarsTakeTheAppearanceTheCaptureOpenedWith) {
    SettingsModel *settings = Models::shared().settingsModel();
    for (const auto &[appearance, scheme] :
         {std::pair{Appearance::Dark, ColorScheme::Dark}, std::pair{Appearance::Light, ColorScheme::Light}}) {
        settings->setAppearance(appearance);
        // The scheme is taken when overlayOpened fires, so a later change of setting does not
        // alter the bars.
        Q_EMIT DrawCore::shared().overlayOpened();
        EXPECT_EQ(environmentColorScheme(chrome->panels()->bottomMenu()), scheme);
        EXPECT_EQ(environmentColorScheme(chrome->panels()->controlsMenu()), scheme);
        // Changed while the capture is open: the bars stay as they were.
        settings->setAppearance(appearance == Appearance::Dark ? Appearance::Light : Appearance::Dark);
        EXPECT_EQ(environmentColorScheme(chrome->panels()->bottomMenu()), scheme);
        EXPECT_EQ(environmentColorScheme(chrome->panels()->controlsMenu()), scheme);
    }
}

TEST_F(OverlayChromeTest, DimmingOutsideTheCropFadesBetweenItsTwoLevels) {
    view->show();
    // The wait for exposure lets repaint actually paint, and painting sets the first dim level.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    model().setCropScreen(QGuiApplication::primaryScreen());
    model().setCroppedAreaDrawing(true);
    model().setTempCroppedArea(QRectF(100, 100, 200, 200));
    view->repaint();
    // The first crop of a capture shows its light dimming at once.
    EXPECT_DOUBLE_EQ(view->outsideDim(), 0.2);
    EXPECT_FALSE(view->dimFading());

    model().setCroppedArea(QRectF(100, 100, 200, 200));
    model().setCroppedAreaDrawing(false);
    // Settling the crop starts a fade from 0.2 to 0.7, so right after this step the level is still
    // below 0.7.
    EXPECT_TRUE(view->dimFading());
    EXPECT_LT(view->outsideDim(), 0.7);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !view->dimFading(); }, 2000));
    EXPECT_DOUBLE_EQ(view->outsideDim(), 0.7);

    // A recording shows the screen lightly dimmed again, also fading.
    Models::shared().recordModel()->setIsRecording(true);
    EXPECT_TRUE(view->dimFading());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !view->dimFading(); }, 2000));
    EXPECT_DOUBLE_EQ(view->outsideDim(), 0.2);
    Models::shared().recordModel()->setIsRecording(false);
    model().setCroppedAreaDrawing(false);
}

// A tool chosen anywhere shows its own cursor at once: the overlay controller follows
// the editor state's tool, also a tool chosen again after the cursor moved on.
TEST(DrawCoreCursor, TheChosenToolsCursorIsShownAtOnce) {
    DrawCore &core = DrawCore::shared();
    DrawViewModel &m = model();
    m.reset();
    // Pen comes twice, so choosing a tool again after the cursor was changed must still restore
    // its cursor.
    for (const Tool tool : {Tool::Pen, Tool::Text, Tool::Pointer, Tool::Pen}) {
        // The wait cursor is set first, so the check below proves that setTool replaced it.
        m.setCursor(QCursor(Qt::WaitCursor));
        m.setTool(tool);
        const QCursor expected = core.toolCursor();
        EXPECT_EQ(m.cursor().shape(), expected.shape()) << int(tool);
        EXPECT_EQ(m.cursor().hotSpot(), expected.hotSpot()) << int(tool);
        EXPECT_NE(m.cursor().shape(), Qt::WaitCursor) << int(tool);
    }
    m.reset();
}

} // namespace

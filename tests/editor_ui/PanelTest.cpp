/*
 * Tests a floating panel window, the slot that holds one panel at a time, and the backgrounds
 * panels paint. Panels close after a delay on a `SteppedClock`, so tests move time in exact steps
 * and completions fire when the test says. `deleteLetGo` flushes the deferred deletions that
 * `PanelSlot` completions post, so a test can check whether a let-go panel is gone. The background
 * tests paint into images or grab a host window, then judge the result by alpha, lightness and the
 * edge contrast left of a busy picture.
 */
#include "editor_ui/Panel.h"
#include "ChromeTestSupport.h"
#include "editor_ui/BottomMenu.h"
#include "editor_ui/ChromeState.h"
#include "editor_ui/ChromeStyle.h"
#include "editor_ui/ControlsMenu.h"
#include "editor_ui/PanelBackground.h"
#include "editor_ui/SteppedClock.h"
#include "uikit/BlurredBackdrop.h"

#include <QPainter>
#include <QPainterPath>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using namespace qn;

// Constructing a panel sets its geometry but does not show it, and its flags keep it frameless,
// shadowless, on top and never focused, even when shown.
TEST(PanelTest, FloatsWithoutFocusFrameOrShadow) {
    Panel panel(QRect(100, 120, 200, 60));
    EXPECT_EQ(panel.geometry(), QRect(100, 120, 200, 60));
    const Qt::WindowFlags flags = panel.windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_TRUE(flags.testFlag(Qt::NoDropShadowWindowHint));
    EXPECT_TRUE(panel.testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_FALSE(panel.isVisible());
}

TEST(PanelTest, DraggedByItsBackground) {
    Panel panel(QRect(100, 120, 200, 60));
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    // Pressing at (10,10) and moving to (40,30) is a drag of (30,20), so the panel must end at
    // (100,120)+(30,20) = (130,140).
    QTest::mousePress(&panel, Qt::LeftButton, {}, QPoint(10, 10));
    // The move is built by hand so that its buttons carry the held left button, which the drag
    // needs to follow.
    QMouseEvent move(QEvent::MouseMove, QPointF(40, 30), panel.mapToGlobal(QPointF(40, 30)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&panel, &move);
    QTest::mouseRelease(&panel, Qt::LeftButton, {}, QPoint(40, 30));
    EXPECT_EQ(panel.pos(), QPoint(130, 140));
}

TEST(PanelTest, CloseHidesAtOnceAndCompletesAfterTheDelay) {
    SteppedClock clock;
    Panel panel(QRect(0, 0, 50, 50));
    panel.setClock(&clock);
    panel.show();
    qint64 completedAt = -1;
    panel.close([&] { completedAt = clock.now(); });
    EXPECT_FALSE(panel.isVisible());
    // One millisecond short of the delay, the completion must not have run yet.
    clock.advance(Panel::kCloseDelayMs - 1);
    EXPECT_EQ(completedAt, -1);
    // The clock is advanced far past the delay, yet the completion must see the clock at its due
    // time, kCloseDelayMs, and not at the end of the advance.
    clock.advance(10 * Panel::kCloseDelayMs);
    EXPECT_EQ(completedAt, Panel::kCloseDelayMs);

    // No completion: closing does nothing else.
    panel.show();
    // An empty completion still hides the panel.
    panel.close(std::function<void()>());
    EXPECT_FALSE(panel.isVisible());
}

namespace {
// A panel whose close delay runs on the test's clock.
Panel *steppedPanel(SteppedClock &clock) {
    // Allocated on the heap because the slot lets a closed panel go by deferred deletion once its
    // delay ends.
    auto *panel = new Panel(QRect(0, 0, 10, 10));
    panel->setClock(&clock);
    return panel;
}

// Runs the deletions the completions asked for.
void deleteLetGo() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
} // namespace

// The slot keeps the first panel through its close delay, and a second panel set meanwhile must
// not be dropped when the first one's delay ends.
TEST(PanelSlotTest, LetsTheClosedPanelGoButKeepsOneShownMeanwhile) {
    SteppedClock clock;
    PanelSlot slot;
    Panel *first = steppedPanel(clock);
    QPointer<Panel> firstAlive(first);
    slot.set(first);
    first->show();
    slot.close();
    EXPECT_FALSE(first->isVisible());
    EXPECT_EQ(slot.panel(), first); // still held during the delay

    Panel *second = steppedPanel(clock);
    slot.set(second);
    second->show();
    // This step reaches the first close's due time; `deleteLetGo` then runs the deletion it
    // posted, so `firstAlive` must be null.
    clock.advance(Panel::kCloseDelayMs);
    deleteLetGo();
    EXPECT_TRUE(firstAlive.isNull());
    // The late completion of the first close left the new panel in place.
    EXPECT_EQ(slot.panel(), second);
    EXPECT_TRUE(second->isVisible());

    slot.close();
    // The slot empties exactly at the delay: one millisecond before it still holds `second`, and
    // at the delay it holds nothing.
    clock.advance(Panel::kCloseDelayMs - 1);
    EXPECT_EQ(slot.panel(), second);
    clock.advance(1);
    EXPECT_EQ(slot.panel(), nullptr);
}

// Setting the same panel again during its close delay must cancel the let-go; the earlier
// completion may neither delete nor clear it.
TEST(PanelSlotTest, APanelShownAgainInTheSlotSurvivesItsEarlierClose) {
    SteppedClock clock;
    PanelSlot slot;
    Panel *panel = steppedPanel(clock);
    QPointer<Panel> alive(panel);
    slot.set(panel);
    slot.close();
    slot.set(panel);
    panel->show();
    clock.advance(10 * Panel::kCloseDelayMs);
    deleteLetGo();
    EXPECT_FALSE(alive.isNull());
    EXPECT_EQ(slot.panel(), panel);
    EXPECT_TRUE(panel->isVisible());
}

// Covers all four combinations of scheme and blending mode: only behind-window blending is fully
// opaque, and the centre pixel is dark exactly in the dark scheme.
TEST(PanelBackgroundTest, TranslucentWithinAWindowOpaqueBehindIt) {
    for (bool dark : {false, true}) {
        for (BlendingMode mode : {BlendingMode::WithinWindow, BlendingMode::BehindWindow}) {
            QImage image(20, 20, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            QPainter painter(&image);
            QPainterPath shape;
            shape.addRect(0, 0, 20, 20);
            paintPanelBackground(painter, shape, mode, dark);
            painter.end();
            const QColor c = image.pixelColor(10, 10);
            if (mode == BlendingMode::BehindWindow)
                EXPECT_EQ(c.alpha(), 255);
            else
                EXPECT_LT(c.alpha(), 255);
            EXPECT_EQ(c.lightness() < 128, dark);
        }
    }
}

TEST(PanelBackgroundTest, PopoverBackgroundTakesPlainColoursWhenGiven) {
    const PopoverBackground plain =
        PopoverBackground::plain(QColor(QStringLiteral("#F6F6F6")), QColor(QStringLiteral("#313131")));
    for (bool dark : {false, true}) {
        QImage image(10, 10, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        QPainterPath shape;
        shape.addRect(0, 0, 10, 10);
        plain.paint(painter, shape, dark);
        painter.end();
        // Plain colours are painted as given, with the first used in the light scheme and the
        // second in the dark one.
        EXPECT_EQ(image.pixelColor(5, 5), dark ? QColor(0x31, 0x31, 0x31) : QColor(0xF6, 0xF6, 0xF6));
    }
}

namespace {

// A window that paints a busy still picture, as the overlay paints its frozen screen,
// and keeps the panels' blur of it.
class PictureHost : public QWidget {
public:
    // Rows of text every 17 pixels and 2-pixel diagonals every 40 pixels give the picture dense,
    // high-contrast edges in every strip the test measures. The backdrop blurs what its function
    // returns, so it blurs this picture.
    explicit PictureHost(bool dark) : picture(800, 600, QImage::Format_RGB32) {
        picture.fill(Qt::white);
        QPainter p(&picture);
        QFont font;
        font.setPixelSize(13);
        p.setFont(font);
        for (int y = 14; y < 600; y += 17)
            p.drawText(2, y, QStringLiteral("Ticket 4711 was closed on Monday at 10:42 by Kim. ").repeated(4));
        p.setPen(QPen(Qt::black, 2));
        for (int x = 0; x < 800; x += 40)
            p.drawLine(x, 0, x + 90, 600);
        p.end();
        setGeometry(0, 0, 800, 600);
        setPalette(test::schemePalette(dark));
        backdrop = new BlurredBackdrop(this, [this] { return picture; });
        BlurredBackdrop::attach(this, backdrop);
    }
    QImage picture;
    BlurredBackdrop *backdrop;

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).drawImage(0, 0, picture); }
};

// Returns the mean absolute grey difference of each pixel to its right and lower neighbours. The
// loops stop one short of `right()` and `bottom()`, so every neighbour stays inside the area. A
// 4x350 strip gives 3 columns by 349 rows, 1047 samples. A flat fill scores 0, and an empty area
// returns 0 rather than dividing by zero.
double edgeEnergy(const QImage &image, const QRect &area) {
    double sum = 0;
    int count = 0;
    for (int y = area.top(); y < area.bottom(); ++y)
        for (int x = area.left(); x < area.right(); ++x) {
            const int here = qGray(image.pixel(x, y));
            sum += std::abs(here - qGray(image.pixel(x + 1, y))) + std::abs(here - qGray(image.pixel(x, y + 1)));
            ++count;
        }
    return count ? sum / count : 0;
}

} // namespace

// In both schemes, a controls column and a bottom bar are placed over the busy picture, then their
// edge strips are measured before and after the blur is ready.
TEST(PanelBackgroundTest, BarsOverAPictureShowNothingLegibleOfIt) {
    for (bool dark : {false, true}) {
        PictureHost host(dark);
        ChromeState state;
        test::FakeActions actions;
        auto *column = new ControlsMenu(&state, &actions, Qt::AlignRight, &host);
        column->move(500, 100);
        auto *bar = new BottomMenu(&state, &actions, Qt::AlignLeft, &host);
        bar->move(100, 500);
        host.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
        test::parkPointer(&host);
        // The strips along the bars' edges hold no buttons: only the background (the
        // column's left edge has the popover marks).
        const QRect strips[] = {QRect(column->pos() + QPoint(43, 10), QSize(4, 350)),
                                QRect(bar->pos() + QPoint(10, 1), QSize(500, 4))};

        // Until the blur is ready the bars are opaque: nothing of the picture at all.
        QImage shown = host.grab().toImage().convertToFormat(QImage::Format_RGB32);
        // Before the blur is ready, the bars must be opaque, so the strips show almost no
        // contrast.
        if (!host.backdrop->isReady()) {
            for (const QRect &strip : strips)
                EXPECT_LT(edgeEnergy(shown, strip), 0.1) << dark;
        }
        // The ready signal may already have fired during the grab, so the test waits only when the
        // backdrop is still not ready.
        if (!host.backdrop->isReady()) {
            QSignalSpy ready(host.backdrop, &BlurredBackdrop::ready);
            ASSERT_TRUE(ready.wait(5000));
        }
        shown = host.grab().toImage().convertToFormat(QImage::Format_RGB32);
        for (const QRect &strip : strips) {
            // The blurred bars must keep under 1% of the picture's contrast. For example, a strip
            // scoring 40 behind must score under 0.4 as seen.
            const double behind = edgeEnergy(host.picture, strip), seen = edgeEnergy(shown, strip);
            EXPECT_GT(behind, 10) << "the picture is not busy there";
            // A translucent fill alone leaves about a sixth of the contrast: legible.
            EXPECT_LT(seen, behind * 0.01) << (dark ? "dark " : "light ") << behind << " -> " << seen;
            const QColor c = shown.pixelColor(strip.center());
            EXPECT_EQ(c.lightness() < 128, dark) << c.name().toStdString();
        }
    }
}

TEST(PanelBackgroundTest, WithoutABlurBehindStaysAFill) {
    // A panel in a window that keeps no picture is the plain material, as before.
    QWidget window;
    window.resize(100, 100);
    auto *panel = new PanelBackground(BlendingMode::WithinWindow, &window);
    panel->setGeometry(10, 10, 50, 50);
    QImage image(panel->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    panel->render(&image);
    // With no backdrop attached to the window, the panel's alpha must equal the light full-screen
    // material's alpha.
    EXPECT_EQ(image.pixelColor(25, 25).alpha(), chrome::fullScreenUIMaterial(false).alpha());
}

#include "editor_ui/MVPopover.h"
#include "ChromeTestSupport.h"
#include "tests/support/QtWait.h"

#include <QKeyEvent>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using namespace qn;
using D = MVArrowDirection;

namespace {
// The side-choosing tables share one screen, one panel size and one anchor in its middle.
const QRect kScreen(0, 0, 800, 600);
const QSize kPanel(100, 60);
const QRect kAnchor(350, 270, 40, 30);
} // namespace

TEST(MVPopoverTest, FramesLieOppositeToTheArrow) {
    const QRect a(100, 100, 50, 31);
    const QSize s(81, 41);
    struct Case {
        D direction;
        QRect frame;
    };
    const Case cases[] = {
        {D::undefined, QRect()},
        {D::left, {150, 115 - 20, 81, 41}},   // right of the anchor, centred (halves rounded down)
        {D::right, {19, 95, 81, 41}},         // left of it
        {D::up, {125 - 40, 131, 81, 41}},     // below it
        {D::down, {85, 100 - 41, 81, 41}},    // above it
        {D::upLeft, {100, 131, 81, 41}},      // below, left edges aligned
        {D::upRight, {150 - 81, 131, 81, 41}} // below, right edges aligned
    };
    for (const Case &c : cases)
        EXPECT_EQ(mvPopoverFrame(c.direction, a, s), c.frame) << int(c.direction);
}

TEST(MVPopoverTest, FittingPrefersTheGivenSideThenTheOppositeThenTheRoomierSide) {
    const QRect screen(0, 0, 800, 600);
    const QSize s(200, 100);
    struct Case {
        const char *name;
        D preferred;
        QRect anchor;
        D expected;
    };
    const Case cases[] = {
        {"room on the right", D::left, {100, 250, 40, 20}, D::left},
        {"near the right edge: opens left", D::left, {700, 250, 40, 20}, D::right},
        {"neither side: more room below", D::left, {150, 100, 500, 20}, D::up},
        {"neither side: more room above", D::left, {150, 450, 500, 20}, D::down},
        {"below does not fit: above", D::up, {300, 550, 40, 20}, D::down},
        {"nothing fits: preferred", D::left, {-50, -50, 900, 700}, D::left},
        {"corner directions have no opposite", D::upLeft, {300, 550, 40, 20}, D::upLeft},
    };
    for (const Case &c : cases)
        EXPECT_EQ(mvFittingArrowDirection(c.preferred, c.anchor, s, screen), c.expected) << c.name;
}

TEST(MVPopoverTest, AKeptOutAreaTurnsThePanelToTheFirstSideClearOfIt) {
    const QRect &screen = kScreen;
    const QSize &s = kPanel;
    // Beside an anchor at (350, 270, 40, 30) the frames are: right (panel left)
    // x 244..343, left (panel right) x 396..495, both y 255..314; up (panel below)
    // y 306..365, down (panel above) y 204..263, both x 320..419.
    const QRect &a = kAnchor;
    struct Case {
        const char *name;
        D preferred;
        QRect anchor;
        QRect keptOut;
        D expected;
        QRect own; // the anchor's window
    };
    // A bar 170 wide whose anchor lies near its left edge, 26 px right of a crop.
    const QRect bar(316, 100, 170, 300), inBar(327, 351, 40, 36);
    const Case cases[] = {
        {"no area: as on the screen alone", D::left, {760, 270, 40, 30}, QRect(), D::right},
        {"area far away: the preferred side", D::right, a, {600, 0, 200, 100}, D::right},
        {"area on the preferred side: the opposite", D::right, a, {0, 0, 300, 600}, D::left},
        {"area on both ends: the roomier side (below)", D::right, a, {0, 250, 800, 20}, D::up},
        {"the roomier side blocked too: the last", D::right, {350, 300, 40, 30}, {0, 280, 800, 20}, D::up},
        {"vertical preference, area below: above", D::up, a, {0, 320, 800, 280}, D::down},
        {"none clear: the one overlapping least", D::right, a, {200, 200, 400, 120}, D::up},
        {"none clear, preferred least", D::right, a, {330, 0, 470, 600}, D::right},
        {"clear on the screen beats the preferred side", D::right, {30, 270, 40, 30}, {100, 0, 700, 600}, D::up},
        {"clear but partly off the screen beats overlapping", D::right, {30, 270, 40, 30}, {60, 0, 740, 600}, D::right},
        {"corner directions have no other side", D::upLeft, a, {0, 0, 800, 600}, D::upLeft},
        {"beside a crop: below the bar rather than over it", D::right, inBar, {0, 0, 290, 600}, D::up, bar},
        {"no room below: the side hiding least of the bar",
         D::right,
         inBar.translated(0, 180),
         {0, 0, 290, 600},
         D::down,
         bar.translated(0, 180)},
        {"the preferred side clear: it, whatever the window", D::right, inBar, {0, 0, 200, 600}, D::right, bar},
    };
    for (const Case &c : cases)
        EXPECT_EQ(mvArrowDirectionAvoiding(c.preferred, c.anchor, s, screen, c.keptOut, c.own), c.expected) << c.name;
}

TEST(MVPopoverTest, OtherWindowsTurnThePanelAwayWhereASideLeavesThemInSight) {
    const QRect &screen = kScreen;
    const QSize &s = kPanel;
    // The frames beside (350, 270, 40, 30), as above: right of it x 396..495, left of
    // it x 244..343 (both y 255..314), below it y 306..365, above it y 204..263 (both
    // x 320..419).
    const QRect &a = kAnchor;
    struct Case {
        const char *name;
        D preferred;
        QRect anchor;
        QList<QRect> avoided;
        D expected;
        QRect keptOut = QRect();
    };
    const Case cases[] = {
        {"a window elsewhere: the preferred side", D::left, a, {{600, 0, 100, 100}}, D::left},
        {"a window on the preferred side: the opposite", D::left, a, {{420, 200, 100, 200}}, D::right},
        {"windows at both ends: the roomier side (below)",
         D::left,
         a,
         {{420, 200, 100, 120}, {200, 200, 100, 120}},
         D::up},
        {"every side hides some: the one hiding least", D::left, a, {{0, 240, 800, 130}}, D::down},
        {"the only side on the screen hides a window: still that side",
         D::left,
         {740, 270, 40, 30},
         {{600, 200, 130, 200}},
         D::right},
        {"the kept-out area before the windows", D::left, a, {{420, 200, 100, 200}}, D::up, {0, 0, 300, 600}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(mvArrowDirectionAvoiding(c.preferred, c.anchor, s, screen, c.keptOut, QRect(), c.avoided), c.expected)
            << c.name;

    // The recording options beside the crop area 880,140 620x660 on a 1920x1080
    // screen: opened to the right of their button they hid the recording bar's time
    // and meter.
    const QRect options(1108, 497, 164, 32), bar(1580, 501, 170, 299), full(0, 0, 1920, 1080);
    const QSize card(457, 357);
    EXPECT_EQ(mvPopoverFrame(D::left, options.translated(6, 0), card), QRect(1278, 335, 457, 357));
    EXPECT_EQ(mvArrowDirectionAvoiding(D::left, options, card, full, QRect(), full, {bar}), D::right);
}

TEST(MVPopoverTest, OutlineCarriesAnArrowOnlyForThePlainDirections) {
    const QRectF r(0, 0, 100, 60);
    EXPECT_TRUE(mvPopoverBackground(r, D::left).contains(QPointF(1, 30)));
    EXPECT_TRUE(mvPopoverBackground(r, D::right).contains(QPointF(99, 30)));
    EXPECT_TRUE(mvPopoverBackground(r, D::up).contains(QPointF(50, 1)));
    EXPECT_TRUE(mvPopoverBackground(r, D::down).contains(QPointF(50, 59)));
    for (D d : {D::undefined, D::upLeft, D::upRight}) {
        const QPainterPath p = mvPopoverBackground(r, d);
        EXPECT_FALSE(p.contains(QPointF(1, 30)));
        EXPECT_FALSE(p.contains(QPointF(50, 59)));
        EXPECT_TRUE(p.contains(QPointF(50, 30)));
    }
}

namespace {

struct Fixture {
    QWidget window;
    QWidget *anchor;
    QWidget *content;
    MVPopoverModyfier *modifier;

    explicit Fixture(QPoint anchorPos = {200, 200}) {
        window.setGeometry(0, 0, 800, 600);
        anchor = new QWidget(&window);
        anchor->setGeometry(QRect(anchorPos, QSize(40, 30)));
        content = new QWidget;
        content->setFixedSize(150, 80);
        modifier = new MVPopoverModyfier(anchor, Qt::RightEdge, content);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
};

} // namespace

TEST(MVPopoverTest, OpensBesideTheAnchorWithTheMeasuredSize) {
    Fixture f;
    f.modifier->setVisible(true);
    MVPopover *popover = f.modifier->popover();
    ASSERT_TRUE(popover->isShown());
    // Content 150 × 80 padded by 6: 162 × 92, its left edge 6 px right of the anchor.
    EXPECT_EQ(popover->arrowDirection(), D::left);
    const QPoint anchor = f.anchor->mapToGlobal(QPoint(0, 0));
    EXPECT_EQ(popover->panel()->geometry(), QRect(anchor + QPoint(46, 15 - 46), QSize(162, 92)));
    EXPECT_EQ(f.content->geometry(), QRect(6, 6, 150, 80));
}

TEST(MVPopoverTest, NearTheScreenEdgeTheFirstShowAlreadyFlipsAndKeepsItsGap) {
    Fixture f({740, 200});
    f.modifier->setVisible(true);
    MVPopover *popover = f.modifier->popover();
    EXPECT_EQ(popover->arrowDirection(), D::right);
    // The arrow's tip stops 6 px left of the anchor.
    EXPECT_EQ(popover->panel()->geometry().right() + 1, f.anchor->mapToGlobal(QPoint(0, 0)).x() - 6);
}

TEST(MVPopoverTest, OutsideClickClosesAndResetsTheFlagOneTurnLater) {
    Fixture f;
    QSignalSpy changes(f.modifier, &MVPopoverModyfier::visibleChanged);
    f.modifier->setVisible(true);
    MVPopover *popover = f.modifier->popover();
    ASSERT_TRUE(popover->isShown());

    // A click inside the panel keeps it.
    QTest::mouseClick(f.content, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(popover->isShown());

    QTest::mouseClick(&f.window, Qt::LeftButton, {}, QPoint(700, 500));
    EXPECT_FALSE(popover->isShown());
    EXPECT_TRUE(f.modifier->isVisible()); // not yet: one event-loop turn later
    QN_TRY_VERIFY(!f.modifier->isVisible());
    ASSERT_GE(changes.count(), 2);
    EXPECT_EQ(changes.last().at(0).toBool(), false);

    // Hidden: further clicks do nothing at all.
    const int closes = changes.count();
    QTest::mouseClick(&f.window, Qt::LeftButton, {}, QPoint(700, 500));
    QCoreApplication::processEvents();
    EXPECT_EQ(changes.count(), closes);
}

TEST(MVPopoverTest, SettingTheFlagTwiceChangesNothingAndPopoverDiesWithItsAnchor) {
    Fixture f;
    f.modifier->setVisible(true);
    QPointer<MVPopoverPanel> panel = f.modifier->popover()->panel();
    const QRect where = panel->geometry();
    f.modifier->setVisible(true);
    EXPECT_EQ(panel->geometry(), where);
    EXPECT_TRUE(panel->isVisible());

    delete f.anchor;
    EXPECT_TRUE(panel.isNull());
}

TEST(MVPopoverTest, TheOpenPanelStaysClearOfTheKeptOutArea) {
    Fixture f;
    MVPopover *popover = f.modifier->popover();
    const QRect anchor(f.anchor->mapToGlobal(QPoint(0, 0)), f.anchor->size());
    // An area just right of the anchor, where the panel would open.
    const QRect area(anchor.right() + 20, anchor.top() - 200, 300, 400);
    popover->setKeptOut(area);
    f.modifier->setVisible(true);
    ASSERT_TRUE(popover->isShown());
    EXPECT_EQ(popover->arrowDirection(), D::right);
    EXPECT_FALSE(popover->panel()->geometry().intersects(area)) << popover->panel()->geometry().x();
    EXPECT_EQ(popover->panel()->geometry().right() + 1, anchor.x() - 6);

    // Cleared, the next show is back on the preferred side.
    f.modifier->setVisible(false);
    popover->setKeptOut(QRect());
    f.modifier->setVisible(true);
    EXPECT_EQ(popover->arrowDirection(), D::left);
}

TEST(MVPopoverTest, TheOpenPanelKeepsClearOfTheOtherWindowsOverItsAnchorsWindow) {
    Fixture f;
    const QRect anchor(f.anchor->mapToGlobal(QPoint(0, 0)), f.anchor->size());
    // A window of the program standing over the anchor's window just right of the
    // anchor, where the panel would open (the recording bar over the overlay).
    QWidget bar(&f.window, Qt::Tool | Qt::FramelessWindowHint);
    bar.setGeometry(anchor.right() + 20, anchor.top() - 100, 170, 300);
    bar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
    MVPopover *popover = f.modifier->popover();
    f.modifier->setVisible(true);
    ASSERT_TRUE(popover->isShown());
    EXPECT_EQ(popover->arrowDirection(), D::right);
    EXPECT_FALSE(popover->panel()->geometry().intersects(bar.frameGeometry()));

    // Gone, the next show is back on the preferred side.
    f.modifier->setVisible(false);
    bar.hide();
    f.modifier->setVisible(true);
    EXPECT_EQ(popover->arrowDirection(), D::left);

    // An area named to it (a bar inside the anchor's window) counts as such a window,
    // asked where it is at each show.
    QRect named;
    popover->setAvoided([&named] { return QList<QRect>{named}; });
    named = bar.geometry();
    f.modifier->setVisible(false);
    f.modifier->setVisible(true);
    EXPECT_EQ(popover->arrowDirection(), D::right);
    named = QRect();
    f.modifier->setVisible(false);
    f.modifier->setVisible(true);
    EXPECT_EQ(popover->arrowDirection(), D::left);
}

namespace {
// Counts the Esc presses that reach a widget.
struct EscCounter : QObject {
    int escapes = 0;
    bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape)
            ++escapes;
        return false;
    }
};
} // namespace

TEST(MVPopoverTest, EscClosesThePanelFirstAndThenReachesTheWindowBeneath) {
    // Pressed in the panel, which the window manager gives the keyboard, or in the
    // anchor's window.
    for (const bool inPanel : {true, false}) {
        Fixture f;
        EscCounter beneath;
        f.window.installEventFilter(&beneath);
        f.modifier->setVisible(true);
        MVPopover *popover = f.modifier->popover();
        ASSERT_TRUE(popover->isShown());
        QWidget *target = inPanel ? static_cast<QWidget *>(f.content) : &f.window;

        // Another key does nothing to the panel.
        QTest::keyClick(target, Qt::Key_A);
        EXPECT_TRUE(popover->isShown());

        QTest::keyClick(target, Qt::Key_Escape);
        EXPECT_FALSE(popover->isShown()) << inPanel;
        EXPECT_EQ(beneath.escapes, 0) << inPanel;
        QN_TRY_VERIFY(!f.modifier->isVisible());

        // The next one is the window's own.
        QTest::keyClick(&f.window, Qt::Key_Escape);
        EXPECT_EQ(beneath.escapes, 1) << inPanel;
    }
}

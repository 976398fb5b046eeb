// The drawing surface where the display has no input-only windows: an invisible part of
// a host window (the unit tests run offscreen, which has none).
#include "platform/desktop/InputOnlyWindow.h"

#include <QEventLoop>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

using Phase = qn::InputOnlyWindow::Phase;

struct Heard {
    Phase phase;
    QPointF global;
    bool operator==(const Heard &) const = default;
};

std::ostream &operator<<(std::ostream &out, const Heard &h) {
    return out << int(h.phase) << "@" << h.global.x() << "," << h.global.y();
}

struct Step {
    enum Kind { Press, Move, Release, RightPress, RightRelease, Hide } kind;
    QPoint at; // in the host
};

struct Case {
    const char *name;
    std::vector<Step> steps;
    std::vector<Heard> heard;
};

class InputOnlyPart : public ::testing::TestWithParam<Case> {};

// The surface stands over 100,50 200x100 of a host window whose other parts (beneath
// it, as the overlay's picture is) must not take its pointer.
TEST_P(InputOnlyPart, HandsThePointerOverItsRectangleOnWithGlobalPositions) {
    QWidget host;
    host.resize(400, 300);
    auto *beneath = new QWidget(&host);
    beneath->setGeometry(host.rect());
    std::vector<Heard> heard;
    qn::InputOnlyWindow surface;
    QObject::connect(&surface, &qn::InputOnlyWindow::pointer, [&heard](Phase phase, QPointF global) {
        heard.push_back({phase, global});
    });
    surface.setHost(&host);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    const QPoint origin = host.screen()->geometry().topLeft();
    surface.show(QRect(origin + QPoint(100, 50), QSize(200, 100)));
    // Made after the surface, as the overlay's parts are: it stays beneath all the same
    // once the surface is raised.
    auto *later = new QWidget(&host);
    later->setGeometry(host.rect());
    later->show();
    surface.raise();

    QWindow *window = host.windowHandle();
    // Each case starts with the pointer away from the surface: QTest keeps its last
    // place between windows, and a press where the pointer already is comes with no move.
    QTest::mouseMove(window, QPoint(5, 5));
    ASSERT_TRUE(heard.empty());
    // A press comes with the pointer's move to where it is made, as on a real seat.
    for (const Step &step : GetParam().steps) {
        switch (step.kind) {
        case Step::Press: QTest::mousePress(window, Qt::LeftButton, {}, step.at); break;
        case Step::RightPress: QTest::mousePress(window, Qt::RightButton, {}, step.at); break;
        case Step::Move: QTest::mouseMove(window, step.at); break;
        case Step::Release: QTest::mouseRelease(window, Qt::LeftButton, {}, step.at); break;
        case Step::RightRelease: QTest::mouseRelease(window, Qt::RightButton, {}, step.at); break;
        case Step::Hide: surface.hide(); break;
        }
    }
    std::vector<Heard> expected = GetParam().heard;
    for (Heard &h : expected)
        if (h.phase != Phase::Release || !h.global.isNull())
            h.global += origin;
    EXPECT_EQ(heard, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, InputOnlyPart,
    ::testing::Values(
        Case{"AStroke",
             {{Step::Press, {110, 60}}, {Step::Move, {150, 90}}, {Step::Release, {150, 90}}},
             {{Phase::Hover, {110, 60}},
              {Phase::Press, {110, 60}},
              {Phase::Move, {150, 90}},
              {Phase::Release, {150, 90}}}},
        // The pointer stays with the surface until the button goes up, as a grab does.
        Case{"AStrokeLeavingTheRectangle",
             {{Step::Press, {290, 140}}, {Step::Move, {350, 200}}, {Step::Release, {350, 200}}},
             {{Phase::Hover, {290, 140}},
              {Phase::Press, {290, 140}},
              {Phase::Move, {350, 200}},
              {Phase::Release, {350, 200}}}},
        Case{"AHover", {{Step::Move, {120, 70}}}, {{Phase::Hover, {120, 70}}}},
        Case{"OutsideTheRectangle", {{Step::Press, {50, 20}}, {Step::Move, {60, 30}}, {Step::Release, {60, 30}}}, {}},
        Case{"TheRightButton",
             {{Step::RightPress, {110, 60}}, {Step::RightRelease, {110, 60}}},
             {{Phase::Hover, {110, 60}}}},
        // A stroke cut off by the hiding still ends, once: the button going up later
        // is no news to it.
        Case{"HiddenDuringAStroke",
             {{Step::Press, {110, 60}}, {Step::Hide, {}}, {Step::Release, {110, 60}}},
             {{Phase::Hover, {110, 60}}, {Phase::Press, {110, 60}}, {Phase::Release, {}}}}),
    [](const ::testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

// The program's own event loop, which goes idle between events (QTest's waits never do),
// until `done` or `ms` went by.
template <typename Done> bool runLoop(Done done, int ms) {
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    check.start(5);
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
    return done();
}

// A press before the host takes the pointer over the surface goes to the window beneath
// (a Wayland client's input region reaches the desktop as its event loop goes idle): the
// surface says where it takes the pointer only then, never at once.
TEST(InputOnlyPartTaking, IsToldOnceTheHostTakesThePointerThere) {
    QWidget host;
    host.resize(400, 300);
    host.setMask(QRegion(0, 0, 50, 50));
    qn::InputOnlyWindow surface;
    surface.setHost(&host);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    std::vector<QRect> told;
    QObject::connect(&surface, &qn::InputOnlyWindow::takingPointer,
                     [&told](const QRect &global) { told.push_back(global); });
    const QPoint origin = host.screen()->geometry().topLeft();
    const QRect rect(origin + QPoint(100, 50), QSize(200, 100));

    // Shown twice before the loop goes idle: told once, where it stands last; not while
    // the host's region leaves it out.
    surface.show(rect.translated(10, 0));
    surface.show(rect);
    EXPECT_TRUE(told.empty());
    EXPECT_FALSE(runLoop([&] { return !told.empty(); }, 100));
    host.setMask(QRegion(0, 0, 50, 50) + QRegion(100, 50, 200, 100));
    ASSERT_TRUE(runLoop([&] { return !told.empty(); }, 5000));
    EXPECT_EQ(told, std::vector<QRect>{rect});

    // Hidden before the loop went idle: nothing to tell. A host without a mask takes the
    // pointer everywhere.
    told.clear();
    surface.show(rect.translated(0, 20));
    surface.hide();
    EXPECT_FALSE(runLoop([&] { return !told.empty(); }, 100));
    host.clearMask();
    surface.show(rect.translated(0, 20));
    ASSERT_TRUE(runLoop([&] { return !told.empty(); }, 5000));
    EXPECT_EQ(told, std::vector<QRect>{rect.translated(0, 20)});
}

} // namespace

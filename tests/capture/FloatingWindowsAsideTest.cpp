#include "capture/FloatingWindowsAside.h"

#include <QApplication>
#include <QWidget>
#include <gtest/gtest.h>
#include <memory>

using namespace qn;

namespace {
std::unique_ptr<QWidget> shownWindow(Qt::WindowFlags flags) {
    auto window = std::make_unique<QWidget>(nullptr, flags);
    window->resize(40, 30);
    window->show();
    return window;
}
} // namespace

// The windows that stand on the screen as the overlay opens: the unmanaged floating ones
// (notices) are hidden; a managed one (settings, a popover: the window manager stacks those
// with the overlay), the one asked to stay and one hidden already are left as they are.
TEST(FloatingWindowsAside, HidesTheNoticesShownAsTheOverlayOpensAndBringsThemBack) {
    auto notice = shownWindow(Qt::Tool | Qt::FramelessWindowHint | Qt::BypassWindowManagerHint);
    auto kept = shownWindow(Qt::Tool | Qt::FramelessWindowHint | Qt::BypassWindowManagerHint);
    auto popover = shownWindow(Qt::Tool | Qt::FramelessWindowHint);
    auto settings = shownWindow(Qt::Window);
    auto hidden = std::make_unique<QWidget>(nullptr, Qt::Tool | Qt::BypassWindowManagerHint);

    FloatingWindowsAside aside;
    aside.setAside({kept.get()});
    EXPECT_FALSE(notice->isVisible());
    EXPECT_TRUE(kept->isVisible());
    EXPECT_TRUE(popover->isVisible());
    EXPECT_TRUE(settings->isVisible());

    aside.bringBack();
    EXPECT_TRUE(notice->isVisible());
    EXPECT_FALSE(hidden->isVisible());
    // Brought back once: a later close of the overlay shows nothing again.
    notice->hide();
    aside.bringBack();
    EXPECT_FALSE(notice->isVisible());
}

// A notice its owner closed or replaced (deleted) while the overlay was up stays gone; one
// shown while the overlay is up (a notice during a recording) stays where it is.
TEST(FloatingWindowsAside, LeavesWhatItsOwnerDeletedOrShowedMeanwhile) {
    auto replaced = shownWindow(Qt::Tool | Qt::BypassWindowManagerHint);
    FloatingWindowsAside aside;
    aside.setAside({});
    replaced.reset();
    auto during = shownWindow(Qt::Tool | Qt::BypassWindowManagerHint);
    aside.bringBack();
    EXPECT_TRUE(during->isVisible());
}

// The pictures are taken once the notices are off the screen; with none up, at once.
TEST(FloatingWindowsAside, TakesThePicturesOnceTheNoticesLeft) {
    auto notice = shownWindow(Qt::Tool | Qt::FramelessWindowHint | Qt::BypassWindowManagerHint);
    FloatingWindowsAside aside;
    QObject context;
    int taken = 0;
    bool noticeHidden = false;
    aside.setAsideBeforePictures({}, &context, [&] {
        ++taken;
        noticeHidden = !notice->isVisible();
    });
    EXPECT_EQ(taken, 1);
    EXPECT_TRUE(noticeHidden);
    aside.bringBack();
    EXPECT_TRUE(notice->isVisible());

    notice->hide();
    aside.setAsideBeforePictures({}, &context, [&] { ++taken; });
    EXPECT_EQ(taken, 2);
}

#include "capture/RecordingPassThrough.h"
#include "app/state/RecordModel.h"
#include "tests/support/QtWait.h"

#include <QKeyEvent>
#include <QTest>
#include <QWidget>
#include <QWindow>
#include <gtest/gtest.h>

using namespace qn;

// While recording the overlay lets the mouse through; while paused it takes the
// mouse at once. Every assignment counts, also of an unchanged value.
TEST(RecordingPassThrough, PauseHandsTheMouseBackToTheOverlay) {
    QWidget overlay;
    overlay.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&overlay));
    QList<bool> ignores;
    RecordModel m;
    RecordingPassThrough through(
        &m, [&overlay] { return &overlay; },
        [&](QWidget *w, bool ignore) {
            EXPECT_EQ(w, &overlay);
            ignores.append(ignore);
        });
    m.setIsPaused(true);
    m.setIsPaused(false);
    m.setIsPaused(false);
    EXPECT_EQ(ignores, (QList<bool>{false, true, true}));
}

TEST(RecordingPassThrough, DefaultPolicySwitchesTheWindowInputRegion) {
    QWidget overlay;
    overlay.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&overlay));
    RecordModel m;
    RecordingPassThrough through(&m, [&overlay] { return &overlay; });
    m.setIsPaused(false);
    EXPECT_TRUE(overlay.windowHandle()->flags().testFlag(Qt::WindowTransparentForInput));
    m.setIsPaused(true);
    EXPECT_FALSE(overlay.windowHandle()->flags().testFlag(Qt::WindowTransparentForInput));
}

// An overlay that closes before the delayed "make key" runs is not touched.
TEST(RecordingPassThrough, AnOverlayGoneBeforeTheDelayIsLeftAlone) {
    auto overlay = std::make_unique<QWidget>();
    overlay->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(overlay.get()));
    RecordModel m;
    int lookups = 0;
    RecordingPassThrough through(&m, [&] {
        ++lookups;
        return overlay.get();
    });
    m.setIsPaused(false);
    overlay.reset();
    QN_TRY_COMPARE_WITH_TIMEOUT(lookups, 2, RecordingPassThrough::kMakeKeyDelayMs * 10);
    m.setIsPaused(true);
    EXPECT_EQ(lookups, 3);
}

// A question of ours opened in the moment after the recording starts keeps the keys:
// the delayed "make key" would hand them to the overlay it blocks, and Esc or Return
// would answer nothing.
TEST(RecordingPassThrough, AnOpenQuestionKeepsTheKeys) {
    struct Case {
        const char *name;
        Qt::WindowModality modality;
    };
    for (const Case &c : {Case{"window modal", Qt::WindowModal}, Case{"application modal", Qt::ApplicationModal}}) {
        SCOPED_TRACE(c.name);
        QWidget overlay;
        overlay.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&overlay));
        RecordModel m;
        int lookups = 0;
        RecordingPassThrough through(&m, [&] {
            ++lookups;
            return &overlay;
        });
        m.setIsPaused(false);
        QWidget question(&overlay, Qt::Dialog);
        question.setWindowModality(c.modality);
        question.show();
        question.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&question));
        QN_TRY_COMPARE_WITH_TIMEOUT(lookups, 2, RecordingPassThrough::kMakeKeyDelayMs * 10);
        QCoreApplication::processEvents();
        EXPECT_EQ(QGuiApplication::focusWindow(), question.windowHandle());
        EXPECT_TRUE(question.isActiveWindow());
    }
}

// Without a question the overlay takes the keys back a moment after the start.
TEST(RecordingPassThrough, TheOverlayTakesTheKeysBackAfterTheStart) {
    QWidget other;
    other.show();
    QWidget overlay;
    overlay.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&overlay));
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    RecordModel m;
    RecordingPassThrough through(&m, [&overlay] { return &overlay; });
    m.setIsPaused(false);
    EXPECT_TRUE(QTest::qWaitForWindowActive(&overlay, RecordingPassThrough::kMakeKeyDelayMs * 10));
}

namespace {
// Counts the keys that reach it. Its list is asked isEmpty() rather than compared with
// an empty one: Qt 6.4 compares a cleared list with a fresh one by memcmp on a null pointer.
class KeyCounter : public QWidget {
public:
    QList<int> pressed;

protected:
    void keyPressEvent(QKeyEvent *event) override { pressed.append(event->key()); }
};
} // namespace

// Keys pressed while the bar has the keyboard reach the overlay, unless no overlay is
// shown or a question of ours is asking; the bar never sees them itself.
TEST(KeysToOverlay, KeysOnTheBarGoToTheShownOverlayUnlessAQuestionAsks) {
    KeyCounter overlay;
    KeyCounter bar;
    bar.installEventFilter(new KeysToOverlay([&overlay] { return &overlay; }, &bar));
    bar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));

    // No overlay on the screen: the bar keeps its keys.
    QTest::keyClick(&bar, Qt::Key_Escape);
    EXPECT_TRUE(overlay.pressed.isEmpty()) << overlay.pressed.size();
    EXPECT_EQ(bar.pressed, QList<int>{Qt::Key_Escape});

    overlay.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&overlay));
    bar.pressed.clear();
    QTest::keyClick(&bar, Qt::Key_Escape);
    QTest::keyClick(&bar, Qt::Key_V);
    EXPECT_EQ(overlay.pressed, (QList<int>{Qt::Key_Escape, Qt::Key_V}));
    EXPECT_TRUE(bar.pressed.isEmpty()) << bar.pressed.size();

    // A question of ours is asking: its keys are its own.
    QWidget question;
    question.setWindowModality(Qt::ApplicationModal);
    question.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&question));
    overlay.pressed.clear();
    QTest::keyClick(&bar, Qt::Key_Return);
    EXPECT_TRUE(overlay.pressed.isEmpty()) << overlay.pressed.size();
}

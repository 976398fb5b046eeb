#include "platform/desktop/ClipboardOwner.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>

using namespace qn;

// Without an X display (the unit tests paint offscreen) the picture still reaches the
// clipboard, through Qt's, and a later text replaces it there.
TEST(ClipboardOwner, WithoutX11ThePictureGoesThroughQtsClipboard) {
    const QByteArray png = QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(3000, 'x');
    ClipboardOwner::shared().setPng(png);
    EXPECT_FALSE(ClipboardOwner::shared().holdsPicture());
    const QMimeData *mime = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    ASSERT_NE(mime, nullptr);
    EXPECT_EQ(mime->data(QStringLiteral("image/png")), png);

    QGuiApplication::clipboard()->setText(QStringLiteral("later"));
    EXPECT_FALSE(QGuiApplication::clipboard()->mimeData()->hasFormat(QStringLiteral("image/png")));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("later"));
}

namespace {

// Each write's verdicts as they come, one event-loop turn or more after the write.
struct Verdicts {
    QList<ClipboardOwner::Outcome> got;
    ClipboardOwner::Verdict record() {
        return [this](ClipboardOwner::Outcome outcome) { got.append(outcome); };
    }
};

} // namespace

// A desktop that answers a selection later than it is set (Wayland), stood in for by
// Qt's offscreen clipboard: the answer is a change of the clipboard, with ours still on
// it (offered back) or not (cancelled, or another program's since).
class ClipboardAnswers : public ::testing::Test {
protected:
    void SetUp() override { ClipboardOwner::setAnswerAwaited(true); }
    // Each case waits for its writes' verdicts: none is left for the next.
    void TearDown() override { ClipboardOwner::setAnswerAwaited(std::nullopt); }
    QClipboard *clipboard() const { return QGuiApplication::clipboard(); }
};

TEST(ClipboardOwner, WhereTheClipboardAnswersAtOnceTheVerdictFollowsTheWrite) {
    Verdicts verdicts;
    ClipboardOwner::shared().setText(QStringLiteral("at once"), verdicts.record());
    // Never inside the call: a caller's notice comes after its own work.
    EXPECT_TRUE(verdicts.got.isEmpty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !verdicts.got.isEmpty(); }, 1000));
    EXPECT_EQ(verdicts.got, QList<ClipboardOwner::Outcome>{ClipboardOwner::Outcome::Taken});
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("at once"));
}

TEST_F(ClipboardAnswers, AnOfferTheDesktopGivesBackIsTakenAndACancelledOneRefused) {
    // Offered back: the clipboard changed and still holds ours.
    Verdicts offered;
    ClipboardOwner::shared().setText(QStringLiteral("offered"), offered.record());
    QTest::qWait(50);
    EXPECT_TRUE(offered.got.isEmpty()) << "settled before the desktop answered";
    Q_EMIT clipboard()->changed(QClipboard::Clipboard);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !offered.got.isEmpty(); }, 500));
    EXPECT_EQ(offered.got, QList<ClipboardOwner::Outcome>{ClipboardOwner::Outcome::Taken});

    // Cancelled: the desktop's clipboard holds something else by the time it tells.
    Verdicts cancelled;
    ClipboardOwner::shared().setPng(QByteArray("\x89PNG", 4), cancelled.record());
    auto *other = new QMimeData;
    other->setText(QStringLiteral("the previous copy"));
    clipboard()->setMimeData(other);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !cancelled.got.isEmpty(); }, 500));
    EXPECT_EQ(cancelled.got, QList<ClipboardOwner::Outcome>{ClipboardOwner::Outcome::Refused});

    // A change in the other selection says nothing about this one.
    Verdicts otherMode;
    ClipboardOwner::shared().setText(QStringLiteral("kept"), otherMode.record());
    Q_EMIT clipboard()->changed(QClipboard::Selection);
    QTest::qWait(50);
    EXPECT_TRUE(otherMode.got.isEmpty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !otherMode.got.isEmpty(); }, ClipboardOwner::kAnswerWaitMs + 1000));
    EXPECT_EQ(otherMode.got, QList<ClipboardOwner::Outcome>{ClipboardOwner::Outcome::Taken});
}

TEST_F(ClipboardAnswers, WithoutAnAnswerNothingCancelledItAndALaterWriteReplacesAPendingOne) {
    Verdicts first, second;
    ClipboardOwner::shared().setText(QStringLiteral("first"), first.record());
    ClipboardOwner::shared().setText(QStringLiteral("second"), second.record());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !first.got.isEmpty(); }, 500));
    EXPECT_EQ(first.got, QList<ClipboardOwner::Outcome>{ClipboardOwner::Outcome::Replaced});
    EXPECT_TRUE(second.got.isEmpty());
    // No answer at all (the desktop tells only the client with the keyboard): taken,
    // once the wait is over, and only once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !second.got.isEmpty(); }, ClipboardOwner::kAnswerWaitMs + 1000));
    EXPECT_EQ(second.got, QList<ClipboardOwner::Outcome>{ClipboardOwner::Outcome::Taken});
    Q_EMIT clipboard()->changed(QClipboard::Clipboard);
    QTest::qWait(50);
    EXPECT_EQ(second.got, QList<ClipboardOwner::Outcome>{ClipboardOwner::Outcome::Taken});
    EXPECT_EQ(clipboard()->text(), QStringLiteral("second"));
}

// With a window of ours holding the keyboard, an accepted selection is offered back: no
// answer is a selection the desktop dropped without a word.
TEST_F(ClipboardAnswers, WithTheKeyboardNoAnswerIsASelectionDropped) {
    QWindow window;
    window.resize(40, 30);
    window.show();
    window.requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    Verdicts dropped;
    ClipboardOwner::shared().setText(QStringLiteral("dropped"), dropped.record());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dropped.got.isEmpty(); }, ClipboardOwner::kAnswerWaitMs + 1000));
    EXPECT_EQ(dropped.got, QList<ClipboardOwner::Outcome>{ClipboardOwner::Outcome::Refused});

    Verdicts offered;
    ClipboardOwner::shared().setText(QStringLiteral("offered"), offered.record());
    Q_EMIT clipboard()->changed(QClipboard::Clipboard);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !offered.got.isEmpty(); }, 500));
    EXPECT_EQ(offered.got, QList<ClipboardOwner::Outcome>{ClipboardOwner::Outcome::Taken});
}

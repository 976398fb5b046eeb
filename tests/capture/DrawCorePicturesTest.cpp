// A capture asks for the screens' pictures through a signal the application answers once
// its notices have left the screen: the pictures are taken once per request, on the answer
// to the request under way alone.
#include "capture/DrawCore.h"
#include "platform/screen/ScreenPictures.h"

#include <QSignalSpy>
#include <QStandardPaths>
#include <gtest/gtest.h>
#include <memory>

using namespace qn;

namespace {
const bool kPicturesTestPaths = (QStandardPaths::setTestModeEnabled(true), true);

// A desktop that gives no picture: the capture then opens no overlay, and asks afresh.
struct PictureCounter : ScreenPictureSource {
    int *takes;
    explicit PictureCounter(int *count) : takes(count) {}
    void take(QObject *, std::function<void(ScreenPictures)> done) override {
        ++*takes;
        ScreenPictures none;
        none.unavailable = QStringLiteral("No picture here.");
        done(std::move(none));
    }
    QString name() const override { return QStringLiteral("counting"); }
};

TEST(DrawCorePictures, AreTakenOnceOnTheAnswerToTheRequestUnderWay) {
    ASSERT_TRUE(kPicturesTestPaths);
    int takes = 0;
    ScreenPictureSource::use(std::make_unique<PictureCounter>(&takes));
    DrawCore &core = DrawCore::shared();
    QSignalSpy wanted(&core, &DrawCore::picturesWanted);
    QSignalSpy taken(&core, &DrawCore::picturesTaken);

    core.createDrawController();
    ASSERT_EQ(wanted.size(), 1);
    const int first = wanted.at(0).at(0).toInt();
    // Asked again while the first waits: the same capture serves it.
    core.createDrawController();
    EXPECT_EQ(wanted.size(), 1);
    // Nothing is taken before the answer, nor on an answer to another request.
    EXPECT_EQ(takes, 0);
    core.takePicturesNow(first + 1);
    EXPECT_EQ(takes, 0);
    core.takePicturesNow(first);
    EXPECT_EQ(takes, 1);
    EXPECT_EQ(taken.size(), 1);
    // An answer given twice takes nothing more.
    core.takePicturesNow(first);
    EXPECT_EQ(takes, 1);

    // The next capture is a new request: the last one's answer is spent.
    core.createDrawController();
    ASSERT_EQ(wanted.size(), 2);
    const int second = wanted.at(1).at(0).toInt();
    EXPECT_NE(second, first);
    core.takePicturesNow(first);
    EXPECT_EQ(takes, 1);
    core.takePicturesNow(second);
    EXPECT_EQ(takes, 2);
    EXPECT_EQ(taken.size(), 2);
    EXPECT_FALSE(core.isOpen());
}

TEST(DrawCorePictures, AreTakenAtOnceWhereNothingClearsTheScreenFirst) {
    int takes = 0;
    ScreenPictureSource::use(std::make_unique<PictureCounter>(&takes));
    DrawCore &core = DrawCore::shared();
    QSignalSpy taken(&core, &DrawCore::picturesTaken);
    QSignalSpy unavailable(&core, &DrawCore::picturesUnavailable);
    core.createDrawController();
    EXPECT_EQ(takes, 1);
    ASSERT_EQ(taken.size(), 1);
    // None came: no overlay, and the user is told why.
    EXPECT_FALSE(taken.at(0).at(0).toBool());
    ASSERT_EQ(unavailable.size(), 1);
    EXPECT_EQ(unavailable.at(0).at(0).toString(), QStringLiteral("No picture here."));
}

} // namespace

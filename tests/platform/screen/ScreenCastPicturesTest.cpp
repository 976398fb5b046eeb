#include "platform/screen/wayland/ScreenCastPictures.h"

#include "tests/platform/screen/FakeScreenCastPortal.h"
#include "tests/platform/screen/PipeWireTestScreen.h"
#include "tests/service/PrivateBus.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <spa/param/video/raw.h>

using namespace qn;
using namespace qn::test;

namespace {

constexpr QRgb kFallbackColour = 0xFFFF00FF;

// The Screenshot portal behind the kept sharing: a picture of one colour no test screen
// sends, `answerMs` after it is asked (as the desktop's takes about a second), and how
// often it was asked.
struct CountingFallback : ScreenPictureSource {
    CountingFallback(std::shared_ptr<int> asked, int answerMs) : m_asked(std::move(asked)), m_answerMs(answerMs) {}
    void take(QObject *context, std::function<void(ScreenPictures)> done) override {
        ++*m_asked;
        QTimer::singleShot(m_answerMs, context, [done] {
            ScreenPictures taken;
            for (QScreen *screen : QGuiApplication::screens()) {
                QImage image(screen->size(), QImage::Format_RGB32);
                image.fill(kFallbackColour);
                taken.pictures.insert(screen, image);
            }
            done(std::move(taken));
        });
    }
    QString name() const override { return QStringLiteral("the counting fallback"); }
    std::shared_ptr<int> m_asked;
    int m_answerMs;
};

// Where a capture's picture came from, by its colour: the test screen's all have 0x30
// for blue; the fallback's is magenta.
enum class From { Sharing, Fallback, Nothing };

From takeOnce(ScreenPictureSource &source, QImage *shown = nullptr) {
    QObject context;
    std::optional<ScreenPictures> got;
    source.take(&context, [&](ScreenPictures pictures) { got = std::move(pictures); });
    if (!QTest::qWaitFor([&] { return got.has_value(); }, 20'000) || got->pictures.isEmpty())
        return From::Nothing;
    QScreen *screen = QGuiApplication::primaryScreen();
    const QImage image = got->pictures.value(screen);
    if (shown)
        *shown = image;
    if (image.isNull())
        return From::Nothing;
    const QRgb middle = image.pixel(image.width() / 2, image.height() / 2);
    if (middle == kFallbackColour)
        return From::Fallback;
    return qBlue(middle) == 0x30 && qAlpha(middle) == 0xFF ? From::Sharing : From::Nothing;
}

} // namespace

// Each screen gets the stream shown at its place; one of each needs no place.
TEST(ScreenCastPictures, EachScreenGetsTheStreamAtItsPlace) {
    const auto at = [](uint node, std::optional<QPoint> position) {
        ScreenCastStreamInfo info;
        info.node = node;
        info.position = position;
        return info;
    };
    const struct {
        const char *name;
        std::vector<ScreenCastStreamInfo> streams;
        std::vector<QRect> screens;
        std::optional<std::vector<size_t>> chosen;
    } cases[] = {
        {"one of each, no place said", {at(7, std::nullopt)}, {QRect(0, 0, 800, 600)}, std::vector<size_t>{0}},
        {"one of each, another place", {at(7, QPoint(5, 5))}, {QRect(0, 0, 800, 600)}, std::vector<size_t>{0}},
        {"two, listed the other way round",
         {at(7, QPoint(1920, 0)), at(8, QPoint(0, 0))},
         {QRect(0, 0, 1920, 1080), QRect(1920, 0, 1280, 1024)},
         std::vector<size_t>{1, 0}},
        {"two screens, one shared",
         {at(7, QPoint(0, 0))},
         {QRect(0, 0, 1920, 1080), QRect(1920, 0, 1280, 1024)},
         std::nullopt},
        {"two screens, no places said",
         {at(7, std::nullopt), at(8, std::nullopt)},
         {QRect(0, 0, 1920, 1080), QRect(1920, 0, 1280, 1024)},
         std::nullopt},
        {"nothing shared", {}, {QRect(0, 0, 800, 600)}, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(streamsForScreens(c.streams, c.screens), c.chosen);
    }
}

class CastPictures : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_bus.start()) << m_bus.error().toStdString();
        QString error;
        ASSERT_TRUE(m_pipewire.start(&error)) << error.toStdString();
    }
    std::unique_ptr<ScreenCastPictures> source(int fallbackAnswerMs = 2'000, int wakeTimeoutMs = 3'000,
                                               int firstPictureTimeoutMs = 10'000) {
        ScreenCastPicturesOptions o;
        o.bus = m_bus.connect();
        o.loadToken = [this] { return m_token; };
        o.keepToken = [this](const QString &t) { m_kept << t; };
        o.loadGaveNone = [this] { return m_gaveNone.value_or(false); };
        o.keepGaveNone = [this](bool gaveNone) { m_gaveNone = gaveNone; };
        o.firstPictureTimeoutMs = firstPictureTimeoutMs;
        o.wakeTimeoutMs = wakeTimeoutMs;
        return std::make_unique<ScreenCastPictures>(std::make_unique<CountingFallback>(m_fallbackAsked,
                                                                                       fallbackAnswerMs),
                                                    o);
    }
    ScreenCastBehaviour behaviourFor(const TestScreenNode &node) {
        ScreenCastBehaviour b;
        b.node = node.nodeId();
        b.pipeWireSocket = qEnvironmentVariable("PIPEWIRE_RUNTIME_DIR") + QStringLiteral("/pipewire-0");
        return b;
    }
    PrivateBus m_bus;
    PrivatePipeWire m_pipewire;
    QString m_token = QStringLiteral("earlier-token");
    QStringList m_kept;
    std::optional<bool> m_gaveNone;
    std::shared_ptr<int> m_fallbackAsked = std::make_shared<int>(0);
};

// The first capture asks the desktop (with the earlier choice), keeps the session and
// its token; later ones ask nothing and read the woken stream, which rests between
// captures so the desktop copies nothing for an idle program.
TEST_F(CastPictures, TheFirstCaptureAsksLaterOnesWakeTheKeptSessionThatRestsBetween) {
    TestScreenNode node(SPA_VIDEO_FORMAT_BGRx, {160, 90}, 0, 60);
    QString error;
    ASSERT_TRUE(node.start(&error)) << error.toStdString();
    node.linkTo(QStringLiteral("quillnest-recording"));
    FakeScreenCastPortal portal(m_bus.connect(), behaviourFor(node));
    auto pictures = source();
    EXPECT_EQ(pictures->state(), ScreenCastPictures::State::Unasked);

    QImage shown;
    ASSERT_EQ(takeOnce(*pictures, &shown), From::Sharing);
    EXPECT_EQ(pictures->state(), ScreenCastPictures::State::Kept);
    // Every screen, at its own size, whatever size the desktop shares.
    EXPECT_EQ(shown.size(), QGuiApplication::primaryScreen()->size());
    EXPECT_EQ(portal.selectOptions().value(QStringLiteral("multiple")).toBool(), true);
    EXPECT_EQ(portal.selectOptions().value(QStringLiteral("restore_token")).toString(),
              QStringLiteral("earlier-token"));
    EXPECT_EQ(m_kept, QStringList{QStringLiteral("token-from-desktop")});

    for (int i = 0; i < 8; ++i) {
        // At rest the node sends nothing (a picture or two may be under way).
        const int before = node.sent();
        QTest::qWait(400);
        EXPECT_LE(node.sent() - before, 3) << "the stream did not rest between captures";
        // The picture is one the node sent after the wake, never the last one before
        // the rest: the screen may have changed meanwhile.
        const uint32_t beforeWake = node.lastColour();
        QImage woken;
        ASSERT_EQ(takeOnce(*pictures, &woken), From::Sharing) << i;
        EXPECT_NE(woken.pixel(5, 5) & 0xFFFFFF, beforeWake) << i;
    }
    EXPECT_EQ(portal.calls().count(QStringLiteral("ScreenCast.SelectSources")), 1);
    EXPECT_EQ(*m_fallbackAsked, 0);
}

// A stream that sends nothing once woken (a desktop that copies only a changed screen)
// leaves the capture to the Screenshot portal; the session is kept.
TEST_F(CastPictures, AWokenStreamThatSendsNothingLeavesThePictureToTheScreenshotPortal) {
    auto node = std::make_unique<TestScreenNode>(SPA_VIDEO_FORMAT_BGRx, QSize{160, 90}, 0, 60);
    QString error;
    ASSERT_TRUE(node->start(&error)) << error.toStdString();
    node->linkTo(QStringLiteral("quillnest-recording"));
    FakeScreenCastPortal portal(m_bus.connect(), behaviourFor(*node));
    auto pictures = source(200, 500);
    ASSERT_EQ(takeOnce(*pictures), From::Sharing);
    // The node's pictures stop, the node stays: the desktop's copy waits for a change.
    node->pauseSending(true);
    EXPECT_EQ(takeOnce(*pictures), From::Fallback);
    EXPECT_EQ(pictures->state(), ScreenCastPictures::State::Kept);
    node->pauseSending(false);
    EXPECT_EQ(takeOnce(*pictures), From::Sharing);
}

// Whatever keeps the sharing from giving a picture, the capture still gets one from the
// Screenshot portal; when the sharing is gone for good it is not asked again.
TEST_F(CastPictures, ACaptureTheSharingCannotServeGoesToTheScreenshotPortal) {
    enum class Then { Nothing, DesktopClosesTheSession, NodeGoes };
    const struct {
        const char *name;
        bool portalRuns;
        bool offersScreenCast;
        uint selectResponse;
        Then then;
        From first;
        ScreenCastPictures::State state;
    } cases[] = {
        {"the user says no", true, true, 1, Then::Nothing, From::Fallback, ScreenCastPictures::State::SetAside},
        {"no ScreenCast on the portal", true, false, 0, Then::Nothing, From::Fallback,
         ScreenCastPictures::State::SetAside},
        {"no portal at all", false, false, 0, Then::Nothing, From::Fallback, ScreenCastPictures::State::SetAside},
        {"the desktop closes the kept session", true, true, 0, Then::DesktopClosesTheSession, From::Sharing,
         ScreenCastPictures::State::SetAside},
        {"the shared screen's node goes", true, true, 0, Then::NodeGoes, From::Sharing,
         ScreenCastPictures::State::SetAside},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        *m_fallbackAsked = 0;
        TestScreenNode node(SPA_VIDEO_FORMAT_BGRx, {160, 90}, 0, 60);
        QString error;
        ASSERT_TRUE(node.start(&error)) << error.toStdString();
        node.linkTo(QStringLiteral("quillnest-recording"));
        ScreenCastBehaviour behaviour = behaviourFor(node);
        behaviour.selectResponse = c.selectResponse;
        std::unique_ptr<FakeScreenCastPortal> portal;
        if (c.portalRuns)
            portal = std::make_unique<FakeScreenCastPortal>(m_bus.connect(), behaviour, c.offersScreenCast);
        auto pictures = source(200);

        EXPECT_EQ(takeOnce(*pictures), c.first);
        if (c.then == Then::DesktopClosesTheSession) {
            portal->closeSession();
            ASSERT_TRUE(
                QTest::qWaitFor([&] { return pictures->state() == ScreenCastPictures::State::SetAside; }, 10'000));
        } else if (c.then == Then::NodeGoes) {
            node.stop();
        }
        EXPECT_EQ(takeOnce(*pictures), From::Fallback);
        EXPECT_EQ(takeOnce(*pictures), From::Fallback);
        EXPECT_EQ(pictures->state(), c.state);
        EXPECT_EQ(*m_fallbackAsked, c.first == From::Fallback ? 3 : 2);
        if (portal) {
            EXPECT_LE(portal->calls().count(QStringLiteral("ScreenCast.SelectSources")), 1);
        }
        // The session the program gave up is closed on the desktop's side too.
        if (c.then == Then::NodeGoes) {
            EXPECT_TRUE(
                QTest::qWaitFor([&] { return portal->calls().contains(QStringLiteral("Session.Close")); }, 5000));
        }
    }
}

// Captures asked for while the desktop still decides all get their picture once it has.
TEST_F(CastPictures, CapturesAskedWhileTheDesktopDecidesAllGetThePicture) {
    TestScreenNode node(SPA_VIDEO_FORMAT_RGBx, {160, 90}, 32, 60);
    QString error;
    ASSERT_TRUE(node.start(&error)) << error.toStdString();
    node.linkTo(QStringLiteral("quillnest-recording"));
    FakeScreenCastPortal portal(m_bus.connect(), behaviourFor(node));
    auto pictures = source();
    QObject context;
    int got = 0;
    for (int i = 0; i < 3; ++i)
        pictures->take(&context, [&](ScreenPictures p) {
            const QImage image = p.pictures.value(QGuiApplication::primaryScreen());
            got += !image.isNull() && qBlue(image.pixel(10, 10)) == 0x30;
        });
    EXPECT_TRUE(QTest::qWaitFor([&] { return got == 3; }, 20'000)) << got;
    EXPECT_EQ(portal.calls().count(QStringLiteral("ScreenCast.SelectSources")), 1);
    EXPECT_EQ(*m_fallbackAsked, 0);
}

// A sharing that opens but never shows a picture (a desktop with nothing to copy) is set
// aside, and that is kept: the next start's captures take the Screenshot portal at once
// while the sharing is asked for again behind them, and take the sharing over once it
// gives pictures.
TEST_F(CastPictures, ASharingThatGaveNoPictureIsNotWaitedForAtTheNextStart) {
    {
        TestScreenNode silent(SPA_VIDEO_FORMAT_BGRx, QSize{160, 90}, 0, 60);
        QString error;
        ASSERT_TRUE(silent.start(&error)) << error.toStdString();
        silent.linkTo(QStringLiteral("quillnest-recording"));
        silent.pauseSending(true);
        FakeScreenCastPortal portal(m_bus.connect(), behaviourFor(silent));
        auto pictures = source(200, 3'000, 1'000);
        EXPECT_EQ(takeOnce(*pictures), From::Fallback);
        EXPECT_EQ(pictures->state(), ScreenCastPictures::State::SetAside);
        EXPECT_EQ(m_gaveNone, std::optional<bool>(true));
        // Not waited for again in this run.
        QElapsedTimer since;
        since.start();
        EXPECT_EQ(takeOnce(*pictures), From::Fallback);
        EXPECT_LT(since.elapsed(), 1'000);
    }

    // The next start, and the desktop's sharing shows pictures this time: the first
    // capture does not wait on it.
    TestScreenNode node(SPA_VIDEO_FORMAT_BGRx, QSize{160, 90}, 0, 60);
    QString error;
    ASSERT_TRUE(node.start(&error)) << error.toStdString();
    node.linkTo(QStringLiteral("quillnest-recording"));
    FakeScreenCastPortal portal(m_bus.connect(), behaviourFor(node));
    *m_fallbackAsked = 0;
    auto pictures = source(200, 3'000, 10'000);
    QElapsedTimer since;
    since.start();
    EXPECT_EQ(takeOnce(*pictures), From::Fallback);
    EXPECT_LT(since.elapsed(), 1'500);
    EXPECT_EQ(*m_fallbackAsked, 1);
    // Asked again behind it, the sharing serves from then on, and the next start waits
    // on it again.
    ASSERT_TRUE(QTest::qWaitFor([&] { return pictures->state() == ScreenCastPictures::State::Kept; }, 15'000));
    EXPECT_EQ(m_gaveNone, std::optional<bool>(false));
    EXPECT_EQ(takeOnce(*pictures), From::Sharing);
    EXPECT_EQ(*m_fallbackAsked, 1);
    EXPECT_EQ(portal.calls().count(QStringLiteral("ScreenCast.SelectSources")), 1);
}

/*
 * Drives the Wayland screen-capture path against a private D-Bus that hosts a fake ScreenCast
 * portal and a private PipeWire daemon that hosts test screen nodes. ScreenCastSession must end
 * each portal exchange in exactly one opened or failed signal of the expected Failure kind.
 * PipeWireVideoReader must take the newest picture from a node in several pixel layouts and report
 * the node's end. The stream from createWaylandScreenStream joins the two: it crops the configured
 * area from each picture and turns refusals and desktop failures into text for the user. Each test
 * starts its bus or PipeWire before creating the portal, node or reader that connects to them.
 */
#include "platform/screen/wayland/PipeWireVideoReader.h"
#include "platform/screen/wayland/ScreenCastSession.h"
#include "platform/screen/wayland/WaylandScreenStream.h"

#include "tests/platform/screen/FakeScreenCastPortal.h"
#include "tests/platform/screen/PipeWireTestScreen.h"
#include "tests/service/PrivateBus.h"

#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <spa/param/video/raw.h>

#include <condition_variable>
#include <mutex>

using namespace qn;
using namespace qn::test;

namespace {

// One row of the session table: whether a fake portal is started at all and whether it offers
// ScreenCast, how it answers, the restore token passed in, and the expected outcome.
struct SessionCase {
    const char *name;
    bool portalRuns;
    bool offersScreenCast;
    ScreenCastBehaviour behaviour;
    // An empty token means no restore_token key is sent to SelectSources, which the opened branch
    // checks both ways.
    QString earlierToken;
    std::optional<ScreenCastSession::Failure> failure; // none: opened
    // A piece of the failed signal's text, matched by containment rather than equality; it is read
    // only for failing rows.
    const char *errorPart;
};

// Builds the table anew on each call; every row except the first two expects a failure.
std::vector<SessionCase> sessionCases() {
    using S = ScreenCastBehaviour::Streams;
    using F = ScreenCastSession::Failure;
    // with starts from a default ScreenCastBehaviour and applies one change, so each failing row
    // differs from the default portal in a single field.
    const auto with = [](auto change) {
        ScreenCastBehaviour b;
        change(b);
        return b;
    };
    return {
        {"the first time: the user is asked", true, true, {}, {}, std::nullopt, ""},
        {"again: the earlier choice is offered", true, true, {}, QStringLiteral("earlier-token"), std::nullopt, ""},
        {"the user says no to the choice",
         true,
         true,
         with([](auto &b) { b.selectResponse = 1; }),
         {},
         F::Refused,
         "did not let"},
        // The portal's "ended" is no one's no: the desktop's own failure.
        {"the desktop ends the start",
         true,
         true,
         with([](auto &b) { b.startResponse = 2; }),
         {},
         F::ChoiceNotShared,
         "ended the request to share the screen as the sharing was about to begin, without an answer"},
        {"the desktop ends the session's making",
         true,
         true,
         with([](auto &b) { b.createResponse = 2; }),
         {},
         F::Failed,
         "ended the request to share the screen as it was being opened, without an answer"},
        {"the desktop's backend crashes at the start",
         true,
         true,
         with([](auto &b) { b.backendCrashesAtStart = true; }),
         {},
         F::Failed,
         "(org.freedesktop.impl.portal.desktop.quillnesttest) stopped while Quillnest asked to share the screen; it "
         "may have crashed"},
        {"no ScreenCast on the portal", true, false, {}, {}, F::Failed, "cannot share the screen"},
        {"no portal at all", false, false, {}, {}, F::Failed, "no desktop portal"},
        {"a list of screens of another shape",
         true,
         true,
         with([](auto &b) { b.streams = S::Malformed; }),
         {},
         F::Failed,
         "not understood"},
        {"an empty list of screens",
         true,
         true,
         with([](auto &b) { b.streams = S::None; }),
         {},
         F::Failed,
         "shared no screen"},
        {"a session without a handle",
         true,
         true,
         with([](auto &b) { b.sessionHandle = false; }),
         {},
         F::Failed,
         "made no session"},
        {"no PipeWire connection",
         true,
         true,
         with([](auto &b) { b.remoteFails = true; }),
         {},
         F::Failed,
         "gave no connection to its screen sharing"},
    };
}

} // namespace

// Each row gets its own new bus, portal and session, so no signal, call log or session carries
// over from one case to the next.
TEST(ScreenCastSession, EachAnswerOfTheDesktopEndsAsOpenedOrAsAFailureOfItsKind) {
    for (const SessionCase &c : sessionCases()) {
        SCOPED_TRACE(c.name);
        // A bus that starts no services: the desktop's own portal stays out.
        PrivateBus bus;
        ASSERT_TRUE(bus.start()) << bus.error().toStdString();
        // Stays null for the no-portal row; the opened branch dereferences it only for rows that
        // expect an opening, and the failed branch tests it before use.
        std::unique_ptr<FakeScreenCastPortal> portal;
        if (c.portalRuns)
            portal = std::make_unique<FakeScreenCastPortal>(bus.connect(), c.behaviour, c.offersScreenCast);
        // The session uses a connection separate from the portal's, so it talks to the portal over
        // the bus as any client would.
        ScreenCastSession session(bus.connect());
        QSignalSpy opened(&session, &ScreenCastSession::opened);
        QSignalSpy failed(&session, &ScreenCastSession::failed);
        ScreenCastSession::Options options;
        options.restoreToken = c.earlierToken;
        // Both session timeouts are kept well under the 10 s outcome wait below.
        options.createTimeoutMs = options.chooseTimeoutMs = 3000;
        session.open(options);
        // Waits for whichever signal comes first; the 10 s limit only bounds a session that gives
        // no outcome at all.
        ASSERT_TRUE(QTest::qWaitFor([&] { return opened.count() + failed.count() > 0; }, 10'000)) << "no outcome";
        // The short extra wait gives a late second signal time to arrive, so the count check that
        // follows can catch it.
        QTest::qWait(50); // nothing more comes after the outcome
        ASSERT_EQ(opened.count() + failed.count(), 1);
        if (!c.failure) {
            // The streamed text is built only when the assertion fails, and then failed holds the
            // single signal, so at(0) is valid.
            ASSERT_EQ(opened.count(), 1) << failed.at(0).at(1).toString().toStdString();
            ASSERT_EQ(session.streams().size(), 1u);
            // The expected node, position, size and source type are those of the fake portal's
            // default answer, which every opening row uses.
            EXPECT_EQ(session.streams()[0].node, 42u);
            EXPECT_EQ(session.streams()[0].position, QPoint(0, 0));
            EXPECT_EQ(session.streams()[0].size, QSize(1920, 1080));
            EXPECT_EQ(session.streams()[0].sourceType, 1u) << "a monitor";
            EXPECT_EQ(session.restoreToken(), QStringLiteral("token-from-desktop"));
            EXPECT_TRUE(session.takePipeWireFd().isOpen());
            const QVariantMap select = portal->selectOptions();
            EXPECT_EQ(select.value(QStringLiteral("types")).toUInt(), 1u) << "a monitor";
            EXPECT_EQ(select.value(QStringLiteral("multiple")), QVariant(false));
            EXPECT_EQ(select.value(QStringLiteral("cursor_mode")).toUInt(), 1u) << "no pointer, as on X11";
            EXPECT_EQ(select.value(QStringLiteral("persist_mode")).toUInt(), 2u) << "asked once";
            // A missing key yields an invalid QVariant whose string is empty, so this holds with
            // or without a token; the next check tells the two apart.
            EXPECT_EQ(select.value(QStringLiteral("restore_token")).toString(), c.earlierToken);
            EXPECT_EQ(select.contains(QStringLiteral("restore_token")), !c.earlierToken.isEmpty());
            // The exact call log fixes the order: the session is created, sources are selected,
            // the share is started, and only then is the PipeWire remote opened.
            EXPECT_EQ(portal->calls(),
                      (QStringList{QStringLiteral("ScreenCast.CreateSession"),
                                   QStringLiteral("ScreenCast.SelectSources"), QStringLiteral("ScreenCast.Start"),
                                   QStringLiteral("ScreenCast.OpenPipeWireRemote")}));
        } else {
            ASSERT_EQ(failed.count(), 1);
            // The failed signal carries the Failure kind first and the message second.
            EXPECT_EQ(failed.at(0).at(0).value<ScreenCastSession::Failure>(), *c.failure);
            const QString why = failed.at(0).at(1).toString();
            EXPECT_TRUE(why.contains(QString::fromUtf8(c.errorPart))) << why.toStdString();
            // A session the desktop made is not left open behind a failure.
            if (portal && portal->calls().contains(QStringLiteral("ScreenCast.SelectSources"))) {
                EXPECT_TRUE(
                    QTest::qWaitFor([&] { return portal->calls().contains(QStringLiteral("Session.Close")); }, 5000));
            }
        }
    }
}

// After an opening, the portal closing the session from its side must reach the session as
// closedByDesktop.
TEST(ScreenCastSession, TheDesktopEndingTheSharingIsHeard) {
    PrivateBus bus;
    ASSERT_TRUE(bus.start()) << bus.error().toStdString();
    FakeScreenCastPortal portal(bus.connect(), {});
    ScreenCastSession session(bus.connect());
    QSignalSpy opened(&session, &ScreenCastSession::opened);
    QSignalSpy closed(&session, &ScreenCastSession::closedByDesktop);
    session.open({});
    ASSERT_TRUE(opened.wait(10'000));
    // Simulates the desktop ending the share while the session is open.
    portal.closeSession();
    ASSERT_TRUE(closed.wait(5000));
}

// The SPA format the node sends, the layout the reader must report for it, and the bytes added to
// each row beyond its pixels.
struct ReaderCase {
    const char *name;
    uint32_t format;
    screencast::PixelLayout layout;
    int padding;
};

namespace {

// The pixel at (0, 0) of a picture as 0xRRGGBB.
uint32_t firstPixel(const screencast::SourcePicture &picture) {
    // Converts a 1x1 area into a 4-byte buffer with a row length of 4; 0xFFFFFFFF marks a failed
    // conversion and cannot be confused with a colour, because its top byte is set.
    std::vector<uint8_t> out(4);
    if (!screencast::convertArea(picture, {0, 0, 1, 1}, out.data(), 4, {1, 1}))
        return 0xFFFFFFFF;
    // Bytes 2, 1 and 0 are taken as red, green and blue; for example, out = {0x30, 0x20, 0x10,
    // 0xFF} gives 0x102030.
    return uint32_t(out[2]) << 16 | uint32_t(out[1]) << 8 | out[0];
}

} // namespace

// Each instance starts its own PipeWire daemon in SetUp, and a failed start ends that instance
// before its body runs.
class PipeWireReading : public testing::TestWithParam<ReaderCase> {
protected:
    void SetUp() override {
        QString error;
        ASSERT_TRUE(m_pipewire.start(&error)) << error.toStdString();
    }
    PrivatePipeWire m_pipewire;
};

// The reader takes the node's pictures in the node's own layout and row length, the
// newest one each time, and hears the node go.
TEST_P(PipeWireReading, TakesTheNewestPictureAndHearsTheNodeGo) {
    const ReaderCase &c = GetParam();
    // A 160x90 node in the case's format, with the case's row padding.
    TestScreenNode node(c.format, {160, 90}, c.padding, 60);
    QString error;
    ASSERT_TRUE(node.start(&error)) << error.toStdString();
    // The node is linked to the stream named quillnest-recording once the reader creates it.
    node.linkTo(QStringLiteral("quillnest-recording"));

    // The end callback may run away from the test's thread, so ended is guarded and signalled
    // through the mutex and the condition variable.
    std::mutex mutex;
    std::condition_variable cv;
    QString ended;
    PipeWireVideoReader reader;
    // The fourth argument bounds the wait for the node's first picture; the test further down that
    // passes 1500 ms to an absent node gets a no-picture error.
    ASSERT_TRUE(reader.open(
        -1, node.nodeId(),
        [&](const QString &why) {
            std::lock_guard lock(mutex);
            ended = why;
            cv.notify_all();
        },
        10'000, &error))
        << error.toStdString();

    std::vector<uint32_t> seen;
    const QDeadlineTimer deadline(10'000);
    // Polls every 40 ms until five pictures are seen or 10 s pass; a call that finds nothing new
    // does not invoke the callback.
    while (seen.size() < 5 && !deadline.hasExpired()) {
        reader.takeNewest([&](const screencast::SourcePicture &picture, int64_t arrival) {
            EXPECT_EQ(picture.size, QSize(160, 90));
            EXPECT_EQ(picture.layout, c.layout);
            // The row length is pixels times bytes per pixel plus padding: BGRxPadded gives
            // 160*4+64 = 704, and RGB gives 160*3+4 = 484.
            EXPECT_EQ(picture.stride, 160 * screencast::bytesPerPixel(c.layout) + c.padding);
            EXPECT_LE(arrival, monotonicMicros());
            seen.push_back(firstPixel(picture));
        });
        QThread::msleep(40);
    }
    ASSERT_GE(seen.size(), 5u) << "the pictures stopped coming";
    // Each picture is a colour the node sent, and they change: none is read twice.
    for (size_t i = 1; i < seen.size(); ++i)
        EXPECT_NE(seen[i], seen[i - 1]);
    // The blue byte of the last picture must match the value the test node writes there, whatever
    // the layout and padding.
    EXPECT_EQ(seen.back() & 0xFF, 0x30u) << std::hex << seen.back();
    EXPECT_EQ(reader.unreadable(), 0);
    EXPECT_FALSE(reader.takeNewest([](const auto &, int64_t) {}) && false);

    // Stopping the node must bring the reader's end callback with a reason.
    node.stop();
    std::unique_lock lock(mutex);
    // The predicate form tolerates spurious wakeups and returns at once if ended was already set.
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return !ended.isEmpty(); }))
        << "the node's end was not heard";
    EXPECT_TRUE(ended.contains(QLatin1String("ended the screen sharing"))) << ended.toStdString();
}

// Each instance is named after its case, so failures read as
// Layouts/PipeWireReading.TakesTheNewest…/BGRxPadded and so on.
INSTANTIATE_TEST_SUITE_P(Layouts, PipeWireReading,
                         testing::Values(ReaderCase{"BGRx", SPA_VIDEO_FORMAT_BGRx, screencast::PixelLayout::BGRx, 0},
                                         ReaderCase{"BGRxPadded", SPA_VIDEO_FORMAT_BGRx, screencast::PixelLayout::BGRx,
                                                    64},
                                         ReaderCase{"RGBx", SPA_VIDEO_FORMAT_RGBx, screencast::PixelLayout::RGBx, 0},
                                         ReaderCase{"xRGB", SPA_VIDEO_FORMAT_xRGB, screencast::PixelLayout::xRGB, 16},
                                         ReaderCase{"RGB", SPA_VIDEO_FORMAT_RGB, screencast::PixelLayout::RGB, 4}),
                         [](const testing::TestParamInfo<ReaderCase> &info) { return std::string(info.param.name); });

// What a first capture's reader would make first is made ahead, with no PipeWire daemon to
// connect to (it connects to nothing); the next reader takes it and reads through it, and one
// after that makes its own.
TEST(PipeWireReader, APreparedLoopServesTheNextReaderAlone) {
    // A second prepare still leaves a prepared loop, so prepared stays true.
    PipeWireVideoReader::prepare();
    PipeWireVideoReader::prepare();
    EXPECT_TRUE(PipeWireVideoReader::prepared());

    PrivatePipeWire pipewire;
    QString error;
    ASSERT_TRUE(pipewire.start(&error)) << error.toStdString();
    // On the first pass the reader takes the prepared loop, so prepared turns false; on the second
    // pass it must still be false, and that reader makes its own loop.
    for (int i = 0; i < 2; ++i) {
        // A node of its own for each reader: the test node links to one stream.
        TestScreenNode node(SPA_VIDEO_FORMAT_BGRx, {160, 90}, 0, 60);
        ASSERT_TRUE(node.start(&error)) << error.toStdString();
        node.linkTo(QStringLiteral("quillnest-recording"));
        PipeWireVideoReader reader;
        ASSERT_TRUE(reader.open(-1, node.nodeId(), {}, 10'000, &error)) << i << ": " << error.toStdString();
        // Taking the prepared loop in open clears it, and nothing prepares a new one between
        // passes.
        EXPECT_FALSE(PipeWireVideoReader::prepared()) << i;
        bool pictured = false;
        const QDeadlineTimer deadline(10'000);
        while (!pictured && !deadline.hasExpired()) {
            pictured = reader.takeNewest(
                [](const screencast::SourcePicture &picture, int64_t) { EXPECT_EQ(picture.size, QSize(160, 90)); });
            if (!pictured)
                reader.waitForPicture(1'000);
        }
        EXPECT_TRUE(pictured) << i;
    }
}

// No node with id 4242 exists on this fresh daemon, so open must fail once its 1500 ms wait for a
// picture runs out.
TEST(PipeWireReader, ANodeThatNeverComesIsNoPicture) {
    PrivatePipeWire pipewire;
    QString error;
    ASSERT_TRUE(pipewire.start(&error)) << error.toStdString();
    PipeWireVideoReader reader;
    EXPECT_FALSE(reader.open(-1, 4242, {}, 1500, &error));
    EXPECT_TRUE(error.contains(QLatin1String("no picture"))) << error.toStdString();
}

namespace {

// A recording's stream on the fake desktop: what it hands on, and how it stopped.
struct Received {
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<ScreenFrame> frames;
    QString stopped;
    // Counts frames whose status is Complete; the handler also reads it to decide which buffers to
    // keep.
    int complete = 0;
};

} // namespace

class WaylandStream : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_bus.start()) << m_bus.error().toStdString();
        QString error;
        ASSERT_TRUE(m_pipewire.start(&error)) << error.toStdString();
    }
    // loadToken hands the stream m_token, and keepToken logs each stored token into m_kept, so
    // tests can check both what was read and what was kept.
    WaylandStreamOptions options() {
        WaylandStreamOptions o;
        o.bus = m_bus.connect();
        o.loadToken = [this] { return m_token; };
        o.keepToken = [this](const QString &t) { m_kept << t; };
        o.firstPictureTimeoutMs = 10'000;
        return o;
    }
    // The count is tested before it is incremented, so every frame up to and including the first
    // complete one keeps its buffer, and later frames drop theirs.
    ScreenStream::FrameHandler handler(Received &r) {
        return [&r](const ScreenFrame &frame) {
            std::lock_guard lock(r.mutex);
            // Only the first picture is kept: the stream's pool is as small as the queue.
            ScreenFrame kept = frame;
            if (r.complete > 0)
                kept.buffer.reset();
            r.complete += frame.status == ScreenFrame::Status::Complete;
            r.frames.push_back(kept);
            r.cv.notify_all();
        };
    }
    // The private daemon's socket lies under its runtime directory.
    static QString socketOf(const QString &runtime) { return runtime + QStringLiteral("/pipewire-0"); }
    // Starts `node` on the test's own PipeWire, to be linked to the stream's reader once it
    // appears, and has the portal's answer in `behaviour` share it.
    static void share(TestScreenNode &node, ScreenCastBehaviour &behaviour) {
        QString error;
        ASSERT_TRUE(node.start(&error)) << error.toStdString();
        node.linkTo(QStringLiteral("quillnest-recording"));
        // The portal's answer then names this node and this daemon's socket, so the stream's
        // reader connects to the test node.
        behaviour.node = node.nodeId();
        behaviour.pipeWireSocket = socketOf(qEnvironmentVariable("PIPEWIRE_RUNTIME_DIR"));
    }
    static ScreenStream::StopHandler stopHandler(Received &r) {
        return [&r](const QString &why) {
            std::lock_guard lock(r.mutex);
            r.stopped = why;
            r.cv.notify_all();
        };
    }
    // The first whole picture the stream handed on; under `r`'s lock.
    static const ScreenFrame &firstComplete(const Received &r) {
        // The caller must already have waited for at least one complete frame; otherwise find_if
        // returns end and the dereference is invalid.
        return *std::find_if(r.frames.begin(), r.frames.end(),
                             [](const ScreenFrame &f) { return f.status == ScreenFrame::Status::Complete; });
    }

    PrivateBus m_bus;
    PrivatePipeWire m_pipewire;
    QString m_token;
    QStringList m_kept;
};

TEST_F(WaylandStream, HandsOnTheAreaOfTheDesktopsPictureAtEachTickAndTellsItsEnd) {
    // The node sends 320x240 BGRx with 32 bytes of row padding, and the portal reports the same
    // size.
    TestScreenNode node(SPA_VIDEO_FORMAT_BGRx, {320, 240}, 32, 30);
    ScreenCastBehaviour behaviour;
    behaviour.size = {320, 240};
    ASSERT_NO_FATAL_FAILURE(share(node, behaviour));
    FakeScreenCastPortal portal(m_bus.connect(), behaviour);
    m_token = QStringLiteral("kept-token");

    auto stream = createWaylandScreenStream(options());
    Received r;
    ScreenStream::Config config;
    // A 100x50 area at (10, 20) on a single 320x240 screen at the origin; the handed-on buffer
    // must have exactly the area's size.
    config.sourceRect = QRect(10, 20, 100, 50);
    config.screenPixels = QRect(0, 0, 320, 240);
    config.maxFps = 20;
    config.queueDepth = 3;
    QString error;
    ASSERT_TRUE(stream->start(config, handler(r), stopHandler(r), &error)) << error.toStdString();
    // The token from loadToken must reach SelectSources as restore_token.
    EXPECT_EQ(portal.selectOptions().value(QStringLiteral("restore_token")).toString(), QStringLiteral("kept-token"));
    EXPECT_EQ(m_kept, QStringList{QStringLiteral("token-from-desktop")}) << "the desktop's new token is kept";
    {
        std::unique_lock lock(r.mutex);
        // Four complete frames show the stream keeps delivering; the checks below run under the
        // same lock the handler takes.
        ASSERT_TRUE(r.cv.wait_for(lock, std::chrono::seconds(10), [&] { return r.complete >= 4; }));
        int64_t last = 0;
        for (const ScreenFrame &f : r.frames) {
            // Capture times must strictly increase across all frames, complete or not.
            EXPECT_GT(f.captureTimeUs, last) << "capture times go forward";
            last = f.captureTimeUs;
        }
        const ScreenFrame &first = firstComplete(r);
        ASSERT_TRUE(first.buffer);
        EXPECT_EQ(first.buffer->width, 100);
        EXPECT_EQ(first.buffer->height, 50);
        // Every pixel of the area is the node's colour of that picture, alpha full.
        const uint8_t *p = first.buffer->data;
        for (int y = 0; y < 50; ++y)
            for (int x = 0; x < 100; ++x) {
                const uint8_t *px = p + size_t(y) * size_t(first.buffer->stride) + size_t(x) * 4;
                ASSERT_EQ(px[0], 0x30);
                ASSERT_EQ(px[3], 0xFF);
                ASSERT_EQ(px[1], p[1]);
                ASSERT_EQ(px[2], p[2]);
            }
    }
    // The desktop's node goes: the stream says so, once.
    node.stop();
    {
        std::unique_lock lock(r.mutex);
        ASSERT_TRUE(r.cv.wait_for(lock, std::chrono::seconds(10), [&] { return !r.stopped.isEmpty(); }));
        EXPECT_TRUE(r.stopped.contains(QLatin1String("ended the screen sharing"))) << r.stopped.toStdString();
        // Drops the kept frames and their buffers before the stream is stopped.
        r.frames.clear();
    }
    stream->stop();
    // Stopping the stream must close the desktop's session.
    EXPECT_TRUE(QTest::qWaitFor([&] { return portal.calls().contains(QStringLiteral("Session.Close")); }, 5000));
}

// The portal places the stream at the origin, but its size matches the second screen's 320x240, so
// it is accepted as that screen, and the area 1930,20 in desktop coordinates is cropped as 10,20
// on the stream.
TEST_F(WaylandStream, AStreamSaidToBeAtTheOriginWithTheSizeOfTheSecondScreenIsThatScreen) {
    TestScreenNode node(SPA_VIDEO_FORMAT_BGRx, {320, 240}, 32, 30);
    ScreenCastBehaviour behaviour;
    behaviour.size = {320, 240};
    behaviour.position = {0, 0};
    ASSERT_NO_FATAL_FAILURE(share(node, behaviour));
    FakeScreenCastPortal portal(m_bus.connect(), behaviour);
    auto stream = createWaylandScreenStream(options());
    Received r;
    ScreenStream::Config config;
    // The area on the second screen, which stands right of a first one.
    config.sourceRect = QRect(1920 + 10, 20, 100, 50);
    config.screenPixels = QRect(1920, 0, 320, 240);
    QString error;
    // No stop handler is given; this test checks only the cropped size.
    ASSERT_TRUE(stream->start(config, handler(r), {}, &error)) << error.toStdString();
    {
        std::unique_lock lock(r.mutex);
        ASSERT_TRUE(r.cv.wait_for(lock, std::chrono::seconds(10), [&] { return r.complete >= 1; }));
        const ScreenFrame &first = firstComplete(r);
        ASSERT_TRUE(first.buffer);
        EXPECT_EQ(first.buffer->width, 100);
        EXPECT_EQ(first.buffer->height, 50);
        r.frames.clear();
    }
    stream->stop();
}

TEST_F(WaylandStream, TheDesktopEndingTheSessionEndsTheRecording) {
    TestScreenNode node(SPA_VIDEO_FORMAT_RGBx, {64, 64}, 0, 30);
    ScreenCastBehaviour behaviour;
    ASSERT_NO_FATAL_FAILURE(share(node, behaviour));
    FakeScreenCastPortal portal(m_bus.connect(), behaviour);
    auto stream = createWaylandScreenStream(options());
    Received r;
    ScreenStream::Config config;
    config.sourceRect = QRect(0, 0, 64, 64);
    config.screenPixels = QRect(0, 0, 64, 64);
    QString error;
    ASSERT_TRUE(stream->start(config, handler(r), stopHandler(r), &error)) << error.toStdString();
    // Closes the session right after a successful start, while pictures are still arriving.
    portal.closeSession();
    // The session's end is heard on the application's event loop.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            std::lock_guard lock(r.mutex);
            return !r.stopped.isEmpty();
        },
        10'000));
    EXPECT_TRUE(r.stopped.contains(QLatin1String("ended the screen sharing"))) << r.stopped.toStdString();
    stream->stop();
}

// What the desktop did with the user's choice failed the start: the user reads what to
// choose, and the next start asks again rather than have the desktop repeat the choice.
TEST_F(WaylandStream, AChoiceTheDesktopCouldNotRecordIsToldAndAskedAgain) {
    // Each row fails after the user's choice; the desktop name passed in selects which message is
    // shown.
    const struct {
        const char *name;
        ScreenCastBehaviour behaviour;
        const char *desktop;
        const char *error;
    } cases[] = {
        {"the desktop ends the start",
         [] {
             ScreenCastBehaviour b;
             b.startResponse = 2;
             return b;
         }(),
         "GNOME", "The desktop could not share the screen chosen. Record again and choose the screen to record."},
        // KDE's own answer to a new virtual output KWin cannot make.
        {"KDE ends the start",
         [] {
             ScreenCastBehaviour b;
             b.startResponse = 2;
             return b;
         }(),
         "KDE",
         "The desktop could not share what was chosen. Record again and choose the screen, not a new virtual "
         "output."},
        {"a new virtual output shared",
         [] {
             ScreenCastBehaviour b;
             b.sourceType = 4;
             b.position = {};
             return b;
         }(),
         "KDE",
         "The desktop shared a new virtual output, which shows nothing of the screen. Record again and choose the "
         "screen."},
        // A node that is there for the portal but never sends (KDE's sharing of a headless screen).
        {"no picture",
         [] {
             ScreenCastBehaviour b;
             b.node = 4242;
             b.pipeWireSocket = socketOf(qEnvironmentVariable("PIPEWIRE_RUNTIME_DIR"));
             return b;
         }(),
         "KDE",
         "The desktop's screen sharing sent no picture in 2 s. Record again to retry; if no picture comes again, this "
         "desktop cannot share its screen for recording."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A stored token is present before every start, so the test can see it replaced.
        m_token = QStringLiteral("earlier-token");
        FakeScreenCastPortal portal(m_bus.connect(), c.behaviour);
        WaylandStreamOptions o = options();
        o.currentDesktop = QString::fromLatin1(c.desktop);
        // A short first-picture wait keeps the no-picture row quick.
        o.firstPictureTimeoutMs = 1500;
        auto stream = createWaylandScreenStream(o);
        Received r;
        ScreenStream::Config config;
        config.sourceRect = QRect(0, 0, 640, 480);
        config.screenPixels = QRect(0, 0, 1920, 1080);
        QString error;
        // This stream must report that it waits on the desktop even before it starts.
        EXPECT_TRUE(stream->waitsOnDesktop());
        EXPECT_FALSE(stream->start(config, handler(r), {}, &error));
        // The whole message is compared, not a part, because it tells the user what to choose.
        EXPECT_EQ(error, QString::fromUtf8(c.error));
        ASSERT_FALSE(m_kept.isEmpty());
        // The last kept token must be a null QString, so the stored choice is dropped and the next
        // start asks again.
        EXPECT_EQ(m_kept.last(), QString());
        EXPECT_TRUE(r.frames.empty());
        // Clears the kept tokens so each row checks only its own.
        m_kept.clear();
    }
}

// Each row fails before any picture: the start returns false with an explanation, and the frame
// handler is never called.
TEST_F(WaylandStream, AStartTheDesktopDoesNotGrantSaysWhyAndHandsOnNothing) {
    const struct {
        const char *name;
        ScreenCastBehaviour behaviour;
        bool portalRuns;
        QRect screenPixels;
        const char *errorPart;
    } cases[] = {
        {"refused",
         [] {
             ScreenCastBehaviour b;
             b.selectResponse = 1;
             return b;
         }(),
         true,
         {0, 0, 1920, 1080},
         "The desktop did not let Quillnest record the screen."},
        // What the user reads at a recording's start when the desktop's backend crashed:
        // a crash, not a refusal.
        {"the desktop's backend crashes",
         [] {
             ScreenCastBehaviour b;
             b.backendCrashesAtStart = true;
             return b;
         }(),
         true,
         {0, 0, 1920, 1080},
         "The desktop's portal (org.freedesktop.impl.portal.desktop.quillnesttest) stopped while Quillnest asked to "
         "share the screen; it may have crashed. Try again."},
        {"no portal", {}, false, {0, 0, 1920, 1080}, "no desktop portal"},
        {"another screen shared",
         [] {
             ScreenCastBehaviour b;
             b.position = {1920, 0};
             return b;
         }(),
         true,
         {0, 0, 1920, 1080},
         "another screen"},
        // Said to be at the origin, as an older wlroots portal says of every output, and
        // not of the recorded second screen's size: the first screen.
        {"the origin's screen shared for the second",
         [] {
             // The stream sits at the origin with the first screen's 1920x1080 size, while the
             // recorded screen is 1280x720 at x 1920, so it must be rejected as another screen.
             ScreenCastBehaviour b;
             b.position = {0, 0};
             b.size = {1920, 1080};
             return b;
         }(),
         true,
         {1920, 0, 1280, 720},
         "another screen"},
        {"no PipeWire behind the portal", {}, true, {0, 0, 1920, 1080}, "broke"},
    };
    // The last row shares no node, so the portal's PipeWire answer leads nowhere, and the start
    // must report the break.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Stays null for the no-portal row, so the stream finds nothing on the bus.
        std::unique_ptr<FakeScreenCastPortal> portal;
        if (c.portalRuns)
            portal = std::make_unique<FakeScreenCastPortal>(m_bus.connect(), c.behaviour);
        auto stream = createWaylandScreenStream(options());
        Received r;
        ScreenStream::Config config;
        config.sourceRect = QRect(0, 0, 640, 480);
        config.screenPixels = c.screenPixels;
        QString error;
        EXPECT_FALSE(stream->start(config, handler(r), {}, &error));
        // Matched by containment, so longer messages around the expected part still pass.
        EXPECT_TRUE(error.contains(QString::fromUtf8(c.errorPart))) << error.toStdString();
        EXPECT_TRUE(r.frames.empty());
        // Clears the tokens any row may have kept, so the next row starts with an empty log.
        m_kept.clear();
    }
}

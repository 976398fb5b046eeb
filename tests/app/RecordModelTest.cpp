#include "app/state/RecordModel.h"
#include "app/state/Models.h"
#include "platform/camera/CameraCapture.h"
#include "recording/VideoRecorderCore.h"
#include "tests/support/QtWait.h"

#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <algorithm>
#include <atomic>
#include <gtest/gtest.h>
#include <latch>
#include <thread>

using namespace qn;

namespace {
const bool kTestPaths = (QStandardPaths::setTestModeEnabled(true), true);

CaptureDevice mic(const QString &n) { return {QStringLiteral("mic-") + n, QStringLiteral("Microphone ") + n}; }
CaptureDevice cam(const QString &n) { return {QStringLiteral("cam-") + n, QStringLiteral("Camera ") + n}; }

struct RecordModelTest : ::testing::Test {
    QList<CaptureDevice> mics, cams;
    void SetUp() override {
        RecordModel::setDeviceSource({[this] { return mics; }, [this] { return cams; }});
    }
    void TearDown() override {
        // The camera list is read on a thread of its own, through the lists above: a
        // read still under way must end before they go.
        RecordModel::waitForCameraLists();
        RecordModel::setDeviceSource(RecordModel::defaultDeviceSource());
    }
};

TEST_F(RecordModelTest, StartsWithTheDocumentedValues) {
    RecordModel m;
    EXPECT_FALSE(m.isRecording());
    EXPECT_FALSE(m.isPaused());
    EXPECT_TRUE(m.audioDevices().isEmpty());
    EXPECT_TRUE(m.videoDevices().isEmpty());
    EXPECT_FALSE(m.selectedAudioDevice());
    EXPECT_FALSE(m.selectedVideoDevice());
    EXPECT_FALSE(m.cameraEnabled() || m.microphoneEnabled() || m.cameraStreaming() || m.microphoneStreaming());
    EXPECT_FALSE(m.muteMicrophone() || m.muteCamera() || m.drawingMode());
    EXPECT_EQ(m.recordTime(), 0.0);
    EXPECT_EQ(m.powerMetter(), 0.0f);
    EXPECT_EQ(m.tool(), Tool::Pen);
    EXPECT_EQ(m.drawingTool(), nullptr);
    EXPECT_TRUE(m.drawedTools().isEmpty());
    EXPECT_EQ(m.canvasOpacity(), 0.0);
}

// Subscribers see every assignment, also of an equal value, for every field.
TEST_F(RecordModelTest, EveryPropertyAnnouncesEveryAssignment) {
    RecordModel m;
    const QMetaObject *meta = m.metaObject();
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
        const QMetaProperty property = meta->property(i);
        SCOPED_TRACE(property.name());
        ASSERT_TRUE(property.hasNotifySignal());
        QSignalSpy spy(&m, property.notifySignal());
        const QVariant value = property.read(&m);
        ASSERT_TRUE(property.write(&m, value));
        ASSERT_TRUE(property.write(&m, value));
        EXPECT_EQ(spy.count(), 2);
    }
}

TEST_F(RecordModelTest, DiscoveryChoosesTheFirstDeviceOnlyWhenNoneIsChosen) {
    RecordModel m;
    mics = {mic("a"), mic("b")};
    cams = {cam("a")};
    QSignalSpy chosen(&m, &RecordModel::selectedAudioDeviceChanged);
    m.updateAudioDevices();
    m.updateVideoDevices();
    // The result lands later, through the event loop.
    EXPECT_TRUE(m.audioDevices().isEmpty());
    QN_TRY_COMPARE(m.audioDevices().size(), 2);
    QN_TRY_COMPARE(m.videoDevices().size(), 1);
    EXPECT_EQ(m.selectedAudioDevice(), mic("a"));
    EXPECT_EQ(m.selectedVideoDevice(), cam("a"));

    // The chosen microphone is unplugged: the list follows, the choice stays.
    mics = {mic("b")};
    RecordModel::refreshDevices(QPointer<RecordModel>(&m));
    QN_TRY_COMPARE(m.audioDevices().size(), 1);
    EXPECT_EQ(m.selectedAudioDevice(), mic("a"));
    EXPECT_EQ(chosen.count(), 1);
}

TEST_F(RecordModelTest, DiscoveryWithoutDevicesAssignsNoneAgain) {
    RecordModel m;
    QSignalSpy chosen(&m, &RecordModel::selectedAudioDeviceChanged);
    m.updateAudioDevices();
    QN_TRY_COMPARE(chosen.count(), 1);
    EXPECT_FALSE(m.selectedAudioDevice());
    m.updateAudioDevices();
    QN_TRY_COMPARE(chosen.count(), 2);
}

// A camera list slow to read holds neither the window nor a second thread: asked
// again and again meanwhile, it is read once more after it, and the newest answer is
// the one kept.
TEST_F(RecordModelTest, CameraListsAreReadOneAtATimeAndAskedAgainOnce) {
    const std::thread::id window = std::this_thread::get_id();
    std::atomic<int> reads = 0, inside = 0, most = 0;
    std::atomic<bool> readOnWindow = false;
    // The first read is held until the asks are back: were any of them to wait for
    // it, they would never be.
    std::latch held(1);
    struct Release {
        std::latch &held;
        bool done = false;
        void operator()() {
            if (!done)
                held.count_down();
            done = true;
        }
        // A check that fails returns early: the held read is let go, and waited for
        // before what it uses goes.
        ~Release() {
            (*this)();
            RecordModel::waitForCameraLists();
        }
    } release{held};
    RecordModel::setDeviceSource({{}, [&] {
                                      if (std::this_thread::get_id() == window) {
                                          readOnWindow = true;
                                          return QList<CaptureDevice>{};
                                      }
                                      const int now = ++inside;
                                      most = std::max(most.load(), now);
                                      const int which = ++reads;
                                      if (which == 1)
                                          held.wait();
                                      --inside;
                                      return QList<CaptureDevice>{cam(QString::number(which))};
                                  }});
    RecordModel m;
    for (int i = 0; i < 5; ++i)
        m.updateVideoDevices();
    EXPECT_FALSE(readOnWindow.load());
    // (QTest's own checks only return from a test here; they fail nothing.)
    ASSERT_TRUE(QTest::qWaitFor([&] { return reads.load() >= 1; }, 5000));
    release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return m.videoDevices() == QList<CaptureDevice>{cam("2")}; }, 5000))
        << "reads: " << reads.load();
    // Every read started by then ends and is handed over: no third follows the
    // second.
    QCoreApplication::sendPostedEvents();
    RecordModel::waitForCameraLists();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(reads.load(), 2);
    EXPECT_EQ(m.videoDevices(), QList<CaptureDevice>{cam("2")});
    // One at a time: the second began only once the first was over.
    EXPECT_EQ(most.load(), 1);
}

// A camera that does not answer is listed but never chosen for the user.
TEST_F(RecordModelTest, ACameraNotAnsweringIsListedButNotChosen) {
    CaptureDevice stuck = cam("stuck");
    stuck.answering = false;
    RecordModel m;
    cams = {stuck, cam("b")};
    m.updateVideoDevices();
    QN_TRY_COMPARE(m.videoDevices().size(), 2);
    EXPECT_EQ(m.selectedVideoDevice(), cam("b"));

    RecordModel alone;
    cams = {stuck};
    alone.updateVideoDevices();
    QN_TRY_COMPARE(alone.videoDevices().size(), 1);
    EXPECT_FALSE(alone.selectedVideoDevice());
}

// A timer that may outlive its model hands over what it holds of it: a pointer that
// knows when the model is gone, never a raw one that may dangle.
template <typename Held>
concept RefreshTakes = requires(Held held) {
    RecordModel::refreshDevices(held);
};
static_assert(RefreshTakes<QPointer<RecordModel>>);
static_assert(!RefreshTakes<RecordModel *>);

TEST_F(RecordModelTest, RefreshOfAGoneModelDoesNothing) {
    // The cameras are read on a thread of their own.
    std::atomic<int> asked = 0;
    RecordModel::setDeviceSource({[&] {
                                      ++asked;
                                      return mics;
                                  },
                                  [&] {
                                      ++asked;
                                      return cams;
                                  }});
    mics = {mic("a")};
    cams = {cam("a")};
    RecordModel kept;
    auto *gone = new RecordModel;
    const QPointer<RecordModel> keptHeld(&kept), goneHeld(gone);

    // Both are refreshed; one goes while its lists are on their way to it.
    RecordModel::refreshDevices(keptHeld);
    RecordModel::refreshDevices(goneHeld);
    gone->deleteLater();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(goneHeld.isNull());
    QN_TRY_COMPARE(asked.load(), 4);
    QN_TRY_COMPARE(kept.videoDevices(), QList<CaptureDevice>{cam("a")});
    EXPECT_EQ(kept.audioDevices(), QList<CaptureDevice>{mic("a")});

    // The timer fires again: the model still here is asked, the gone one is not.
    RecordModel::refreshDevices(keptHeld);
    RecordModel::refreshDevices(goneHeld);
    QN_TRY_COMPARE(asked.load(), 6);
    QTest::qWait(50);
    EXPECT_EQ(asked.load(), 6);
}

// Picking another device while no session runs changes nothing but the choice.
TEST_F(RecordModelTest, ChoosingADeviceWithoutASessionStartsNothing) {
    RecordModel m;
    m.setSelectedVideoDevice(cam("b"));
    m.setSelectedAudioDevice(mic("b"));
    EXPECT_FALSE(m.cameraStreaming());
    EXPECT_FALSE(m.microphoneStreaming());
    EXPECT_FALSE(VideoRecorderCore::shared().cameraSessionRunning());
}

struct FakeCamera final : CameraCapture {
    QStringList *started;
    bool running = false;
    explicit FakeCamera(QStringList *log) : started(log) {}
    bool start(const QString &deviceId, FrameHandler onFrame, StateHandler onState) override {
        started->append(deviceId);
        running = true;
        onState(State::running, QString());
        onFrame(QImage(4, 4, QImage::Format_RGB32));
        return true;
    }
    void stop() override { running = false; }
    bool isRunning() const override { return running; }
};

// The shared recorder restarts a running camera with the camera chosen now;
// subscribers see the session go down and come up again.
TEST_F(RecordModelTest, ChoosingAnotherCameraRestartsTheRunningSession) {
    RecordModel *shared = Models::shared().recordModel();
    VideoRecorderCore &core = VideoRecorderCore::shared();
    QStringList started;
    core.setCameraFactory([&started] { return std::make_unique<FakeCamera>(&started); });
    shared->setSelectedVideoDevice(cam("a"));
    QSignalSpy frames(&core, &VideoRecorderCore::cameraFrameChanged);
    ASSERT_FALSE(core.startCameraSession());
    EXPECT_TRUE(shared->cameraStreaming());
    EXPECT_EQ(frames.count(), 1);
    EXPECT_FALSE(core.lastCameraFrame().isNull());

    QList<bool> streaming;
    auto c = QObject::connect(shared, &RecordModel::cameraStreamingChanged,
                              [&] { streaming.append(shared->cameraStreaming()); });
    shared->setSelectedVideoDevice(cam("b"));
    EXPECT_EQ(started, (QStringList{QStringLiteral("cam-a"), QStringLiteral("cam-b")}));
    EXPECT_EQ(streaming, (QList<bool>{false, true}));
    QObject::disconnect(c);

    core.stopCameraSession();
    EXPECT_FALSE(shared->cameraStreaming());
    shared->setSelectedVideoDevice(cam("c"));
    EXPECT_EQ(started.size(), 2);
    core.setCameraFactory([] { return CameraCapture::createV4l2(); });
}

} // namespace

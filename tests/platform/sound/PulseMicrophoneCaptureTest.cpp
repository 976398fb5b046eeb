#include "platform/screen/ScreenStream.h"
#include "platform/sound/MicrophoneCapture.h"
#include "platform/sound/PulseConnection.h"
#include "platform/sound/SoundSources.h"
#include "platform/sound/Sounds.h"
#include "tests/platform/LoopHold.h"
#include "tests/platform/sound/FakeSoundServer.h"
#include "tests/platform/sound/PrivateSoundServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <chrono>
#include <csignal>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <mutex>
#include <optional>
#include <thread>

using namespace qn;

namespace {

// What a capture delivered, from its own thread.
struct Received {
    std::mutex mutex;
    size_t samples = 0;
    size_t chunks = 0;
    size_t chunksAfterLoss = 0;
    double largestChunkMs = 0;
    int peak = 0;
    std::atomic<int> losses{0};

    MicrophoneCapture::ChunkHandler onChunk() {
        return [this](const MicrophoneCapture::Chunk &chunk) {
            std::lock_guard lock(mutex);
            ++chunks;
            samples += chunk.samples.size();
            if (losses > 0)
                ++chunksAfterLoss;
            largestChunkMs = std::max(largestChunkMs, chunk.samples.size() * 1000.0 / MicrophoneCapture::kSampleRate);
            for (int16_t s : chunk.samples)
                peak = std::max(peak, std::abs(int(s)));
        };
    }
    MicrophoneCapture::LossHandler onLoss() {
        return [this] { ++losses; };
    }
    size_t samplesSoFar() {
        std::lock_guard lock(mutex);
        return samples;
    }
};

// Opens `capture` and waits for its answer on the test's thread, as the program's
// window waits on a signal: what it said, and why when no.
struct Opened {
    bool ok = false;
    QString why;
};
Opened openAndWait(MicrophoneCapture &capture, const QString &id, MicrophoneCapture::ChunkHandler onChunk,
                   MicrophoneCapture::LossHandler onLoss) {
    struct Answer {
        std::mutex mutex;
        std::optional<Opened> told;
    };
    auto answer = std::make_shared<Answer>();
    capture.open(id, std::move(onChunk), std::move(onLoss), [answer](bool ok, const QString &why) {
        std::lock_guard lock(answer->mutex);
        answer->told = Opened{ok, why};
    });
    const auto told = [&] {
        std::lock_guard lock(answer->mutex);
        return answer->told;
    };
    // The open's own deadline answers within seconds; this only ends a test whose
    // answer was lost for good.
    (void)QTest::qWaitFor([&] { return told().has_value(); }, 20'000);
    const std::optional<Opened> result = told();
    EXPECT_TRUE(result.has_value()) << "the open was never answered";
    return result.value_or(Opened{false, QStringLiteral("never answered")});
}

struct PulseMicrophoneCaptureTest : ::testing::Test {
    QTemporaryDir folder;
    std::unique_ptr<PrivateSoundServer> server;
    QByteArray savedAddress;

    void SetUp() override {
        if (QStandardPaths::findExecutable(QStringLiteral("pulseaudio")).isEmpty())
            GTEST_SKIP() << "pulseaudio is not installed";
        savedAddress = qgetenv("PULSE_SERVER");
        server = std::make_unique<PrivateSoundServer>(folder.path());
        qputenv("PULSE_SERVER", server->address().toUtf8());
    }
    void TearDown() override {
        server.reset();
        if (savedAddress.isNull())
            qunsetenv("PULSE_SERVER");
        else
            qputenv("PULSE_SERVER", savedAddress);
    }
};

TEST_F(PulseMicrophoneCaptureTest, WithoutAServerNothingIsListedNothingStartsAndNothingBreaks) {
    {
        SoundSourceWatch watch;
        QSignalSpy changed(&watch, &SoundSourceWatch::sourcesChanged);
        ASSERT_TRUE(changed.wait(5'000));
        EXPECT_TRUE(watch.sources().isEmpty());
    }
    Received received;
    auto capture = MicrophoneCapture::createPulse();
    EXPECT_FALSE(openAndWait(*capture, QStringLiteral("sine_input"), received.onChunk(), received.onLoss()).ok);
    EXPECT_FALSE(capture->isRunning());
    capture->stop();
    EXPECT_EQ(received.losses, 0);
    // Looking for a server that is not there, and going while it looks.
    auto watch = std::make_unique<SoundSourceWatch>();
    QCoreApplication::processEvents();
    watch.reset();
}

TEST_F(PulseMicrophoneCaptureTest, TheChosenSourceAloneIsRecordedInShortPieces) {
    ASSERT_TRUE(server->start());
    SoundSourceWatch watch;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !watch.sources().isEmpty(); }, 5'000));
    const QList<SoundSource> sources = watch.sources();
    // The sink's monitor is no microphone.
    ASSERT_EQ(sources.size(), 1);
    EXPECT_EQ(sources[0].id, QStringLiteral("sine_input"));
    EXPECT_EQ(sources[0].description, QStringLiteral("Sine"));

    Received received;
    auto capture = MicrophoneCapture::createPulse();
    {
        const Opened opened =
            openAndWait(*capture, QStringLiteral("no_such_source"), received.onChunk(), received.onLoss());
        EXPECT_FALSE(opened.ok);
        EXPECT_EQ(opened.why, QStringLiteral("the sound server does not have it"));
    }
    EXPECT_FALSE(capture->isRunning());

    ASSERT_TRUE(openAndWait(*capture, QStringLiteral("sine_input"), received.onChunk(), received.onLoss()).ok);
    EXPECT_TRUE(capture->isRunning());
    ASSERT_TRUE(QTest::qWaitFor([&] { return received.samplesSoFar() >= MicrophoneCapture::kSampleRate / 2; }, 10'000));
    capture->stop();
    EXPECT_FALSE(capture->isRunning());
    EXPECT_GT(received.peak, 8000);
    EXPECT_LE(received.largestChunkMs, 100.0);
    EXPECT_EQ(received.losses, 0);
}

// The capture's thread kept waiting (a busy machine): the sound that queued up meanwhile
// keeps its own times, each piece starting where the one before it ended, and the
// whole stays with the clock. Stamped as if each piece had just been taken, the pieces
// of a backlog overlapped, and the movie got silence in place of the sound before them.
TEST_F(PulseMicrophoneCaptureTest, SoundThatQueuedWhileTheThreadWaitedKeepsItsTimes) {
    ASSERT_TRUE(server->start());
    std::mutex mutex;
    std::vector<std::pair<int64_t, size_t>> pieces; // start, samples
    auto capture = MicrophoneCapture::createPulse();
    const auto onChunk = [&](const MicrophoneCapture::Chunk &chunk) {
        size_t count = 0;
        {
            std::lock_guard lock(mutex);
            pieces.emplace_back(chunk.startTimeUs, chunk.samples.size());
            count = pieces.size();
        }
        if (count == 10)
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
    };
    const int64_t started = monotonicMicros();
    ASSERT_TRUE(openAndWait(*capture, QStringLiteral("sine_input"), onChunk, [] {}).ok);
    const auto enough = [&] {
        std::lock_guard lock(mutex);
        size_t samples = 0;
        for (const auto &[start, count] : pieces)
            samples += count;
        return samples >= size_t(MicrophoneCapture::kSampleRate);
    };
    ASSERT_TRUE(QTest::qWaitFor(enough, 10'000));
    capture->stop();
    std::lock_guard lock(mutex);
    ASSERT_GT(pieces.size(), 12u);
    for (size_t i = 1; i < pieces.size(); ++i) {
        const int64_t ended =
            pieces[i - 1].first + int64_t(pieces[i - 1].second) * 1'000'000 / MicrophoneCapture::kSampleRate;
        EXPECT_NEAR(double(pieces[i].first), double(ended), 1'000.0) << "piece " << i;
    }
    // Taken after the start was asked for, and not before the clock's now.
    EXPECT_GE(pieces.front().first, started - 100'000);
    const auto &last = pieces.back();
    EXPECT_LE(last.first + int64_t(last.second) * 1'000'000 / MicrophoneCapture::kSampleRate, monotonicMicros());
}

// However the microphone goes, the capture says so once and delivers nothing after;
// stopping and dropping it then is safe.
TEST_F(PulseMicrophoneCaptureTest, ALostSourceOrServerIsToldOnceAndNothingFollows) {
    struct Case {
        const char *name;
        std::function<void(PrivateSoundServer &)> lose;
    };
    const Case cases[] = {
        {"the source unplugged", [](PrivateSoundServer &s) { ASSERT_TRUE(s.unloadRemapSource()); }},
        {"the server ended", [](PrivateSoundServer &s) { s.end(SIGTERM); }},
        {"the server killed", [](PrivateSoundServer &s) { s.end(SIGKILL); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(server->start());
        Received received;
        auto capture = MicrophoneCapture::createPulse();
        ASSERT_TRUE(openAndWait(*capture, QStringLiteral("sine_input"), received.onChunk(), received.onLoss()).ok);
        ASSERT_TRUE(QTest::qWaitFor([&] { return received.samplesSoFar() > 0; }, 10'000));
        c.lose(*server);
        ASSERT_TRUE(QTest::qWaitFor([&] { return received.losses > 0; }, 5'000));
        // Its owner tells a loss from a stop by this: running until stopped.
        EXPECT_TRUE(capture->isRunning());
        capture->stop();
        capture.reset();
        EXPECT_EQ(received.losses, 1);
        EXPECT_EQ(received.chunksAfterLoss, 0u);
        server->end(SIGKILL);
    }
}

// The lists follow a server that goes and comes back, each read on the watch's own
// thread and handed over whole.
TEST_F(PulseMicrophoneCaptureTest, TheWatchSeesTheServerGoAndComeBack) {
    SoundSourceWatch watch;
    QSignalSpy changed(&watch, &SoundSourceWatch::sourcesChanged);
    const auto lastList = [&] { return changed.last().first().value<QList<SoundSource>>(); };
    ASSERT_TRUE(server->start());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !changed.isEmpty() && lastList().size() == 1; }, 5'000));
    EXPECT_EQ(lastList().first().id, QStringLiteral("sine_input"));
    EXPECT_EQ(watch.sources(), lastList());

    changed.clear();
    server->end(SIGKILL);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !changed.isEmpty(); }, 5'000));
    EXPECT_TRUE(lastList().isEmpty());

    changed.clear();
    ASSERT_TRUE(server->start());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !changed.isEmpty() && lastList().size() == 1; }, 5'000));
}

// With no server to be had, the watch looks for one less and less often (each look a
// connection to the socket that refuses it), yet a server that starts is listed at
// once: it is found when its socket appears, long before the next look is due.
TEST_F(PulseMicrophoneCaptureTest, AnAbsentServerIsLookedForRarelyAndFoundWhenItStarts) {
    const QString socket = folder.filePath(QStringLiteral("native"));
    auto refusing = std::make_unique<FakeSoundServer>(socket, FakeSoundServer::Kind::Refuses);
    ASSERT_TRUE(refusing->listening());
    SoundSourceWatch watch;
    ASSERT_TRUE(QTest::qWaitFor([&] { return refusing->connections() >= 4; }, 30'000));
    const auto looks = refusing->connectedAt();
    refusing.reset();
    using std::chrono::duration;
    std::vector<double> gaps;
    for (size_t i = 1; i < looks.size(); ++i)
        gaps.push_back(duration<double>(looks[i] - looks[i - 1]).count());
    for (size_t i = 1; i < gaps.size(); ++i)
        EXPECT_GT(gaps[i], gaps[i - 1] * 1.5) << "look " << i + 1;
    // The next look was due twice the last wait after it.
    const auto nextLook = looks.back() + 2 * (looks.back() - looks[looks.size() - 2]);

    ASSERT_TRUE(server->start());
    ASSERT_TRUE(QTest::qWaitFor([&] { return watch.sources().size() == 1; }, 20'000));
    EXPECT_LT(std::chrono::steady_clock::now(), nextLook) << "found by a look, not by its socket";
}

namespace {
// What `pactl subscribe` hears from the test's server: one line per event.
class ServerEvents {
public:
    explicit ServerEvents(const QString &address) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PULSE_SERVER"), address);
        m_process.setProcessEnvironment(env);
        m_process.start(QStringLiteral("pactl"), {QStringLiteral("subscribe")});
        m_process.waitForStarted(10'000);
    }
    ~ServerEvents() {
        m_process.kill();
        m_process.waitForFinished(5'000);
    }
    bool waitFor(const QString &words, int ms) {
        return QTest::qWaitFor(
            [&] {
                m_seen += QString::fromUtf8(m_process.readAllStandardOutput());
                return m_seen.contains(words);
            },
            ms);
    }

private:
    QProcess m_process;
    QString m_seen;
};
} // namespace

// A server that stops answering (hung, or swapped out) holds no caller: a sound is
// handed over and dropped, a microphone's open says no within its deadline, and the
// watch comes and goes; once the server answers again everything works again. A
// caller that waited for the server would wait here for as long as the test holds it.
TEST_F(PulseMicrophoneCaptureTest, AStalledServerHoldsNoCallerAndAllWorksOnceItAnswers) {
    ASSERT_TRUE(server->start());
    auto watch = std::make_unique<SoundSourceWatch>();
    QSignalSpy changed(watch.get(), &SoundSourceWatch::sourcesChanged);
    ASSERT_TRUE(QTest::qWaitFor([&] { return watch->sources().size() == 1; }, 5'000));
    const int playing = server->sinkInputs();
    // The player's connection is made before the stall, as the program's is.
    (void)Sounds::play(QStringLiteral(":/sounds/Click_updated.wav"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return server->sinkInputs() == playing; }, 5'000));

    ASSERT_TRUE(server->stall());
    // Far less than any wait on the server: the player's deadline, the open's.
    constexpr qint64 kPrompt = 500;
    QElapsedTimer took;
    took.start();
    EXPECT_TRUE(Sounds::play(QStringLiteral(":/sounds/Click_updated.wav")));
    EXPECT_LT(took.restart(), kPrompt);

    auto capture = MicrophoneCapture::createPulse();
    std::atomic<int> answers{0};
    std::atomic<bool> opened{false};
    QString why;
    std::mutex whyMutex;
    Received received;
    capture->open(QStringLiteral("sine_input"), received.onChunk(), received.onLoss(),
                  [&](bool ok, const QString &reason) {
                      {
                          std::lock_guard lock(whyMutex);
                          why = reason;
                      }
                      opened = ok;
                      ++answers;
                  });
    EXPECT_LT(took.restart(), kPrompt);
    ASSERT_TRUE(QTest::qWaitFor([&] { return answers > 0; }, 10'000));
    EXPECT_FALSE(opened);
    EXPECT_FALSE(capture->isRunning());
    {
        std::lock_guard lock(whyMutex);
        EXPECT_EQ(why, QStringLiteral("the sound server did not answer within 3 s"));
    }
    took.restart();
    capture->stop();
    watch.reset();
    auto another = std::make_unique<SoundSourceWatch>();
    QCoreApplication::processEvents();
    another.reset();
    EXPECT_LT(took.restart(), kPrompt);
    EXPECT_EQ(answers, 1);
    EXPECT_EQ(received.losses, 0);

    // It answers again. The sound it was asked for meanwhile leaves nothing behind
    // (made late, a stream would stay on it as long as the connection), a new one
    // plays, a microphone opens, and the lists follow.
    server->resume();
    ASSERT_TRUE(QTest::qWaitFor([&] { return server->sinkInputs() == playing; }, 5'000));
    ServerEvents events(server->address());
    // Asked again until the event log, which starts listening at its own pace, hears it.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            EXPECT_TRUE(Sounds::play(QStringLiteral(":/sounds/Click_updated.wav")));
            return events.waitFor(QStringLiteral("'new' on sink-input"), 300);
        },
        5'000));
    ASSERT_TRUE(openAndWait(*capture, QStringLiteral("sine_input"), received.onChunk(), received.onLoss()).ok);
    ASSERT_TRUE(QTest::qWaitFor([&] { return received.samplesSoFar() > 0; }, 5'000));
    capture->stop();
    watch = std::make_unique<SoundSourceWatch>();
    ASSERT_TRUE(QTest::qWaitFor([&] { return watch->sources().size() == 1; }, 5'000));
    ASSERT_TRUE(server->unloadRemapSource());
    EXPECT_TRUE(QTest::qWaitFor([&] { return watch->sources().isEmpty(); }, 5'000));
}

// Stopping a microphone, in whatever state it is, is a request: it returns at once on
// the caller's thread while the connection's thread is held, and no handler is told
// anything afterwards. One that joined or locked that thread would wait here until
// the test lets it go.
TEST_F(PulseMicrophoneCaptureTest, StopReturnsAtOnceWhateverTheStateAndTellsNothingAfter) {
    struct Case {
        const char *name;
        bool server;      // a private server runs
        bool stalled;     // and stops answering once the microphone was asked for
        bool waitRunning; // the microphone records before it is stopped
    };
    const Case cases[] = {
        {"asked for, its thread not yet come to it", false, false, false},
        {"opening with no server", false, false, false},
        {"opening on a server that stopped answering", true, true, false},
        {"recording", true, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.server) {
            ASSERT_TRUE(server->start());
        }
        Received received;
        std::atomic<int> answers{0};
        auto capture = MicrophoneCapture::createPulse();
        std::unique_ptr<LoopHold> hold;
        if (std::string(c.name).starts_with("asked"))
            hold = std::make_unique<LoopHold>();
        if (c.waitRunning) {
            ASSERT_TRUE(openAndWait(*capture, QStringLiteral("sine_input"), received.onChunk(), received.onLoss()).ok);
            ASSERT_TRUE(QTest::qWaitFor([&] { return received.samplesSoFar() > 0; }, 10'000));
        } else {
            if (c.stalled) {
                ASSERT_TRUE(server->stall());
            }
            capture->open(QStringLiteral("sine_input"), received.onChunk(), received.onLoss(),
                          [&](bool, const QString &) { ++answers; });
        }
        if (!hold)
            hold = std::make_unique<LoopHold>();
        ASSERT_TRUE(hold->waitHeld());
        // The thread stays held until stop() and the capture's end returned: one that
        // waited on it would wait for good. The watch lets the thread go after a while
        // so that such a stop fails here rather than hang the run; the while is only a
        // backstop, what is checked is that the stop came back first.
        std::promise<void> returned;
        std::atomic<bool> letGo{false};
        std::thread watch([&, done = returned.get_future()] {
            if (done.wait_for(std::chrono::seconds(5)) == std::future_status::timeout) {
                letGo = true;
                hold->release();
            }
        });
        capture->stop();
        const int answersAtStop = answers;
        const int lossesAtStop = received.losses;
        const bool runningAfterStop = capture->isRunning();
        capture.reset();
        returned.set_value();
        watch.join();
        EXPECT_FALSE(letGo) << "stop() waited on the connection's thread";
        EXPECT_FALSE(runningAfterStop);
        const size_t chunks = [&] {
            std::lock_guard lock(received.mutex);
            return received.chunks;
        }();
        hold->release();
        // Whatever the thread had in hand is let go once it goes on: a later task runs
        // after it, and by then nothing was told.
        LoopHold after;
        ASSERT_TRUE(after.waitHeld());
        after.release();
        EXPECT_EQ(answers, answersAtStop);
        EXPECT_EQ(received.losses, lossesAtStop);
        std::lock_guard lock(received.mutex);
        EXPECT_EQ(received.chunks, chunks);
        server->resume();
        server->end(SIGKILL);
    }
}

} // namespace

#include "platform/sound/PulseConnection.h"
#include "platform/sound/MicrophoneCapture.h"
#include "platform/sound/SoundSources.h"
#include "platform/sound/Sounds.h"
#include "tests/platform/DiagnosticTap.h"
#include "tests/platform/LoopHold.h"
#include "tests/platform/sound/FakeSoundServer.h"
#include "tests/platform/sound/PrivateSoundServer.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <csignal>
#include <future>
#include <gtest/gtest.h>
#include <mutex>
#include <optional>

using namespace qn;

namespace {

const QString kClick = QStringLiteral(":/sounds/Click_updated.wav");

// A microphone of the program's, and what it told.
struct SharedMicrophone {
    std::unique_ptr<MicrophoneCapture> capture = MicrophoneCapture::createPulse();
    std::mutex mutex;
    std::optional<std::pair<bool, QString>> opened;
    std::atomic<int> losses{0};
    std::atomic<size_t> samples{0};

    void open() {
        capture->open(
            QStringLiteral("sine_input"), [this](const MicrophoneCapture::Chunk &c) { samples += c.samples.size(); },
            [this] { ++losses; },
            [this](bool ok, const QString &why) {
                std::lock_guard lock(mutex);
                opened.emplace(ok, why);
            });
    }
    std::optional<std::pair<bool, QString>> answer() {
        std::lock_guard lock(mutex);
        return opened;
    }
    bool waitAnswer() {
        return QTest::qWaitFor([&] { return answer().has_value(); }, 10'000);
    }
};

struct PulseConnectionTest : ::testing::Test {
    QTemporaryDir folder;
    QByteArray savedAddress = qgetenv("PULSE_SERVER");
    DiagnosticTap tap;

    void SetUp() override {
        ASSERT_TRUE(DiagnosticTap::on()) << "run under ctest: each test needs a process of its own";
    }
    void TearDown() override {
        if (savedAddress.isNull())
            qunsetenv("PULSE_SERVER");
        else
            qputenv("PULSE_SERVER", savedAddress);
    }
    static void pointAt(const QString &address) { qputenv("PULSE_SERVER", address.toUtf8()); }

    // The last word of the player on a sound from `from` on, once told.
    QString soundTold(qsizetype from) {
        if (!tap.waitFor(from, QStringLiteral("sound: "), 1))
            return QStringLiteral("(never told)");
        return tap.since(from, QStringLiteral("sound: ")).constFirst();
    }

    // The program's clients on the server, as the server lists them.
    static int clients(const QString &address) {
        QProcess pactl;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PULSE_SERVER"), address);
        pactl.setProcessEnvironment(env);
        pactl.start(QStringLiteral("pactl"), {QStringLiteral("list"), QStringLiteral("clients")});
        if (!pactl.waitForFinished(10'000) || pactl.exitCode() != 0)
            return -1;
        return int(
            QString::fromUtf8(pactl.readAllStandardOutput()).count(QStringLiteral("application.name = \"Quillnest\"")));
    }
};

// The player, the device watch and a microphone ask for the server at the same moment:
// however it fails, they share one connection to it, and each tells the true reason
// (a server that closes the connection went away; one that never answers did not
// answer) rather than blame the microphone.
TEST_F(PulseConnectionTest, ThePlayerTheWatchAndAMicrophoneShareOneConnectionHoweverTheServerFails) {
    struct Case {
        const char *name;
        FakeSoundServer::Kind kind;
        const char *microphone; // why it did not open
        const char *sound;      // why it was dropped
    };
    const Case cases[] = {
        {"drops", FakeSoundServer::Kind::Drops, "the sound server went away", "the sound server went away"},
        {"refuses", FakeSoundServer::Kind::Refuses, "the sound server went away", "the sound server went away"},
        {"stalls", FakeSoundServer::Kind::Stalls, "the sound server did not answer within 3 s",
         "the sound server did not answer in time"},
    };
    int round = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = folder.filePath(QStringLiteral("server%1").arg(round++));
        auto server = std::make_unique<FakeSoundServer>(path, c.kind);
        ASSERT_TRUE(server->listening());
        pointAt(QStringLiteral("unix:") + path);
        const qsizetype mark = tap.count();
        SharedMicrophone microphone;
        std::unique_ptr<SoundSourceWatch> watch;
        {
            // All three asked for before the connection's thread comes to any of them.
            LoopHold hold;
            ASSERT_TRUE(hold.waitHeld());
            watch = std::make_unique<SoundSourceWatch>();
            microphone.open();
            EXPECT_TRUE(Sounds::play(kClick));
        }
        ASSERT_TRUE(microphone.waitAnswer());
        EXPECT_EQ(microphone.answer(), std::make_pair(false, QString::fromLatin1(c.microphone)));
        EXPECT_EQ(soundTold(mark), QStringLiteral("sound: dropped Click_updated.wav: ") + QLatin1String(c.sound));
        EXPECT_EQ(server->connections(), 1);
        EXPECT_TRUE(watch->sources().isEmpty());
        microphone.capture.reset();
        watch.reset();
        // Its socket closed, the last connection ends as well.
        server.reset();
    }
}

// A real server killed and started again: the player, the watch and a microphone go
// and come back on one connection, which the server lists as the program's only one.
TEST_F(PulseConnectionTest, ThePlayerTheWatchAndAMicrophoneFollowARealServerKilledAndRestarted) {
    if (QStandardPaths::findExecutable(QStringLiteral("pulseaudio")).isEmpty())
        GTEST_SKIP() << "pulseaudio is not installed";
    PrivateSoundServer server(folder.path());
    pointAt(server.address());
    ASSERT_TRUE(server.start());
    SoundSourceWatch watch;
    ASSERT_TRUE(QTest::qWaitFor([&] { return watch.sources().size() == 1; }, 10'000));
    for (int life = 0; life < 2; ++life) {
        SCOPED_TRACE(life == 0 ? "first start" : "restarted");
        SharedMicrophone microphone;
        microphone.open();
        ASSERT_TRUE(microphone.waitAnswer());
        EXPECT_EQ(microphone.answer(), std::make_pair(true, QString()));
        ASSERT_TRUE(QTest::qWaitFor([&] { return microphone.samples > 0; }, 10'000));
        qsizetype mark = tap.count();
        EXPECT_TRUE(Sounds::play(kClick));
        EXPECT_EQ(soundTold(mark), QStringLiteral("sound: played Click_updated.wav"));
        EXPECT_EQ(clients(server.address()), 1);

        server.end(SIGKILL);
        ASSERT_TRUE(QTest::qWaitFor([&] { return microphone.losses > 0 && watch.sources().isEmpty(); }, 10'000));
        mark = tap.count();
        EXPECT_TRUE(Sounds::play(kClick));
        EXPECT_EQ(soundTold(mark), QStringLiteral("sound: dropped Click_updated.wav: there is no sound server"));
        EXPECT_EQ(microphone.losses, 1);
        microphone.capture->stop();
        // Found again when its socket appears.
        ASSERT_TRUE(server.start());
        ASSERT_TRUE(QTest::qWaitFor([&] { return watch.sources().size() == 1; }, 10'000));
    }
}

} // namespace

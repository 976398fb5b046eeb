#include "platform/sound/Sounds.h"
#include "platform/sound/PulseConnection.h"
#include "tests/platform/DiagnosticTap.h"
#include "tests/platform/LoopHold.h"
#include "tests/platform/sound/FakeSoundServer.h"
#include "tests/platform/sound/PrivateSoundServer.h"

#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>
#include <vector>

using namespace qn;

namespace {
QByteArray le16(int v) { return QByteArray(1, char(v & 0xff)) + QByteArray(1, char((v >> 8) & 0xff)); }
QByteArray le32(quint32 v) { return le16(int(v & 0xffff)) + le16(int(v >> 16)); }

QByteArray chunk(const char *id, const QByteArray &body) {
    QByteArray out = QByteArray(id, 4) + le32(quint32(body.size())) + body;
    if (body.size() % 2)
        out += '\0';
    return out;
}
QByteArray fmt(int tag, int channels, int rate, int bits) {
    return chunk("fmt ", le16(tag) + le16(channels) + le32(quint32(rate)) + le32(quint32(rate * channels * bits / 8)) +
                             le16(channels * bits / 8) + le16(bits));
}
QByteArray wav(const QByteArray &chunks) { return "RIFF" + le32(quint32(4 + chunks.size())) + "WAVE" + chunks; }
} // namespace

// Every sound the program carries is one the player can play.
TEST(Sounds, TheProgramsSoundsAreReadWhole) {
    for (const char *name : {"Click_updated.wav", "start_video.wav", "stop-pause_video.wav"}) {
        SCOPED_TRACE(name);
        QFile file(QStringLiteral(":/sounds/") + QLatin1String(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        const auto sound = Sounds::readWav(bytes);
        ASSERT_TRUE(sound);
        EXPECT_EQ(sound->rate, 22050);
        EXPECT_EQ(sound->channels, 1);
        // The header is all that is left out.
        EXPECT_GE(sound->samples.size(), bytes.size() - 100);
    }
}

// A file that is cut short or of a kind the player does not play is refused, never
// read past its end; chunks before the sound and odd-sized ones are stepped over.
TEST(Sounds, AWavIsReadOnlyWhenItIsWholeSixteenBitPcm) {
    const QByteArray pcm = QByteArray(400, '\x11');
    const QByteArray good = wav(fmt(1, 1, 22050, 16) + chunk("data", pcm));
    struct Case {
        const char *name;
        QByteArray file;
        int bytes; // of sound read; -1: refused
    };
    const Case cases[] = {
        {"whole", good, 400},
        {"stereo", wav(fmt(1, 2, 44100, 16) + chunk("data", pcm)), 400},
        {"a list chunk of odd size first", wav(chunk("LIST", "odd") + fmt(1, 1, 22050, 16) + chunk("data", pcm)), 400},
        {"a last half sample", wav(fmt(1, 1, 22050, 16) + chunk("data", pcm + "x")), 400},
        {"cut short in the sound", good.left(good.size() - 10), -1},
        {"cut short in the header", good.left(20), -1},
        {"no sound", wav(fmt(1, 1, 22050, 16)), -1},
        {"empty sound", wav(fmt(1, 1, 22050, 16) + chunk("data", {})), -1},
        {"sound before its format", wav(chunk("data", pcm) + fmt(1, 1, 22050, 16)), -1},
        {"8-bit", wav(fmt(1, 1, 22050, 8) + chunk("data", pcm)), -1},
        {"float", wav(fmt(3, 1, 22050, 32) + chunk("data", pcm)), -1},
        {"six channels", wav(fmt(1, 6, 22050, 16) + chunk("data", pcm)), -1},
        {"no rate", wav(fmt(1, 1, 0, 16) + chunk("data", pcm)), -1},
        {"not a wav", QByteArray("RIFF\x10\0\0\0AVI LIST"), -1},
        {"nothing", QByteArray(), -1},
        {"a size past the end", wav(fmt(1, 1, 22050, 16)) + "data" + le32(0xfffffff0u), -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto sound = Sounds::readWav(c.file);
        if (c.bytes < 0) {
            EXPECT_FALSE(sound);
            continue;
        }
        ASSERT_TRUE(sound);
        EXPECT_EQ(sound->samples.size(), c.bytes);
    }
}

namespace {

const QString kClick = QStringLiteral(":/sounds/Click_updated.wav");
const QString kTold = QStringLiteral("sound: ");

struct SoundOutcome {
    QString name;
    bool played = false;
    QString why;
};

struct SoundsTest : ::testing::Test {
    QTemporaryDir folder;
    QByteArray savedAddress = qgetenv("PULSE_SERVER");
    // What the player told of each sound, read from its diagnostic lines.
    DiagnosticTap tap;
    qsizetype asked = 0; // sounds handed over

    void SetUp() override {
        ASSERT_TRUE(DiagnosticTap::on()) << "run under ctest: each test needs a process of its own";
        letGoOfTheServer();
    }
    void TearDown() override {
        if (savedAddress.isNull())
            qunsetenv("PULSE_SERVER");
        else
            qputenv("PULSE_SERVER", savedAddress);
    }

    void play() {
        ++asked;
        EXPECT_TRUE(Sounds::play(kClick));
    }
    static void pointAt(const QString &address) { qputenv("PULSE_SERVER", address.toUtf8()); }

    std::vector<SoundOutcome> told() {
        std::vector<SoundOutcome> outcomes;
        const QString played = QStringLiteral("sound: played ");
        const QString dropped = QStringLiteral("sound: dropped ");
        for (const QString &line : tap.since(0, kTold)) {
            if (line.startsWith(played)) {
                outcomes.push_back({line.mid(played.size()), true, {}});
            } else if (line.startsWith(dropped)) {
                const QString rest = line.mid(dropped.size());
                const qsizetype colon = rest.indexOf(QStringLiteral(": "));
                outcomes.push_back({rest.left(colon), false, rest.mid(colon + 2)});
            }
        }
        return outcomes;
    }
    bool waitTold() { return tap.waitFor(0, kTold, asked); }

    // The player keeps its connection for as long as the server does: one made before
    // (to a server that is going) is let go of first, told by a sound dropped for want
    // of a server. From then on the next sound connects anew, to the address set next.
    void letGoOfTheServer() {
        pointAt(QStringLiteral("unix:") + folder.filePath(QStringLiteral("nothing")));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                play();
                return waitTold() && told().back().why == QStringLiteral("there is no sound server");
            },
            20'000));
    }
};

// However the server fails, each sound handed over is told once, dropped with the
// reason, over one connection. A connection that fails while sounds wait for it once
// left their deadlines pointing into freed memory: the cases after "drops" run past
// those deadlines, where AddressSanitizer finds such a read.
TEST_F(SoundsTest, EverySoundIsToldOnceHoweverTheServerFails) {
    EXPECT_FALSE(Sounds::play(QStringLiteral(":/sounds/no-such-sound.wav")));
    struct Case {
        const char *name;
        std::optional<FakeSoundServer::Kind> kind; // none: no socket at all
        int sounds;
        const char *why;
    };
    const Case cases[] = {
        {"no socket", std::nullopt, 1, "there is no sound server"},
        {"refuses", FakeSoundServer::Kind::Refuses, 1, "the sound server went away"},
        {"drops", FakeSoundServer::Kind::Drops, 3, "the sound server went away"},
        {"stalls", FakeSoundServer::Kind::Stalls, 3, "the sound server did not answer in time"},
        {"drops again", FakeSoundServer::Kind::Drops, 1, "the sound server went away"},
    };
    int round = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = folder.filePath(QStringLiteral("server%1").arg(round++));
        std::optional<FakeSoundServer> server;
        if (c.kind) {
            server.emplace(path, *c.kind);
            ASSERT_TRUE(server->listening());
        }
        pointAt(QStringLiteral("unix:") + path);
        const size_t mark = told().size();
        for (int i = 0; i < c.sounds; ++i)
            play();
        ASSERT_TRUE(waitTold());
        const std::vector<SoundOutcome> outcomes = told();
        for (size_t i = mark; i < outcomes.size(); ++i) {
            EXPECT_EQ(outcomes[i].name, QStringLiteral("Click_updated.wav"));
            EXPECT_FALSE(outcomes[i].played);
            EXPECT_EQ(outcomes[i].why, QString::fromLatin1(c.why));
        }
        if (server) {
            EXPECT_EQ(server->connections(), 1);
        }
        // A stalled connection stays until its server goes; gone, it fails, and that
        // tells of no sound again.
        server.reset();
        letGoOfTheServer();
    }
    EXPECT_EQ(qsizetype(told().size()), asked);
}

// Two sounds asked for in the same instant, from two threads, are both taken: the
// second was lost when it landed while the loop's thread was between taking the
// queue and its next poll, and waited (for good, with nothing else to wake it).
TEST_F(SoundsTest, SoundsAskedForInTheSameInstantAreAllTaken) {
    std::mutex mutex;
    std::condition_variable go;
    int round = 0;
    bool ending = false;
    // The second caller waits on the first's round, and both leave together.
    std::thread other([&] {
        for (int seen = 0;;) {
            {
                std::unique_lock lock(mutex);
                go.wait(lock, [&] { return ending || round != seen; });
                if (ending)
                    return;
                seen = round;
            }
            (void)Sounds::play(kClick);
        }
    });
    for (int i = 0; i < 500; ++i) {
        {
            std::lock_guard lock(mutex);
            ++round;
            asked += 2;
        }
        go.notify_one();
        (void)Sounds::play(kClick);
        if (!waitTold()) {
            ADD_FAILURE() << "a sound of pair " << i << " was never taken";
            break;
        }
    }
    {
        std::lock_guard lock(mutex);
        ending = true;
    }
    go.notify_one();
    other.join();
}

// Nothing play() does waits for the connection's thread: held inside a task (its loop
// locked, as a slow callback would hold it), the player still has every sound asked
// for handed over at once, and tells each once it goes on.
TEST_F(SoundsTest, ABusyPlayerHoldsNoCaller) {
    LoopHold hold;
    ASSERT_TRUE(hold.waitHeld());
    const qsizetype before = asked;
    auto asking = std::async(std::launch::async, [&] {
        for (int i = 0; i < 20; ++i)
            (void)Sounds::play(kClick);
    });
    const bool answered = asking.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    EXPECT_EQ(tap.since(0, kTold).size(), before) << "told while the thread was held";
    hold.release();
    EXPECT_TRUE(answered) << "play() waited for the connection's thread";
    asked += 20;
    EXPECT_TRUE(waitTold());
    asking.wait();
}

// On a real server sounds play, also two asked for at once; one that went away (a
// restart of the sound service) is left, and once back it plays again.
TEST_F(SoundsTest, SoundsPlayOnAServerAndAgainOnceItCameBack) {
    if (QStandardPaths::findExecutable(QStringLiteral("pulseaudio")).isEmpty())
        GTEST_SKIP() << "pulseaudio is not installed";
    PrivateSoundServer server(folder.path());
    pointAt(server.address());
    ASSERT_TRUE(server.start());
    const auto allPlayed = [&](size_t from) {
        const std::vector<SoundOutcome> outcomes = told();
        for (size_t i = from; i < outcomes.size(); ++i)
            if (!outcomes[i].played)
                return false;
        return true;
    };
    // Four pairs stay within the sounds the player plays at once.
    size_t mark = told().size();
    for (int i = 0; i < 4; ++i) {
        auto second = std::async(std::launch::async, [&] { return Sounds::play(kClick); });
        play();
        ++asked;
        second.wait();
    }
    ASSERT_TRUE(waitTold());
    EXPECT_TRUE(allPlayed(mark));

    server.end(SIGKILL);
    letGoOfTheServer();

    pointAt(server.address());
    ASSERT_TRUE(server.start());
    mark = told().size();
    play();
    ASSERT_TRUE(waitTold());
    EXPECT_TRUE(allPlayed(mark));
    EXPECT_EQ(qsizetype(told().size()), asked);
}

} // namespace

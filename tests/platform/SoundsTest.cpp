#include "platform/Sounds.h"
#include "tests/platform/FakeSoundServer.h"
#include "tests/platform/PrivateSoundServer.h"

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

struct SoundOutcome {
    QString name;
    bool played = false;
    QString why;
};

// What the player said of each sound, in order.
class SoundOutcomes {
public:
    SoundOutcomes() {
        Sounds::setOutcomeHandler([this](const QString &name, bool played, const QString &why) {
            std::lock_guard lock(m_mutex);
            m_told.push_back({name, played, why});
        });
    }
    ~SoundOutcomes() { Sounds::setOutcomeHandler(nullptr); }
    size_t count() {
        std::lock_guard lock(m_mutex);
        return m_told.size();
    }
    // Waits on the player, not on a clock: a generous bound only ends a test whose
    // sound was lost for good.
    bool waitFor(size_t count) {
        return QTest::qWaitFor([&] { return this->count() >= count; }, 10'000);
    }
    std::vector<SoundOutcome> told() {
        std::lock_guard lock(m_mutex);
        return m_told;
    }

private:
    std::mutex m_mutex;
    std::vector<SoundOutcome> m_told;
};

struct SoundsTest : ::testing::Test {
    QTemporaryDir folder;
    QByteArray savedAddress = qgetenv("PULSE_SERVER");
    SoundOutcomes outcomes;
    size_t asked = 0; // sounds handed over that the player knows

    void SetUp() override { letGoOfTheServer(); }
    void TearDown() override {
        if (savedAddress.isNull())
            qunsetenv("PULSE_SERVER");
        else
            qputenv("PULSE_SERVER", savedAddress);
    }

    std::optional<bool> play() {
        ++asked;
        return Sounds::play(kClick);
    }
    static void pointAt(const QString &address) { qputenv("PULSE_SERVER", address.toUtf8()); }

    // The player keeps its connection for as long as the server does: one made before
    // (to a server that is going) is let go of first, told by a sound dropped for want
    // of a server. From then on the next sound connects anew, to the address set next.
    void letGoOfTheServer() {
        pointAt(QStringLiteral("unix:") + folder.filePath(QStringLiteral("nothing")));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                (void)play();
                return outcomes.waitFor(asked) &&
                       outcomes.told().back().why == QStringLiteral("there is no sound server");
            },
            20'000));
    }
};

// However the server fails, each sound handed over is told once, dropped with the
// reason, and play() says there was no server. A connection that fails while sounds
// wait for it once left their deadlines pointing into freed memory: the cases after
// "drops" run past those deadlines, where AddressSanitizer finds such a read.
TEST_F(SoundsTest, EverySoundIsToldOnceHoweverTheServerFails) {
    EXPECT_FALSE(Sounds::play(QStringLiteral(":/sounds/no-such-sound.wav")).has_value());
    struct Case {
        const char *name;
        std::optional<FakeSoundServer::Kind> kind; // none: no socket at all
        int sounds;
        const char *why;
    };
    const Case cases[] = {
        {"no socket", std::nullopt, 1, "there is no sound server"},
        {"refuses", FakeSoundServer::Kind::Refuses, 1, "there is no sound server"},
        {"drops", FakeSoundServer::Kind::Drops, 3, "there is no sound server"},
        {"stalls", FakeSoundServer::Kind::Stalls, 3, "the sound server did not answer in time"},
        {"drops again", FakeSoundServer::Kind::Drops, 1, "there is no sound server"},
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
        const size_t mark = outcomes.count();
        for (int i = 0; i < c.sounds; ++i)
            EXPECT_EQ(play(), std::optional<bool>(false));
        ASSERT_TRUE(outcomes.waitFor(asked));
        const std::vector<SoundOutcome> told = outcomes.told();
        for (size_t i = mark; i < told.size(); ++i) {
            EXPECT_EQ(told[i].name, QStringLiteral("Click_updated.wav"));
            EXPECT_FALSE(told[i].played);
            EXPECT_EQ(told[i].why, QString::fromLatin1(c.why));
        }
        if (server) {
            EXPECT_EQ(server->connections(), 1);
        }
        // A stalled connection stays until its server goes; gone, it fails, and that
        // tells of no sound again.
        server.reset();
        letGoOfTheServer();
    }
    EXPECT_EQ(outcomes.count(), asked);
}

// Two sounds asked for in the same instant, from two threads, are both taken: the
// second was lost when it landed while the player's thread was between taking the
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
        if (!outcomes.waitFor(asked)) {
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

// Nothing play() does waits for the player's thread: held inside a callback (its loop
// locked, as a slow callback would hold it), the player still has every sound asked
// for handed over at once, and takes each once it goes on.
TEST_F(SoundsTest, ABusyPlayerHoldsNoCaller) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> held{false};
    std::atomic<int> told{0};
    Sounds::setOutcomeHandler([&](const QString &, bool, const QString &) {
        ++told;
        if (!held.exchange(true))
            released.wait();
    });
    (void)Sounds::play(kClick);
    ASSERT_TRUE(QTest::qWaitFor([&] { return held.load(); }, 10'000));
    auto asking = std::async(std::launch::async, [] {
        for (int i = 0; i < 20; ++i)
            (void)Sounds::play(kClick);
    });
    const bool answered = asking.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    release.set_value();
    EXPECT_TRUE(answered) << "play() waited for the player's thread";
    EXPECT_TRUE(QTest::qWaitFor([&] { return told == 21; }, 10'000)) << told;
    asking.wait();
    Sounds::setOutcomeHandler(nullptr);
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
        const std::vector<SoundOutcome> told = outcomes.told();
        for (size_t i = from; i < told.size(); ++i)
            if (!told[i].played)
                return false;
        return true;
    };
    // Four pairs stay within the sounds the player plays at once.
    size_t mark = outcomes.count();
    for (int i = 0; i < 4; ++i) {
        auto second = std::async(std::launch::async, [&] { return Sounds::play(kClick); });
        (void)play();
        ++asked;
        second.wait();
    }
    ASSERT_TRUE(outcomes.waitFor(asked));
    EXPECT_TRUE(allPlayed(mark));
    EXPECT_EQ(play(), std::optional<bool>(true));
    ASSERT_TRUE(outcomes.waitFor(asked));

    server.end(SIGKILL);
    letGoOfTheServer();
    EXPECT_EQ(play(), std::optional<bool>(false));
    ASSERT_TRUE(outcomes.waitFor(asked));

    pointAt(server.address());
    ASSERT_TRUE(server.start());
    mark = outcomes.count();
    EXPECT_EQ(play(), std::optional<bool>(false));
    ASSERT_TRUE(outcomes.waitFor(asked));
    EXPECT_TRUE(allPlayed(mark));
    EXPECT_EQ(play(), std::optional<bool>(true));
    ASSERT_TRUE(outcomes.waitFor(asked));
    EXPECT_TRUE(allPlayed(mark));
    EXPECT_EQ(outcomes.count(), asked);
}

} // namespace

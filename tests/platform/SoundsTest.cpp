#include "platform/Sounds.h"

#include <QFile>
#include <gtest/gtest.h>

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

TEST(Sounds, MissingSoundIsNoneAndAPresentOneNeverFails) {
    EXPECT_FALSE(Sounds::play(QStringLiteral(":/sounds/no-such-sound.wav")).has_value());
    // With or without a sound server: an answer at once, no crash, nothing thrown.
    EXPECT_TRUE(Sounds::play(QStringLiteral(":/sounds/Click_updated.wav")).has_value());
    EXPECT_TRUE(Sounds::play(QStringLiteral(":/sounds/Click_updated.wav")).has_value());
}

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

// A process that records a movie until it is killed, for the tests of what a kill
// leaves behind. It paces itself like a screen at 30 pictures a second and says on
// standard output how much of the movie it has handed to the encoder:
//   recording <movie path>
//   encoded <microseconds>
// Usage: movie_writer_child <movie path> [audio 0|1] [still|lagging|late]
//   still: the screen stands still after its first picture (the writer holds it),
//   and the sound comes a little after the pictures, as from a sound server
//   lagging: the screen moves and the sound comes 0.9 s after the pictures, as from
//   a sound server on a machine too busy to serve it in time
//   late: the screen moves and the sound comes 0.6 s after the pictures, as from a
//   sound server that hands it over in large pieces
//   burst: the sound stops after half a second while the screen moves on, then all
//   of it that was missed comes at once just before a picture (a sound server that
//   hung and went on), both taken by the writer together; the child kills itself
//   the moment that picture counts as encoded, and says nothing of its encoding
//        movie_writer_child --recover <folder> [<again> [untold]]
//   finishes leftovers and removes them, as a start does; a movie whose folder goes
//   meanwhile is made in <again>/Recordings; untold: ended before its notice, nothing
//   is forgotten
#include "platform/movie/MovieWriter.h"
#include "tests/platform/movie/LeftoverRules.h"
#include "tests/platform/sound/FakeSources.h"

#include <QCoreApplication>
#include <QString>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace {
constexpr int64_t kFrameUs = 33'333;
// A picture's time of sound at 44100 samples a second.
constexpr size_t kPieceSamples = 1470;

std::vector<int16_t> soundPiece(size_t piece) {
    std::vector<int16_t> sound(kPieceSamples);
    for (size_t s = 0; s < sound.size(); ++s)
        sound[s] = int16_t(8000 * std::sin(2 * M_PI * 440 * double(piece * sound.size() + s) / 44100.0));
    return sound;
}

std::shared_ptr<SolidFrame> picture(int i) {
    const int shade = (i * 8) % 256;
    return std::make_shared<SolidFrame>(160, 120, QColor(shade, 255 - shade, 128));
}

// The writer's thread, held where it looks at the free space (the one call of ours it
// makes), while the sound and the next picture are handed over: it takes them together.
struct WriterHold {
    std::mutex mutex;
    std::condition_variable changed;
    bool armed = false;
    bool held = false;

    int64_t freeSpace() {
        std::unique_lock lock(mutex);
        if (armed) {
            held = true;
            changed.notify_all();
            changed.wait(lock, [this] { return !armed; });
            held = false;
            changed.notify_all();
        }
        return int64_t(1) << 50;
    }
    void arm() {
        std::lock_guard lock(mutex);
        armed = true;
    }
    bool isHeld() {
        std::lock_guard lock(mutex);
        return held;
    }
    // Returns once the thread has left the hold: armed again before, it would stay.
    void release() {
        std::unique_lock lock(mutex);
        armed = false;
        changed.notify_all();
        changed.wait(lock, [this] { return !held; });
    }
};

[[noreturn]] void burst(qn::MovieWriter &writer, WriterHold &hold) {
    const auto begin = std::chrono::steady_clock::now();
    const auto waitFor = [&](int i) {
        std::this_thread::sleep_until(begin + std::chrono::microseconds(int64_t(i) * kFrameUs));
    };
    const auto give = [&](int i) {
        waitFor(i);
        // Turned away only while the encoder is behind; every picture is taken.
        while (!writer.appendVideo(picture(i), i * kFrameUs))
            std::this_thread::yield();
    };
    constexpr int kSoundPictures = 15;
    int i = 0;
    for (; i < 45; ++i) {
        give(i);
        if (i < kSoundPictures)
            writer.appendAudio(soundPiece(size_t(i)).data(), kPieceSamples);
    }
    // Held with every picture given encoded, so that none is waiting to be taken
    // first with the sound.
    while (true) {
        hold.arm();
        while (true) {
            waitFor(i);
            if (hold.isHeld())
                break;
            give(i++);
        }
        if (writer.encodedFrames() == i)
            break;
        hold.release();
    }
    for (int piece = kSoundPictures; piece <= i; ++piece)
        writer.appendAudio(soundPiece(size_t(piece)).data(), kPieceSamples);
    give(i);
    hold.release();
    while (writer.encodedFrames() <= i) {
    }
    ::kill(::getpid(), SIGKILL);
    std::abort();
}
} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    if (argc < 2)
        return 2;
    if (argc >= 3 && std::strcmp(argv[1], "--recover") == 0) {
        const QString folder = QString::fromLocal8Bit(argv[2]);
        const qn::safeFile::FolderPtr held = qn::safeFile::Folder::open(folder);
        const QString again = argc >= 4 ? QString::fromLocal8Bit(argv[3]) : QString();
        const bool told = argc < 5 || std::strcmp(argv[4], "untold") != 0;
        const auto recovered = qn::MovieWriter::recoverLeftovers(
            held, folder, everyNameOwn([again] {
                return again.isEmpty() ? qn::safeFile::PrivateFolder{}
                                       : qn::safeFile::privateFolder(again, {QStringLiteral("Recordings")},
                                                                     qn::safeFile::Making::Make);
            }));
        for (const auto &movie : recovered)
            std::printf("%s %s %s\n", movie.ok ? "ok" : "failed", qPrintable(movie.path), qPrintable(movie.error));
        std::fflush(stdout);
        // As the program does once its notice named them; a start that ends before
        // its notice does not.
        if (told)
            qn::MovieWriter::forgetRecovered(held, folder, recovered);
        return 0;
    }
    qn::MovieWriter::Settings settings;
    settings.path = QString::fromLocal8Bit(argv[1]);
    settings.width = 160;
    settings.height = 120;
    settings.audio = argc < 3 || argv[2][0] != '0';
    const bool still = argc >= 4 && std::strcmp(argv[3], "still") == 0;
    const bool lagging = argc >= 4 && std::strcmp(argv[3], "lagging") == 0;
    const bool late = argc >= 4 && std::strcmp(argv[3], "late") == 0;
    WriterHold hold;
    if (argc >= 4 && std::strcmp(argv[3], "burst") == 0)
        settings.freeSpace = [&hold](const QString &) { return hold.freeSpace(); };
    // A sound server hands sound over this many pictures' time after it was taken.
    const int soundLag = still ? 4 : lagging ? 27 : late ? 18 : 0;
    qn::MovieWriter writer;
    QString error;
    if (!writer.start(settings, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    std::printf("recording %s\n", qPrintable(writer.path()));
    std::fflush(stdout);
    if (settings.freeSpace)
        burst(writer, hold);
    const auto begin = std::chrono::steady_clock::now();
    int64_t lastTold = -1;
    // A minute at most: a test that forgot its child does not leave it running.
    for (int i = 0; i < 30 * 60; ++i) {
        std::this_thread::sleep_until(begin + std::chrono::microseconds(int64_t(i) * kFrameUs));
        // The sound that came by now goes before the picture of now: a picture told as
        // encoded then tells all the sound that came before it. (The writer's thread can
        // take and encode a picture before the sound that follows it is handed over.)
        if (i >= soundLag)
            writer.appendAudio(soundPiece(size_t(i - soundLag)).data(), kPieceSamples);
        if (!still || i == 0)
            writer.appendVideo(picture(i), i * kFrameUs);
        else
            writer.holdVideo(i * kFrameUs);
        const int64_t encoded = still ? i * kFrameUs : writer.encodedFrames() * kFrameUs;
        if (encoded != lastTold) {
            std::printf("encoded %lld\n", static_cast<long long>(encoded));
            std::fflush(stdout);
            lastTold = encoded;
        }
    }
    writer.finish(30 * 60 * kFrameUs);
    return 0;
}

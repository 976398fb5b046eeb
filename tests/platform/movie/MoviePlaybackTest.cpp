/*
 * Checks the movie decoder and player against a short movie that the program's MovieWriter makes
 * in a temporary folder, with one solid colour per picture. The decoder tests call next() directly
 * and check each picture's centre colour and time, the repeated last picture, End and rewind. They
 * also check that files which are not movies, and a module that cannot be loaded, are refused with
 * a reason. The player tests drive play, stop, rewind and destruction through its pictureReady,
 * endOfMedia and errorOccurred signals. They count the process's threads to see that playback uses
 * one extra thread, and that stop or destruction removes it.
 */
#include "platform/movie/MovieDecoder.h"
#include "platform/movie/MoviePlayer.h"
#include "platform/movie/MovieWriter.h"
#include "tests/platform/sound/FakeSources.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace qn;

namespace {
// Three frames of the 30 fps movie: the encoder puts pictures on its frame grid.
constexpr int64_t kStepUs = 100'000;
// Six colours, so kPictures is 6 and a made movie runs 6 × 100 000 µs = 600 000 µs; the colour at
// index i belongs to the picture at i × kStepUs.
const QColor kColours[] = {Qt::red, Qt::green, Qt::blue, Qt::white, Qt::black, Qt::yellow};
constexpr int kPictures = int(std::size(kColours));

// A short movie made by the program's own encoder: one solid colour per picture,
// 80 ms apart, so what comes back can be told apart picture by picture.
QString makeMovie(const QTemporaryDir &dir) {
    // Returns an empty string when the writer cannot start or finish, and every caller asserts
    // against that.
    MovieWriter writer;
    MovieWriter::Settings settings;
    settings.path = dir.filePath(QStringLiteral("colours.mov"));
    settings.width = 64;
    settings.height = 48;
    QString error;
    if (!writer.start(settings, &error))
        return QString();
    for (int i = 0; i < kPictures; ++i) {
        auto frame = std::make_shared<SolidFrame>(64, 48, kColours[i]);
        // A false from appendVideo is treated as "not yet", so yielding and retrying keeps every
        // colour in the movie at its own time.
        while (!writer.appendVideo(frame, i * kStepUs))
            std::this_thread::yield();
    }
    // The end time given is where the last picture's step ends, 600 000 µs, so the last picture
    // lasts a full step.
    return writer.finish(kPictures * kStepUs) ? writer.path() : QString();
}

// Colours match when each channel differs by less than 24, which leaves room for what encoding
// changes; (255,0,0) and (240,12,3) match.
bool near(QColor a, QColor b) {
    return std::abs(a.red() - b.red()) < 24 && std::abs(a.green() - b.green()) < 24 &&
           std::abs(a.blue() - b.blue()) < 24;
}

int threadCount() {
    // Linux lists one directory per thread of the process under /proc/self/task, so the entry
    // count is the live thread count.
    return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}
} // namespace

TEST(MovieDecoder, ReadsEveryPictureAtItsTimeAndStartsOverOnRewind) {
    QTemporaryDir dir;
    const QString movie = makeMovie(dir);
    ASSERT_FALSE(movie.isEmpty());
    QString error;
    std::shared_ptr<MovieDecoder> decoder = createMovieDecoder(&error);
    ASSERT_TRUE(decoder) << error.toStdString();
    ASSERT_TRUE(decoder->open(movie, &error)) << error.toStdString();
    EXPECT_EQ(decoder->size(), QSize(64, 48));
    EXPECT_NEAR(double(decoder->durationUs()), double(kPictures * kStepUs), 40'000);

    // Round 0 reads at full size; round 1 runs after rewind() and must give the same pictures and
    // times again.
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < kPictures; ++i) {
            // The second round asks for a smaller picture: scaled in the decoder.
            QImage picture(round == 0 ? QSize(64, 48) : QSize(32, 24), QImage::Format_RGB32);
            // Starts at -1 so that a call which does not set the time fails the check below.
            int64_t pts = -1;
            ASSERT_EQ(decoder->next(picture.size(), picture.bits(), int(picture.bytesPerLine()), &pts),
                      MovieDecoder::Result::Picture)
                << round << " " << i;
            // Each time must fall within 1 ms of i × 100 000 µs, so picture 3 must be near 300 000
            // µs.
            EXPECT_NEAR(double(pts), double(i * kStepUs), 1000) << i;
            const QColor centre = picture.pixelColor(picture.width() / 2, picture.height() / 2);
            EXPECT_TRUE(near(centre, kColours[i])) << i << " " << centre.name().toStdString();
        }
        // The writer holds the last picture until the movie's end: one more of it.
        int64_t held = 0;
        // An empty size and a null buffer still advance the decoder and report the time, with no
        // picture written.
        EXPECT_EQ(decoder->next({}, nullptr, 0, &held), MovieDecoder::Result::Picture);
        // Its time lies after the last picture's 500 000 µs.
        EXPECT_GT(held, (kPictures - 1) * kStepUs);
        EXPECT_EQ(decoder->next({}, nullptr, 0, nullptr), MovieDecoder::Result::End);
        EXPECT_EQ(decoder->next({}, nullptr, 0, nullptr), MovieDecoder::Result::End); // and stays there
        // Without the rewind, the second round would see only End.
        ASSERT_TRUE(decoder->rewind()) << decoder->errorText().toStdString();
    }
}

TEST(MovieDecoder, WhatIsNotAMovieIsRefusedWithAReason) {
    QTemporaryDir dir;
    struct Case {
        const char *name;
        QByteArray bytes; // null: no file at all
    } cases[] = {{"missing.mp4", QByteArray()},
                 {"empty.mp4", QByteArray("")},
                 {"noise.mp4", QByteArray(4096, '\x5a')},
                 {"cut.mp4", QByteArray("\0\0\0\x18"
                                        "ftypisom\0\0\x02\0isomiso2",
                                        24)}};
    for (const Case &c : cases) {
        const QString path = dir.filePath(QString::fromLatin1(c.name));
        // A null array writes nothing, so that path stays missing; QByteArray("") is empty but not
        // null, so it makes an empty file.
        if (!c.bytes.isNull()) {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(c.bytes);
        }
        QString error;
        std::shared_ptr<MovieDecoder> decoder = createMovieDecoder(&error);
        ASSERT_TRUE(decoder) << error.toStdString();
        EXPECT_FALSE(decoder->open(path, &error)) << c.name;
        // The reason must name the file that was refused.
        EXPECT_TRUE(error.contains(path)) << c.name << ": " << error.toStdString();
        QImage picture(16, 16, QImage::Format_RGB32);
        // The magenta fill lets the check below see whether a failed next() wrote into the buffer.
        picture.fill(Qt::magenta);
        EXPECT_EQ(decoder->next(picture.size(), picture.bits(), int(picture.bytesPerLine()), nullptr),
                  MovieDecoder::Result::Failed)
            << c.name;
        EXPECT_EQ(picture.pixelColor(8, 8), QColor(Qt::magenta)); // nothing written
    }
}

TEST(MovieDecoder, AMissingModuleIsAnErrorNotACrash) {
    const QByteArray before = qgetenv("QUILLNEST_MOVIE_MODULE");
    // The variable is set to a path that does not exist, and the checks below expect the decoder
    // factory and the player then to fail with a reason.
    qputenv("QUILLNEST_MOVIE_MODULE", "/nonexistent/quillnest_movie.so");
    QString error;
    EXPECT_FALSE(createMovieDecoder(&error));
    EXPECT_TRUE(error.contains(QStringLiteral("cannot be loaded"))) << error.toStdString();

    // The player reports the failure by signal; wait() runs the event loop until errorOccurred
    // comes.
    MoviePlayer player;
    QSignalSpy failed(&player, &MoviePlayer::errorOccurred);
    player.setSource(QStringLiteral("/nonexistent/movie.mp4"));
    player.play();
    ASSERT_TRUE(failed.wait());
    EXPECT_FALSE(player.isPlaying());
    // Puts back the variable's earlier value, or removes the variable when it had none before.
    if (before.isNull())
        qunsetenv("QUILLNEST_MOVIE_MODULE");
    else
        qputenv("QUILLNEST_MOVIE_MODULE", before);
}

TEST(MoviePlayer, PlaysThePicturesInOrderStopsAtTheEndAndGoesRoundWhenTold) {
    QTemporaryDir dir;
    const QString movie = makeMovie(dir);
    ASSERT_FALSE(movie.isEmpty());
    MoviePlayer player;
    QSignalSpy pictures(&player, &MoviePlayer::pictureReady);
    QSignalSpy ended(&player, &MoviePlayer::endOfMedia);
    player.setSource(movie);
    player.play();
    ASSERT_TRUE(ended.wait(5000));
    EXPECT_FALSE(player.isPlaying());
    // The last picture comes twice: the writer holds it until the movie's end.
    ASSERT_EQ(pictures.count(), kPictures + 1);
    for (int i = 0; i < kPictures; ++i) {
        // Each pictureReady carries the picture as argument 0 and its time in µs as argument 1.
        const QImage picture = pictures.at(i).at(0).value<QImage>();
        EXPECT_EQ(picture.size(), QSize(64, 48));
        EXPECT_TRUE(near(picture.pixelColor(32, 24), kColours[i])) << i;
        EXPECT_NEAR(double(pictures.at(i).at(1).toLongLong()), double(i * kStepUs), 1000) << i;
    }

    // At the end it waits for its caller: once rewound it plays from the start again,
    // at the size asked for now.
    pictures.clear();
    // The new size applies from the rewind on, so the first picture after it must be 16 × 12.
    player.setOutputSize(QSize(16, 12));
    player.rewind();
    player.play();
    EXPECT_TRUE(player.isPlaying());
    ASSERT_TRUE(ended.wait(5000));
    // ended now holds both runs, so a second endOfMedia must have arrived.
    EXPECT_EQ(ended.count(), 2);
    ASSERT_EQ(pictures.count(), kPictures + 1);
    EXPECT_EQ(pictures.at(0).at(1).toLongLong(), 0);
    EXPECT_EQ(pictures.at(0).at(0).value<QImage>().size(), QSize(16, 12));
}

TEST(MoviePlayer, StoppedOrGoneItLeavesNoThreadAndTellsNothingMore) {
    QTemporaryDir dir;
    const QString movie = makeMovie(dir);
    ASSERT_FALSE(movie.isEmpty());
    // Measured before any player exists, so each playing player must add exactly one thread.
    const int idleThreads = threadCount();
    // With false the player is stopped and played again; with true it is destroyed while playing.
    for (bool destroy : {false, true}) {
        auto player = std::make_unique<MoviePlayer>();
        QSignalSpy pictures(player.get(), &MoviePlayer::pictureReady);
        QSignalSpy ended(player.get(), &MoviePlayer::endOfMedia);
        player->setSource(movie);
        player->play();
        ASSERT_TRUE(pictures.wait(5000));
        EXPECT_EQ(threadCount(), idleThreads + 1);
        if (destroy) {
            // The thread must be gone by the time reset() returns, because the count is checked
            // right after.
            player.reset();
            EXPECT_EQ(threadCount(), idleThreads);
            QCoreApplication::processEvents(); // what was posted to it must not arrive anywhere
            continue;
        }
        player->stop();
        EXPECT_EQ(threadCount(), idleThreads);
        EXPECT_FALSE(player->isPlaying());
        // Pictures delivered so far; the processEvents call below must add none.
        const qsizetype shown = pictures.count();
        // Whatever the thread had posted before it was stopped is dropped, not shown.
        QCoreApplication::processEvents();
        EXPECT_EQ(pictures.count(), shown);
        EXPECT_EQ(ended.count(), 0);
        // Played again, it starts over from the beginning.
        player->play();
        ASSERT_TRUE(pictures.wait(5000));
        // The first picture after playing again is the one at time 0.
        EXPECT_EQ(pictures.at(shown).at(1).toLongLong(), 0);
    }
}

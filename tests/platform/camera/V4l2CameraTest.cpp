// The camera read from the kernel, against a fake V4L2 device linked into this test
// (tests/e2e/tools/fake_v4l2.cpp): the calls the program makes on a node go to the fake,
// as they would to a driver.
#include "platform/camera/V4l2Camera.h"
#include "platform/camera/CameraCapture.h"
#include "platform/camera/CameraFrames.h"
#include "platform/camera/VideoInputs.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>
#include <linux/videodev2.h>
#include <sys/resource.h>
#include <vector>

using namespace qn;

namespace {

bool near(QRgb pixel, QColor want, int tolerance = 6) {
    return std::abs(qRed(pixel) - want.red()) <= tolerance && std::abs(qGreen(pixel) - want.green()) <= tolerance &&
           std::abs(qBlue(pixel) - want.blue()) <= tolerance;
}

QString rgbText(QRgb pixel) { return QStringLiteral("%1,%2,%3").arg(qRed(pixel)).arg(qGreen(pixel)).arg(qBlue(pixel)); }

// Solid halves of two colours, as a JPEG.
QByteArray jpegOf(QSize size, QColor left, QColor right) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(left);
    for (int y = 0; y < size.height(); ++y)
        for (int x = size.width() / 2; x < size.width(); ++x)
            image.setPixel(x, y, right.rgb());
    QByteArray bytes;
    QBuffer out(&bytes);
    out.open(QIODevice::WriteOnly);
    image.save(&out, "JPEG", 95);
    return bytes;
}

// Packed YUYV pixels (BT.601, limited range) and what they must read as.
TEST(CameraFrames, YuyvAndMotionJpegReadAsTheirColours) {
    struct Colour {
        const char *name;
        uchar y, u, v;
        QColor rgb;
    };
    const Colour colours[] = {
        {"black", 16, 128, 128, QColor(0, 0, 0)},  {"white", 235, 128, 128, QColor(255, 255, 255)},
        {"red", 81, 90, 240, QColor(255, 0, 0)},   {"green", 145, 54, 34, QColor(0, 255, 0)},
        {"blue", 41, 240, 110, QColor(0, 0, 255)}, {"grey", 126, 128, 128, QColor(128, 128, 128)},
    };
    for (const Colour &c : colours) {
        SCOPED_TRACE(c.name);
        // Three pixels wide (the last pair half used), two rows, each row padded.
        const int stride = 12;
        std::vector<uchar> bytes(size_t(stride) * 2, 0xEE);
        for (int row = 0; row < 2; ++row)
            for (int pair = 0; pair < 2; ++pair) {
                uchar *p = bytes.data() + row * stride + pair * 4;
                p[0] = c.y;
                p[1] = c.u;
                p[2] = c.y;
                p[3] = c.v;
            }
        const QImage image = cameraFrames::decode(V4L2_PIX_FMT_YUYV, bytes.data(), bytes.size(), 3, 2, stride);
        ASSERT_EQ(image.size(), QSize(3, 2));
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x)
                EXPECT_TRUE(near(image.pixel(x, y), c.rgb, 2))
                    << x << "," << y << ": " << rgbText(image.pixel(x, y)).toStdString();
    }

    // Two pixels of one pair differ by their brightness alone.
    const uchar pair[] = {16, 128, 235, 128};
    const QImage split = cameraFrames::decode(V4L2_PIX_FMT_YUYV, pair, sizeof pair, 2, 1, 4);
    ASSERT_FALSE(split.isNull());
    EXPECT_TRUE(near(split.pixel(0, 0), Qt::black, 1));
    EXPECT_TRUE(near(split.pixel(1, 0), Qt::white, 1));

    const QByteArray jpeg = jpegOf(QSize(64, 48), QColor(0, 90, 255), QColor(255, 150, 0));
    const auto *data = reinterpret_cast<const uchar *>(jpeg.constData());
    const QImage picture = cameraFrames::decode(V4L2_PIX_FMT_MJPEG, data, size_t(jpeg.size()), 64, 48, 0);
    ASSERT_EQ(picture.size(), QSize(64, 48));
    EXPECT_TRUE(near(picture.pixel(10, 24), QColor(0, 90, 255), 12)) << rgbText(picture.pixel(10, 24)).toStdString();
    EXPECT_TRUE(near(picture.pixel(54, 24), QColor(255, 150, 0), 12)) << rgbText(picture.pixel(54, 24)).toStdString();

    // Too few bytes for the size, a picture cut short, a format not ours: nothing,
    // never a read past the end.
    std::vector<uchar> short_(4 * 2 * 2 - 1, 0x80);
    EXPECT_TRUE(cameraFrames::decode(V4L2_PIX_FMT_YUYV, short_.data(), short_.size(), 4, 2, 8).isNull());
    EXPECT_TRUE(cameraFrames::decode(V4L2_PIX_FMT_YUYV, short_.data(), short_.size(), 0, 2, 8).isNull());
    EXPECT_TRUE(cameraFrames::decode(V4L2_PIX_FMT_MJPEG, data, 100, 64, 48, 0).isNull());
    EXPECT_TRUE(cameraFrames::decode(V4L2_PIX_FMT_RGB24, short_.data(), short_.size(), 1, 1, 3).isNull());
}

// A picture larger than asked is read at the size asked, keeping its shape and its
// colours, and never made at its own size first; one that claims more than any
// camera's is not read.
TEST(CameraFrames, LargePicturesAreReadScaledDownAndHugeOnesNotAtAll) {
    const QColor left(0, 90, 255), right(255, 150, 0);
    const QSize fit(640, 480);
    struct Case {
        const char *name;
        quint32 fourcc;
        QSize size;
        QSize want;
    };
    const Case cases[] = {
        {"yuyv 4K", V4L2_PIX_FMT_YUYV, QSize(3840, 2160), QSize(640, 360)},
        {"yuyv odd step", V4L2_PIX_FMT_YUYV, QSize(1000, 700), QSize(500, 350)},
        {"yuyv small stays", V4L2_PIX_FMT_YUYV, QSize(320, 240), QSize(320, 240)},
        {"mjpeg 2000x1500", V4L2_PIX_FMT_MJPEG, QSize(2000, 1500), QSize(640, 480)},
        {"mjpeg small stays", V4L2_PIX_FMT_MJPEG, QSize(160, 120), QSize(160, 120)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uchar> bytes;
        if (c.fourcc == V4L2_PIX_FMT_YUYV) {
            bytes.resize(size_t(c.size.width()) * size_t(c.size.height()) * 2);
            for (int row = 0; row < c.size.height(); ++row)
                for (int x = 0; x < c.size.width(); x += 2) {
                    uchar *p = bytes.data() + (size_t(row) * size_t(c.size.width()) + size_t(x)) * 2;
                    const bool isLeft = x < c.size.width() / 2;
                    // The two colours in BT.601, limited range.
                    p[0] = p[2] = isLeft ? 86 : 157;
                    p[1] = isLeft ? 214 : 47;
                    p[3] = isLeft ? 77 : 184;
                }
        } else {
            const QByteArray jpeg = jpegOf(c.size, left, right);
            bytes.assign(jpeg.begin(), jpeg.end());
        }
        const QImage image = cameraFrames::decode(c.fourcc, bytes.data(), bytes.size(), c.size.width(), c.size.height(),
                                                  c.size.width() * 2, fit);
        ASSERT_EQ(image.size(), c.want);
        const QRgb l = image.pixel(image.width() / 4, image.height() / 2);
        const QRgb r = image.pixel(image.width() * 3 / 4, image.height() / 2);
        EXPECT_TRUE(near(l, left, 16)) << rgbText(l).toStdString();
        EXPECT_TRUE(near(r, right, 16)) << rgbText(r).toStdString();
    }

    // A YUYV size beyond the largest taken, with bytes enough for it: refused unread.
    const int side = cameraFrames::kLargestSide + 2;
    std::vector<uchar> wide(size_t(side) * 2 * 2, 0x80);
    EXPECT_TRUE(cameraFrames::decode(V4L2_PIX_FMT_YUYV, wide.data(), wide.size(), side, 2, side * 2, fit).isNull());
}

// The processor time this thread spent in `work`, in seconds.
template <typename Work> double threadSeconds(Work work) {
    timespec before{}, after{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &before);
    work();
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &after);
    return double(after.tv_sec - before.tv_sec) + double(after.tv_nsec - before.tv_nsec) / 1e9;
}

// The first frame header (SOF0..SOF3) says `side` x `side`; the data stays.
QByteArray claimingSide(QByteArray jpeg, int side) {
    for (qsizetype i = 2; i + 9 < jpeg.size(); ++i)
        if (uchar(jpeg[i]) == 0xFF && uchar(jpeg[i + 1]) >= 0xC0 && uchar(jpeg[i + 1]) <= 0xC3) {
            jpeg[i + 5] = jpeg[i + 7] = char(side >> 8);
            jpeg[i + 6] = jpeg[i + 8] = char(side & 0xFF);
            break;
        }
    return jpeg;
}

// The JFIF marker says a major version libjpeg does not know: it warns, and reads on.
QByteArray withUnknownJfifVersion(QByteArray jpeg) {
    const qsizetype at = jpeg.indexOf(QByteArray("JFIF\0", 5));
    if (at > 0)
        jpeg[at + 5] = 2;
    return jpeg;
}

// The JPEG without its Huffman tables (DHT segments), as many cameras send them.
QByteArray withoutHuffmanTables(const QByteArray &jpeg) {
    QByteArray out = jpeg.left(2);
    qsizetype i = 2;
    while (i + 4 <= jpeg.size() && uchar(jpeg[i]) == 0xFF && uchar(jpeg[i + 1]) != 0xDA) {
        const qsizetype length = 2 + (qsizetype(uchar(jpeg[i + 2])) << 8 | uchar(jpeg[i + 3]));
        if (uchar(jpeg[i + 1]) != 0xC4)
            out += jpeg.mid(i, length);
        i += length;
    }
    return out + jpeg.mid(i);
}

// A Motion-JPEG picture its decoder finds corrupt is no picture: not one grey where the
// data failed. And whatever its header claims, reading it costs no more than its data:
// one that claims 8000x8000 over a small picture's data costs less than a whole picture
// of the size asked.
TEST(CameraFrames, CorruptMotionJpegPicturesAreNoneAndCostNoMoreThanTheirData) {
    const QColor left(0, 90, 255), right(255, 150, 0);
    const QSize fit(640, 480);
    const QByteArray whole = jpegOf(QSize(320, 240), left, right);
    ASSERT_TRUE(whole.endsWith("\xFF\xD9"));
    ASSERT_TRUE(whole.contains(QByteArray("JFIF\0", 5)));
    struct Case {
        const char *name;
        QByteArray bytes;
        bool reads;
    };
    const Case cases[] = {
        {"whole", whole, true},
        {"without its Huffman tables", withoutHuffmanTables(whole), true},
        {"a header libjpeg warns about, whole data", withUnknownJfifVersion(whole), true},
        {"cut to a third", whole.left(whole.size() / 3), false},
        {"cut before its scan", whole.left(whole.indexOf("\xFF\xDA")), false},
        {"cut before its end marker", whole.chopped(2), false},
        {"claims 8000x8000 over its data", claimingSide(whole, 8000), false},
        // Within what its data could hold: libjpeg finds the data ends early.
        {"claims 480x480 over its data", claimingSide(whole, 480), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto *data = reinterpret_cast<const uchar *>(c.bytes.constData());
        const QImage image = cameraFrames::decode(V4L2_PIX_FMT_MJPEG, data, size_t(c.bytes.size()), 320, 240, 0, fit);
        ASSERT_EQ(image.isNull(), !c.reads);
        if (!c.reads || image.width() < 320)
            continue;
        EXPECT_TRUE(near(image.pixel(80, 120), left, 12)) << rgbText(image.pixel(80, 120)).toStdString();
        EXPECT_TRUE(near(image.pixel(240, 120), right, 12)) << rgbText(image.pixel(240, 120)).toStdString();
    }

    const QByteArray asked = jpegOf(fit, left, right);
    const QByteArray claiming = claimingSide(whole, 8000);
    const int rounds = 30;
    const double wholeCost = threadSeconds([&] {
        for (int i = 0; i < rounds; ++i)
            EXPECT_FALSE(cameraFrames::decode(V4L2_PIX_FMT_MJPEG, reinterpret_cast<const uchar *>(asked.constData()),
                                              size_t(asked.size()), 640, 480, 0, fit)
                             .isNull());
    });
    const double claimingCost = threadSeconds([&] {
        for (int i = 0; i < rounds; ++i)
            EXPECT_TRUE(cameraFrames::decode(V4L2_PIX_FMT_MJPEG, reinterpret_cast<const uchar *>(claiming.constData()),
                                             size_t(claiming.size()), 640, 480, 0, fit)
                            .isNull());
    });
    std::printf("a whole 640x480 picture: %.2f ms; one claiming 8000x8000: %.2f ms\n", wholeCost * 1000 / rounds,
                claimingCost * 1000 / rounds);
    EXPECT_LT(claimingCost, wholeCost) << claimingCost << " s against " << wholeCost << " s";
}

// What a camera told, in order, on the GUI thread.
struct Told {
    std::vector<CameraCapture::State> states;
    QStringList why;
    std::vector<QImage> frames;
    bool frameBeforeRunning = false;

    CameraCapture::FrameHandler onFrame() {
        return [this](const QImage &image) {
            if (states.empty() || states.front() != CameraCapture::State::running)
                frameBeforeRunning = true;
            frames.push_back(image);
        };
    }
    CameraCapture::StateHandler onState() {
        return [this](CameraCapture::State state, const QString &reason) {
            states.push_back(state);
            why.append(reason);
        };
    }
};

// A device node the fake answers for, and the fake's settings; each case sets its own.
struct V4l2CameraTest : ::testing::Test {
    QTemporaryDir dir;
    QString node;

    // The node as udev would make it: an open of it is the fake's from then on.
    void plugIn() {
        qunsetenv("QN_FAKE_V4L2_DEVICE");
        QFile file(node);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.close();
        qputenv("QN_FAKE_V4L2_DEVICE", QFile::encodeName(node));
    }

    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        node = dir.filePath(QStringLiteral("video0"));
        plugIn();
        for (const char *name : {"QN_FAKE_V4L2_FORMAT", "QN_FAKE_V4L2_JPEG", "QN_FAKE_V4L2_BUSY",
                                 "QN_FAKE_V4L2_GONE_AFTER", "QN_FAKE_V4L2_COLORS", "QN_FAKE_V4L2_NAME",
                                 "QN_FAKE_V4L2_SLOW_STOP", "QN_FAKE_V4L2_MODE", "QN_FAKE_V4L2_SIZE"})
            qunsetenv(name);
        qputenv("QN_FAKE_V4L2_FPS", "100");
    }
    void TearDown() override {
        for (const char *name : {"QN_FAKE_V4L2_DEVICE", "QN_FAKE_V4L2_FPS", "QN_FAKE_V4L2_MODE", "QN_FAKE_V4L2_SIZE"})
            qunsetenv(name);
    }
};

// The camera the kernel lists is read on its thread: the picture is the device's, in
// either format a camera gives, and the running state comes first.
TEST_F(V4l2CameraTest, PicturesArriveInEitherFormat) {
    const QColor left(0, 90, 255), right(255, 150, 0);
    qputenv("QN_FAKE_V4L2_NAME", "Desk camera");
    const QList<VideoInput> listed = listVideoInputsIn(dir.path());
    ASSERT_EQ(listed.size(), 1);
    EXPECT_EQ(listed.first().id, node);
    EXPECT_EQ(listed.first().description, QStringLiteral("Desk camera"));

    const QString jpeg = dir.filePath(QStringLiteral("picture.jpg"));
    QFile file(jpeg);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(jpegOf(QSize(160, 120), left, right));
    file.close();

    for (const char *format : {"yuyv", "mjpeg"}) {
        SCOPED_TRACE(format);
        qputenv("QN_FAKE_V4L2_FORMAT", format);
        qputenv("QN_FAKE_V4L2_JPEG", QFile::encodeName(jpeg));
        qputenv("QN_FAKE_V4L2_COLORS", "0,90,255 255,150,0");
        Told told;
        auto camera = CameraCapture::createV4l2();
        ASSERT_TRUE(camera->start(node, told.onFrame(), told.onState()));
        ASSERT_TRUE(QTest::qWaitFor([&] { return told.frames.size() >= 3; }, 5000));
        EXPECT_TRUE(camera->isRunning());
        EXPECT_EQ(told.states, std::vector{CameraCapture::State::running});
        EXPECT_FALSE(told.frameBeforeRunning);
        const QImage &picture = told.frames.back();
        const int tolerance = QByteArray(format) == "yuyv" ? 3 : 12;
        EXPECT_TRUE(near(picture.pixel(picture.width() / 4, picture.height() / 2), left, tolerance))
            << rgbText(picture.pixel(picture.width() / 4, picture.height() / 2)).toStdString();
        EXPECT_TRUE(near(picture.pixel(picture.width() * 3 / 4, picture.height() / 2), right, tolerance))
            << rgbText(picture.pixel(picture.width() * 3 / 4, picture.height() / 2)).toStdString();

        // Nothing is told once stop returns, though pictures were on their way.
        QElapsedTimer stopping;
        stopping.start();
        camera->stop();
        EXPECT_LT(stopping.elapsed(), 1000);
        EXPECT_FALSE(camera->isRunning());
        const size_t seen = told.frames.size();
        QTest::qWait(100);
        EXPECT_EQ(told.frames.size(), seen);
        EXPECT_EQ(told.states.size(), 1u);
    }
}

// A driver slow to stop streaming holds neither the stop nor the window, and a camera
// asked again at once waits for it on its own thread: it runs, rather than finding
// itself busy with its own last run.
TEST_F(V4l2CameraTest, AStopNeverWaitsOnTheDeviceAndTheNextStartWaitsForIt) {
    qputenv("QN_FAKE_V4L2_FORMAT", "yuyv");
    qputenv("QN_FAKE_V4L2_SLOW_STOP", "1500");
    Told first;
    auto camera = CameraCapture::createV4l2();
    ASSERT_TRUE(camera->start(node, first.onFrame(), first.onState()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !first.frames.empty(); }, 5000));
    // Read at each open: the next open stops at once.
    qunsetenv("QN_FAKE_V4L2_SLOW_STOP");
    QElapsedTimer stopping;
    stopping.start();
    camera->stop();
    EXPECT_LT(stopping.elapsed(), 200);

    Told again;
    auto next = CameraCapture::createV4l2();
    stopping.restart();
    ASSERT_TRUE(next->start(node, again.onFrame(), again.onState()));
    EXPECT_LT(stopping.elapsed(), 200);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !again.frames.empty() || !again.states.empty(); }, 5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !again.frames.empty(); }, 5000));
    EXPECT_EQ(again.states, std::vector{CameraCapture::State::running});
    next->stop();
}

// A camera that cannot be opened says why, and one pulled out while it runs is told
// once and stops; neither ever claims to run when it does not.
TEST_F(V4l2CameraTest, ACameraThatCannotRunSaysWhy) {
    struct Case {
        const char *name;
        const char *busy;
        const char *goneAfter;
        bool missing;
        std::vector<CameraCapture::State> states;
        const char *why;
        bool frames;
    };
    using S = CameraCapture::State;
    const Case cases[] = {
        {"held by another program when opened",
         "open",
         nullptr,
         false,
         {S::notOpened},
         "another program is using it",
         false},
        {"held by another program when started",
         "streamon",
         nullptr,
         false,
         {S::notOpened},
         "another program is using it",
         false},
        {"not there", nullptr, nullptr, true, {S::notOpened}, "it is not connected", false},
        {"pulled out while running", nullptr, "5", false, {S::running, S::lost}, "it was disconnected", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(node);
        if (!c.missing)
            plugIn();
        c.busy ? qputenv("QN_FAKE_V4L2_BUSY", c.busy) : qunsetenv("QN_FAKE_V4L2_BUSY");
        c.goneAfter ? qputenv("QN_FAKE_V4L2_GONE_AFTER", c.goneAfter) : qunsetenv("QN_FAKE_V4L2_GONE_AFTER");
        Told told;
        auto camera = CameraCapture::createV4l2();
        ASSERT_TRUE(camera->start(node, told.onFrame(), told.onState()));
        ASSERT_TRUE(QTest::qWaitFor([&] { return told.states.size() == c.states.size(); }, 5000)) << told.states.size();
        EXPECT_EQ(told.states, c.states);
        EXPECT_EQ(told.why.last(), QString::fromUtf8(c.why));
        EXPECT_EQ(!told.frames.empty(), c.frames);
        EXPECT_FALSE(camera->isRunning());
        // A busy camera is still listed; one pulled out is gone from the list.
        EXPECT_EQ(listVideoInputsIn(dir.path()).size(), c.busy ? 1 : 0);
        QTest::qWait(50);
        EXPECT_EQ(told.states.size(), c.states.size());
        camera->stop();
    }
}

int threadCount() {
    return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

// A node whose driver does not answer is listed as not answering once the list's
// patience is out, under the name it last gave; it is not asked again while the
// earlier ask still waits, so however often the list is read it holds one thread.
TEST_F(V4l2CameraTest, ANodeThatDoesNotAnswerIsListedAsSuchAndHoldsOneThread) {
    using namespace std::chrono_literals;
    qputenv("QN_FAKE_V4L2_NAME", "Desk camera");
    const QList<VideoInput> fine = listVideoInputsIn(dir.path(), 300ms);
    ASSERT_EQ(fine.size(), 1);
    EXPECT_TRUE(fine.first().answering);

    struct Case {
        const char *mode;
        const char *node;
        const char *shownAs;
    };
    const Case cases[] = {{"slow-querycap", "video0", "Desk camera"}, {"open-never-returns", "video1", "video1"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        qputenv("QN_FAKE_V4L2_MODE", c.mode);
        node = dir.filePath(QString::fromUtf8(c.node));
        plugIn();
        QElapsedTimer wall;
        wall.start();
        const QList<VideoInput> first = listVideoInputsIn(dir.path(), 300ms);
        EXPECT_LT(wall.elapsed(), 1500);
        const auto stuck = std::find_if(first.begin(), first.end(), [&](const VideoInput &v) { return v.id == node; });
        ASSERT_NE(stuck, first.end());
        EXPECT_FALSE(stuck->answering);
        EXPECT_EQ(stuck->description, QString::fromUtf8(c.shownAs));

        const int threads = threadCount();
        wall.restart();
        for (int i = 0; i < 5; ++i) {
            const QList<VideoInput> again = listVideoInputsIn(dir.path(), 300ms);
            const auto it = std::find_if(again.begin(), again.end(), [&](const VideoInput &v) { return v.id == node; });
            ASSERT_NE(it, again.end());
            EXPECT_FALSE(it->answering);
        }
        // Each read waits at most its patience, on nodes it asked afresh.
        EXPECT_LT(wall.elapsed(), 5 * 300 + 1500);
        EXPECT_LE(threadCount(), threads);
    }
}

int threadsNamed(const QString &name) {
    int count = 0;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == name.toUtf8())
            ++count;
    }
    return count;
}

// A driver that never returns from its open is told as not answering in time, and so
// is each start after it, which waits for the first to let go, then gives up its turn:
// one thread stays in the driver, however often the camera is switched on.
TEST_F(V4l2CameraTest, ADriverThatNeverOpensIsToldAndHoldsOneThread) {
    const int before = threadsNamed(QStringLiteral("qn-camera"));
    node = dir.filePath(QStringLiteral("video7"));
    plugIn();
    qputenv("QN_FAKE_V4L2_MODE", "open-never-returns");
    V4l2Limits limits;
    limits.openDeadline = std::chrono::milliseconds(400);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        Told told;
        auto camera = createV4l2Camera(limits);
        QElapsedTimer wall;
        wall.start();
        ASSERT_TRUE(camera->start(node, told.onFrame(), told.onState()));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !told.states.empty(); }, 3000));
        EXPECT_LT(wall.elapsed(), 2000);
        EXPECT_EQ(told.states, std::vector{CameraCapture::State::notOpened});
        EXPECT_EQ(told.why.last(), QStringLiteral("it does not answer"));
        EXPECT_FALSE(camera->isRunning());
        camera->stop();
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return threadsNamed(QStringLiteral("qn-camera")) <= before + 1; }, 3000))
        << threadsNamed(QStringLiteral("qn-camera"));
}

// The processor time this process used, in milliseconds.
double cpuMs() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0 +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
}

// A driver that misbehaves costs a notice, true to its cause, and little processor
// time: every loop over what it answers ends, and a camera with no picture the program
// can read goes off once the picture deadline has passed.
TEST_F(V4l2CameraTest, ADriverThatMisbehavesIsToldAndCostsNothing) {
    using S = CameraCapture::State;
    const QString jpeg = dir.filePath(QStringLiteral("picture.jpg"));
    QFile file(jpeg);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(jpegOf(QSize(160, 120), Qt::red, Qt::blue));
    file.close();
    qputenv("QN_FAKE_V4L2_JPEG", QFile::encodeName(jpeg));
    const QString unreadable = QStringLiteral("it gives no picture the program can read");
    struct Case {
        const char *mode;
        const char *format;
        std::vector<CameraCapture::State> states;
        QString why;
        bool frames;
    };
    const Case cases[] = {
        {"endless-formats", "yuyv", {S::running}, QString(), true},
        {"dqbuf-always-eagain", "yuyv", {S::running, S::lost}, unreadable, false},
        {"garbage-mjpeg", "mjpeg", {S::running, S::lost}, unreadable, false},
        {"huge-mjpeg-header", "mjpeg", {S::running, S::lost}, unreadable, false},
        {"short-buffer", "yuyv", {S::running, S::lost}, unreadable, false},
        {"no-pictures", "yuyv", {S::running, S::lost}, unreadable, false},
        {"huge-size",
         "yuyv",
         {S::notOpened},
         QStringLiteral("it gives pictures of 16384\u00d716384, larger than the program takes"),
         false},
        {"bad-buffer-index",
         "yuyv",
         {S::running, S::lost},
         QStringLiteral("its driver handed back a picture buffer that does not exist"),
         false},
    };
    V4l2Limits limits;
    limits.pictureDeadline = std::chrono::milliseconds(700);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        qputenv("QN_FAKE_V4L2_MODE", c.mode);
        qputenv("QN_FAKE_V4L2_FORMAT", c.format);
        Told told;
        auto camera = createV4l2Camera(limits);
        QElapsedTimer wall;
        wall.start();
        const double cpuBefore = cpuMs();
        ASSERT_TRUE(camera->start(node, told.onFrame(), told.onState()));
        ASSERT_TRUE(QTest::qWaitFor([&] { return told.states.size() == c.states.size(); }, 5000)) << told.states.size();
        if (c.frames) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return told.frames.size() >= 3; }, 5000));
        }
        // Told within the deadline and a little, however the driver answers.
        EXPECT_LT(wall.elapsed(), limits.pictureDeadline.count() + 1500);
        // Waiting out the deadline, the camera's thread and the wait here together use
        // far from one processor's worth (a camera that gives pictures decodes them).
        if (!c.frames && wall.elapsed() >= limits.pictureDeadline.count()) {
            const double busy = (cpuMs() - cpuBefore) / double(wall.elapsed());
            EXPECT_LT(busy, 0.5) << busy;
        }
        EXPECT_EQ(told.states, c.states);
        EXPECT_EQ(told.why.last(), c.why);
        EXPECT_EQ(!told.frames.empty(), c.frames);
        EXPECT_EQ(camera->isRunning(), c.frames);
        camera->stop();
    }
}

// A camera stopped while its driver is still being asked lets the next start of the
// same device have it at once.
TEST_F(V4l2CameraTest, AStopDuringAnEndlessFormatListLetsTheNextStartRun) {
    qputenv("QN_FAKE_V4L2_MODE", "endless-formats");
    qputenv("QN_FAKE_V4L2_FORMAT", "yuyv");
    for (int i = 0; i < 5; ++i) {
        Told told;
        auto camera = CameraCapture::createV4l2();
        ASSERT_TRUE(camera->start(node, told.onFrame(), told.onState()));
        camera->stop();
    }
    Told told;
    auto camera = CameraCapture::createV4l2();
    ASSERT_TRUE(camera->start(node, told.onFrame(), told.onState()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !told.frames.empty(); }, 3000));
    EXPECT_EQ(told.states, std::vector{CameraCapture::State::running});
    camera->stop();
}

} // namespace

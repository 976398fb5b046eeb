#include "platform/screen/wayland/KWinScreenPictures.h"
#include "platform/screen/ScreenPictures.h"
#include "platform/screen/wayland/PortalScreenPictures.h"

#include "tests/platform/DiagnosticTap.h"
#include "tests/platform/desktop/FakePortal.h"

#include <QCoreApplication>
#include <QDBusUnixFileDescriptor>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMutex>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <thread>
#include <unistd.h>

using namespace qn;
using namespace qn::test;

namespace {
// A picture whose every pixel tells where it is.
QImage placedPicture(const QSize &size, QImage::Format format) {
    QImage image(size, QImage::Format_ARGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, qRgba(x % 256, y % 256, (x / 256) * 40 + (y / 256) * 7, 255));
    return image.convertToFormat(format);
}

// KWin's bytes for `image`, each row padded to `stride`.
QByteArray rawPixels(const QImage &image, qsizetype stride) {
    QByteArray bytes(stride * image.height(), char(0x5a));
    const qsizetype row = (image.width() * image.depth() + 7) / 8;
    for (int y = 0; y < image.height(); ++y)
        memcpy(bytes.data() + y * stride, image.constScanLine(y), size_t(row));
    return bytes;
}

QVariantMap answerFor(const QImage &image, qsizetype stride, qreal scale = 1) {
    return {{QStringLiteral("type"), QStringLiteral("raw")}, {QStringLiteral("format"), uint(image.format())},
            {QStringLiteral("width"), uint(image.width())},  {QStringLiteral("height"), uint(image.height())},
            {QStringLiteral("stride"), uint(stride)},        {QStringLiteral("scale"), scale}};
}
} // namespace

// KWin's answer is read as it says its pixels lie, in every format it may write them in:
// rows padded past their pixels, four-, three- and two-byte pixels, premultiplied alpha;
// the picture is opaque, at the screen's device pixels and scale, whatever KWin's was.
TEST(KWinScreenPictures, PixelsAreReadAsTheAnswerLaysThemOut) {
    struct Case {
        const char *name;
        QImage::Format format;
        int padding; // bytes past each row's pixels
        QSize kwinSize;
        QSize target;
        qreal scale;
    };
    const Case cases[] = {
        {"ARGB32, rows exact", QImage::Format_ARGB32, 0, {64, 48}, {64, 48}, 1},
        {"ARGB32 premultiplied, rows padded", QImage::Format_ARGB32_Premultiplied, 12, {64, 48}, {64, 48}, 1},
        {"RGB32 (KWin's software renderer)", QImage::Format_RGB32, 0, {50, 30}, {50, 30}, 1},
        {"RGBA8888 premultiplied (KWin's GL read-back)",
         QImage::Format_RGBA8888_Premultiplied,
         4,
         {40, 20},
         {40, 20},
         1},
        {"RGB888, odd width, padded to four", QImage::Format_RGB888, 1, {33, 10}, {33, 10}, 1},
        {"RGB16", QImage::Format_RGB16, 2, {20, 10}, {20, 10}, 1},
        {"a screen at twice the scale", QImage::Format_ARGB32, 0, {80, 60}, {80, 60}, 2},
        {"KWin's picture at another size than the screen's", QImage::Format_ARGB32, 0, {128, 96}, {64, 48}, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QImage picture = placedPicture(c.kwinSize, c.format);
        const qsizetype stride = (picture.width() * picture.depth() + 7) / 8 + c.padding;
        QString why;
        const auto layout = kwinPictureLayout(answerFor(picture, stride, c.scale), &why);
        ASSERT_TRUE(layout) << why.toStdString();
        EXPECT_EQ(layout->stride, stride);
        EXPECT_EQ(layout->scale, c.scale);
        const QImage image = kwinScreenImage(rawPixels(picture, stride), *layout, c.target, c.scale);
        ASSERT_EQ(image.size(), c.target);
        EXPECT_EQ(image.format(), QImage::Format_RGB32);
        EXPECT_EQ(image.devicePixelRatio(), c.scale);
        // The last row's last pixel (where padding read as pixels would shift it) and one inside.
        for (const QPoint at : {QPoint(c.target.width() - 1, c.target.height() - 1), QPoint(7, 5)}) {
            const QPoint from(at.x() * c.kwinSize.width() / c.target.width(),
                              at.y() * c.kwinSize.height() / c.target.height());
            const QRgb want = picture.convertToFormat(QImage::Format_RGB32).pixel(from);
            const QRgb got = image.pixel(at);
            // RGB16 keeps 5 or 6 bits a colour; scaling blends neighbours.
            const int near = c.format == QImage::Format_RGB16 ? 8 : (c.kwinSize == c.target ? 0 : 3);
            EXPECT_NEAR(qRed(got), qRed(want), near) << at.x() << "," << at.y();
            EXPECT_NEAR(qGreen(got), qGreen(want), near) << at.x() << "," << at.y();
            EXPECT_EQ(qAlpha(got), 255);
        }
        // Fewer bytes than the layout says make no picture.
        EXPECT_TRUE(kwinScreenImage(rawPixels(picture, stride).chopped(1), *layout, c.target, c.scale).isNull());

        // Through a pipe, as KWin writes them (in pieces of odd sizes, so that a piece ends
        // inside a pixel): the same picture at KWin's size; and none where KWin closes early.
        for (const bool whole : {true, false}) {
            SCOPED_TRACE(whole ? "piped" : "piped, cut short");
            int ends[2];
            ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
            QByteArray bytes = rawPixels(picture, stride);
            if (!whole)
                bytes.chop(5);
            std::thread writer([fd = ends[1], bytes] {
                for (qsizetype done = 0; done < bytes.size();) {
                    const ssize_t n =
                        ::write(fd, bytes.constData() + done, size_t(std::min<qsizetype>(1'001, bytes.size() - done)));
                    if (n <= 0)
                        break;
                    done += n;
                }
                ::close(fd);
            });
            QString pipeWhy;
            const QImage piped =
                kwinPictureFromPipe(ends[0], *layout, std::chrono::steady_clock::now() + std::chrono::seconds(10),
                                    &pipeWhy);
            writer.join();
            ::close(ends[0]);
            if (!whole) {
                EXPECT_TRUE(piped.isNull());
                EXPECT_TRUE(pipeWhy.contains(QLatin1String("closed"))) << pipeWhy.toStdString();
                continue;
            }
            ASSERT_EQ(piped.size(), c.kwinSize) << pipeWhy.toStdString();
            EXPECT_EQ(piped.format(), QImage::Format_RGB32);
            for (const QPoint at :
                 {QPoint(c.kwinSize.width() - 1, c.kwinSize.height() - 1), QPoint(7, 5), QPoint(0, 0)}) {
                const QRgb want = picture.convertToFormat(QImage::Format_RGB32).pixel(at);
                const QRgb got = piped.pixel(at);
                const int near = c.format == QImage::Format_RGB16 ? 8 : 0;
                EXPECT_NEAR(qRed(got), qRed(want), near) << at.x() << "," << at.y();
                EXPECT_NEAR(qGreen(got), qGreen(want), near) << at.x() << "," << at.y();
                EXPECT_NEAR(qBlue(got), qBlue(want), near) << at.x() << "," << at.y();
                EXPECT_EQ(qAlpha(got), 255);
            }
        }
    }
}

// An answer that cannot be KWin's pixels is refused with why, never read into a picture.
TEST(KWinScreenPictures, AnAnswerThatCannotBeReadSaysWhy) {
    const QImage picture = placedPicture({10, 10}, QImage::Format_ARGB32);
    const QVariantMap good = answerFor(picture, 40);
    auto with = [&](const QString &key, const QVariant &value) {
        QVariantMap answer = good;
        if (value.isValid())
            answer.insert(key, value);
        else
            answer.remove(key);
        return answer;
    };
    const struct {
        const char *name;
        QVariantMap answer;
        const char *why;
    } cases[] = {
        {"rows shorter than their pixels", with(QStringLiteral("stride"), uint(39)), "bytes a row"},
        {"a format with a colour table", with(QStringLiteral("format"), uint(QImage::Format_Indexed8)), "pixel format"},
        {"a format past any Qt knows", with(QStringLiteral("format"), uint(QImage::NImageFormats)), "pixel format"},
        {"no width", with(QStringLiteral("width"), QVariant()), "lacks"},
        {"an empty picture", with(QStringLiteral("height"), uint(0)), "10x0"},
        {"a size past any screen", with(QStringLiteral("width"), uint(1u << 20)), "x10"},
        {"a picture not raw", with(QStringLiteral("type"), QStringLiteral("png")), "not raw"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QString why;
        EXPECT_FALSE(kwinPictureLayout(c.answer, &why));
        EXPECT_TRUE(why.contains(QLatin1String(c.why))) << why.toStdString();
    }
    EXPECT_TRUE(kwinPictureLayout(good));
}

namespace {
constexpr auto kFakeKWin = "org.example.QuillnestTestKWin";

// KWin's ScreenShot2 on a private bus: gives each picture asked for, refuses, answers
// nothing, or answers and never writes; or knows no screen by name.
class FakeKWin : public QDBusVirtualObject {
public:
    enum class Kind { Give, Refuse, Silent, AnswerWithoutPixels, NoScreenByName };

    // `screens`: KWin's picture of each screen by its name; `workspace`: of the whole desktop.
    FakeKWin(QDBusConnection bus, Kind kind, QMap<QString, QImage> screens, QImage workspace)
        : m_bus(std::move(bus)), m_kind(kind), m_screens(std::move(screens)), m_workspace(std::move(workspace)) {
        m_bus.registerVirtualObject(QStringLiteral("/org/kde/KWin/ScreenShot2"), this);
        m_bus.registerService(QString::fromLatin1(kFakeKWin));
    }
    ~FakeKWin() override {
        m_bus.unregisterService(QString::fromLatin1(kFakeKWin));
        m_bus.unregisterObject(QStringLiteral("/org/kde/KWin/ScreenShot2"));
        QMutexLocker lock(&m_mutex);
        for (std::thread &writer : m_writers)
            writer.join();
        for (int fd : m_kept)
            ::close(fd);
    }

    QString introspect(const QString &) const override { return {}; }
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override {
        QDBusConnection bus = connection;
        const QVariantList arguments = message.arguments();
        // The bus's own thread calls this.
        QMutexLocker lock(&m_mutex);
        m_calls << message.member() + QLatin1Char(' ') +
                       (message.member() == QLatin1String("CaptureScreen") ? arguments.value(0).toString() : QString());
        const int fd =
            ::fcntl(arguments.constLast().value<QDBusUnixFileDescriptor>().fileDescriptor(), F_DUPFD_CLOEXEC, 3);
        switch (m_kind) {
        case Kind::Refuse:
            ::close(fd);
            return bus.send(message.createErrorReply(QStringLiteral("org.kde.KWin.ScreenShot2.Error.NoAuthorized"),
                                                     QStringLiteral("The process is not authorized to take a "
                                                                    "screenshot")));
        case Kind::NoScreenByName:
        case Kind::Give:
            if (message.member() == QLatin1String("CaptureScreen") &&
                (m_kind == Kind::NoScreenByName || !m_screens.contains(arguments.value(0).toString()))) {
                ::close(fd);
                return bus.send(message.createErrorReply(QStringLiteral("org.kde.KWin.ScreenShot2.Error.InvalidScreen"),
                                                         QStringLiteral("Invalid screen requested")));
            }
            break;
        case Kind::Silent: m_kept.push_back(fd); return true;
        case Kind::AnswerWithoutPixels:
            m_kept.push_back(fd);
            return bus.send(message.createReply(QVariant(answerFor(m_workspace, m_workspace.bytesPerLine()))));
        }
        const QImage picture = message.member() == QLatin1String("CaptureScreen")
                                   ? m_screens.value(arguments.value(0).toString())
                                   : m_workspace;
        bus.send(message.createReply(QVariant(answerFor(picture, picture.bytesPerLine()))));
        // As KWin does: the pixels after the answer, from a thread of their own.
        m_writers.emplace_back([fd, bytes = rawPixels(picture, picture.bytesPerLine())] {
            qsizetype done = 0;
            while (done < bytes.size()) {
                const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
                if (n <= 0)
                    break;
                done += n;
            }
            ::close(fd);
        });
        return true;
    }

    QStringList calls() const {
        QMutexLocker lock(&m_mutex);
        return m_calls;
    }
    // What KWin does from the next call on (a desktop entry written meanwhile).
    void setKind(Kind kind) {
        QMutexLocker lock(&m_mutex);
        m_kind = kind;
    }

private:
    mutable QMutex m_mutex;
    QStringList m_calls;
    QDBusConnection m_bus;
    Kind m_kind;
    QMap<QString, QImage> m_screens;
    QImage m_workspace;
    std::vector<std::thread> m_writers;
    std::vector<int> m_kept;
};

// The Screenshot portal behind KWin: counts its captures and gives a picture of one colour,
// or, as KDE's own backend does where KWin refuses it too, none at once.
class FakeFallback : public ScreenPictureSource {
public:
    explicit FakeFallback(int *taken, bool gives = true) : m_taken(taken), m_gives(gives) {}
    void take(QObject *, std::function<void(ScreenPictures)> done) override {
        ++*m_taken;
        ScreenPictures pictures;
        if (!m_gives) {
            pictures.unavailable = screenshotQuestionDeclined();
            done(std::move(pictures));
            return;
        }
        QImage image(QGuiApplication::primaryScreen()->size(), QImage::Format_RGB32);
        image.fill(Qt::magenta);
        pictures.pictures.insert(QGuiApplication::primaryScreen(), image);
        done(std::move(pictures));
    }
    QString name() const override { return QStringLiteral("the fallback"); }

private:
    int *m_taken;
    bool m_gives;
};

// The colour of the desktop's logical point (x, y), at whatever scale it is shown.
QRgb logicalColour(int x, int y) { return qRgb(x % 256, y % 256, (x / 256) * 40 + (y / 256) * 7); }

// KWin's picture of `area` (logical) at `scale`: each logical point a block of its colour.
QImage kwinPicture(const QRect &area, qreal scale) {
    QImage image(area.size() * scale, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, logicalColour(area.x() + int(x / scale), area.y() + int(y / scale)));
    return image;
}

struct KWinRun {
    PrivateSessionBus bus;
    std::unique_ptr<FakeKWin> kwin;
    int fallbackTaken = 0;
    std::unique_ptr<KWinScreenPictures> source;

    KWinRun(FakeKWin::Kind kind, int timeoutMs = 3'000, bool fallbackGives = true) {
        // KWin's pictures: each screen's at its own scale; the whole desktop's at the largest.
        QMap<QString, QImage> screens;
        QRect bounds;
        qreal largest = 1;
        for (const QScreen *screen : QGuiApplication::screens()) {
            screens.insert(screen->name(), kwinPicture(screen->geometry(), screen->devicePixelRatio()));
            bounds = bounds.united(screen->geometry());
            largest = std::max(largest, screen->devicePixelRatio());
        }
        kwin = std::make_unique<FakeKWin>(bus.connect(QStringLiteral("kwin")), kind, screens,
                                          kwinPicture(bounds, largest));
        KWinScreenPicturesOptions options;
        options.bus = bus.connect(QStringLiteral("client"));
        options.service = QString::fromLatin1(kFakeKWin);
        options.answerTimeoutMs = timeoutMs;
        source = std::make_unique<KWinScreenPictures>(std::make_unique<FakeFallback>(&fallbackTaken, fallbackGives),
                                                      options);
    }

    // One capture's pictures, and how long they took.
    std::pair<ScreenPictures, qint64> take() {
        QObject context;
        std::optional<ScreenPictures> got;
        QElapsedTimer since;
        since.start();
        source->take(&context, [&](ScreenPictures p) { got = std::move(p); });
        EXPECT_TRUE(QTest::qWaitFor([&] { return got.has_value(); }, 15'000));
        return {got.value_or(ScreenPictures{}), since.elapsed()};
    }
};

// Whether a line from `from` on holds `words`, waited for; and how many do.
qsizetype told(DiagnosticTap &tap, qsizetype from, const QString &words, int waitMs = 10'000) {
    auto count = [&] {
        const QStringList lines = tap.lines();
        return std::count_if(lines.begin() + std::min(from, lines.size()), lines.end(),
                             [&](const QString &line) { return line.contains(words); });
    };
    (void)QTest::qWaitFor([&] { return count() > 0; }, waitMs);
    return count();
}

// Lets the tap read all the program printed so far: a line of its own, printed now, is waited for.
void caughtUp(DiagnosticTap &tap) {
    static int made = 0;
    const QString mark = QStringLiteral("caught up %1").arg(++made);
    std::printf("%s\n", qPrintable(mark));
    std::fflush(stdout);
    EXPECT_EQ(told(tap, 0, mark), 1);
}

QRgb shown(const ScreenPictures &pictures, QPoint at) {
    return pictures.pictures.value(QGuiApplication::primaryScreen()).pixel(at);
}
} // namespace

// KWin's picture of each screen, asked for by the screen's name, is that screen's, at its own
// scale; where KWin knows no screen by that name, its picture of the whole desktop is cut
// into each screen's part, and it is asked so from then on.
TEST(KWinScreenPictures, EachScreenIsKWinsPictureOfIt) {
    const QList<QScreen *> screens = QGuiApplication::screens();
    ASSERT_EQ(screens.size(), 2) << "the test's own two offscreen screens";
    ASSERT_EQ(screens[1]->devicePixelRatio(), 2);
    DiagnosticTap tap;
    for (const FakeKWin::Kind kind : {FakeKWin::Kind::Give, FakeKWin::Kind::NoScreenByName}) {
        SCOPED_TRACE(kind == FakeKWin::Kind::Give ? "by name" : "by the whole desktop");
        KWinRun run(kind);
        ASSERT_FALSE(run.bus.address().isEmpty()) << "no dbus-daemon";
        for (int capture = 0; capture < 2; ++capture) {
            const auto [pictures, took] = run.take();
            ASSERT_EQ(pictures.pictures.size(), 2);
            for (QScreen *screen : screens) {
                const QImage image = pictures.pictures.value(screen);
                const QRect g = screen->geometry();
                const qreal dpr = screen->devicePixelRatio();
                ASSERT_EQ(image.size(), g.size() * dpr) << screen->name().toStdString();
                EXPECT_EQ(image.devicePixelRatio(), dpr);
                EXPECT_EQ(image.format(), QImage::Format_RGB32);
                for (const QPoint logical : {g.topLeft(), g.center(), g.bottomRight()}) {
                    const QRgb got = image.pixel((logical - g.topLeft()) * dpr);
                    const QRgb want = logicalColour(logical.x(), logical.y());
                    // A part cut from a picture at another scale is scaled: neighbours blend.
                    const int near = kind == FakeKWin::Kind::Give ? 0 : 2;
                    EXPECT_NEAR(qRed(got), qRed(want), near) << screen->name().toStdString();
                    EXPECT_NEAR(qGreen(got), qGreen(want), near) << screen->name().toStdString();
                    EXPECT_NEAR(qBlue(got), qBlue(want), near) << screen->name().toStdString();
                    EXPECT_EQ(qAlpha(got), 255);
                }
            }
        }
        EXPECT_EQ(run.fallbackTaken, 0);
        EXPECT_EQ(run.source->state(), KWinScreenPictures::State::Trying);
        const QString first = QStringLiteral("CaptureScreen ") + screens[0]->name();
        const QString second = QStringLiteral("CaptureScreen ") + screens[1]->name();
        QStringList calls = run.kwin->calls();
        if (kind == FakeKWin::Kind::Give) {
            calls.sort();
            EXPECT_EQ(calls, QStringList({first, first, second, second}));
        } else {
            // The first capture asked for both screens by name at once; KWin knew neither.
            EXPECT_EQ(calls.size(), 4) << calls.join(QLatin1Char(',')).toStdString();
            EXPECT_EQ(calls.mid(2),
                      QStringList({QStringLiteral("CaptureWorkspace "), QStringLiteral("CaptureWorkspace ")}));
        }
    }
    EXPECT_GE(told(tap, 0, QStringLiteral("screen picture from KWin 800x600 on 2 screen(s)")), 1);
}

// KWin that never answers, or answers and never writes, holds a capture no longer than its
// bound: the portal gives that capture's picture, and KWin is tried again at the next,
// until it failed three times in a row.
TEST(KWinScreenPictures, SilentKWinLeavesThePictureToThePortal) {
    const struct {
        const char *name;
        FakeKWin::Kind kind;
        const char *told;
    } cases[] = {
        {"silent", FakeKWin::Kind::Silent, "set aside this time: org.freedesktop.DBus.Error.NoReply"},
        {"answers, never writes", FakeKWin::Kind::AnswerWithoutPixels, "set aside this time: KWin wrote 0 of"},
    };
    DiagnosticTap tap;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const qsizetype from = tap.lines().size();
        KWinRun run(c.kind, 400);
        ASSERT_FALSE(run.bus.address().isEmpty()) << "no dbus-daemon";
        for (int capture = 1; capture <= 4; ++capture) {
            const auto [pictures, took] = run.take();
            EXPECT_EQ(shown(pictures, QPoint(3, 3)), QColor(Qt::magenta).rgb());
            // The bound, with the room a loaded machine needs; never the portal's own 30 s.
            EXPECT_LT(took, 3'000);
            EXPECT_EQ(run.fallbackTaken, capture);
            // Each capture asks for each of the two screens.
            EXPECT_EQ(run.kwin->calls().size(), 2 * std::min(capture, 3));
        }
        EXPECT_EQ(run.source->state(), KWinScreenPictures::State::SetAside);
        caughtUp(tap);
        EXPECT_GE(told(tap, from, QString::fromLatin1(c.told), 0), 1) << tap.lines().join('\n').toStdString();
        EXPECT_EQ(told(tap, from, QStringLiteral("set aside for good"), 0), 1) << tap.lines().join('\n').toStdString();
    }
}

// KWin gives nothing, and KDE's portal, which asks KWin too and no question, answers as
// cancelled: the user reads what went wrong, not that a question was declined.
TEST(KWinScreenPictures, NoPictureFromKWinNorThePortalIsNotToldAsADeclinedQuestion) {
    KWinRun run(FakeKWin::Kind::Silent, 400, false);
    ASSERT_FALSE(run.bus.address().isEmpty()) << "no dbus-daemon";
    const auto [pictures, took] = run.take();
    EXPECT_TRUE(pictures.pictures.isEmpty());
    EXPECT_TRUE(pictures.unavailable.startsWith(QStringLiteral("Quillnest can't see the screen: KWin gave no picture")))
        << pictures.unavailable.toStdString();
    EXPECT_FALSE(pictures.unavailable.contains(QStringLiteral("declined"))) << pictures.unavailable.toStdString();
    EXPECT_EQ(run.fallbackTaken, 1);
}

// KWin that refuses (no desktop entry vouches for the program) is said once, and the portal
// gives the picture; where the portal gives none either, the user reads that the desktop
// entry is missing and how to write it, not the portal's words. KWin is asked again at
// every capture, so that an entry written meanwhile is used at once.
TEST(KWinScreenPictures, RefusedKWinIsAskedAgainAndTellsTheMissingEntry) {
    for (const bool portalGives : {true, false}) {
        SCOPED_TRACE(portalGives ? "the portal gives a picture" : "the portal gives none");
        DiagnosticTap tap;
        KWinRun run(FakeKWin::Kind::Refuse, 3'000, portalGives);
        ASSERT_FALSE(run.bus.address().isEmpty()) << "no dbus-daemon";
        for (int capture = 1; capture <= 3; ++capture) {
            const auto [pictures, took] = run.take();
            EXPECT_EQ(run.fallbackTaken, capture);
            EXPECT_EQ(run.kwin->calls().size(), 2 * capture);
            EXPECT_EQ(run.source->state(), KWinScreenPictures::State::Refused);
            if (portalGives) {
                EXPECT_EQ(shown(pictures, QPoint(3, 3)), QColor(Qt::magenta).rgb());
                EXPECT_TRUE(pictures.unavailable.isEmpty());
            } else {
                EXPECT_TRUE(pictures.pictures.isEmpty());
                EXPECT_EQ(pictures.unavailable, kwinMissingEntryWords(QCoreApplication::applicationDirPath()));
            }
        }
        // The entry is written: the next capture is KWin's, with no restart.
        run.kwin->setKind(FakeKWin::Kind::Give);
        const auto [pictures, took] = run.take();
        EXPECT_EQ(pictures.pictures.size(), 2);
        EXPECT_EQ(run.fallbackTaken, 3);
        EXPECT_EQ(run.source->state(), KWinScreenPictures::State::Trying);
        caughtUp(tap);
        EXPECT_EQ(told(tap, 0, QStringLiteral("set aside this time: KWin does not let"), 0), 1)
            << tap.lines().join('\n').toStdString();
        EXPECT_EQ(told(tap, 0, QStringLiteral("set aside for good"), 0), 0) << tap.lines().join('\n').toStdString();
    }
}

// What the user reads names the missing entry and the command that writes it for this very program.
TEST(KWinScreenPictures, TheMissingEntryIsToldWithItsMend) {
    const QString words = kwinMissingEntryWords(QStringLiteral("/home/u/quillnest/build/release/bin"));
    EXPECT_TRUE(words.contains(QLatin1String("desktop entry is missing"))) << words.toStdString();
    EXPECT_TRUE(words.contains(QLatin1String("scripts/desktop-entry.sh /home/u/quillnest/build/release/bin/quillnest")))
        << words.toStdString();
    EXPECT_TRUE(words.contains(QLatin1String("scripts/run.sh"))) << words.toStdString();
    EXPECT_FALSE(words.contains(QLatin1String("question"))) << words.toStdString();
}

// A capture whose owner went before KWin's picture came gets nothing, and nothing breaks.
TEST(KWinScreenPictures, ACaptureWhoseOwnerWentGetsNothing) {
    KWinRun run(FakeKWin::Kind::Give);
    ASSERT_FALSE(run.bus.address().isEmpty()) << "no dbus-daemon";
    bool called = false;
    {
        QObject context;
        run.source->take(&context, [&](ScreenPictures) { called = true; });
    }
    QTest::qWait(500);
    EXPECT_FALSE(called);
    const auto [pictures, took] = run.take();
    EXPECT_EQ(pictures.pictures.size(), 2);
}

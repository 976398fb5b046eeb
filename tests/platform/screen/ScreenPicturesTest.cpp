#include "platform/screen/ScreenPictures.h"
#include "platform/screen/wayland/PortalScreenPictures.h"

#include "tests/platform/desktop/FakePortal.h"

#include <QDBusVariant>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <gtest/gtest.h>
#include <optional>

using namespace qn;
using namespace qn::test;

namespace {
// A desktop picture whose every logical point has a colour of its own at `scale`.
QImage desktopPicture(const QRect &bounds, qreal scale) {
    QImage image(qRound(bounds.width() * scale), qRound(bounds.height() * scale), QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgba(int(x / scale) % 256, int(y / scale) % 256, int(x / scale) / 256 * 40, 200));
    return image;
}
} // namespace

// Each screen gets its own part of the desktop's one picture: at its place, in its
// own device pixels, opaque; whatever scale the desktop's picture came in.
TEST(ScreenPictures, EachScreenGetsItsPartAtItsPlaceAndScale) {
    struct Case {
        const char *name;
        QRect bounds;
        qreal pictureScale;
        QRect screen;
        qreal screenScale;
    };
    const Case cases[] = {
        {"one screen", QRect(0, 0, 640, 480), 1, QRect(0, 0, 640, 480), 1},
        {"the right one of two", QRect(0, 0, 1000, 480), 1, QRect(640, 100, 360, 300), 1},
        {"a desktop left of the origin", QRect(-400, 0, 1040, 480), 1, QRect(-400, 0, 400, 300), 1},
        {"a picture at twice the scale, a screen at once", QRect(0, 0, 800, 400), 2, QRect(400, 0, 400, 400), 1},
        {"a picture at once, a screen at twice", QRect(0, 0, 800, 400), 1, QRect(0, 0, 400, 400), 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QImage desktop = desktopPicture(c.bounds, c.pictureScale);
        const QImage part = screenPartOfDesktop(desktop, c.bounds, c.screen, c.screenScale);
        ASSERT_EQ(part.size(), (c.screen.size() * c.screenScale));
        EXPECT_EQ(part.devicePixelRatio(), c.screenScale);
        EXPECT_FALSE(part.hasAlphaChannel());
        // A point well inside a logical pixel (away from a scaled edge's blending).
        const QPoint logical(c.screen.width() / 3, c.screen.height() / 2);
        const QRgb got = part.pixel(logical * c.screenScale);
        const int gx = c.screen.x() - c.bounds.x() + logical.x();
        const int gy = c.screen.y() - c.bounds.y() + logical.y();
        // Scaling blends a pixel with its neighbour, one step apart.
        EXPECT_NEAR(qRed(got), gx % 256, 1);
        EXPECT_NEAR(qGreen(got), gy % 256, 1);
        EXPECT_EQ(qAlpha(got), 255);
    }
}

// The sole screen of a desktop shows the whole picture: handed over, the picture is made
// opaque in its own buffer, as a screen-sized copy would cost a capture the time of a
// second picture; a part of it still leaves the picture as it was.
TEST(ScreenPictures, TheSoleScreenTakesThePictureWithoutACopy) {
    const QRect bounds(0, 0, 640, 480);
    for (const QImage::Format format : {QImage::Format_ARGB32, QImage::Format_RGB32}) {
        SCOPED_TRACE(int(format));
        QImage desktop = desktopPicture(bounds, 1).convertToFormat(format);
        const QImage kept = desktop.copy();
        const uchar *pixels = desktop.constBits();
        const QImage part = screenPartOfDesktop(std::move(desktop), bounds, bounds, 1);
        EXPECT_EQ(part.constBits(), pixels);
        EXPECT_EQ(part.format(), QImage::Format_RGB32);
        EXPECT_EQ(qAlpha(part.pixel(5, 7)), 255);
        EXPECT_EQ(part.pixel(100, 200) & 0xffffff, kept.pixel(100, 200) & 0xffffff);

        // Not handed over: the caller's picture stays as it was.
        const QImage shared = kept;
        const QImage half = screenPartOfDesktop(shared, bounds, QRect(0, 0, 320, 480), 1);
        EXPECT_EQ(half.size(), QSize(320, 480));
        EXPECT_EQ(shared.format(), format);
        EXPECT_EQ(qAlpha(shared.pixel(5, 7)), format == QImage::Format_ARGB32 ? 200 : 255);
    }
}

TEST(ScreenPictures, NoPictureGivesNoPart) {
    EXPECT_TRUE(screenPartOfDesktop(QImage(), QRect(0, 0, 10, 10), QRect(0, 0, 10, 10), 1).isNull());
}

namespace {
// The desktop's permission store: what it keeps in its "screenshot" table, or nothing
// (the error it gives for an entry never written).
class FakePermissionStore : public QDBusVirtualObject {
public:
    static constexpr auto kName = "org.example.QuillnestTestPermissionStore";
    FakePermissionStore(QDBusConnection bus, std::optional<QMap<QString, QStringList>> kept)
        : m_bus(std::move(bus)), m_kept(std::move(kept)) {
        m_bus.registerVirtualObject(QStringLiteral("/org/freedesktop/impl/portal/PermissionStore"), this);
        m_bus.registerService(QString::fromLatin1(kName));
    }
    ~FakePermissionStore() override {
        m_bus.unregisterService(QString::fromLatin1(kName));
        m_bus.unregisterObject(QStringLiteral("/org/freedesktop/impl/portal/PermissionStore"));
    }
    QString introspect(const QString &) const override { return {}; }
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override {
        QDBusConnection bus = connection;
        if (message.member() != QLatin1String("Lookup") ||
            message.arguments() != QVariantList{QStringLiteral("screenshot"), QStringLiteral("screenshot")})
            return bus.send(message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"),
                                                     QStringLiteral("not this")));
        if (!m_kept)
            return bus.send(message.createErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"),
                                                     QStringLiteral("No entry for screenshot")));
        QDBusMessage reply = message.createReply();
        QDBusArgument table;
        table << *m_kept;
        reply << QVariant::fromValue(table) << QVariant::fromValue(QDBusVariant(QVariant(uint(0))));
        return bus.send(reply);
    }

private:
    QDBusConnection m_bus;
    const std::optional<QMap<QString, QStringList>> m_kept;
};

struct Taken {
    bool done = false;
    ScreenPictures pictures;
};

// `image` as an RGB PNG, written here: Qt's own writer loads every image plugin.
QByteArray pngOf(const QImage &image) {
    const auto crc = [](const QByteArray &bytes) {
        quint32 c = 0xffffffffu;
        for (const char byte : bytes) {
            c ^= quint8(byte);
            for (int k = 0; k < 8; ++k)
                c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1u)));
        }
        return c ^ 0xffffffffu;
    };
    const auto bigEndian = [](quint32 v) {
        const char bytes[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
        return QByteArray(bytes, 4);
    };
    const auto chunk = [&](const char *type, const QByteArray &data) -> QByteArray {
        const QByteArray typed = QByteArray(type) + data;
        return bigEndian(quint32(data.size())) + typed + bigEndian(crc(typed));
    };
    QByteArray header = bigEndian(quint32(image.width())) + bigEndian(quint32(image.height()));
    header += QByteArray("\x08\x02\x00\x00\x00", 5); // 8 bits, RGB, no interlace
    QByteArray rows;
    for (int y = 0; y < image.height(); ++y) {
        rows += char(0); // no filter
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            rows += char(qRed(p));
            rows += char(qGreen(p));
            rows += char(qBlue(p));
        }
    }
    // qCompress gives a zlib stream after its own four bytes of length.
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("IDAT", qCompress(rows).mid(4)) +
           chunk("IEND", {});
}
} // namespace

// A Screenshot request the desktop never answers (GNOME drops its question after a while
// and says nothing) ends within its time, saying so; meanwhile a capture asked learns at
// once that the desktop's question waits, and the question is closed on the desktop's side.
TEST(PortalScreenPictures, AQuestionLeftUnansweredIsBoundedAndWhatWaitsIsToldMeanwhile) {
    PrivateSessionBus bus;
    ASSERT_FALSE(bus.address().isEmpty()) << "no dbus-daemon";
    FakePortal portal(bus.connect(QStringLiteral("portal")), {QStringLiteral("org.freedesktop.portal.Screenshot")},
                      {PortalBehaviour::Kind::Silent, 0, {}, {}});
    PortalScreenPicturesOptions options;
    options.bus = bus.connect(QStringLiteral("client"));
    options.answerTimeoutMs = 2'000;
    options.questionAfterMs = 300;
    PortalScreenPictures source(options);
    EXPECT_TRUE(source.desktopAsks());
    QObject context;
    Taken taken;
    QElapsedTimer since;
    since.start();
    source.take(&context, [&](ScreenPictures p) {
        taken.done = true;
        taken.pictures = std::move(p);
    });
    // A request just sent is a picture on its way, not yet a question.
    EXPECT_TRUE(source.waitingOn().isEmpty());
    QTest::qWait(500);
    ASSERT_FALSE(taken.done);
    EXPECT_TRUE(
        source.waitingOn().contains(QStringLiteral("The desktop is asking whether Quillnest may take a picture")))
        << source.waitingOn().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return taken.done; }, 10'000));
    EXPECT_LT(since.elapsed(), 6'000);
    EXPECT_TRUE(taken.pictures.pictures.isEmpty());
    EXPECT_TRUE(taken.pictures.unavailable.contains(QStringLiteral("went unanswered for 2 seconds")))
        << taken.pictures.unavailable.toStdString();
    EXPECT_TRUE(source.waitingOn().isEmpty());
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return portal.calls().filter(QStringLiteral("org.freedesktop.portal.Request.Close")).size() == 1; },
        3000));
}

// Why no picture came, as it is: a denial the desktop keeps is told with how to undo it;
// the portal's "ended" without one is not called a refusal; a portal gone is a crash.
TEST(PortalScreenPictures, WhyNoPictureCameIsToldAsItIs) {
    using Kept = std::optional<QMap<QString, QStringList>>;
    const struct {
        const char *name;
        PortalBehaviour behaviour;
        bool portalGoes;
        Kept kept;
        const char *told;
    } cases[] = {
        {"a denial kept for this program",
         {PortalBehaviour::Kind::Respond, 2, {}, {}},
         false,
         Kept({{QString(), {QStringLiteral("no")}}}),
         "the desktop keeps the answer \u201cDeny\u201d"},
        {"a denial kept under the program's desktop entry",
         {PortalBehaviour::Kind::Respond, 2, {}, {}},
         false,
         Kept({{QStringLiteral("org.example.Other"), {QStringLiteral("yes")}},
               {QStringLiteral("quillnest"), {QStringLiteral("no")}}}),
         "DeletePermission sss screenshot screenshot 'quillnest'"},
        {"ended, nothing kept",
         {PortalBehaviour::Kind::Respond, 2, {}, {}},
         false,
         Kept(),
         "ended the request without a picture"},
        {"ended, another program's denial kept",
         {PortalBehaviour::Kind::Respond, 2, {}, {}},
         false,
         Kept({{QStringLiteral("org.example.Other"), {QStringLiteral("no")}}}),
         "ended the request without a picture"},
        {"the user declines", {PortalBehaviour::Kind::Respond, 1, {}, {}}, false, Kept(), "question was declined"},
        {"the portal crashes",
         {PortalBehaviour::Kind::Silent, 0, {}, {}},
         true,
         Kept(),
         "(org.freedesktop.portal.Desktop) stopped before it answered; it may have crashed"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PrivateSessionBus bus;
        ASSERT_FALSE(bus.address().isEmpty()) << "no dbus-daemon";
        auto portal = std::make_unique<FakePortal>(bus.connect(QStringLiteral("portal")),
                                                   QSet<QString>{QStringLiteral("org.freedesktop.portal.Screenshot")},
                                                   c.behaviour);
        FakePermissionStore store(bus.connect(QStringLiteral("store")), c.kept);
        PortalScreenPicturesOptions options;
        options.bus = bus.connect(QStringLiteral("client"));
        options.permissionStore = QString::fromLatin1(FakePermissionStore::kName);
        PortalScreenPictures source(options);
        QObject context;
        Taken taken;
        source.take(&context, [&](ScreenPictures p) {
            taken.done = true;
            taken.pictures = std::move(p);
        });
        if (c.portalGoes) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return !portal->calls().isEmpty(); }, 5000));
            portal.reset();
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return taken.done; }, 10'000));
        const QString told = taken.pictures.unavailable;
        EXPECT_TRUE(told.contains(QString::fromUtf8(c.told))) << told.toStdString();
        EXPECT_FALSE(told.contains(QStringLiteral("refused"))) << told.toStdString();
    }
}

// The words of a kept denial name the one command that makes the desktop ask again.
TEST(PortalScreenPictures, AKeptDenialSaysHowToBeAskedAgain) {
    EXPECT_TRUE(storedScreenshotDenial(QString()).endsWith(
        QStringLiteral("busctl --user call org.freedesktop.impl.portal.PermissionStore "
                       "/org/freedesktop/impl/portal/PermissionStore org.freedesktop.impl.portal.PermissionStore "
                       "DeletePermission sss screenshot screenshot ''")))
        << storedScreenshotDenial(QString()).toStdString();
}

// The portal's PNG is read as the PNG it is, and cut for the screen: the reader is not
// left to ask every image plugin whether the file is theirs, which loads them all (TIFF's,
// WebP's and their libraries) at a first capture. The file is the request's alone: removed.
TEST(PortalScreenPictures, TheDesktopsPngIsReadWithoutLoadingImagePlugins) {
    const auto pluginsMapped = [] {
        QFile maps(QStringLiteral("/proc/self/maps"));
        if (!maps.open(QIODevice::ReadOnly))
            return -1;
        QSet<QByteArray> plugins;
        for (const QByteArray &line : maps.readAll().split('\n'))
            if (line.contains("/imageformats/"))
                plugins.insert(line.mid(line.lastIndexOf(' ') + 1));
        return int(plugins.size());
    };
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("Screenshot.png"));
    const QRect bounds = QGuiApplication::primaryScreen()->geometry();
    QImage desktop(bounds.size(), QImage::Format_ARGB32);
    desktop.fill(qRgba(30, 140, 220, 255));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.write(pngOf(desktop)) > 0);
    }
    if (pluginsMapped() != 0)
        GTEST_SKIP() << "image plugins were loaded before this test";

    PrivateSessionBus bus;
    ASSERT_FALSE(bus.address().isEmpty()) << "no dbus-daemon";
    FakePortal portal(
        bus.connect(QStringLiteral("portal")), {QStringLiteral("org.freedesktop.portal.Screenshot")},
        {PortalBehaviour::Kind::Respond, 0, {{QStringLiteral("uri"), QUrl::fromLocalFile(path).toString()}}, {}});
    PortalScreenPicturesOptions options;
    options.bus = bus.connect(QStringLiteral("client"));
    PortalScreenPictures source(options);
    QObject context;
    Taken taken;
    source.take(&context, [&](ScreenPictures p) {
        taken.done = true;
        taken.pictures = std::move(p);
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return taken.done; }, 10'000));
    ASSERT_TRUE(taken.pictures.unavailable.isEmpty()) << taken.pictures.unavailable.toStdString();
    const QImage part = taken.pictures.pictures.value(QGuiApplication::primaryScreen());
    ASSERT_FALSE(part.isNull());
    EXPECT_EQ(part.size(), bounds.size() * QGuiApplication::primaryScreen()->devicePixelRatio());
    EXPECT_EQ(part.pixel(part.width() / 2, part.height() / 2), qRgb(30, 140, 220));
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_EQ(pluginsMapped(), 0);
}

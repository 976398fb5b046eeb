/*
 * Tests for dropping a picture file on the toolbar. The DropTest fixture builds a ToolbarDelegate
 * over the CloudTest fake server's api, replaces its effects so what would be shown is recorded
 * instead, and answers both cloud steps so an upload can finish. Each test writes files into a
 * temporary folder, then hands a path to uploadFile or probe, or sends drag and drop events
 * through the delegate installed as an event filter. It then waits for the recorded effects or
 * reads the request bodies the server received. A finished upload calls create_task, then
 * create_draft, and showUploaded receives the draft_url from the second answer.
 */
#include "app/ToolbarDelegate.h"
#include "cloud/CloudTestSupport.h"
#include "cloud/FormEncoder.h"
#include "platform/Background.h"

#include <QDragEnterEvent>
#include <QMimeData>
#include <QTemporaryDir>
#include <QWidget>
#include <sys/stat.h>

using namespace qn;
using qn::test::CloudTest;

namespace {

class DropTest : public CloudTest {
protected:
    void SetUp() override {
        CloudTest::SetUp();
        drop = std::make_unique<ToolbarDelegate>(*api);
        drop->effects().showUploaded = [this](const std::optional<QString> &url) {
            uploaded.append(url.value_or(QStringLiteral("<none>")));
        };
        // The PNG handed with an error is decoded so a test can check that the offered image is
        // the dropped one, by its size.
        drop->effects().showError = [this](const QByteArray &png, const QString &text) {
            errors.append(text);
            errorImage.loadFromData(png, "PNG");
        };
        // These answers are the default for every test; a test that answers the same path again,
        // as the failure test does, gets its own reply instead.
        server.answer("/api/v2/create_task", R"({"success":true,"task_id":3})");
        server.answer("/api/v2/create_draft", R"({"success":true,"draft_url":"/d/9"})");
    }
    // The default 24x16 size is what the draft body's width and height and the probe's size are
    // checked against.
    QString writeImage(const QString &name, const char *format, QSize size = {24, 16}) {
        QImage image(size, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        const QString path = dir.filePath(name);
        EXPECT_TRUE(image.save(path, format));
        return path;
    }
    // A file named as a picture that holds none.
    QString writeText(const QString &name) {
        QFile file(dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("just text");
        return file.fileName();
    }
    // A pipe named as a picture: opening it for reading would wait for a writer.
    QString makeFifo(const QString &name) {
        const QString path = dir.filePath(name);
        // EXPECT rather than ASSERT, because a helper that returns a value cannot use a fatal
        // assertion.
        EXPECT_EQ(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        return path;
    }
    // value(0) yields an empty request when none arrived, so a missing draft shows up as an empty
    // body rather than an out-of-range access.
    QByteArray draftBody() const { return server.requests("/api/v2/create_draft").value(0).body; }

    QTemporaryDir dir;
    std::unique_ptr<ToolbarDelegate> drop;
    QStringList uploaded;
    QStringList errors;
    QImage errorImage;
};

// The caller owns the returned object; the tests wrap it in unique_ptr.
QMimeData *urls(const QList<QUrl> &list) {
    auto *data = new QMimeData;
    data->setUrls(list);
    return data;
}

// droppedFile takes the local file among the URLs, so a remote URL placed before it is skipped;
// plain text and a null pointer give nothing.
TEST_F(DropTest, OnlyLocalFilesCount) {
    std::unique_ptr<QMimeData> remote(urls({QUrl(QStringLiteral("https://example.com/a.png"))}));
    std::unique_ptr<QMimeData> mixed(
        urls({QUrl(QStringLiteral("https://example.com/a.png")), QUrl::fromLocalFile(QStringLiteral("/tmp/b.png"))}));
    std::unique_ptr<QMimeData> text(new QMimeData);
    text->setText(QStringLiteral("/tmp/b.png"));
    EXPECT_FALSE(ToolbarDelegate::droppedFile(remote.get()));
    EXPECT_EQ(ToolbarDelegate::droppedFile(mixed.get()), QStringLiteral("/tmp/b.png"));
    EXPECT_FALSE(ToolbarDelegate::droppedFile(text.get()));
    EXPECT_FALSE(ToolbarDelegate::droppedFile(nullptr));
}

// The task name is the percent-encoded file name. The draft carries the picture as a data URL and
// its 24x16 size as "24.0" and "16.0", with no points field.
TEST_F(DropTest, APngUploadsUnderItsOwnNameWithoutPoints) {
    const QString path = writeImage(QStringLiteral("my shot.png"), "PNG");
    drop->uploadFile(path);
    ASSERT_TRUE(waitFor([&] { return !uploaded.isEmpty(); }));
    EXPECT_EQ(uploaded, QStringList{QStringLiteral("/d/9")});
    EXPECT_EQ(server.requests("/api/v2/create_task").value(0).body,
              QByteArray("authid=tok%201&description=&fastLoad=1&name=my%20shot.png"));
    const QByteArray body = draftBody();
    EXPECT_TRUE(body.startsWith("authid=tok%201&fileName=my%20shot.png&file_data=data%3Aimage/png%3Bbase64%2C"));
    EXPECT_TRUE(body.endsWith("&height=16.0&templateid=3&width=24.0"));
    EXPECT_FALSE(body.contains("points"));
}

// The data URL says gif because of the name, in either letter case, even though the bytes are PNG.
// Counting drafts before each upload makes the wait catch the new one, since the server keeps
// earlier requests across loop turns.
TEST_F(DropTest, GifBytesTravelWhateverTheExtensionsCase) {
    for (const QString &name : {QStringLiteral("a.gif"), QStringLiteral("B.GIF")}) {
        SCOPED_TRACE(name.toStdString());
        const QString path = writeImage(name, "PNG"); // content need not match the name
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        const qsizetype before = server.count("/api/v2/create_draft");
        drop->uploadFile(path);
        ASSERT_TRUE(waitFor([&] { return server.count("/api/v2/create_draft") > before; }));
        const QByteArray body = server.requests("/api/v2/create_draft").last().body;
        const QByteArray expected =
            "file_data=" +
            FormEncoder::escape(QStringLiteral("data:image/gif;base64,") + QString::fromLatin1(bytes.toBase64())) + "&";
        EXPECT_TRUE(body.contains(expected));
    }
}

TEST_F(DropTest, TheProbeTellsWhatAFileIsFromItsHeader) {
    const QString text = writeText(QStringLiteral("notes.png"));
    const QString fifo = makeFifo(QStringLiteral("pipe.png"));
    // A real PNG followed by nothing up to past the limit (sparse: no disk used).
    const QString big = writeImage(QStringLiteral("big.png"), "PNG");
    // One byte past kMaxFileBytes is the smallest size probe must call TooLarge.
    ASSERT_TRUE(QFile::resize(big, ToolbarDelegate::kMaxFileBytes + 1));
    using Kind = ToolbarDelegate::Probe::Kind;
    const struct {
        QString path;
        Kind kind;
    } cases[] = {
        {text, Kind::NotAnImage},       {dir.filePath(QStringLiteral("missing.png")), Kind::Unreadable},
        {dir.path(), Kind::Unreadable}, {fifo, Kind::Unreadable}, // returns at once instead of blocking
        {big, Kind::TooLarge},          {writeImage(QStringLiteral("ok.png"), "PNG", {24, 16}), Kind::Image},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        const ToolbarDelegate::Probe probe = ToolbarDelegate::probe(c.path);
        EXPECT_EQ(probe.kind, c.kind);
        if (c.kind == Kind::Image) {
            EXPECT_EQ(probe.size, QSize(24, 16));
        }
    }
}

TEST_F(DropTest, NonImagesAndSpecialFilesAreIgnored) {
    const QString text = writeText(QStringLiteral("notes.png"));
    const QString fifo = makeFifo(QStringLiteral("pipe.png"));
    for (const QString &path : {text, dir.filePath(QStringLiteral("missing.png")), dir.path(), fifo})
        drop->uploadFile(path);
    // Every look has ended and handed its outcome over.
    ASSERT_TRUE(background::waitForDone(10000));
    // waitForDone only ends the background work; processEvents then delivers any outcome already
    // queued for this thread, so a late upload or error would show in the checks below.
    QCoreApplication::processEvents();
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_TRUE(uploaded.isEmpty());
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(DropTest, AFailureOffersTheDroppedImage) {
    server.answer("/api/v2/create_task", R"({"success":false,"message":"Quota reached"})");
    // create_task fails here, so the error text comes prefixed "Create Task: ", and the image
    // offered is the dropped JPG decoded at 40x30.
    drop->uploadFile(writeImage(QStringLiteral("x.jpg"), "JPG", {40, 30}));
    ASSERT_TRUE(waitFor([&] { return !errors.isEmpty(); }));
    EXPECT_EQ(errors, QStringList{QStringLiteral("Create Task: Quota reached")});
    EXPECT_EQ(errorImage.size(), QSize(40, 30));
    EXPECT_TRUE(uploaded.isEmpty());
}

TEST_F(DropTest, TheFilterAcceptsFileDragsAndUploadsOnDrop) {
    QWidget surface;
    surface.setAcceptDrops(true);
    surface.installEventFilter(drop.get());
    const QString path = writeImage(QStringLiteral("d.png"), "PNG");
    std::unique_ptr<QMimeData> file(urls({QUrl::fromLocalFile(path)}));
    std::unique_ptr<QMimeData> web(urls({QUrl(QStringLiteral("https://example.com/d.png"))}));

    QDragEnterEvent enterWeb(QPoint(1, 1), Qt::CopyAction, web.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&surface, &enterWeb);
    // A drag carrying only a web URL is refused, so the surface would show no drop.
    EXPECT_FALSE(enterWeb.isAccepted());
    QDragEnterEvent enterFile(QPoint(1, 1), Qt::CopyAction | Qt::MoveAction, file.get(), Qt::LeftButton,
                              Qt::NoModifier);
    QCoreApplication::sendEvent(&surface, &enterFile);
    EXPECT_TRUE(enterFile.isAccepted());
    // Copy is chosen even though Move was offered as well.
    EXPECT_EQ(enterFile.dropAction(), Qt::CopyAction);

    QDropEvent dropped(QPointF(1, 1), Qt::CopyAction, file.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&surface, &dropped);
    EXPECT_TRUE(dropped.isAccepted());
    ASSERT_TRUE(waitFor([&] { return !uploaded.isEmpty(); }));
    // One drop leads to exactly one task.
    EXPECT_EQ(server.count("/api/v2/create_task"), 1);
}

} // namespace

/*
 * Exercises the cloud upload from a capture to its link. An upload first posts create_task; only
 * after that succeeds does it post create_draft, whose templateid is the task's id and whose
 * file_data is the image as a Base64 data URL. Comment points are turned into geometry relative to
 * the crop area, and the result comes back through one callback. The task's link, glued to the
 * server's host, goes to the clipboard before notice and sound. The fixture's server, settings,
 * effects and events record what was sent and shown, and each test reads them after the callback.
 */
#include "CloudTestSupport.h"
#include "annotation/BoxTool.h"
#include "annotation/PointTool.h"
#include "cloud/FormEncoder.h"
#include "platform/desktop/ClipboardOwner.h"
#include "tests/support/StuckWork.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>

using namespace qn;
using qn::test::CloudTest;

namespace {

// Builds a CommentPoint in the aggregate's field order. The default colour is the one the later
// tests encode as 11, the first palette colour.
CommentPoint point(std::optional<qint64> number, const QString &text, QPointF start, QPointF end,
                   std::optional<CornerType> corner = std::nullopt, QNColor color = {QColor(0x00, 0xC2, 0xFF), false}) {
    return CommentPoint{number, text, color, start, end, corner};
}

// The form fields of a body in the order sent, values unescaped.
QList<std::pair<QString, QString>> fields(const QByteArray &body) {
    QList<std::pair<QString, QString>> out;
    for (const QByteArray &pair : body.split('&')) {
        const qsizetype eq = pair.indexOf('=');
        out.append({QUrl::fromPercentEncoding(pair.left(eq)), QUrl::fromPercentEncoding(pair.mid(eq + 1))});
    }
    return out;
}

// A solid picture whose pixel size is width x height. The device pixel ratio only changes its
// logical size, for example 400x200 at ratio 2 is 200x100.
QImage capture(int width, int height, qreal dpr) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(200, 40, 40));
    image.setDevicePixelRatio(dpr);
    return image;
}

// Fixture for tests that need the running API, the recording server and the system clipboard.
class UploadTest : public CloudTest {
protected:
    // Starts an upload and waits for its one completion.
    std::optional<APICore::UploadResult> upload(const QImage &image, const QList<CommentPoint> &points = {},
                                                const std::optional<QByteArray> &gif = std::nullopt,
                                                const std::optional<QString> &name = std::nullopt,
                                                QRectF crop = QRectF(100, 50, 200, 100), qreal scale = 2.0) {
        // Set only by the callback. It stays empty when no completion arrives in time.
        std::optional<APICore::UploadResult> result;
        int calls = 0;
        api->uploadImage(image, gif, name, scale, crop, points, [&](APICore::UploadResult r) {
            ++calls;
            result = std::move(r);
        });
        // Returns empty after 15 s, so callers fail on has_value() instead of hanging.
        if (!waitFor([&] { return calls > 0; }, 15000))
            return std::nullopt;
        // Gives a second completion time to arrive, so the count check below can catch a callback
        // that fires twice.
        QTest::qWait(30);
        EXPECT_EQ(calls, 1);
        return result;
    }
    void SetUp() override {
        CloudTest::SetUp();
        // A known starting text, so a test can tell "nothing copied" from "link copied".
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    }
    QString clipboard() const { return QGuiApplication::clipboard()->text(); }
};

TEST_F(UploadTest, TaskThenDraftWithJpegAndSortedPoints) {
    // Two projects are set, and the task body below must carry 9, the second one's id.
    settings->setProjects({Project{3, QStringLiteral("Web"), QStringLiteral("u"), false, 0},
                           Project{9, QStringLiteral("Uploads"), QStringLiteral("u2"), false, 1}});
    server.answer("/api/v2/create_task", R"({"success":true,"task_id":77,"link":"/t/Ab1"})");
    server.answer("/api/v2/create_draft", R"({"success":true,"draft_url":"/d/xyz","draft_id":5})");
    const QList<CommentPoint> points = {
        point(2, QStringLiteral("Alpha"), {110, 60}, {140, 80}, CornerType::TopRight),
        point(1, QStringLiteral("beta"), {150, 70}, {130, 90}),
    };
    const auto result = upload(capture(400, 200, 2.0), points);
    ASSERT_TRUE(result.has_value());
    ASSERT_TRUE(result->ok()) << qPrintable(result->error().message);
    ASSERT_TRUE(result->value().has_value());
    EXPECT_EQ(result->value()->draft_url, QStringLiteral("/d/xyz"));

    const auto task = server.requests("/api/v2/create_task");
    ASSERT_EQ(task.size(), 1);
    // Keys go out in byte order (authid, description, fastLoad, name, projectid). The space in the
    // token is sent as %20.
    EXPECT_EQ(task[0].body,
              QByteArray("authid=tok%201&description=&fastLoad=1&name=Screenshot%202024-05-06%2007.08.09&projectid=9"));

    const auto draft = server.requests("/api/v2/create_draft");
    ASSERT_EQ(draft.size(), 1);
    const QByteArray body = draft[0].body;
    const auto sent = fields(body);
    QString fileData;
    for (const auto &[key, value] : sent)
        if (key == QLatin1String("file_data"))
            fileData = value;
    ASSERT_TRUE(fileData.startsWith(QLatin1String("data:image/png;base64,")));
    // Skips the 22 characters of "data:image/png;base64," to reach the Base64 payload.
    const QByteArray jpeg = QByteArray::fromBase64(fileData.mid(22).toLatin1());
    EXPECT_TRUE(jpeg.startsWith("\xFF\xD8\xFF")); // JPEG, whatever the label says
    QImage decoded;
    ASSERT_TRUE(decoded.loadFromData(jpeg, "JPG"));
    // The full capture is sent at its pixel size, not cut to the crop.
    EXPECT_EQ(decoded.size(), QSize(400, 200));

    // The whole body, byte for byte, with the JPEG in its place.
    const QByteArray p = "points%5B%5D%5B";
    // Keys again in byte order: fileName comes before file_data because 'N' sorts before '_'.
    // height and width are 100 and 200, the capture's logical size, which here equals the crop.
    // Points give width and height as percent of the crop and left and top as scaled offsets from
    // its origin. For Alpha, 30/200 gives width 15 and 20/100 gives height 20. Its TopRight corner
    // anchors at the far x, (140-100)*2 = 80, and top is (60-50)*2 = 20.
    const QByteArray expected =
        "authid=tok%201&fileName=Screenshot%202024-05-06%2007.08.09&file_data=" + FormEncoder::escape(fileData) +
        "&height=100.0&" +
        // Both points are colour 11: ordered by comment text, Alpha (number 2) first.
        p + "color%5D=11&" + p + "comment%5D=Alpha&" + p + "height%5D=20.0&" + p + "left%5D=80.0&" + p + "order%5D=2&" +
        p + "position%5D=4&" + p + "top%5D=20.0&" + p + "width%5D=15.0&" + p + "color%5D=11&" + p + "comment%5D=beta&" +
        p + "height%5D=20.0&" + p + "left%5D=60.0&" + p + "order%5D=1&" + p + "position%5D=3&" + p + "top%5D=40.0&" +
        p + "width%5D=10.0&" + "projectid=9&templateid=77&width=200.0";
    EXPECT_EQ(body, expected);

    EXPECT_EQ(clipboard(), server.host() + QStringLiteral("/t/Ab1"));
    // Both effects are checked, and in this order: the notice before the sound.
    EXPECT_EQ(effects, (QStringList{QStringLiteral("notice"), QStringLiteral("sound")}));
    EXPECT_EQ(events, QStringList{QStringLiteral("upload_to_cloud")});
}

// Saves a hung disk holds fill every thread the waiting work may have: an upload's
// encoding is computing, not waiting, and the link comes all the same.
TEST_F(UploadTest, AnUploadIsEncodedWhileAHungDiskHoldsEveryWaitingThread) {
    server.answer("/api/v2/create_task", R"({"success":true,"task_id":77,"link":"/t/Ab1"})");
    server.answer("/api/v2/create_draft", R"({"success":true,"draft_url":"/d/xyz","draft_id":5})");
    // Starts two more jobs than can wait at once. Only `most` can run, so the other two stay
    // queued behind the held threads.
    const int most = test::mostWaitingThreads();
    QObject receiver;
    test::StuckWork stuck;
    stuck.start(&receiver, most + 2);
    // The stuck jobs are let go whatever happens: they hold `stuck` and the pools.
    if (waitFor([&] { return stuck.running.load() == most; }, 10000)) {
        const auto result = upload(capture(400, 200, 2.0));
        EXPECT_TRUE(result.has_value() && result->ok());
        EXPECT_EQ(clipboard(), server.host() + QStringLiteral("/t/Ab1"));
        // No held job finished, so the upload completed while every waiting thread was still held.
        EXPECT_EQ(stuck.done, 0);
    } else {
        // Records the failure without returning, so the release below still runs.
        ADD_FAILURE() << "only " << stuck.running.load() << " of " << most << " waiting threads were held";
    }
    stuck.release();
    // All most+2 jobs, the two queued ones included, must finish once let go.
    EXPECT_TRUE(waitFor([&] { return stuck.done == most + 2; }, 20000)) << stuck.done;
}

TEST_F(UploadTest, GifBytesTravelUnchangedWithoutProjectOrPoints) {
    server.answer("/api/v2/create_task", R"({"success":true,"task_id":1})");
    server.answer("/api/v2/create_draft", R"({"success":true})");
    // The GIF is sent byte for byte. The capture passed beside it only sets width and height.
    const QByteArray gif = "GIF89a\x01\x00\x01\x00\x00\xff";
    const auto result = upload(capture(30, 20, 1.0), {}, gif, QStringLiteral("cat.gif"));
    ASSERT_TRUE(result && result->ok());
    const QByteArray body = server.requests("/api/v2/create_draft").value(0).body;
    // No projectid and no points fields are sent. The sizes are the capture's 30x20, not the
    // default crop's 200x100.
    EXPECT_EQ(body,
              "authid=tok%201&fileName=cat.gif&file_data=" +
                  FormEncoder::escape(QStringLiteral("data:image/gif;base64,") + QString::fromLatin1(gif.toBase64())) +
                  "&height=20.0&templateid=1&width=30.0");
    EXPECT_EQ(server.requests("/api/v2/create_task").value(0).body,
              QByteArray("authid=tok%201&description=&fastLoad=1&name=cat.gif"));
    // No link: nothing copied, no notice, no sound.
    EXPECT_EQ(clipboard(), QStringLiteral("before"));
    // The task answered without a link, so the upload still succeeds but nothing is copied or
    // announced.
    EXPECT_TRUE(effects.isEmpty());
}

TEST_F(UploadTest, QuietSettingsStillCopyTheLink) {
    // Notifications and sound are both turned off, yet copying the link is not.
    settings->setShowNotifications(false);
    settings->setMuted(true);
    server.answer("/api/v2/create_task", R"({"success":true,"task_id":1,"link":"/t/q"})");
    server.answer("/api/v2/create_draft", R"({"success":true})");
    ASSERT_TRUE(upload(capture(10, 10, 1.0))->ok());
    EXPECT_EQ(clipboard(), server.host() + QStringLiteral("/t/q"));
    EXPECT_TRUE(effects.isEmpty());
}

// A desktop that answers a selection later (Wayland) and cancels the link's (mutter does
// when no window of the program has the keyboard): told as such, never as copied.
TEST_F(UploadTest, ALinkTheDesktopCancelsIsToldAndNeverAnnouncedAsCopied) {
    // Sets the awaited answer for this test and resets it on scope exit, even when an ASSERT
    // leaves the test early.
    struct Answered {
        Answered() { ClipboardOwner::setAnswerAwaited(true); }
        ~Answered() { ClipboardOwner::setAnswerAwaited(std::nullopt); }
    } answered;
    QStringList refused;
    QObject::connect(api.get(), &APICore::uploadLinkRefused, &observer,
                     [&](const QString &link) { refused.append(link); });
    server.answer("/api/v2/create_task", R"({"success":true,"task_id":1,"link":"/t/c"})");
    server.answer("/api/v2/create_draft", R"({"success":true})");
    ASSERT_TRUE(upload(capture(10, 10, 1.0))->ok());
    // The link is on the clipboard at once, but nothing is announced while the desktop's answer is
    // pending.
    EXPECT_EQ(clipboard(), server.host() + QStringLiteral("/t/c"));
    EXPECT_TRUE(effects.isEmpty()) << "announced before the desktop answered";
    // The desktop's answer: the clipboard holds another program's copy.
    QGuiApplication::clipboard()->setText(QStringLiteral("another program's"));
    ASSERT_TRUE(waitFor([&] { return !refused.isEmpty(); }, 2000));
    // Waits past the whole answer window, so a late notice or a second refusal would be seen.
    QTest::qWait(ClipboardOwner::kAnswerWaitMs + 100);
    EXPECT_EQ(refused, QStringList{server.host() + QStringLiteral("/t/c")});
    EXPECT_TRUE(effects.isEmpty());
}

TEST_F(UploadTest, FailuresReportAnErrorAndNoSuccess) {
    const struct {
        const char *name;
        QByteArray task;
        // Even for these cases create_draft is answered with success below, so a draft that should
        // not be sent would still be counted.
        QByteArray draft; // empty: no draft request expected
        const char *message;
        // Both cases whose message is "Undefined @user" count one expiry, even the one where
        // create_draft reported success.
        int tokenExpired;
        const char *clipboard;
    } cases[] = {
        {"refused task", R"({"success":false,"message":"Quota"})", {}, "Create Task: Quota", 0, "before"},
        {"task without id",
         R"({"success":true,"link":"/t/x"})",
         {},
         "Create Task: the service created no task",
         0,
         "before"},
        {"task id null", R"({"success":true,"task_id":null,"message":"later"})", {}, "Create Task: later", 0, "before"},
        {"expired at task",
         R"({"success":false,"message":"Undefined @user","link":"/t/x"})",
         {},
         "Create Task: Undefined @user",
         1,
         "before"},
        {"expired at draft", R"({"success":true,"task_id":4,"link":"/t/y"})",
         R"({"success":true,"message":"Undefined @user"})", "Create Draft: Undefined @user", 1, "/t/y"},
        {"refused draft", R"({"success":true,"task_id":4,"link":"/t/z"})", R"({"success":false,"message":"Size"})",
         "Create Draft: Size", 0, "/t/z"},
    };
    // Resets the shared fixture state per case. Server counts accumulate, so draft requests are
    // measured as a difference.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        tokenExpired = 0;
        events.clear();
        const qsizetype draftsBefore = server.count("/api/v2/create_draft");
        server.answer("/api/v2/create_task", c.task);
        // Every case fails. "task without id" and "task id null" fail even though success is true.
        // When create_task fails, no create_draft is sent.
        server.answer("/api/v2/create_draft", c.draft.isEmpty() ? QByteArray(R"({"success":true})") : c.draft);
        const auto result = upload(capture(10, 10, 1.0));
        ASSERT_TRUE(result.has_value());
        ASSERT_FALSE(result->ok());
        EXPECT_EQ(result->error().message, QString::fromUtf8(c.message));
        EXPECT_TRUE(result->error().isQlntError());
        EXPECT_EQ(server.count("/api/v2/create_draft") - draftsBefore, c.draft.isEmpty() ? 0 : 1);
        EXPECT_EQ(tokenExpired, c.tokenExpired);
        EXPECT_TRUE(events.isEmpty());
        // Cases where the task gave a usable link have it copied even when the draft then fails,
        // so the link is copied before the draft's answer.
        const QString expectedClipboard = QString::fromUtf8(c.clipboard) == QLatin1String("before")
                                              ? QStringLiteral("before")
                                              : server.host() + QString::fromUtf8(c.clipboard);
        EXPECT_EQ(clipboard(), expectedClipboard);
    }
}

TEST_F(UploadTest, AnImageThatCannotBeEncodedFailsWithoutARequest) {
    // A null image fails at encoding, before any request, so not even create_task reaches the
    // server.
    const auto result = upload(QImage());
    ASSERT_TRUE(result.has_value());
    ASSERT_FALSE(result->ok());
    EXPECT_EQ(result->error().kind, CloudError::Kind::Encoding);
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_TRUE(events.isEmpty());
}

// Position codes seen here: TopLeft or none 3, TopRight 4, BottomLeft 1, BottomRight 2, Top 5,
// Right 8. Width and height are percent of the crop. Left and top are the chosen anchor's offset
// from the crop origin times the scale. A box one unit wide or tall keeps the top-left anchor.
TEST(UploadPoints, GeometryAgainstTheCropArea) {
    const QRectF crop(100, 50, 200, 100);
    const struct {
        const char *name;
        QPointF start, end;
        std::optional<CornerType> corner;
        qreal scale;
        qint64 position;
        double width, height, left, top;
    } cases[] = {
        {"top left at scale 2", {110, 55}, {140, 75}, CornerType::TopLeft, 2, 3, 15.0, 20.0, 20.0, 10.0},
        {"no corner is top left", {110, 55}, {140, 75}, std::nullopt, 2, 3, 15.0, 20.0, 20.0, 10.0},
        {"top right anchors at the far x", {110, 55}, {140, 75}, CornerType::TopRight, 2, 4, 15.0, 20.0, 80.0, 10.0},
        {"bottom left anchors at the far y",
         {110, 55},
         {140, 75},
         CornerType::BottomLeft,
         2,
         1,
         15.0,
         20.0,
         20.0,
         50.0},
        {"bottom right anchors at both", {140, 75}, {110, 55}, CornerType::BottomRight, 1, 2, 15.0, 20.0, 40.0, 25.0},
        {"edge corners keep the top left", {110, 55}, {140, 75}, CornerType::Right, 1, 8, 15.0, 20.0, 10.0, 5.0},
        {"one point wide keeps the top left",
         {110, 55},
         {111, 75},
         CornerType::BottomRight,
         2,
         2,
         0.5,
         20.0,
         20.0,
         10.0},
        {"flat keeps the top left", {110, 55}, {140, 56}, CornerType::TopRight, 2, 4, 15.0, 1.0, 20.0, 10.0},
        {"50 of 200 is 25 percent", {100, 50}, {150, 60}, CornerType::Top, 1, 5, 25.0, 10.0, 0.0, 0.0},
    };
    for (const auto &c : cases) {
        // Every case uses number 3 and text "c"; only geometry, corner and scale vary.
        const auto p = APICore::makeUploadPoint(point(3, QStringLiteral("c"), c.start, c.end, c.corner), crop, c.scale);
        EXPECT_EQ(p.position, c.position) << c.name;
        EXPECT_DOUBLE_EQ(p.width, c.width) << c.name;
        EXPECT_DOUBLE_EQ(p.height, c.height) << c.name;
        EXPECT_DOUBLE_EQ(p.left, c.left) << c.name;
        EXPECT_DOUBLE_EQ(p.top, c.top) << c.name;
        EXPECT_TRUE(p.arrows.isEmpty());
    }
}

TEST(UploadPoints, AnEmptyCropAreaSendsZeroSizesNeverInfOrNaN) {
    // With an empty crop, the percentages are zero rather than a division by zero. The BottomRight
    // anchor is still the far corner (40, 30) at scale 1.
    const auto p = APICore::makeUploadPoint(point(1, QStringLiteral("c"), {10, 10}, {40, 30}, CornerType::BottomRight),
                                            QRectF(), 1.0);
    EXPECT_EQ(p.width, 0.0);
    EXPECT_EQ(p.height, 0.0);
    EXPECT_EQ(p.left, 40.0);
    EXPECT_EQ(p.top, 30.0);
}

TEST(UploadPoints, SortedStablyByNumberWithColourCodes) {
    const QNColor red{QColor(0xFF, 0x41, 0x41), false};
    const QNColor mask{QColor(0x33, 0xF1, 0x03), true};
    const QNColor other{QColor(1, 2, 3), false};
    // Expected order: the point without a number comes first. Then come numbers ascending, and
    // equal numbers keep their drawing order ("one a" before "one b").
    const QList<CommentPoint> drawn = {
        point(3, QStringLiteral("three"), {0, 0}, {5, 5}, std::nullopt, red),
        point(1, QStringLiteral("one a"), {0, 0}, {5, 5}, std::nullopt, mask),
        point(std::nullopt, QStringLiteral("none"), {0, 0}, {5, 5}, std::nullopt, other),
        point(1, QStringLiteral("one b"), {0, 0}, {5, 5}),
        point(2, QStringLiteral("two"), {0, 0}, {5, 5}),
    };
    const auto sorted = APICore::makeUploadPoints(drawn, QRectF(0, 0, 10, 10), 1.0);
    QStringList comments;
    for (const auto &p : sorted)
        comments.append(p.comment);
    EXPECT_EQ(comments, (QStringList{QStringLiteral("none"), QStringLiteral("one a"), QStringLiteral("one b"),
                                     QStringLiteral("two"), QStringLiteral("three")}));
    EXPECT_FALSE(sorted[0].order.has_value());
    EXPECT_EQ(sorted[1].order, 1);
    EXPECT_EQ(sorted[4].order, 3);
    // Colour codes: 1 for a colour outside the palette and 10 for a colour with the inversion flag
    // set. Palette colours count up from 11, so this red is 14.
    EXPECT_EQ(sorted[0].color, 1);  // outside the palette
    EXPECT_EQ(sorted[1].color, 10); // inversion mark
    EXPECT_EQ(sorted[2].color, 11); // first palette colour
    EXPECT_EQ(sorted[4].color, 14); // fourth palette colour
}

TEST_F(UploadTest, TheDefaultNameIsTheOneOfTheCaptureBeingUploaded) {
    QString current = QStringLiteral("Screenshot 2024-05-06 07.08.09");
    // The name source changes right after uploadImage returns. The requests must still carry the
    // old name, so the name is read before the call returns.
    api->setDefaultName([&current] { return current; });
    server.answer("/api/v2/create_task", R"({"success":true,"task_id":1})");
    server.answer("/api/v2/create_draft", R"({"success":true})");
    int calls = 0;
    api->uploadImage(capture(40, 20, 1.0), std::nullopt, std::nullopt, 1.0, QRectF(0, 0, 40, 20), {},
                     [&](APICore::UploadResult) { ++calls; });
    // The next capture names itself while this one is still being encoded.
    current = QStringLiteral("Screenshot 2024-05-06 07.08.10");
    ASSERT_TRUE(waitFor([&] { return calls == 1; }));
    const QByteArray task = server.requests("/api/v2/create_task").value(0).body;
    EXPECT_TRUE(task.contains("name=Screenshot%202024-05-06%2007.08.09")) << task.constData();
    EXPECT_TRUE(
        server.requests("/api/v2/create_draft").value(0).body.contains("fileName=Screenshot%202024-05-06%2007.08.09"));
}

TEST(UploadPoints, TheCommentPointsAmongTheDrawnObjectsInDrawingOrder) {
    auto pin = [](std::optional<int> number, const QString &text, QPointF a, QPointF b,
                  std::optional<CornerType> corner) {
        // A numbered pin with the same red used by the SortedStably test.
        auto p = std::make_shared<PointTool>();
        p->number = number;
        p->text = text;
        p->startPoint = a;
        p->endPoint = b;
        p->pointCorner = corner;
        p->color = QNColor{QColor(0xFF, 0x41, 0x41), false};
        return p;
    };
    // A drawn object that is not a point; commentPointsOf must leave it out.
    auto box = std::make_shared<RectangleTool>();
    box->startPoint = QPointF(1, 1);
    box->endPoint = QPointF(9, 9);
    const QList<DrawnPtr> drawn = {pin(2, QStringLiteral("second"), {10, 20}, {30, 40}, CornerType::TopRight), box,
                                   pin(std::nullopt, QStringLiteral("loose"), {5, 5}, {5, 5}, std::nullopt)};
    // Only PointTool objects are kept, in drawing order, with their fields copied as they are.
    const QList<CommentPoint> points = commentPointsOf(drawn);
    ASSERT_EQ(points.size(), 2);
    EXPECT_EQ(points[0].number, 2);
    EXPECT_EQ(points[0].text, QStringLiteral("second"));
    EXPECT_EQ(points[0].startPoint, QPointF(10, 20));
    EXPECT_EQ(points[0].endPoint, QPointF(30, 40));
    EXPECT_EQ(points[0].pointCorner, CornerType::TopRight);
    EXPECT_EQ(points[0].color, (QNColor{QColor(0xFF, 0x41, 0x41), false}));
    EXPECT_FALSE(points[1].number.has_value());
    EXPECT_EQ(points[1].text, QStringLiteral("loose"));
}

// The task's link lands on the clipboard glued to the service's host: only a plain
// path may be glued there.
TEST_F(UploadTest, OnlyAPlainPathIsTakenAsTheTasksLink) {
    server.answer("/api/v2/create_draft", R"({"success":true})");
    // Usable only as a path starting with a single '/' and with no space or backslash. A leading
    // '@', '//', a scheme, a relative path or a leading ':' are all refused.
    const std::pair<const char *, bool> links[] = {
        {"/t/Ab1", true},          {"/t/a@b", true},         {"@other.host/x", false},
        {"//other.host/x", false}, {"http://evil/x", false}, {"t/Ab1", false},
        {"/t/a b", false},         {"/t/\\\\evil", false},   {":9/x", false},
    };
    for (const auto &[link, usable] : links) {
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        effects.clear();
        const QJsonObject answer{{"success", true}, {"task_id", 1}, {"link", QString::fromUtf8(link)}};
        // The link is put into valid JSON so that quotes and backslashes reach the API as written.
        server.answer("/api/v2/create_task", QJsonDocument(answer).toJson(QJsonDocument::Compact));
        const qsizetype drafts = server.count("/api/v2/create_draft");
        const auto result = upload(capture(8, 8, 1.0));
        ASSERT_TRUE(result.has_value()) << link;
        EXPECT_EQ(result->ok(), usable) << link;
        if (usable) {
            EXPECT_EQ(clipboard(), server.host() + QString::fromUtf8(link));
        } else {
            EXPECT_EQ(clipboard(), QStringLiteral("before")) << link;
            EXPECT_TRUE(effects.isEmpty()) << link;
            // A refused link fails the whole upload. No draft is sent and the clipboard is
            // untouched.
            EXPECT_EQ(result->error().message, QStringLiteral("Create Task: unusable link"));
            EXPECT_EQ(server.count("/api/v2/create_draft"), drafts) << link;
        }
    }
}

// A large file travels without being held in several copies: the body is made as it
// is sent, and it is byte for byte the form the service reads.
TEST_F(UploadTest, ALargeFileIsStreamedAsTheExactForm) {
    server.answer("/api/v2/create_task", R"({"success":true,"task_id":4,"link":"/t/x"})");
    server.answer("/api/v2/create_draft", R"({"success":true})");
    // 3 MiB plus 7 bytes. 3145735 leaves remainder 1 when divided by 3, so the Base64 ends with
    // two '=' padding characters.
    QByteArray gif(3 * 1024 * 1024 + 7, Qt::Uninitialized);
    for (qsizetype i = 0; i < gif.size(); ++i)
        gif[i] = static_cast<char>((i * 7919) >> 3); // every Base64 letter, '+' and '/' included
    int calls = 0;
    // Sends the bytes with their data-URL prefix and stated size, without encoding a capture.
    api->uploadData(gif, QStringLiteral("data:image/gif;base64,"), QSizeF(10, 20), QStringLiteral("big.gif"),
                    [&](const APICore::UploadResult &r) {
                        ++calls;
                        EXPECT_TRUE(r.ok());
                    });
    ASSERT_TRUE(waitFor([&] { return calls > 0; }, 20000));
    CreateDraftRequestParams expected;
    expected.authid = QStringLiteral("tok 1");
    expected.width = 10;
    expected.height = 20;
    // Must equal create_task's task_id of 4.
    expected.templateid = 4;
    expected.fileName = QStringLiteral("big.gif");
    expected.file_data = QStringLiteral("data:image/gif;base64,") + QString::fromLatin1(gif.toBase64());
    const auto request = server.requests("/api/v2/create_draft").value(0);
    // The declared length must equal the bytes that arrived. The body is also compared whole with
    // the form built from the same fields.
    EXPECT_EQ(request.headers.value("content-length").toLongLong(), request.body.size());
    EXPECT_TRUE(request.body == formBody(expected));
}

} // namespace

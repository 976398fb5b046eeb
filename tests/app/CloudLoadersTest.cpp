/*
 * Checks the loaders that fetch the tray's projects and drafts and that mark comments read,
 * against the fake service from CloudTest. Each test sets an answer for an endpoint, calls a
 * CloudLoaders function with the api client, the shared settings, a context object and a rebuild
 * callback, then waits for the callback or the request count. Settings start with one empty draft
 * and one project named Old, so a list that was replaced, emptied or left alone shows up at once.
 * The context object controls the rebuild: once it is deleted, the lists still update but the
 * callback does not run.
 */
#include "app/CloudLoaders.h"
#include "cloud/CloudTestSupport.h"

using namespace qn;
using qn::test::CloudTest;

namespace {

// A full draft record as the service sends it, with the nested image and short link. It is used
// twice in one list, and once, with one field's type changed, as a draft that cannot be read.
const QByteArray kDraft =
    R"({"id":31,"owner_id":2,"task_id":8,"order":0,"name":"Login page",)"
    R"("image":{"url":"u","thumb":{"url":"t"},"project_thumb":{"url":"p"},"blur":{"url":"b"}},)"
    R"("marked_for_deletion":false,"deleted":false,"height":900,"width":1440,"allow_comment":true,"readed":false,)"
    R"("short_link":{"id":9,"name":"abc12","type_link":2,"real_id":31,"created_at":"t1","updated_at":"t2",)"
    R"("project_id":4,"deleted":false}})";
// One project record; its name and url are what the tests read back.
const QByteArray kProject = R"({"id":1,"name":"Web","url":"https://x/p/1","archive":false,"temporary":0})";

class LoadersTest : public CloudTest {
protected:
    void SetUp() override {
        CloudTest::SetUp();
        // One placeholder draft and one project named Old form the starting state that a failed
        // load must leave unchanged.
        settings->setFeeds({Draft{}});
        settings->setProjects({Project{5, QStringLiteral("Old"), QStringLiteral("u"), false, 0}});
    }
    // Counts rebuild callbacks; a load that changes the lists is expected to call it exactly once.
    int rebuilds = 0;
    // Context object passed to the loaders; the rebuild is tied to its lifetime, as
    // NoRebuildOnceTheMenuIsGone shows.
    QObject menu;
};

TEST_F(LoadersTest, TrayInfoReplacesProjectsAndDraftsThenRebuilds) {
    // Two copies of the same draft give a list of two, so both the order and the nested short link
    // name can be checked.
    server.answer("/api/v2/get_user_tray_info",
                  R"({"success":true,"projects":[)" + kProject + R"(],"drafts":[)" + kDraft + "," + kDraft + "]}");
    CloudLoaders::reloadTrayInfo(*api, *settings, &menu, [this] { ++rebuilds; });
    ASSERT_TRUE(waitFor([&] { return rebuilds == 1; }));
    ASSERT_EQ(settings->feeds().size(), 2);
    EXPECT_EQ(settings->feeds()[0].name, QStringLiteral("Login page"));
    EXPECT_EQ(settings->feeds()[1].short_link.name, QStringLiteral("abc12"));
    ASSERT_EQ(settings->projects().size(), 1);
    EXPECT_EQ(settings->projects()[0].url, QStringLiteral("https://x/p/1"));
}

TEST_F(LoadersTest, AnswersWithoutListsEmptyThem) {
    // A successful answer with neither list key clears both lists instead of keeping them.
    server.answer("/api/v2/get_user_tray_info", R"({"success":true})");
    CloudLoaders::reloadTrayInfo(*api, *settings, &menu, [this] { ++rebuilds; });
    ASSERT_TRUE(waitFor([&] { return rebuilds == 1; }));
    EXPECT_TRUE(settings->feeds().isEmpty());
    EXPECT_TRUE(settings->projects().isEmpty());

    settings->setProjects({Project{}});
    // A null result in the settings answer also empties the project list.
    server.answer("/api/v2/settings", R"({"success":true,"result":null})");
    CloudLoaders::reloadProjects(*api, *settings, &menu, [this] { ++rebuilds; });
    ASSERT_TRUE(waitFor([&] { return rebuilds == 2; }));
    EXPECT_TRUE(settings->projects().isEmpty());
}

TEST_F(LoadersTest, ProjectListFromTheSettingsAnswer) {
    server.answer("/api/v2/settings", R"({"success":true,"result":{"projects":[)" + kProject + "]}}");
    CloudLoaders::reloadProjects(*api, *settings, &menu, [this] { ++rebuilds; });
    ASSERT_TRUE(waitFor([&] { return rebuilds == 1; }));
    ASSERT_EQ(settings->projects().size(), 1);
    EXPECT_EQ(settings->projects()[0].name, QStringLiteral("Web"));
    EXPECT_EQ(settings->feeds().size(), 1); // untouched
}

TEST_F(LoadersTest, FailuresKeepTheListsAsTheyWere) {
    // Changing readed from a boolean to a number makes the draft unreadable, and the whole tray
    // answer is then rejected.
    const QByteArray badDraft = QByteArray(kDraft).replace("\"readed\":false", "\"readed\":0");
    server.answer("/api/v2/get_user_tray_info", R"({"success":true,"drafts":[)" + badDraft + "]}");
    server.answer("/api/v2/settings", R"({"success":false,"message":"nope"})");
    CloudLoaders::reloadTrayInfo(*api, *settings, &menu, [this] { ++rebuilds; });
    CloudLoaders::reloadProjects(*api, *settings, &menu, [this] { ++rebuilds; });
    // Both requests reaching the service is not enough; the wait after it gives their answers time
    // to be handled before checking that nothing changed.
    ASSERT_TRUE(waitFor([&] { return server.requests().size() == 2; }));
    QTest::qWait(100);
    EXPECT_EQ(rebuilds, 0);
    EXPECT_EQ(settings->feeds().size(), 1);
    EXPECT_EQ(settings->projects().value(0).name, QStringLiteral("Old"));
}

TEST_F(LoadersTest, SignedOutSendsNothing) {
    // With no token the loaders send no request at all, and the wait shows that none goes out late
    // either.
    settings->setToken(QString());
    CloudLoaders::reloadTrayInfo(*api, *settings, &menu, [this] { ++rebuilds; });
    CloudLoaders::reloadProjects(*api, *settings, &menu, [this] { ++rebuilds; });
    QTest::qWait(100);
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(LoadersTest, ExpiredTokenSignsOutAndEmptiesTheLists) {
    // This observer handles the expired-token notice by logging out, which empties the lists; the
    // rebuild still follows.
    NotificationHub::shared().observe(QStringLiteral("tokenExpired"), &menu, [this] { settings->logout(); });
    server.answer("/api/v2/get_user_tray_info", R"({"success":false,"message":"Undefined @user"})");
    CloudLoaders::reloadTrayInfo(*api, *settings, &menu, [this] { ++rebuilds; });
    ASSERT_TRUE(waitFor([&] { return rebuilds == 1; }));
    EXPECT_EQ(tokenExpired, 1);
    EXPECT_TRUE(settings->token().isEmpty());
    EXPECT_TRUE(settings->feeds().isEmpty());
}

TEST_F(LoadersTest, NoRebuildOnceTheMenuIsGone) {
    server.answer("/api/v2/get_user_tray_info", R"({"success":true,"projects":[)" + kProject + "]}");
    // Deleted before the answer arrives: the settings still take the new projects, but the rebuild
    // tied to this object is dropped.
    auto *gone = new QObject;
    CloudLoaders::reloadTrayInfo(*api, *settings, gone, [this] { ++rebuilds; });
    delete gone;
    ASSERT_TRUE(waitFor([&] { return settings->projects().value(0).name == QLatin1String("Web"); }));
    EXPECT_EQ(rebuilds, 0);
}

TEST_F(LoadersTest, MarkAllAsReadEmptiesAtOnceWhateverTheServiceSays) {
    server.answer("/api/v2/read_all_comments", R"({"success":false,"message":"down"})");
    // The feeds are cleared synchronously, before any answer arrives, and stay empty even though
    // the service reports a failure.
    CloudLoaders::markAllAsRead(*api, *settings);
    EXPECT_TRUE(settings->feeds().isEmpty());
    ASSERT_TRUE(waitFor([&] { return server.count("/api/v2/read_all_comments") == 1; }));
    QTest::qWait(50);
    EXPECT_TRUE(settings->feeds().isEmpty());
    // The request body carries the stored token, form-encoded, as authid.
    EXPECT_EQ(server.requests("/api/v2/read_all_comments")[0].body, QByteArray("authid=tok%201"));
}

} // namespace

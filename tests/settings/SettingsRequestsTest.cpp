/*
 * Checks that the settings pages ask for login, logout, project reloads and notices only by
 * emitting signals on the shared SettingsRequests object. The fixture connects each of those four
 * signals to a lambda that appends a short tag to `calls`, so a test can compare the requests
 * made, in order, against a list. Each test builds a page on a SettingsModel backed by a temporary
 * preferences file, clicks a button or emits a signal, and compares `calls`. The last test runs
 * without the fixture, so nothing listens, and it only has to get through without failing.
 */
#include "settings/SettingsRequests.h"

#include "app/state/SettingsModel.h"
#include "settings/AppearanceSettings.h"
#include "settings/ApplicationSettings.h"
#include "settings/CloudSettings.h"
#include "settings/ShortcutRecorder.h"
#include "support/TempPreferences.h"

#include <QAbstractButton>
#include <QKeySequence>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace qn;

namespace {

// Records which request the pages made, in order, while the test runs.
class SettingsRequestsTest : public ::testing::Test {
protected:
    void SetUp() override {
        SettingsRequests &requests = SettingsRequests::shared();
        // All four connections use `listener` as their context, so they are dropped when the
        // fixture is destroyed and never reach a later test's `calls`.
        QObject::connect(&requests, &SettingsRequests::loginRequested, &listener,
                         [this] { calls.append(QStringLiteral("login")); });
        QObject::connect(&requests, &SettingsRequests::logoutRequested, &listener,
                         [this] { calls.append(QStringLiteral("logout")); });
        QObject::connect(&requests, &SettingsRequests::projectsReloadRequested, &listener,
                         [this] { calls.append(QStringLiteral("reloadProjects")); });
        QObject::connect(&requests, &SettingsRequests::noticeRequested, &listener,
                         [this](const QString &emoji, const QString &text) {
                             // A notice is recorded as "notice", the emoji, a space and the text,
                             // which is the form the refused-shortcut test compares against.
                             calls.append(QStringLiteral("notice ") + emoji + QLatin1Char(' ') + text);
                         });
    }

    QObject listener; // the connections end with the test
    QStringList calls;
    test::TempPreferences prefs;
    // `prefs` is declared before `model`, so the store exists before `model` is constructed from
    // it.
    SettingsModel model{prefs.store()};
};

// The cloud page's buttons reach the status menu only through the requests.
TEST_F(SettingsRequestsTest, CloudPageButtonsAskForTheirAction) {
    CloudSettings page(model);
    const struct {
        const char *button;
        const char *request;
    } cases[] = {{"signIn", "login"}, {"logOut", "logout"}, {"refresh", "reloadProjects"}};
    for (const auto &c : cases) {
        // `calls` is cleared for each row, so a row sees only what its own click produced.
        calls.clear();
        auto *button = page.findChild<QAbstractButton *>(QString::fromLatin1(c.button));
        ASSERT_TRUE(button) << c.button;
        button->click();
        // The list must hold exactly one entry: a click that emitted twice, or also emitted
        // another request, fails here.
        EXPECT_EQ(calls, QStringList{QString::fromLatin1(c.request)}) << c.button;
    }
}

TEST_F(SettingsRequestsTest, ResettingTheAppearanceReloadsTheProjects) {
    AppearanceSettings page(model);
    page.resetAppearance();
    EXPECT_EQ(calls, QStringList{QStringLiteral("reloadProjects")});
}

TEST_F(SettingsRequestsTest, ARefusedShortcutBecomesANotice) {
    ApplicationSettings page(model);
    auto *recorder = page.findChild<ShortcutRecorder *>(QStringLiteral("screenshotHotkey"));
    ASSERT_TRUE(recorder);
    // Emitting `refused` directly stands in for the recorder turning down Ctrl+Q. The page must
    // pass the reason text on unchanged as a notice.
    Q_EMIT recorder->refused(QKeySequence(QStringLiteral("Ctrl+Q")), QStringLiteral("Taken by another program"));
    EXPECT_EQ(calls, QStringList{QStringLiteral("notice \u2328\uFE0F Taken by another program")});
}

// A page used where nothing listens (a test, a gallery) does nothing rather than fail.
TEST(SettingsRequests, WithNoOneListeningARequestDoesNothing) {
    test::TempPreferences prefs;
    SettingsModel model(prefs.store());
    CloudSettings cloud(model);
    for (const char *name : {"signIn", "logOut", "refresh"})
        cloud.findChild<QAbstractButton *>(QString::fromLatin1(name))->click();
    ApplicationSettings app(model);
    Q_EMIT app.findChild<ShortcutRecorder *>(QStringLiteral("screenshotHotkey"))
        ->refused(QKeySequence(QStringLiteral("Ctrl+Q")), QStringLiteral("x"));
    // The test passes if it gets here: the clicks and the emit above did not throw or crash with
    // no one connected.
    SUCCEED();
}

} // namespace

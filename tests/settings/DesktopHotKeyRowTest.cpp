// The Settings page's hot key row where the desktop binds the key: it says what holds,
// and shows the command to bind where the desktop binds nothing for the program.
#include "app/state/SettingsModel.h"
#include "platform/keys/ShortcutRegistry.h"
#include "platform/keys/SystemHotKey.h"
#include "settings/ApplicationSettings.h"
#include "settings/LinkButton.h"
#include "support/TempPreferences.h"
#include "uikit/KitLabel.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPointer>
#include <gtest/gtest.h>

using namespace qn;
using HotKeyStatus = SystemHotKey::Status;

namespace {

// A desktop's hot key whose answers the test gives.
class AnsweredHotKey : public SystemHotKey {
public:
    // A combination whose key is zero clears the status to None; any other key reports Waiting, as
    // a desktop that has not answered yet would, until answer() gives the reply.
    HotKeyStatus setShortcut(QKeyCombination combination) override {
        m_status = combination.key() == Qt::Key(0) ? HotKeyStatus::None : HotKeyStatus::Waiting;
        return m_status;
    }
    HotKeyStatus status() const override { return m_status; }
    void suspend() override {}
    bool boundByDesktop() const override { return true; }
    QString triggerDescription() const override { return m_trigger; }

    // Stores the new status and trigger before emitting regrabbed with the status held until now,
    // so whatever listens reads the new status() and triggerDescription() when the signal arrives.
    void answer(HotKeyStatus status, const QString &trigger = {}) {
        const HotKeyStatus before = m_status;
        m_status = status;
        m_trigger = trigger;
        Q_EMIT regrabbed(before);
    }

private:
    HotKeyStatus m_status = HotKeyStatus::None;
    QString m_trigger;
};

// The maker is static registry state, so the destructor clears it even when an assertion leaves
// the test early, and later tests do not get an AnsweredHotKey.
struct MakerReset {
    ~MakerReset() { ShortcutRegistry::setHotKeyMaker({}); }
};

} // namespace

TEST(DesktopHotKeyRow, SaysWhatTheDesktopBoundOrWhatToBindInItsSettings) {
    MakerReset reset;
    // A QPointer turns null if the registry deletes the hot key, so ASSERT_TRUE(key) below both
    // checks that the maker ran and guards the later key-> calls.
    QPointer<AnsweredHotKey> key;
    ShortcutRegistry::setHotKeyMaker([&key](const QString &) -> SystemHotKey * {
        key = new AnsweredHotKey();
        return key;
    });
    test::TempPreferences prefs;
    SettingsModel model(prefs.store());
    ShortcutRegistry registry(prefs.store());
    QObject context;
    // Registering a key-down handler for openScreenshot is the step that must call the maker;
    // without it key stays null and the test stops at the assertion.
    registry.onKeyDown(ShortcutRegistry::Name::openScreenshot, &context, [] {});
    ASSERT_TRUE(key);
    ApplicationSettings page(model, &registry);
    page.show();

    const QString command = SystemHotKey::captureCommand();
    const struct {
        HotKeyStatus status;
        const char *trigger;
        const char *note;
        bool problem;
        bool commandShown;
    } cases[] = {
        {HotKeyStatus::Waiting, "", "Asking your desktop to bind it", false, false},
        {HotKeyStatus::Registered, "Super+Shift+S", "Your desktop binds it as Super+Shift+S", false, false},
        {HotKeyStatus::NotOffered, "", "In the desktop's keyboard settings, bind Alt+Shift+S to this command", false,
         true},
        {HotKeyStatus::Declined, "", "Choose it again, or bind this command", true, true},
        {HotKeyStatus::Registered, "", "Your desktop binds it;", false, false},
    };
    // Each case answers on the same key in turn, so each row checks the page's change from the
    // previous status. For example, NotOffered shows the command field and copy link, and Declined
    // also shows the shortcut note.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.note);
        key->answer(c.status, QString::fromUtf8(c.trigger));
        EXPECT_TRUE(page.desktopNote()->isVisibleTo(&page));
        EXPECT_TRUE(page.desktopNote()->text().contains(QString::fromUtf8(c.note)))
            << page.desktopNote()->text().toStdString();
        EXPECT_EQ(page.shortcutNote()->isVisibleTo(&page), c.problem);
        if (c.problem) {
            EXPECT_EQ(page.shortcutNote()->text(), QStringLiteral("Your desktop did not bind it."));
        }
        EXPECT_EQ(page.captureCommandField()->isVisibleTo(&page), c.commandShown);
        EXPECT_EQ(page.copyCommandLink()->isVisibleTo(&page), c.commandShown);
        // Never a word of X11 on a desktop that binds keys itself.
        EXPECT_FALSE(page.shortcutNote()->text().contains(QStringLiteral("X11")));
    }
    // The command field and link are checked after the loop: the field holds captureCommand()
    // read-only, and clicking the link puts that same text on the clipboard.
    EXPECT_EQ(page.captureCommandField()->text(), command);
    EXPECT_TRUE(page.captureCommandField()->isReadOnly());
    page.copyCommandLink()->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), command);
}

// No maker is installed here, and the page is expected to hide the desktop note, the command field
// and the copy link.
TEST(DesktopHotKeyRow, WhereTheXServerBindsTheKeyTheRowIsAsBefore) {
    test::TempPreferences prefs;
    SettingsModel model(prefs.store());
    ShortcutRegistry registry(prefs.store());
    ApplicationSettings page(model, &registry);
    page.show();
    EXPECT_FALSE(page.desktopNote()->isVisibleTo(&page));
    EXPECT_FALSE(page.captureCommandField()->isVisibleTo(&page));
    EXPECT_FALSE(page.copyCommandLink()->isVisibleTo(&page));
}

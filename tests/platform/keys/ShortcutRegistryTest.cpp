#include "platform/keys/ShortcutRegistry.h"

#include "platform/keys/SystemHotKey.h"
#include "platform/keys/XwaylandHotKey.h"
#include "support/TempPreferences.h"

#include <QAction>
#include <QSignalSpy>
#include <gtest/gtest.h>
#include <iterator>

using namespace qn;
using Name = ShortcutRegistry::Name;

TEST(ShortcutRegistry, DefaultsOfEveryName) {
    test::TempPreferences prefs;
    ShortcutRegistry r(prefs.store());
    EXPECT_EQ(r.shortcut(Name::openScreenshot), QKeySequence(Qt::ALT | Qt::SHIFT | Qt::Key_S));
    EXPECT_EQ(r.shortcut(Name::undo), QKeySequence(Qt::CTRL | Qt::Key_Z));
    EXPECT_EQ(r.shortcut(Name::redo), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z));
    EXPECT_EQ(r.shortcut(Name::selectAll), QKeySequence(Qt::CTRL | Qt::Key_A));
    EXPECT_EQ(r.shortcut(Name::cut), QKeySequence(Qt::CTRL | Qt::Key_X));
    EXPECT_EQ(r.shortcut(Name::paste), QKeySequence(Qt::CTRL | Qt::Key_V));
    EXPECT_TRUE(r.shortcut(QStringLiteral("unknown")).isEmpty());
}

TEST(ShortcutRegistry, ChoiceIsStoredAsPortableTextAndSurvivesARestart) {
    test::TempPreferences prefs;
    {
        ShortcutRegistry r(prefs.store());
        QSignalSpy changed(&r, &ShortcutRegistry::shortcutChanged);
        r.setShortcut(Name::openScreenshot, QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_P));
        EXPECT_EQ(changed.count(), 1);
        EXPECT_EQ(prefs.store().text(QStringLiteral("KeyboardShortcuts/openScreenshot")), QStringLiteral("Ctrl+Alt+P"));
        r.setShortcut(Name::paste, QKeySequence());
        EXPECT_EQ(prefs.store().text(QStringLiteral("KeyboardShortcuts/paste")), QString());
    }
    auto reopened = prefs.reopen();
    ShortcutRegistry r(*reopened);
    EXPECT_EQ(r.shortcut(Name::openScreenshot), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_P));
    EXPECT_TRUE(r.shortcut(Name::paste).isEmpty()); // "no shortcut" is a choice too
    r.reset(Name::paste);
    EXPECT_EQ(r.shortcut(Name::paste), QKeySequence(Qt::CTRL | Qt::Key_V));
    EXPECT_FALSE(reopened->contains(QStringLiteral("KeyboardShortcuts/paste")));
}

TEST(ShortcutRegistry, DamagedValuesGiveTheDefault) {
    for (const char *stored : {"Ctrl+Bogus", "Ctrl+A, Ctrl+B", "+++", "Ctrl+"}) {
        test::TempPreferences prefs;
        prefs.store().setText(QStringLiteral("KeyboardShortcuts/openScreenshot"), QString::fromUtf8(stored));
        ShortcutRegistry r(prefs.store());
        EXPECT_EQ(r.shortcut(Name::openScreenshot), QKeySequence(Qt::ALT | Qt::SHIFT | Qt::Key_S)) << stored;
    }
    test::TempPreferences prefs;
    prefs.store().setData(QStringLiteral("KeyboardShortcuts/undo"), QByteArray("Ctrl+U"));
    ShortcutRegistry r(prefs.store());
    EXPECT_EQ(r.shortcut(Name::undo), QKeySequence(Qt::CTRL | Qt::Key_Z));
}

TEST(ShortcutRegistry, BoundActionsFollowChanges) {
    test::TempPreferences prefs;
    ShortcutRegistry r(prefs.store());
    QAction take(QStringLiteral("Take Screenshot"));
    QAction cut(QStringLiteral("Cut"));
    r.bind(&take, Name::openScreenshot);
    r.bind(&cut, Name::cut);
    EXPECT_EQ(take.shortcut().toString(QKeySequence::NativeText), QStringLiteral("Alt+Shift+S"));
    r.setShortcut(Name::openScreenshot, QKeySequence(QStringLiteral("Meta+F9")));
    EXPECT_EQ(take.shortcut(), QKeySequence(QStringLiteral("Meta+F9")));
    EXPECT_EQ(cut.shortcut(), QKeySequence(Qt::CTRL | Qt::Key_X));
    r.setShortcut(Name::openScreenshot, QKeySequence());
    EXPECT_TRUE(take.shortcut().isEmpty());
}

TEST(ShortcutRegistry, WhatSwitchesTheLayoutReadsAsTheUserPressesIt) {
    struct Case {
        QKeyCombination combination;
        const char *text;
    };
    const Case cases[] = {
        {QKeyCombination(Qt::AltModifier | Qt::ShiftModifier, Qt::Key(0)), "Alt+Shift"},
        {QKeyCombination(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key(0)), "Ctrl+Shift"},
        {QKeyCombination(Qt::ControlModifier | Qt::AltModifier, Qt::Key(0)), "Ctrl+Alt"},
        {QKeyCombination(Qt::ShiftModifier, Qt::Key(0)), "Shift"},
        // The chord's own key switches: it is named whole.
        {QKeyCombination(Qt::MetaModifier, Qt::Key_Space), "Meta+Space"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ShortcutRegistry::combinationText(c.combination), QString::fromLatin1(c.text)) << c.text;
}

namespace {
// A desktop's hot key whose answers the test gives.
class AnsweredHotKey : public SystemHotKey {
public:
    Status setShortcut(QKeyCombination combination) override {
        m_status = combination.key() == Qt::Key(0) ? Status::None : Status::Waiting;
        return m_status;
    }
    Status status() const override { return m_status; }
    void suspend() override {}
    bool boundByDesktop() const override { return true; }
    QString triggerDescription() const override { return m_trigger; }

    void answer(Status status, const QString &trigger) {
        const Status before = m_status;
        m_status = status;
        m_trigger = trigger;
        Q_EMIT regrabbed(before);
    }

private:
    Status m_status = Status::None;
    QString m_trigger;
};
} // namespace

// The key a menu shows is the one that opens the capture: where the desktop binds it,
// the desktop's word for what it bound, never the key the program merely asked for.
TEST(ShortcutRegistry, AMenuShowsTheKeyTheDesktopBoundOrNone) {
    struct MakerReset {
        ~MakerReset() { ShortcutRegistry::setHotKeyMaker({}); }
    } reset;
    AnsweredHotKey *key = nullptr;
    ShortcutRegistry::setHotKeyMaker([&key](const QString &) -> SystemHotKey * { return key = new AnsweredHotKey(); });
    test::TempPreferences prefs;
    ShortcutRegistry r(prefs.store());
    QObject context;
    r.onKeyDown(Name::openScreenshot, &context, [] {});
    ASSERT_NE(key, nullptr);
    QSignalSpy changed(&r, &ShortcutRegistry::hotKeyStatusChanged);
    using Status = SystemHotKey::Status;
    const struct {
        Status status;
        const char *trigger;
        const char *shown;
    } cases[] = {
        {Status::Waiting, "", ""},
        {Status::Registered, "Super+Shift+S", "Super+Shift+S"},
        {Status::Registered, "Press Ctrl+Alt+P", "Press Ctrl+Alt+P"},
        // Bound, but the desktop did not say to which key: it may not be the one asked for.
        {Status::Registered, "", ""},
        {Status::Declined, "", ""},
        {Status::NotOffered, "", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.trigger);
        key->answer(c.status, QString::fromUtf8(c.trigger));
        EXPECT_EQ(r.menuKeyText(Name::openScreenshot), QString::fromUtf8(c.shown));
    }
    // Every answer is told, so a menu showing the key follows it.
    EXPECT_EQ(changed.count(), int(std::size(cases)));
    // Where the X server grabs the key (no desktop binds it), the menu shows the shortcut.
    ShortcutRegistry plain(prefs.store());
    EXPECT_EQ(plain.menuKeyText(Name::openScreenshot), QStringLiteral("Alt+Shift+S"));
}

namespace {
// The X server's grab, as a test drives it.
class FakeKeyGrab : public SystemHotKey {
public:
    Status setShortcut(QKeyCombination combination) override {
        held = combination;
        m_status = combination.key() == Qt::Key(0) ? Status::None : Status::Registered;
        return m_status;
    }
    Status status() const override { return m_status; }
    void suspend() override { setShortcut({}); }
    void press() { Q_EMIT pressed(39); }
    QKeyCombination held;

private:
    Status m_status = Status::None;
};
} // namespace

// An X11 program on a Wayland desktop (Xwayland): the desktop binds the key where it
// will, and that binding alone opens the capture. Where it binds none, the X server's grab
// stands in, and is told for what it is: a key seen only while an X11 window has the
// keyboard, with the command to bind in the desktop's settings.
TEST(XwaylandHotKey, TheGrabStandsInOnlyWhereTheDesktopBindsNoneAndIsToldAsSuch) {
    struct MakerReset {
        ~MakerReset() { ShortcutRegistry::setHotKeyMaker({}); }
    } reset;
    AnsweredHotKey *desktop = nullptr;
    FakeKeyGrab *grab = nullptr;
    ShortcutRegistry::setHotKeyMaker([&](const QString &) -> SystemHotKey * {
        desktop = new AnsweredHotKey();
        grab = new FakeKeyGrab();
        return new XwaylandHotKey(desktop, grab);
    });
    test::TempPreferences prefs;
    ShortcutRegistry r(prefs.store());
    QObject context;
    int captures = 0;
    r.onKeyDown(Name::openScreenshot, &context, [&] { ++captures; });
    QSignalSpy notOffered(&r, &ShortcutRegistry::hotKeyNotOffered);
    const QKeyCombination altShiftS(Qt::ALT | Qt::SHIFT, Qt::Key_S);
    using Status = SystemHotKey::Status;

    // Asking: nothing grabbed beside the desktop's answer to come.
    EXPECT_EQ(r.hotKeyStatus(Name::openScreenshot), Status::Waiting);
    EXPECT_EQ(grab->held, QKeyCombination());
    grab->press();
    EXPECT_EQ(captures, 0);

    // No portal: the grab holds the key and works, and every word says where.
    desktop->answer(Status::NotOffered, QString());
    EXPECT_EQ(grab->held, altShiftS);
    EXPECT_TRUE(r.seenOnlyInX11Windows(Name::openScreenshot));
    EXPECT_TRUE(r.needsDesktopBinding(Name::openScreenshot));
    EXPECT_EQ(notOffered.count(), 1);
    grab->press();
    EXPECT_EQ(captures, 1);
    const QString note = r.desktopNote(Name::openScreenshot);
    EXPECT_TRUE(note.contains(QStringLiteral("only while an X11 program's window has the keyboard")))
        << qPrintable(note);
    EXPECT_TRUE(note.contains(QStringLiteral("bind Alt+Shift+S to this command"))) << qPrintable(note);
    const QString notice = ShortcutRegistry::notOfferedMessage(QKeySequence(altShiftS), true);
    EXPECT_TRUE(notice.contains(QStringLiteral("Alt+Shift+S works only while an X11 program's window has the "
                                               "keyboard")))
        << qPrintable(notice);
    EXPECT_TRUE(notice.contains(SystemHotKey::captureCommand())) << qPrintable(notice);
    // Where the program is a Wayland client, the words say nothing of X11.
    EXPECT_FALSE(ShortcutRegistry::notOfferedMessage(QKeySequence(altShiftS)).contains(QStringLiteral("X11")));

    // While a new key is recorded, neither fires.
    r.setHotKeysSuspended(true);
    grab->press();
    EXPECT_EQ(captures, 1);
    r.setHotKeysSuspended(false);
    desktop->answer(Status::NotOffered, QString());
    EXPECT_EQ(grab->held, altShiftS);

    // The desktop binds it (a later start, another desktop): the grab lets go, and only the
    // desktop's binding opens the capture.
    desktop->answer(Status::Registered, QStringLiteral("Alt+Shift+S"));
    EXPECT_EQ(grab->held, QKeyCombination());
    EXPECT_FALSE(r.seenOnlyInX11Windows(Name::openScreenshot));
    EXPECT_FALSE(r.desktopNote(Name::openScreenshot).contains(QStringLiteral("X11")));
    grab->press();
    EXPECT_EQ(captures, 1);
    Q_EMIT desktop->pressed(0);
    EXPECT_EQ(captures, 2);

    // Declined: the grab stands in again, said on the row.
    desktop->answer(Status::Declined, QString());
    EXPECT_EQ(grab->held, altShiftS);
    EXPECT_TRUE(r.desktopNote(Name::openScreenshot).contains(QStringLiteral("X11")));
}

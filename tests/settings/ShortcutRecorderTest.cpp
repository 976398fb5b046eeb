/*
 * Tests the shortcut recorder field and the shortcut registry it writes to, both on a temporary
 * preferences store. A table checks which key chords `isAcceptableChord` accepts. A second test
 * drives the field with mouse and key events through recording, cancelling, setting and clearing,
 * and checks the registry, the stored text and the change callback after each step. A third test
 * checks that `trySetShortcut` keeps the previous shortcut when the hot key cannot be grabbed, and
 * only stores a choice for a name that has no hot key.
 */
#include "settings/ShortcutRecorder.h"

#include "platform/keys/ShortcutRegistry.h"
#include "support/TempPreferences.h"

#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using namespace qn;
using Name = ShortcutRegistry::Name;

TEST(ShortcutRecorder, WhichChordsMayBecomeAGlobalShortcut) {
    // In this table, Ctrl+Alt, Alt+Shift and Meta chords and a bare F5 are accepted. A bare
    // letter, Shift plus a letter, a chord whose key is itself a modifier, and an unknown key are
    // all refused.
    struct Case {
        QKeyCombination chord;
        bool acceptable;
    } cases[] = {
        {Qt::CTRL | Qt::ALT | Qt::Key_P, true}, {Qt::ALT | Qt::SHIFT | Qt::Key_S, true},
        {Qt::META | Qt::Key_F9, true},          {QKeyCombination(Qt::Key_F5), true},
        {QKeyCombination(Qt::Key_Q), false},    {Qt::SHIFT | Qt::Key_Q, false},
        {Qt::CTRL | Qt::Key_Control, false},    {QKeyCombination(Qt::Key_unknown), false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ShortcutRecorder::isAcceptableChord(c.chord), c.acceptable)
            << qPrintable(QKeySequence(c.chord).toString());
}

TEST(ShortcutRecorder, RecordsCancelsAndClears) {
    test::TempPreferences prefs;
    ShortcutRegistry registry(prefs.store());
    // `reported` starts as F1 rather than empty, so the later check for `std::nullopt` shows that
    // the callback really passed "none".
    std::optional<QKeySequence> reported = QKeySequence(Qt::Key_F1);
    int calls = 0;
    ShortcutRecorder field(
        Name::openScreenshot,
        [&](const std::optional<QKeySequence> &s) {
            reported = s;
            ++calls;
        },
        &registry);
    field.show();
    // With empty preferences, the field shows the registry's default for openScreenshot,
    // Alt+Shift+S, which the check after Esc confirms.
    EXPECT_EQ(field.displayText(), QStringLiteral("Alt+Shift+S"));

    // A click inside the field starts recording, and the registry's hot keys stay suspended until
    // recording ends, here by Esc.
    QTest::mouseClick(&field, Qt::LeftButton, {}, QPoint(20, 12));
    EXPECT_TRUE(field.isRecording());
    EXPECT_TRUE(registry.hotKeysSuspended());
    // Esc gives up; the shortcut stays.
    QTest::keyClick(&field, Qt::Key_Escape);
    EXPECT_FALSE(field.isRecording());
    EXPECT_FALSE(registry.hotKeysSuspended());
    EXPECT_EQ(registry.shortcut(Name::openScreenshot), QKeySequence(Qt::ALT | Qt::SHIFT | Qt::Key_S));
    // Cancelling does not call the change callback.
    EXPECT_EQ(calls, 0);

    field.startRecording();
    // A plain Q fails `isAcceptableChord`, so the field keeps recording instead of taking it.
    QTest::keyClick(&field, Qt::Key_Q); // no modifier: still recording
    EXPECT_TRUE(field.isRecording());
    QTest::keyClick(&field, Qt::Key_P, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_FALSE(field.isRecording());
    EXPECT_EQ(registry.shortcut(Name::openScreenshot), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_P));
    // The new chord is stored in the preferences under the name's storage key, as the portable
    // text "Ctrl+Alt+P".
    EXPECT_EQ(prefs.store().text(ShortcutRegistry::storageKey(Name::openScreenshot)), QStringLiteral("Ctrl+Alt+P"));
    EXPECT_EQ(reported, QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_P));

    // Backspace on the field clears it; the change handler hears "none".
    QTest::keyClick(&field, Qt::Key_Backspace);
    EXPECT_TRUE(registry.shortcut(Name::openScreenshot).isEmpty());
    EXPECT_EQ(reported, std::nullopt);
    EXPECT_EQ(field.displayText(), QStringLiteral("Record Shortcut"));
    // There are two callback calls in all: one for Ctrl+Alt+P and one for the clear. The Esc
    // earlier added none.
    EXPECT_EQ(calls, 2);
}

TEST(ShortcutRegistry, ATriedChordTheServerRefusesPutsTheOldOneBack) {
    // Without an X11 connection no hot key can be grabbed: every chord is refused.
    test::TempPreferences prefs;
    ShortcutRegistry registry(prefs.store());
    QObject context;
    // Registering a key-down handler gives openScreenshot a hot key, so `trySetShortcut` has to
    // grab it, unlike `paste` below.
    registry.onKeyDown(Name::openScreenshot, &context, [] {});
    QSignalSpy taken(&registry, &ShortcutRegistry::hotKeyTaken);

    // The refused attempt writes nothing to the preferences.
    EXPECT_EQ(registry.trySetShortcut(Name::openScreenshot, QKeySequence(Qt::CTRL | Qt::Key_F7)),
              SystemHotKey::Status::Unsupported);
    EXPECT_FALSE(prefs.store().contains(ShortcutRegistry::storageKey(Name::openScreenshot)));
    registry.setShortcut(Name::openScreenshot, QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_P));
    // When a shortcut was already set, a refused attempt leaves it in place, and `hotKeyTaken` is
    // not emitted for a refusal of this kind.
    registry.trySetShortcut(Name::openScreenshot, QKeySequence(Qt::CTRL | Qt::Key_F7));
    EXPECT_EQ(registry.shortcut(Name::openScreenshot), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_P));
    EXPECT_EQ(taken.count(), 0);

    // A name without a hot key just stores the choice.
    EXPECT_EQ(registry.trySetShortcut(Name::paste, QKeySequence(Qt::CTRL | Qt::Key_B)), SystemHotKey::Status::None);
    EXPECT_EQ(registry.shortcut(Name::paste), QKeySequence(Qt::CTRL | Qt::Key_B));
}

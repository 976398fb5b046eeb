#include "platform/keys/x11/GlobalHotKey.h"

#include <gtest/gtest.h>

using namespace qn;
using namespace qn::hotkey;

TEST(GlobalHotKey, KeysymsOfShortcutKeys) {
    struct Case {
        Qt::Key key;
        std::optional<quint32> keysym;
    };
    const Case cases[] = {
        {Qt::Key_S, 0x73},
        {Qt::Key_A, 0x61},
        {Qt::Key_Z, 0x7a},
        {Qt::Key_5, 0x35},
        {Qt::Key_Comma, 0x2c},
        {Qt::Key_Slash, 0x2f},
        {Qt::Key_F1, 0xffbe},
        {Qt::Key_F12, 0xffc9},
        {Qt::Key_Print, 0xff61},
        {Qt::Key_Space, 0x20},
        {Qt::Key_Escape, 0xff1b},
        {Qt::Key_PageDown, 0xff56},
        {Qt::Key_Shift, std::nullopt},
        {Qt::Key_unknown, std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(keysymForKey(c.key), c.keysym) << c.key;
}

TEST(GlobalHotKey, ModifierBits) {
    EXPECT_EQ(modifierMask(Qt::AltModifier | Qt::ShiftModifier), kMod1 | kShift);
    EXPECT_EQ(modifierMask(Qt::ControlModifier | Qt::MetaModifier), kControl | kMod4);
    EXPECT_EQ(modifierMask(Qt::AltModifier, kMod3), kMod3);
    EXPECT_EQ(modifierMask(Qt::KeypadModifier), 0);
}

TEST(GlobalHotKey, EveryLockCombinationIsGrabbed) {
    EXPECT_EQ(lockVariants(0, 0), QList<quint16>({0, kLock}));
    EXPECT_EQ(lockVariants(kMod2, 0), QList<quint16>({0, kLock, kMod2, kLock | kMod2}));
    const QList<quint16> all = lockVariants(kMod2, kMod5);
    EXPECT_EQ(all.size(), 8);
    EXPECT_TRUE(all.contains(kLock | kMod2 | kMod5));
    // A lock on the same bit as another is not counted twice.
    EXPECT_EQ(lockVariants(kMod2, kMod2).size(), 4);
}

namespace {
// A core keyboard map from key codes 8 to 60, four keysyms per key code as a server
// with the X keyboard extension lists them (layout 1 level 1 and 2, layout 2 level
// 1 and 2; more when `width` says so), with the given keys filled in.
struct Keymap {
    int width = 4;
    QList<std::pair<int, QList<quint32>>> keys;

    QList<quint32> core() const {
        QList<quint32> map((60 - 8 + 1) * width, 0);
        for (const auto &[code, syms] : keys)
            for (int i = 0; i < syms.size(); ++i)
                map[(code - 8) * width + i] = syms[i];
        return map;
    }
};

constexpr quint32 s = 's', S = 'S', o = 'o', O = 'O', z = 'z', Z = 'Z', y = 'y', Y = 'Y';
constexpr quint32 semicolon = ';', colon = ':';
constexpr quint32 yeru = 0x6d9, YERU = 0x6f9, ya = 0x6d1, YA = 0x6f1; // Cyrillic_yeru, Cyrillic_ya
} // namespace

// Which key is grabbed for a letter, layout by layout: the key that types it in the
// first layout that has it, on evdev key codes (39 is the key right of the home-row
// start, 47 the one left of the quote key, 29 and 52 the top-row Y and bottom-row Z of
// a US keyboard).
TEST(GlobalHotKey, KeyThatTypesTheLetterInTheFirstLayoutThatHasIt) {
    struct Case {
        const char *layout;
        Keymap map;
        quint32 keysym;
        std::optional<quint8> keycode;
    };
    const Case cases[] = {
        {"us", {4, {{39, {s, S, s, S}}, {47, {semicolon, colon, semicolon, colon}}}}, s, 39},
        {"us(dvorak)", {4, {{39, {o, O, o, O}}, {47, {s, S, s, S}}}}, s, 47},
        {"ru", {4, {{39, {yeru, YERU, yeru, YERU}}, {52, {ya, YA, ya, YA}}}}, s, std::nullopt},
        {"us,ru", {4, {{39, {s, S, yeru, YERU}}}}, s, 39},
        {"ru,us", {4, {{39, {yeru, YERU, s, S}}}}, s, 39},
        // The primary layout's key, though a lower key code has the letter in layout 2.
        {"us(dvorak),us", {4, {{39, {o, O, s, S}}, {47, {s, S, semicolon, colon}}}}, s, 47},
        {"us,us(dvorak)", {4, {{39, {s, S, o, O}}, {47, {semicolon, colon, s, S}}}}, s, 39},
        {"de", {4, {{29, {z, Z, z, Z}}, {52, {y, Y, y, Y}}}}, z, 29},
        {"us", {4, {{29, {y, Y, y, Y}}, {52, {z, Z, z, Z}}}}, z, 52},
        // A layout with the capital only still has the key.
        {"capitals", {4, {{39, {0, S, 0, 0}}}}, s, 39},
        // Beyond the two layouts' two levels: a third layout.
        {"ru,ru,us", {6, {{39, {yeru, YERU, yeru, YERU, 0, 0}}, {40, {0, 0, 0, 0, s, S}}}}, s, 40},
        // A server without the keyboard extension: two keysyms per key.
        {"core only", {2, {{39, {s, S}}}}, s, 39},
        {"function key", {4, {{60, {0xffbe, 0, 0xffbe, 0}}}}, 0xffbe, 60},
    };
    for (const Case &c : cases) {
        const QList<quint32> map = c.map.core();
        EXPECT_EQ(keycodeForKeysym(map, c.map.width, 8, c.keysym), c.keycode) << c.layout << " " << c.keysym;
    }
}

// Without an X display (the unit tests paint offscreen) nothing is grabbed and
// nothing fails.
TEST(GlobalHotKey, NoX11DisplayIsReportedNotFatal) {
    GlobalHotKey key;
    EXPECT_EQ(key.setShortcut(QKeyCombination(Qt::AltModifier | Qt::ShiftModifier, Qt::Key_S)),
              GlobalHotKey::Status::Unsupported);
    EXPECT_FALSE(key.registered());
    EXPECT_EQ(key.setShortcut(QKeyCombination()), GlobalHotKey::Status::None);
}

#include "platform/keys/x11/KeyboardMap.h"

#include "platform/keys/x11/GlobalHotKey.h"
#include "support/PrivateXServer.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <ostream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

using namespace qn;
using namespace qn::hotkey;

namespace {

// The keyboard settings the cases make are seen by no other test.
class KeyboardServer : public qn::test::PrivateXServer {
public:
    // The keyboard set by a client must outlive the client.
    KeyboardServer() : PrivateXServer(640, 480, {"-noreset"}) {}

    // Sets the keyboard as setxkbmap does on a desktop; false when it failed.
    bool setKeyboard(const std::string &layout, const std::string &option) const {
        const pid_t pid = fork();
        if (pid == 0) {
            // "-option" with an empty value first clears the options of the case before.
            execlp("setxkbmap", "setxkbmap", "-display", name().c_str(), "-layout", layout.c_str(), "-option", "",
                   "-option", option.c_str(), static_cast<char *>(nullptr));
            _exit(127);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    // Loads a whole keymap as xkbcomp hands one to the server: no rules, no option names.
    bool loadKeymap(const QString &path) const {
        const pid_t pid = fork();
        if (pid == 0) {
            execlp("xkbcomp", "xkbcomp", "-w", "0", path.toLocal8Bit().constData(), name().c_str(),
                   static_cast<char *>(nullptr));
            _exit(127);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    KeyboardMap readMap() const {
        xcb_connection_t *c = xcb_connect(name().c_str(), nullptr);
        KeyboardMap map = KeyboardMap::read(c);
        xcb_disconnect(c);
        return map;
    }
};

// evdev key codes: the keys' places on a PC keyboard.
constexpr quint8 kKeyS = 39, kKeyZ = 52, kSpace = 65;
// Alt and Super on the bits an X server built from xkeyboard-config gives them.
constexpr quint16 kAlt = kMod1, kSuper = kMod4;

struct Chord {
    quint16 mods;
    quint8 key;
};
constexpr Chord kAltShiftS{kAlt | kShift, kKeyS}, kCtrlAltZ{kControl | kAlt, kKeyZ},
    kCtrlShiftS{kControl | kShift, kKeyS}, kSuperSpace{kSuper, kSpace}, kCtrlAltShiftS{kControl | kAlt | kShift, kKeyS};

struct Case {
    const char *layout;
    const char *option;
    Chord chord;
    std::optional<KeyboardMap::Blocked> blocked;
};

std::ostream &operator<<(std::ostream &out, const Case &c) {
    return out << c.layout << " " << c.option << " mods " << c.chord.mods << " key " << int(c.chord.key);
}

using Blocked = KeyboardMap::Blocked;
const Case kCases[] = {
    // The layout switch takes the chord's modifiers: the second of them switches.
    {"us,ru", "grp:alt_shift_toggle", kAltShiftS, Blocked{kAlt | kShift, 0}},
    {"ru,us", "grp:alt_shift_toggle", kAltShiftS, Blocked{kAlt | kShift, 0}},
    {"us", "grp:alt_shift_toggle", kAltShiftS, Blocked{kAlt | kShift, 0}},
    {"us,ru", "grp:alt_shift_toggle", kCtrlAltShiftS, Blocked{kAlt | kShift, 0}},
    {"us,ru", "grp:ctrl_shift_toggle", kCtrlShiftS, Blocked{kControl | kShift, 0}},
    {"us,ru", "grp:ctrl_alt_toggle", kCtrlAltZ, Blocked{kControl | kAlt, 0}},
    // The chord's own key switches the layout under its modifier.
    {"us,ru", "grp:win_space_toggle", kSuperSpace, Blocked{kSuper, kSpace}},
    {"us,ru", "grp:alt_space_toggle", Chord{kAlt, kSpace}, Blocked{kAlt, kSpace}},
    // Both Ctrl keys switch while held: no key gives Ctrl at all.
    {"us,ru", "grp:lctrl_rctrl_switch", kCtrlAltZ, Blocked{0, 0}},
    // Switches that leave the chord alone.
    {"us", "", kAltShiftS, std::nullopt},
    {"us,ru", "", kAltShiftS, std::nullopt},
    {"us,ru", "grp:alt_shift_toggle", kCtrlAltZ, std::nullopt},
    {"us,ru", "grp:alt_shift_toggle", kCtrlShiftS, std::nullopt},
    {"us,ru", "grp:ctrl_shift_toggle", kAltShiftS, std::nullopt},
    {"us,ru", "grp:caps_toggle", kAltShiftS, std::nullopt},
    {"us,ru", "grp:shift_caps_toggle", kAltShiftS, std::nullopt},
    {"us,ru", "grp:win_space_toggle", kAltShiftS, std::nullopt},
    // Only the left keys switch: Alt and Shift on the right still make the chord.
    {"us,ru", "grp:lalt_lshift_toggle", kAltShiftS, std::nullopt},
};

} // namespace

namespace qn {
void PrintTo(const KeyboardMap::Blocked &b, std::ostream *out) {
    *out << "switch mods " << b.switchMods << " key " << int(b.switchKey);
}
} // namespace qn

TEST(KeyboardMap, LayoutSwitchesThatTakeAChordsModifiers) {
    KeyboardServer server;
    if (!server.running())
        GTEST_SKIP() << "Xvfb cannot be started here";
    for (const Case &c : kCases) {
        ASSERT_TRUE(server.setKeyboard(c.layout, c.option)) << c;
        const KeyboardMap map = server.readMap();
        ASSERT_FALSE(map.isEmpty()) << c;
        EXPECT_EQ(map.blocked(c.chord.mods, c.chord.key), c.blocked) << c;
    }
}

TEST(KeyboardMap, AnEmptyMapBlocksNothing) { EXPECT_EQ(KeyboardMap().blocked(kAlt | kShift, kKeyS), std::nullopt); }

// A keymap made by hand, with the switch on the keys themselves: it is judged by what
// the keys do, in whichever order the fingers press them.
TEST(KeyboardMap, KeymapsMadeByHand) {
    KeyboardServer server;
    if (!server.running())
        GTEST_SKIP() << "Xvfb cannot be started here";
    // us and ru, with the keys of %1 changed.
    const char *kKeymap = R"xkb(xkb_keymap {
    xkb_keycodes { include "evdev+aliases(qwerty)" };
    xkb_types { include "complete" };
    xkb_compat { include "complete" };
    xkb_symbols { include "pc+us+ru:2+inet(evdev)" %1 };
    xkb_geometry { include "pc(pc105)" };
};
)xkb";
    const char *shiftSwitchesUnderAlt = R"(
        key <LFSH> { type[Group1] = "PC_ALT_LEVEL2", [ Shift_L, ISO_Next_Group ] };
        key <RTSH> { type[Group1] = "PC_ALT_LEVEL2", [ Shift_R, ISO_Next_Group ] };)";
    const char *altSwitchesUnderShift = R"(
        key <LALT> { type[Group1] = "PC_SHIFT_SUPER_LEVEL2", [ Alt_L, ISO_Prev_Group ] };
        key <RALT> { type[Group1] = "PC_SHIFT_SUPER_LEVEL2", [ Alt_R, ISO_Prev_Group ] };)";
    struct HandCase {
        const char *name;
        QString symbols;
        Chord chord;
        std::optional<KeyboardMap::Blocked> blocked;
    };
    const HandCase cases[] = {
        // Shift then Alt still makes the chord: only the other order switches.
        {"shift switches under alt", QString::fromLatin1(shiftSwitchesUnderAlt), kAltShiftS, std::nullopt},
        {"alt switches under shift", QString::fromLatin1(altSwitchesUnderShift), kAltShiftS, std::nullopt},
        {"both", QString::fromLatin1(shiftSwitchesUnderAlt) + QString::fromLatin1(altSwitchesUnderShift), kAltShiftS,
         Blocked{kAlt | kShift, 0}},
        {"both, a chord without shift",
         QString::fromLatin1(shiftSwitchesUnderAlt) + QString::fromLatin1(altSwitchesUnderShift), kCtrlAltZ,
         std::nullopt},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const HandCase &c : cases) {
        const QString path = dir.filePath(QStringLiteral("keymap.xkb"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QString::fromLatin1(kKeymap).arg(c.symbols).toUtf8());
        file.close();
        ASSERT_TRUE(server.loadKeymap(path)) << c.name;
        const KeyboardMap map = server.readMap();
        EXPECT_EQ(map.blocked(c.chord.mods, c.chord.key), c.blocked) << c.name;
    }
}

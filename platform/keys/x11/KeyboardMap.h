#pragma once
#include <QList>
#include <array>
#include <optional>

struct xcb_connection_t;

namespace qn {

// What the X keyboard does with modifier keys, read from the keyboard extension's own
// map (key types, key actions, the modifier map), so that a keymap made by hand is
// read as faithfully as one set with setxkbmap. It answers one question: can a chord
// of modifiers be held at all, or does a layout switch take one of its modifier keys?
// With grp:alt_shift_toggle, for one, Shift pressed while Alt is down (and Alt while
// Shift is down) switches the layout instead of adding its modifier, so no finger
// can ever hold Alt and Shift together.
class KeyboardMap {
public:
    // The chord cannot be held: `switchMods` (X modifier bits), pressed together,
    // switch the layout instead, and with `switchKey` set the chord's own key does
    // (Super+Space under grp:win_space_toggle). No bits and no key: the modifiers
    // cannot be reached for another reason (a modifier no key gives).
    struct Blocked {
        quint16 switchMods = 0;
        quint8 switchKey = 0;
        bool operator==(const Blocked &) const = default;
    };

    // The keyboard of the connection; an empty map (which blocks nothing) when the
    // server has no keyboard extension or does not answer.
    static KeyboardMap read(xcb_connection_t *connection);
    bool isEmpty() const { return m_keys.empty(); }

    // Whether the chord of `mods` (X modifier bits, locks left out) with the key of
    // `keycode` can be pressed in every layout in use; none when it can.
    std::optional<Blocked> blocked(quint16 mods, quint8 keycode) const;

private:
    enum class Does : quint8 { Nothing, Modifiers, LayoutSwitch };
    struct Action {
        Does does = Does::Nothing;
        quint8 mods = 0;
    };
    struct Type {
        quint8 mask = 0;
        // Modifier state → level, first match wins; any other state is level 0.
        QList<std::pair<quint8, quint8>> levels;
    };
    struct Key {
        quint8 code = 0;
        quint8 groups = 0;
        quint8 width = 0;
        std::array<quint8, 4> types{};
        quint8 modmap = 0;
        // groups × width actions, or none: the key then sets its modifier-map bits.
        QList<Action> actions;
    };

    Action actionOf(const Key &key, int group, quint8 state) const;
    const Key *key(quint8 code) const;
    std::optional<Blocked> blockedIn(int group, quint8 mods, quint8 keycode) const;

    QList<Type> m_types;
    QList<Key> m_keys;
    int m_groups = 1;
};

} // namespace qn

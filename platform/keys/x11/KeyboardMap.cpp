/*
 * Reads the keyboard extension's map of the core keyboard (key types, each key's layouts and
 * actions, and the modifier map) and answers whether a chord of modifiers and a key can be
 * pressed. read fills the map once. blocked tries each layout through blockedIn, which builds
 * modifier states key by key and asks actionOf what a key does in a given layout and state. Any
 * failed step of read leaves an empty map, which blocks nothing.
 */
#include "platform/keys/x11/KeyboardMap.h"

#include <xcb/xcb.h>
// A C header: one of its fields is named as a C++ keyword.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit

#include <cstdlib>
#include <memory>

namespace qn {

namespace {
struct FreeReply {
    void operator()(void *reply) const { std::free(reply); }
};
} // namespace

KeyboardMap KeyboardMap::read(xcb_connection_t *connection) {
    KeyboardMap map;
    // Without the keyboard extension on the server, the map stays empty.
    const xcb_query_extension_reply_t *xkb = xcb_get_extension_data(connection, &xcb_xkb_id);
    if (!xkb || !xkb->present)
        return map;
    // Asked again on a connection that asked already, it only answers again.
    std::unique_ptr<xcb_xkb_use_extension_reply_t, FreeReply> use(xcb_xkb_use_extension_reply(
        connection, xcb_xkb_use_extension(connection, XCB_XKB_MAJOR_VERSION, XCB_XKB_MINOR_VERSION), nullptr));
    if (!use || !use->supported)
        return map;
    // Types give each key's levels, syms give its layouts and width, actions say what each level
    // does, and the modifier map gives the bits of keys that have no actions.
    const quint16 parts = XCB_XKB_MAP_PART_KEY_TYPES | XCB_XKB_MAP_PART_KEY_SYMS | XCB_XKB_MAP_PART_KEY_ACTIONS |
                          XCB_XKB_MAP_PART_MODIFIER_MAP;
    auto cookie =
        xcb_xkb_get_map(connection, XCB_XKB_ID_USE_CORE_KBD, parts, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    std::unique_ptr<xcb_xkb_get_map_reply_t, FreeReply> reply(xcb_xkb_get_map_reply(connection, cookie, nullptr));
    // Every loop below needs all four parts, so with one missing the map stays empty.
    if (!reply || (reply->present & parts) != parts)
        return map;
    const xcb_xkb_get_map_reply_t *r = reply.get();
    xcb_xkb_get_map_map_t m{};
    xcb_xkb_get_map_map_unpack(xcb_xkb_get_map_map(r), r->nTypes, r->nKeySyms, r->nKeyActions, r->totalActions,
                               r->totalKeyBehaviors, r->virtualMods, r->totalKeyExplicit, r->totalModMapKeys,
                               r->totalVModMapKeys, r->present, &m);

    // Types are appended in reply order, so a key's kt_index is its position in m_types.
    for (auto it = xcb_xkb_get_map_map_types_rtrn_iterator(r, &m); it.rem; xcb_xkb_key_type_next(&it)) {
        Type type;
        type.mask = it.data->mods_mask;
        const xcb_xkb_kt_map_entry_t *entries = xcb_xkb_key_type_map(it.data);
        for (int i = 0; i < xcb_xkb_key_type_map_length(it.data); ++i)
            if (entries[i].active)
                type.levels.append({entries[i].mods_mask, entries[i].level});
        map.m_types.append(type);
    }

    int code = r->firstKeySym;
    for (auto it = xcb_xkb_get_map_map_syms_rtrn_iterator(r, &m); it.rem; xcb_xkb_key_sym_map_next(&it), ++code) {
        Key key;
        key.code = static_cast<quint8>(code);
        // The low four bits count the key's layouts; actionOf wraps a higher layout round.
        key.groups = it.data->groupInfo & 0x0f;
        key.width = it.data->width;
        for (int g = 0; g < 4; ++g)
            key.types[g] = it.data->kt_index[g];
        map.m_groups = qMax<int>(map.m_groups, key.groups);
        map.m_keys.append(key);
    }

    const xcb_xkb_key_mod_map_t *modmap = xcb_xkb_get_map_map_modmap_rtrn(&m);
    for (int i = 0; i < xcb_xkb_get_map_map_modmap_rtrn_length(r, &m); ++i)
        for (Key &key : map.m_keys)
            if (key.code == modmap[i].keycode)
                key.modmap = modmap[i].mods;

    const quint8 *counts = xcb_xkb_get_map_map_acts_rtrn_count(&m);
    const xcb_xkb_action_t *actions = xcb_xkb_get_map_map_acts_rtrn_acts(&m);
    const int totalActions = xcb_xkb_get_map_map_acts_rtrn_acts_length(r, &m);
    int next = 0;
    for (int i = 0; i < xcb_xkb_get_map_map_acts_rtrn_count_length(r, &m); ++i) {
        const int keyCode = r->firstKeyAction + i;
        Key *key = nullptr;
        for (Key &k : map.m_keys)
            if (k.code == keyCode)
                key = &k;
        // A key absent from the syms part still uses up its actions, so next stays in step for the
        // keys after it.
        for (int a = 0; a < counts[i] && next < totalActions; ++a, ++next) {
            if (!key)
                continue;
            const xcb_xkb_action_t &action = actions[next];
            Action decoded;
            switch (action.type) {
            case XCB_XKB_SA_TYPE_SET_MODS:
            case XCB_XKB_SA_TYPE_LATCH_MODS:
            case XCB_XKB_SA_TYPE_LOCK_MODS:
                decoded.does = Does::Modifiers;
                decoded.mods = (action.setmods.flags & XCB_XKB_SA_USE_MOD_MAP_MODS) ? key->modmap : action.setmods.mask;
                break;
            case XCB_XKB_SA_TYPE_SET_GROUP:
            case XCB_XKB_SA_TYPE_LATCH_GROUP:
            case XCB_XKB_SA_TYPE_LOCK_GROUP: decoded.does = Does::LayoutSwitch; break;
            default: break;
            }
            // Other kinds of action stay Nothing but are still kept, so the index layout × width +
            // level stays right.
            key->actions.append(decoded);
        }
    }
    return map;
}

const KeyboardMap::Key *KeyboardMap::key(quint8 code) const {
    for (const Key &k : m_keys)
        if (k.code == code)
            return &k;
    return nullptr;
}

// Picks the level that `state` selects in the key's type for the layout, then the action stored
// there. With width 2, layout 1 and level 1, it is actions[1 × 2 + 1] = actions[3].
KeyboardMap::Action KeyboardMap::actionOf(const Key &key, int group, quint8 state) const {
    if (key.groups == 0)
        return {};
    // A layout the key has no level for wraps round, as the server does by default.
    const int g = group % key.groups;
    if (key.actions.isEmpty())
        return key.modmap ? Action{Does::Modifiers, key.modmap} : Action{};
    // Out-of-range indices give an empty type (level 0) or a Nothing action.
    const Type &type = m_types.value(key.types[g]);
    int level = 0;
    for (const auto &[mods, lvl] : type.levels) {
        // Only the type's mask bits are compared, so a lock outside the mask leaves the level
        // unchanged.
        if ((state & type.mask) == mods) {
            level = lvl;
            break;
        }
    }
    return key.actions.value(g * key.width + level);
}

// Searches breadth-first over modifier states. Take the chord Alt (8) + Shift (1) = 9. From 0 the
// two keys reach 8 and 1. If Shift pressed at 8 switches the layout, Blocked{9, 0} is kept, and
// since 9 is never reached it is returned. There are at most 256 states, so the loop ends.
std::optional<KeyboardMap::Blocked> KeyboardMap::blockedIn(int group, quint8 mods, quint8 keycode) const {
    // The modifier states the fingers can reach, one key pressed after another, each
    // adding only bits of the chord (a key that adds another bit spoils the chord).
    QList<quint8> reached{0};
    std::optional<Blocked> layoutSwitch;
    for (int i = 0; i < reached.size() && !reached.contains(mods); ++i) {
        const quint8 state = reached[i];
        for (const Key &k : m_keys) {
            const Action alone = actionOf(k, group, 0);
            if (alone.does != Does::Modifiers || alone.mods == 0 || (alone.mods & ~mods) != 0)
                continue;
            const Action now = actionOf(k, group, state);
            if (now.does == Does::LayoutSwitch) {
                if (!layoutSwitch)
                    layoutSwitch = Blocked{static_cast<quint16>(state | alone.mods), 0};
                continue;
            }
            if (now.does != Does::Modifiers || (now.mods & ~mods) != 0)
                continue;
            const quint8 after = state | now.mods;
            if (!reached.contains(after))
                reached.append(after);
        }
    }
    if (!reached.contains(mods))
        return layoutSwitch ? layoutSwitch : Blocked{};
    // A reachable chord still fails when its own key, pressed with the chord held, switches the
    // layout.
    if (const Key *own = key(keycode); own && actionOf(*own, group, mods).does == Does::LayoutSwitch)
        return Blocked{mods, keycode};
    return std::nullopt;
}

// One blocking layout is enough. Bits above the low eight are not core modifiers and are dropped.
std::optional<KeyboardMap::Blocked> KeyboardMap::blocked(quint16 mods, quint8 keycode) const {
    if (isEmpty())
        return std::nullopt;
    // The user may be in any of the layouts when reaching for the chord.
    for (int group = 0; group < m_groups; ++group)
        if (auto b = blockedIn(group, static_cast<quint8>(mods & 0xff), keycode))
            return b;
    return std::nullopt;
}

} // namespace qn

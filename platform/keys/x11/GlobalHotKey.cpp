#include "platform/keys/x11/GlobalHotKey.h"

#include "platform/keys/x11/KeyboardMap.h"

#include <QAbstractEventDispatcher>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>
#include <xcb/xcb.h>
// A C header: one of its fields is named as a C++ keyword.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace qn {

namespace hotkey {

std::optional<quint32> keysymForKey(Qt::Key key) {
    const int k = static_cast<int>(key);
    if (k >= Qt::Key_A && k <= Qt::Key_Z)
        return static_cast<quint32>('a' + (k - Qt::Key_A));
    // Latin-1 keys: Qt's key code is the character, as is the X keysym.
    if (k >= 0x20 && k <= 0x7e)
        return static_cast<quint32>(k);
    if (k >= Qt::Key_F1 && k <= Qt::Key_F35)
        return 0xffbe + static_cast<quint32>(k - Qt::Key_F1);
    switch (key) {
    case Qt::Key_Escape: return 0xff1b;
    case Qt::Key_Tab: return 0xff09;
    case Qt::Key_Backspace: return 0xff08;
    case Qt::Key_Return: return 0xff0d;
    case Qt::Key_Enter: return 0xff8d;
    case Qt::Key_Insert: return 0xff63;
    case Qt::Key_Delete: return 0xffff;
    case Qt::Key_Pause: return 0xff13;
    case Qt::Key_Print: return 0xff61;
    case Qt::Key_Home: return 0xff50;
    case Qt::Key_End: return 0xff57;
    case Qt::Key_Left: return 0xff51;
    case Qt::Key_Up: return 0xff52;
    case Qt::Key_Right: return 0xff53;
    case Qt::Key_Down: return 0xff54;
    case Qt::Key_PageUp: return 0xff55;
    case Qt::Key_PageDown: return 0xff56;
    case Qt::Key_Menu: return 0xff67;
    default: return std::nullopt;
    }
}

quint16 modifierMask(Qt::KeyboardModifiers modifiers, quint16 altMask, quint16 metaMask) {
    quint16 mask = 0;
    if (modifiers & Qt::ShiftModifier)
        mask |= kShift;
    if (modifiers & Qt::ControlModifier)
        mask |= kControl;
    if (modifiers & Qt::AltModifier)
        mask |= altMask;
    if (modifiers & Qt::MetaModifier)
        mask |= metaMask;
    return mask;
}

QList<quint16> lockVariants(quint16 numLockMask, quint16 scrollLockMask) {
    QList<quint16> bits{kLock};
    for (quint16 m : {numLockMask, scrollLockMask})
        if (m != 0 && !bits.contains(m))
            bits.append(m);
    QList<quint16> variants;
    for (int subset = 0; subset < (1 << bits.size()); ++subset) {
        quint16 v = 0;
        for (int i = 0; i < bits.size(); ++i)
            if (subset & (1 << i))
                v |= bits[i];
        if (!variants.contains(v))
            variants.append(v);
    }
    return variants;
}

std::optional<quint8> keycodeForKeysym(const QList<quint32> &map, int perKeycode, int minKeycode, quint32 keysym) {
    if (perKeycode <= 0)
        return std::nullopt;
    const bool letter = keysym >= 'a' && keysym <= 'z';
    auto matches = [&](quint32 s) { return s == keysym || (letter && s == keysym - 32); };
    const int keys = static_cast<int>(map.size()) / perKeycode;
    auto search = [&](int firstColumn, int lastColumn) -> std::optional<quint8> {
        for (int column = firstColumn; column <= qMin(lastColumn, perKeycode - 1); ++column)
            for (int key = 0; key < keys; ++key)
                if (matches(map[key * perKeycode + column]) && minKeycode + key <= 255)
                    return static_cast<quint8>(minKeycode + key);
        return std::nullopt;
    };
    // Layout 1's two levels, then layout 2's, then the rest.
    if (auto code = search(0, 1))
        return code;
    if (auto code = search(2, 3))
        return code;
    return search(4, perKeycode - 1);
}

} // namespace hotkey

// The one native event filter behind every GlobalHotKey: knows the X keyboard
// (key codes, which modifier bits Alt, Meta and the locks sit on), follows its
// changes and hands key presses on the root window to the hot key they belong to.
class HotKeyDispatcher : public QAbstractNativeEventFilter {
public:
    static HotKeyDispatcher *get() {
        static HotKeyDispatcher *dispatcher = create();
        return dispatcher;
    }

    xcb_connection_t *connection() const { return m_connection; }

    void add(GlobalHotKey *key) {
        if (!m_keys.contains(key))
            m_keys.append(key);
    }
    void remove(GlobalHotKey *key) { m_keys.removeAll(key); }

    std::optional<quint8> keycodeFor(quint32 keysym) const {
        return hotkey::keycodeForKeysym(m_keysyms, m_perKeycode, m_minKeycode, keysym);
    }

    // What keeps a chord from being pressed on this keyboard; none when nothing does.
    std::optional<KeyboardMap::Blocked> blocked(quint16 mods, quint8 keycode) const {
        return m_map.blocked(mods, keycode);
    }
    Qt::KeyboardModifiers qtModifiers(quint16 mask) const {
        Qt::KeyboardModifiers out;
        if (mask & hotkey::kShift)
            out |= Qt::ShiftModifier;
        if (mask & hotkey::kControl)
            out |= Qt::ControlModifier;
        if (mask & m_altMask)
            out |= Qt::AltModifier;
        if (mask & m_metaMask)
            out |= Qt::MetaModifier;
        return out;
    }

    quint16 altMask() const { return m_altMask; }
    quint16 metaMask() const { return m_metaMask; }
    QList<quint16> locks() const { return hotkey::lockVariants(m_numLockMask, m_scrollLockMask); }

    QList<xcb_window_t> roots() const {
        QList<xcb_window_t> out;
        for (auto it = xcb_setup_roots_iterator(xcb_get_setup(m_connection)); it.rem; xcb_screen_next(&it))
            out.append(it.data->root);
        return out;
    }

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override {
        if (eventType != "xcb_generic_event_t")
            return false;
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        const quint8 type = event->response_type & 0x7f;
        // The keyboard changed: the same keys may sit on other codes now. An XKB client
        // (Qt's connection is one) is not sent the core MappingNotify for a new keyboard
        // (setxkbmap, the layout a desktop sets at login): XKB's own events say so. The
        // core event still serves a server without XKB. Neither is consumed: Qt follows
        // the layout through the same events.
        if (m_xkbEvent != 0 && type == m_xkbEvent) {
            const quint8 xkbType = reinterpret_cast<const xcb_xkb_map_notify_event_t *>(event)->xkbType;
            if (xkbType == XCB_XKB_NEW_KEYBOARD_NOTIFY || xkbType == XCB_XKB_MAP_NOTIFY)
                keyboardChanged();
            return false;
        }
        if (type == XCB_MAPPING_NOTIFY) {
            const auto *mapping = static_cast<const xcb_mapping_notify_event_t *>(message);
            if (mapping->request != XCB_MAPPING_POINTER)
                keyboardChanged();
            return false;
        }
        if (type != XCB_KEY_PRESS)
            return false;
        const auto *press = static_cast<const xcb_key_press_event_t *>(message);
        if (!roots().contains(press->event))
            return false;
        quint16 ignored = hotkey::kLock | m_numLockMask | m_scrollLockMask;
        const quint16 state = press->state & ~ignored & 0xff;
        for (GlobalHotKey *key : m_keys) {
            // An Unpressable chord stays grabbed: a press of it that arrives all the same
            // (from an on-screen keyboard, or a tool that sends keys) is still the user's.
            if (key->m_keycode != 0 && key->m_keycode == press->detail && key->m_mods == state) {
                QPointer<GlobalHotKey> target(key);
                const quint8 code = press->detail;
                QTimer::singleShot(0, key, [target, code] {
                    if (target)
                        Q_EMIT target->pressed(code);
                });
                return true;
            }
        }
        return false;
    }

    void reloadKeyboard() {
        const xcb_setup_t *setup = xcb_get_setup(m_connection);
        m_minKeycode = setup->min_keycode;
        const int count = setup->max_keycode - setup->min_keycode + 1;
        m_keysyms.clear();
        m_perKeycode = 1;
        auto mappingCookie = xcb_get_keyboard_mapping(m_connection, setup->min_keycode, static_cast<quint8>(count));
        if (auto *reply = xcb_get_keyboard_mapping_reply(m_connection, mappingCookie, nullptr)) {
            m_perKeycode = qMax<int>(1, reply->keysyms_per_keycode);
            const xcb_keysym_t *syms = xcb_get_keyboard_mapping_keysyms(reply);
            const int n = xcb_get_keyboard_mapping_keysyms_length(reply);
            for (int i = 0; i < n; ++i)
                m_keysyms.append(syms[i]);
            std::free(reply);
        }
        m_altMask = hotkey::kMod1;
        m_metaMask = hotkey::kMod4;
        m_numLockMask = 0;
        m_scrollLockMask = 0;
        auto modCookie = xcb_get_modifier_mapping(m_connection);
        if (auto *reply = xcb_get_modifier_mapping_reply(m_connection, modCookie, nullptr)) {
            const xcb_keycode_t *codes = xcb_get_modifier_mapping_keycodes(reply);
            const int per = reply->keycodes_per_modifier;
            auto maskOf = [&](quint32 keysym) -> quint16 {
                const auto code = keycodeFor(keysym);
                if (!code)
                    return 0;
                for (int mod = 0; mod < 8; ++mod)
                    for (int j = 0; j < per; ++j)
                        if (codes[mod * per + j] == *code)
                            return static_cast<quint16>(1 << mod);
                return 0;
            };
            m_numLockMask = maskOf(0xff7f);         // Num_Lock
            m_scrollLockMask = maskOf(0xff14);      // Scroll_Lock
            if (const quint16 alt = maskOf(0xffe9)) // Alt_L
                m_altMask = alt;
            if (const quint16 super = maskOf(0xffeb)) // Super_L
                m_metaMask = super;
            std::free(reply);
        }
        m_map = KeyboardMap::read(m_connection);
    }

private:
    static HotKeyDispatcher *create() {
        auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
        if (!x11 || !x11->connection())
            return nullptr;
        auto *dispatcher = new HotKeyDispatcher(x11->connection());
        dispatcher->reloadKeyboard();
        dispatcher->followLayoutChanges();
        QAbstractEventDispatcher::instance()->installNativeEventFilter(dispatcher);
        return dispatcher;
    }
    explicit HotKeyDispatcher(xcb_connection_t *connection) : m_connection(connection) {}

    // Asks the X server for XKB's word of a new keyboard (a layout set with
    // setxkbmap, by the desktop at login, or switched by the user) and of changed
    // key symbols or modifiers, on top of what Qt selected on the same connection:
    // only these bits are touched, Qt's own choices stay.
    void followLayoutChanges() {
        const xcb_query_extension_reply_t *xkb = xcb_get_extension_data(m_connection, &xcb_xkb_id);
        if (!xkb || !xkb->present)
            return;
        auto useCookie = xcb_xkb_use_extension(m_connection, XCB_XKB_MAJOR_VERSION, XCB_XKB_MINOR_VERSION);
        auto *use = xcb_xkb_use_extension_reply(m_connection, useCookie, nullptr);
        const bool supported = use && use->supported;
        std::free(use);
        if (!supported)
            return;
        const quint16 events = XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY | XCB_XKB_EVENT_TYPE_MAP_NOTIFY;
        // Key actions too: a keymap that only turns a modifier key into a layout switch
        // changes nothing else.
        const quint16 parts = XCB_XKB_MAP_PART_KEY_TYPES | XCB_XKB_MAP_PART_KEY_SYMS | XCB_XKB_MAP_PART_MODIFIER_MAP |
                              XCB_XKB_MAP_PART_KEY_ACTIONS;
        const xcb_xkb_select_events_details_t details{};
        auto cookie = xcb_xkb_select_events_checked(m_connection, XCB_XKB_ID_USE_CORE_KBD, events, 0,
                                                    XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY, parts, parts, &details);
        if (xcb_generic_error_t *error = xcb_request_check(m_connection, cookie)) {
            std::free(error);
            return;
        }
        m_xkbEvent = xkb->first_event;
    }

    // One change comes as several events (a new keyboard, then its maps): the keys
    // are grabbed again once, after the last of them.
    void keyboardChanged() {
        if (m_reloadPending)
            return;
        m_reloadPending = true;
        QTimer::singleShot(0, [] {
            HotKeyDispatcher *d = HotKeyDispatcher::get();
            d->m_reloadPending = false;
            d->reloadKeyboard();
            const QList<GlobalHotKey *> keys = d->m_keys;
            for (GlobalHotKey *key : keys)
                if (key->m_status != GlobalHotKey::Status::None)
                    key->regrab();
        });
    }

    xcb_connection_t *m_connection;
    QList<GlobalHotKey *> m_keys;
    QList<quint32> m_keysyms;
    KeyboardMap m_map;
    int m_minKeycode = 8;
    int m_perKeycode = 1;
    quint16 m_altMask = hotkey::kMod1;
    quint16 m_metaMask = hotkey::kMod4;
    quint16 m_numLockMask = 0;
    quint16 m_scrollLockMask = 0;
    quint8 m_xkbEvent = 0;
    bool m_reloadPending = false;
};

GlobalHotKey::GlobalHotKey(QObject *parent) : SystemHotKey(parent) {}

GlobalHotKey::~GlobalHotKey() {
    release();
    if (auto *d = qGuiApp ? HotKeyDispatcher::get() : nullptr)
        d->remove(this);
}

GlobalHotKey::Status GlobalHotKey::setShortcut(QKeyCombination combination) {
    release();
    m_combination = combination;
    m_status = Status::None;
    m_layoutSwitch = QKeyCombination();
    if (combination.key() == Qt::Key_unknown || combination.key() == Qt::Key(0))
        return m_status;
    grab();
    return m_status;
}

void GlobalHotKey::grab() {
    m_layoutSwitch = QKeyCombination();
    HotKeyDispatcher *d = HotKeyDispatcher::get();
    const auto keysym = hotkey::keysymForKey(m_combination.key());
    if (!d || !keysym) {
        m_status = Status::Unsupported;
        return;
    }
    // Known to the dispatcher even while it waits for a layout that has its key.
    d->add(this);
    const auto keycode = d->keycodeFor(*keysym);
    if (!keycode) {
        m_status = Status::NotOnLayout;
        return;
    }
    m_keycode = *keycode;
    m_mods = hotkey::modifierMask(m_combination.keyboardModifiers(), d->altMask(), d->metaMask());
    m_locks = d->locks();

    // Checked requests: a combination another client holds answers BadAccess, which
    // comes back here instead of reaching an X error handler.
    xcb_connection_t *c = d->connection();
    QList<xcb_void_cookie_t> cookies;
    for (xcb_window_t root : d->roots())
        for (quint16 lock : std::as_const(m_locks))
            cookies.append(xcb_grab_key_checked(c, 1, root, static_cast<quint16>(m_mods | lock), m_keycode,
                                                XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    bool taken = false;
    for (const xcb_void_cookie_t &cookie : cookies) {
        if (xcb_generic_error_t *error = xcb_request_check(c, cookie)) {
            taken = true;
            std::free(error);
        }
    }
    if (taken) {
        // Some lock variants may have been grabbed before the refusal: give them back.
        release();
        m_status = Status::Taken;
        return;
    }
    checkPressable();
}

void GlobalHotKey::checkPressable() {
    HotKeyDispatcher *d = HotKeyDispatcher::get();
    const auto blocked = d ? d->blocked(m_mods, m_keycode) : std::nullopt;
    m_status = blocked ? Status::Unpressable : Status::Registered;
    m_layoutSwitch = QKeyCombination();
    if (blocked)
        m_layoutSwitch =
            blocked->switchKey != 0 ? m_combination : QKeyCombination(d->qtModifiers(blocked->switchMods), Qt::Key(0));
}

void GlobalHotKey::regrab() {
    const Status before = m_status;
    HotKeyDispatcher *d = HotKeyDispatcher::get();
    const auto keysym = hotkey::keysymForKey(m_combination.key());
    const auto keycode = (d && keysym) ? d->keycodeFor(*keysym) : std::nullopt;
    // Still on the same key with the same bits: the grab in place is left alone, so no
    // press can fall between a release and the grab again.
    // Whether it can be pressed is asked again: the change may have been the switch's.
    if ((m_status == Status::Registered || m_status == Status::Unpressable) && keycode && *keycode == m_keycode &&
        hotkey::modifierMask(m_combination.keyboardModifiers(), d->altMask(), d->metaMask()) == m_mods &&
        d->locks() == m_locks) {
        checkPressable();
        Q_EMIT regrabbed(before);
        return;
    }
    release();
    grab();
    Q_EMIT regrabbed(before);
}

void GlobalHotKey::release() {
    // After the application is gone its X connection is too; the server has
    // dropped the grabs with it.
    HotKeyDispatcher *d = qGuiApp ? HotKeyDispatcher::get() : nullptr;
    if (!d || m_keycode == 0)
        return;
    xcb_connection_t *c = d->connection();
    for (xcb_window_t root : d->roots())
        for (quint16 lock : std::as_const(m_locks))
            xcb_ungrab_key(c, m_keycode, root, static_cast<quint16>(m_mods | lock));
    xcb_flush(c);
    m_keycode = 0;
    m_mods = 0;
    m_locks.clear();
}

} // namespace qn

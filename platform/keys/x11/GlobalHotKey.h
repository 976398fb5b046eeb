#pragma once
#include "platform/keys/SystemHotKey.h"

#include <QAbstractNativeEventFilter>
#include <QKeyCombination>
#include <QList>
#include <QObject>
#include <optional>

namespace qn {

// One system-wide hot key of X11: a key combination grabbed on the X root window, so that
// it fires whichever program has the focus. The grab covers every state of Caps
// Lock, Num Lock and Scroll Lock. A combination another program holds already is
// reported (registered() stays false), never fatal.
//
// The grab is on the key that types the combination's key in the keyboard layout in
// use, so it follows the layout: when the X server says the keyboard changed (a
// layout set at login, the user switching to another), it moves to the key that
// types it now. A key on no layout in use waits (NotOnLayout) and is grabbed as soon
// as a layout has it.
//
// A grab is no use when the keyboard's layout switch takes the combination's
// modifiers (Alt+Shift under grp:alt_shift_toggle: the second of the two switches
// the layout instead of joining the first), so the keyboard's own map is read too,
// at the grab and after each change: such a combination is grabbed all the same (it
// works again the moment the switch goes) and reported as Unpressable.
class GlobalHotKey : public SystemHotKey {
    Q_OBJECT
public:
    explicit GlobalHotKey(QObject *parent = nullptr);
    ~GlobalHotKey() override;

    // Replaces the grabbed combination at once; an empty combination releases it.
    // Never Waiting, Declined or NotOffered.
    Status setShortcut(QKeyCombination combination) override;
    // Releases the grab.
    void suspend() override { setShortcut(QKeyCombination()); }
    QKeyCombination shortcut() const { return m_combination; }
    Status status() const override { return m_status; }
    bool registered() const { return m_status == Status::Registered; }
    // The X key code grabbed now (0 when none).
    quint8 keycode() const { return m_keycode; }
    // While Unpressable: what switches the layout in its stead (Alt+Shift; the
    // combination itself when its own key switches); no modifiers when the keyboard
    // has no key for one of them at all.
    QKeyCombination layoutSwitch() const override { return m_layoutSwitch; }

    // pressed: on key press (not release), delivered on the next turn of the event
    // loop. regrabbed: the keyboard changed and the combination was grabbed again, on
    // the key that types it now (or not: status() says how it went).

private:
    friend class HotKeyDispatcher;
    void grab();
    void release();
    void regrab();
    // Registered or Unpressable, as the keyboard's map says of the grabbed keys.
    void checkPressable();

    QKeyCombination m_combination;
    QKeyCombination m_layoutSwitch;
    Status m_status = Status::None;
    // What is grabbed now: one key code with its modifier mask, in every lock state
    // of the list (the locks' bits of the keyboard at the time of the grab).
    quint8 m_keycode = 0;
    quint16 m_mods = 0;
    QList<quint16> m_locks;
};

namespace hotkey {
// X modifier bits of the X core protocol.
constexpr quint16 kShift = 1, kLock = 2, kControl = 4, kMod1 = 8, kMod2 = 16, kMod3 = 32, kMod4 = 64, kMod5 = 128;

// The X keysym of a Qt key, for the keys a shortcut can use; none for the others.
std::optional<quint32> keysymForKey(Qt::Key key);
// X modifier bits of Qt modifiers, with Alt and Meta on the given bits.
quint16 modifierMask(Qt::KeyboardModifiers modifiers, quint16 altMask = kMod1, quint16 metaMask = kMod4);
// Every combination of the lock bits that must be grabbed too (0 first).
QList<quint16> lockVariants(quint16 numLockMask, quint16 scrollLockMask);

// The key code that types `keysym` in an X core keyboard map: `perKeycode` keysyms per
// key code from `minKeycode` on. With the X keyboard extension a key's first four
// keysyms are layout (group) 1 level 1 and 2, then layout 2 level 1 and 2; the other
// levels and layouts 3 and 4 follow. Searched in that order, so the key is the one
// that types the keysym in the first layout that has it, not whichever key code is
// lowest; a lower-case letter is found on its upper-case keysym too. None when no
// layout in use has it.
std::optional<quint8> keycodeForKeysym(const QList<quint32> &map, int perKeycode, int minKeycode, quint32 keysym);
} // namespace hotkey

} // namespace qn

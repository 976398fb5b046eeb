#pragma once
#include "platform/keys/SystemHotKey.h"

#include <QHash>
#include <QKeySequence>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

class QAction;

namespace qn {

class PreferencesStore;

// The named keyboard shortcuts. Each name has a default combination; the user's
// choice is kept in the preferences under "KeyboardShortcuts/<name>" as portable
// text ("Alt+Shift+S"; an empty text means no shortcut). Menu items bound to a name
// and the global hot key registered for it follow every change at once.
//
// The hot keys are of one kind for the whole program, chosen once at start with the
// rest of the desktop's sides (setHotKeyMaker): X server grabs unless the desktop binds
// them.
// A desktop that binds them answers later (Waiting, then hotKeyStatusChanged): a
// combination it refuses is taken back as the X server's refusals are.
class ShortcutRegistry : public QObject {
    Q_OBJECT
public:
    struct Name {
        static inline const QString openScreenshot = QStringLiteral("openScreenshot");
        static inline const QString undo = QStringLiteral("undo");
        static inline const QString redo = QStringLiteral("redo");
        static inline const QString selectAll = QStringLiteral("selectAll");
        static inline const QString cut = QStringLiteral("cut");
        static inline const QString paste = QStringLiteral("paste");
    };

    // Makes the system-wide hot key of a name; the registry owns it.
    using HotKeyMaker = std::function<SystemHotKey *(const QString &name)>;

    // The registry of the running program, on the shared preferences.
    static ShortcutRegistry &shared();
    // The kind of hot key every registry makes from now on (none: X server grabs).
    // Chosen once, before the first hot key is made.
    static void setHotKeyMaker(HotKeyMaker maker);
    // What the desktop's settings show for a name.
    static QString description(const QString &name);
    explicit ShortcutRegistry(PreferencesStore &store, QObject *parent = nullptr);
    ~ShortcutRegistry() override;

    static QKeySequence defaultShortcut(const QString &name);
    // The current shortcut of a name: the stored one, else the default.
    QKeySequence shortcut(const QString &name) const;
    // Stores the user's choice (empty: no shortcut) and applies it everywhere.
    void setShortcut(const QString &name, const QKeySequence &sequence);
    // Forgets the user's choice: the default applies again.
    void reset(const QString &name);
    // Like setShortcut, for a combination the user just recorded: when the X server
    // will not grab it (another program holds it, or the key has no code here), the
    // previous choice is put back and nothing is announced. Returns the grab's status
    // (None when the name has no hot key, or the shortcut was cleared). A desktop's
    // refusal comes later: the previous choice is put back then (hotKeyDeclined).
    SystemHotKey::Status trySetShortcut(const QString &name, const QKeySequence &sequence);
    // While a shortcut is being recorded the hot keys must not swallow the keys the
    // user presses: suspended, every grab is released; resuming grabs them again.
    void setHotKeysSuspended(bool suspended);
    bool hotKeysSuspended() const { return m_suspended; }

    // Makes the name's shortcut a system-wide hot key: `handler` runs on key down.
    void onKeyDown(const QString &name, QObject *context, std::function<void()> handler);
    SystemHotKey::Status hotKeyStatus(const QString &name) const;
    // While the name's hot key is Unpressable: what switches the layout in its stead.
    QKeyCombination layoutSwitch(const QString &name) const;
    // Why the name's hot key does nothing, in a few words for its settings row; empty
    // while it works (or has none).
    QString hotKeyProblem(const QString &name) const;
    // Whether the desktop binds the name's hot key (rather than the X server).
    bool boundByDesktop(const QString &name) const;
    // How the desktop says the name's hot key is pressed (empty when it has not said).
    QString desktopTrigger(const QString &name) const;
    // Where the desktop binds the hot key: what holds, in a sentence for its settings
    // row; empty where the X server binds it.
    QString desktopNote(const QString &name) const;
    // What a menu shows beside the name's item as the key that runs it: the shortcut
    // where the X server grabs it; where the desktop binds it, the desktop's own words
    // for the key it bound, and nothing while it has bound none (or not said which).
    QString menuKeyText(const QString &name) const;
    // Whether the user must bind captureCommand() in the desktop's own settings.
    bool needsDesktopBinding(const QString &name) const;
    // Whether the name's hot key is seen only while an X11 window has the keyboard (an
    // X11 program's grab that the Wayland desktop around it did not bind).
    bool seenOnlyInX11Windows(const QString &name) const;
    // The action shows the name's shortcut and follows later changes.
    void bind(QAction *action, const QString &name);

    static QString storageKey(const QString &name) { return QStringLiteral("KeyboardShortcuts/") + name; }

Q_SIGNALS:
    void shortcutChanged(const QString &name);
    // Another program holds the combination: the hot key does not work.
    void hotKeyTaken(const QString &name, const QKeySequence &sequence);
    // No keyboard layout in use has the combination's key: the hot key works once
    // one has it (the registry grabs it then by itself).
    void hotKeyNotOnLayout(const QString &name, const QKeySequence &sequence);
    // The keyboard's layout switch takes the combination's modifiers: it cannot be
    // pressed until the switch changes (the registry notices that by itself).
    void hotKeyUnpressable(const QString &name, const QKeySequence &sequence);
    // The hot key was grabbed again or given up: hotKeyStatus() may say otherwise now.
    void hotKeyStatusChanged(const QString &name);
    // The desktop lets no program bind a key: only its own settings can.
    void hotKeyNotOffered(const QString &name, const QKeySequence &sequence);
    // The desktop did not bind `tried`; `stays` is the hot key now (empty: none works).
    void hotKeyDeclined(const QString &name, const QKeySequence &tried, const QKeySequence &stays);

public:
    // What a user reads when no keyboard layout in use has the key of `sequence`.
    static QString notOnLayoutMessage(const QKeySequence &sequence);
    // What a user reads when the layout switch `layoutSwitch` takes `sequence`.
    static QString unpressableMessage(const QKeySequence &sequence, QKeyCombination layoutSwitch);
    // The modifiers (and key, if any) of a combination as a user reads them: "Alt+Shift".
    static QString combinationText(QKeyCombination combination);
    // What a user reads when the desktop lets no program bind `sequence`; `x11WindowsOnly`:
    // the program's own grab still sees it while an X11 window has the keyboard.
    static QString notOfferedMessage(const QKeySequence &sequence, bool x11WindowsOnly = false);
    // What a user reads when the desktop did not bind `tried` (`stays` still works, if any).
    static QString declinedMessage(const QKeySequence &tried, const QKeySequence &stays);

private:
    void applyHotKey(const QString &name, bool announceTaken = true);
    void reportStatus(const QString &name, SystemHotKey::Status status, bool announce);
    void declined(const QString &name, QKeyCombination tried);

    PreferencesStore &m_store;
    QHash<QString, SystemHotKey *> m_hotKeys;
    // The stored choice before the last one a desktop has yet to answer (none stored:
    // the default), put back when the desktop refuses the new one.
    QHash<QString, std::optional<QString>> m_beforeAsking;
    bool m_suspended = false;
};

} // namespace qn

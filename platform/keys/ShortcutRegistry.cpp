/*
 * Keeps named shortcuts, each read from PreferencesStore under storageKey(name) and falling back
 * to a built-in default, and, for names given to onKeyDown, a SystemHotKey that is set to the
 * first combination of that shortcut. Every change runs the same path: the store is written,
 * applyHotKey sets the key from what the store now says, reportStatus logs the resulting status
 * and emits signals, and shortcutChanged tells bound actions and views. trySetShortcut keeps the
 * earlier stored value while a desktop is asked, so that declined() can put it back. While
 * suspended, keys are let go and applyHotKey does nothing until resumed.
 */
#include "platform/keys/ShortcutRegistry.h"

#include "platform/Diagnostics.h"
#include "platform/files/PreferencesStore.h"
#include "platform/keys/x11/GlobalHotKey.h"

#include <QAction>
#include <QPointer>

namespace qn {

namespace {
// The key of a combination alone, as a user reads it ("S" of Alt+Shift+S).
QString keyText(const QKeySequence &sequence) {
    // Only the key of the first combination, modifiers dropped: Alt+Shift+S gives "S"; an empty
    // sequence gives an empty text.
    return sequence.isEmpty() ? QString() : QKeySequence(sequence[0].key()).toString(QKeySequence::NativeText);
}
// Whether an Unpressable hot key's layout switch was found (rather than a modifier no
// key gives at all).
bool isKnownSwitch(QKeyCombination layoutSwitch) {
    // A default QKeyCombination (no modifiers, key 0) stands for "no switch found"; any modifier
    // or key means one was.
    return layoutSwitch.keyboardModifiers() != Qt::NoModifier || layoutSwitch.key() != Qt::Key(0);
}

// One maker for the whole process, empty until setHotKeyMaker; while empty, onKeyDown makes a
// GlobalHotKey. Keys already made keep the type they were made with.
ShortcutRegistry::HotKeyMaker &hotKeyMaker() {
    static ShortcutRegistry::HotKeyMaker maker;
    return maker;
}

// The capture command between curly quotes, as the messages below quote it.
QString quotedCommand() { return QStringLiteral("\u201c%1\u201d").arg(SystemHotKey::captureCommand()); }
} // namespace

void ShortcutRegistry::setHotKeyMaker(HotKeyMaker maker) { hotKeyMaker() = std::move(maker); }

// Only openScreenshot has a reader's name; every other name is given back as it stands.
QString ShortcutRegistry::description(const QString &name) {
    if (name == Name::openScreenshot)
        return QStringLiteral("Take Screenshot");
    return name;
}

// Made on first use against the shared store, and kept until the program ends.
ShortcutRegistry &ShortcutRegistry::shared() {
    static ShortcutRegistry registry(PreferencesStore::shared());
    return registry;
}

ShortcutRegistry::ShortcutRegistry(PreferencesStore &store, QObject *parent) : QObject(parent), m_store(store) {}

// Every value in m_hotKeys was made by onKeyDown and belongs to the registry.
ShortcutRegistry::~ShortcutRegistry() { qDeleteAll(m_hotKeys); }

// A name missing from the table gives an empty sequence, which reads as "no shortcut".
QKeySequence ShortcutRegistry::defaultShortcut(const QString &name) {
    static const QHash<QString, QKeySequence> defaults{
        {Name::openScreenshot, QKeySequence(Qt::ALT | Qt::SHIFT | Qt::Key_S)},
        {Name::undo, QKeySequence(Qt::CTRL | Qt::Key_Z)},
        {Name::redo, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)},
        {Name::selectAll, QKeySequence(Qt::CTRL | Qt::Key_A)},
        {Name::cut, QKeySequence(Qt::CTRL | Qt::Key_X)},
        {Name::paste, QKeySequence(Qt::CTRL | Qt::Key_V)},
    };
    return defaults.value(name);
}

// Three cases: nothing stored gives the default; stored empty text means the user cleared it, so
// no shortcut (not the default); anything else is parsed.
QKeySequence ShortcutRegistry::shortcut(const QString &name) const {
    const auto stored = m_store.text(storageKey(name));
    if (!stored)
        return defaultShortcut(name);
    if (stored->isEmpty())
        return {};
    // PortableText, the same form setShortcut and trySetShortcut write.
    const QKeySequence sequence = QKeySequence::fromString(*stored, QKeySequence::PortableText);
    // One combination of a known key; anything else is a damaged value.
    if (sequence.count() != 1 || sequence[0].key() == Qt::Key_unknown) {
        // The stored text is not removed here; the default stands in for it.
        PreferencesStore::reportUnusable(storageKey(name), QStringLiteral("not a shortcut"));
        return defaultShortcut(name);
    }
    return sequence;
}

void ShortcutRegistry::setShortcut(const QString &name, const QKeySequence &sequence) {
    // Only the first combination is kept: "Ctrl+K, Ctrl+C" is stored as "Ctrl+K". An empty
    // sequence is stored as empty text, which shortcut() reads as "none", unlike reset(), which
    // brings back the default.
    const QKeySequence first = sequence.isEmpty() ? QKeySequence() : QKeySequence(sequence[0]);
    m_store.setText(storageKey(name), first.toString(QKeySequence::PortableText));
    // The hot key is set before listeners hear of the change, so they read its new status.
    applyHotKey(name);
    Q_EMIT shortcutChanged(name);
}

void ShortcutRegistry::reset(const QString &name) {
    // With no stored text, shortcut() gives the default again.
    m_store.remove(storageKey(name));
    applyHotKey(name);
    Q_EMIT shortcutChanged(name);
}

// The choice is stored and tried at once. Waiting keeps the earlier stored value for declined();
// Taken or Unsupported restores it straight away, so the caller gets the failing status while the
// earlier key is set again.
SystemHotKey::Status ShortcutRegistry::trySetShortcut(const QString &name, const QKeySequence &sequence) {
    const std::optional<QString> previous = m_store.text(storageKey(name));
    const QKeySequence first = sequence.isEmpty() ? QKeySequence() : QKeySequence(sequence[0]);
    m_store.setText(storageKey(name), first.toString(QKeySequence::PortableText));
    // false keeps reportStatus from emitting its announcing signals: the caller learns the outcome
    // from the returned status.
    applyHotKey(name, false);
    const SystemHotKey::Status status = hotKeyStatus(name);
    if (status == SystemHotKey::Status::Waiting)
        m_beforeAsking.insert(name, previous);
    // Example: the user picks Ctrl+Alt+P and another program holds it: the earlier text (or none)
    // is written back and applied again.
    if (status == SystemHotKey::Status::Taken || status == SystemHotKey::Status::Unsupported) {
        if (previous)
            m_store.setText(storageKey(name), *previous);
        else
            m_store.remove(storageKey(name));
        applyHotKey(name);
    }
    Q_EMIT shortcutChanged(name);
    return status;
}

// Setting the same state twice does nothing.
void ShortcutRegistry::setHotKeysSuspended(bool suspended) {
    if (suspended == m_suspended)
        return;
    // Set before the loop: applyHotKey returns early while m_suspended is true, so resuming needs
    // it already false.
    m_suspended = suspended;
    for (auto it = m_hotKeys.cbegin(); it != m_hotKeys.cend(); ++it) {
        if (suspended) {
            it.value()->suspend();
            Q_EMIT hotKeyStatusChanged(it.key());
        } else {
            // Resuming sets each key again from the store, so a change made while suspended takes
            // effect here.
            applyHotKey(it.key());
        }
    }
    diagnostics::report(diagnostics::hotKeysSuspended(suspended));
}

// The first call for a name makes its key and connects the registry's own handlers once; every
// call adds another handler, tied to `context`, so two calls run two handlers per press.
void ShortcutRegistry::onKeyDown(const QString &name, QObject *context, std::function<void()> handler) {
    // A reference into the hash: the key made below is stored under `name`.
    SystemHotKey *&key = m_hotKeys[name];
    if (!key) {
        key = hotKeyMaker() ? hotKeyMaker()(name) : new GlobalHotKey();
        connect(key, &SystemHotKey::pressed, this, [this, name](quint8 keycode) {
            diagnostics::print(
                diagnostics::hotKeyPressed(shortcut(name).toString(QKeySequence::NativeText), name, keycode));
        });
        // After a layout change the user hears again only of what changed: a key that
        // went on working, or stayed taken, is not announced a second time.
        connect(key, &SystemHotKey::regrabbed, this, [this, name, key](SystemHotKey::Status before) {
            // Announce only when the status differs from the one before the layout change.
            reportStatus(name, key->status(), key->status() != before);
        });
        connect(key, &SystemHotKey::declined, this, [this, name](QKeyCombination tried) { declined(name, tried); });
    }
    connect(key, &SystemHotKey::pressed, context, [handler = std::move(handler)](quint8) { handler(); });
    // Applied after connecting, so the first status report reaches the handlers; while suspended
    // nothing is set until resumed.
    applyHotKey(name);
}

// None for a name never given to onKeyDown.
SystemHotKey::Status ShortcutRegistry::hotKeyStatus(const QString &name) const {
    const SystemHotKey *key = m_hotKeys.value(name);
    return key ? key->status() : SystemHotKey::Status::None;
}

QKeyCombination ShortcutRegistry::layoutSwitch(const QString &name) const {
    const SystemHotKey *key = m_hotKeys.value(name);
    return key ? key->layoutSwitch() : QKeyCombination();
}

bool ShortcutRegistry::boundByDesktop(const QString &name) const {
    const SystemHotKey *key = m_hotKeys.value(name);
    return key && key->boundByDesktop();
}

QString ShortcutRegistry::desktopTrigger(const QString &name) const {
    const SystemHotKey *key = m_hotKeys.value(name);
    return key ? key->triggerDescription() : QString();
}

// A key the program grabs itself shows its own shortcut; a desktop-bound one shows the desktop's
// trigger while Registered, and nothing otherwise.
QString ShortcutRegistry::menuKeyText(const QString &name) const {
    if (!boundByDesktop(name))
        return shortcut(name).toString(QKeySequence::NativeText);
    // The key asked for may not be the key bound: only the desktop's word tells.
    return hotKeyStatus(name) == SystemHotKey::Status::Registered ? desktopTrigger(name) : QString();
}

bool ShortcutRegistry::seenOnlyInX11Windows(const QString &name) const {
    const SystemHotKey *key = m_hotKeys.value(name);
    return key && key->seenOnlyInX11Windows();
}

// True when the desktop binds keys for this one and it has not bound it: either it offers no
// binding or it refused.
bool ShortcutRegistry::needsDesktopBinding(const QString &name) const {
    const auto status = hotKeyStatus(name);
    return boundByDesktop(name) &&
           (status == SystemHotKey::Status::NotOffered || status == SystemHotKey::Status::Declined);
}

// Empty for a key not bound by the desktop; otherwise a note chosen by status.
QString ShortcutRegistry::desktopNote(const QString &name) const {
    if (!boundByDesktop(name))
        return {};
    const QString keys = shortcut(name).toString(QKeySequence::NativeText);
    // An X11 program's own grab works in X11 windows alone: the rest of the desktop's
    // windows, most of them, never show it the key.
    const bool x11Only = seenOnlyInX11Windows(name);
    // Statuses with no desktop note give empty text.
    switch (hotKeyStatus(name)) {
    case SystemHotKey::Status::Registered: {
        const QString trigger = desktopTrigger(name);
        return QStringLiteral("Your desktop binds it%1; you can also change it in the desktop's keyboard settings.")
            .arg(trigger.isEmpty() ? QString() : QStringLiteral(" as %1").arg(trigger));
    }
    case SystemHotKey::Status::Waiting: return QStringLiteral("Asking your desktop to bind it\u2026");
    case SystemHotKey::Status::Declined:
        // Its row's problem note has said that the desktop did not bind it.
        return x11Only ? QStringLiteral("It works only while an X11 program's window has the keyboard. Choose it "
                                        "again, or bind this command to a key in the desktop's keyboard settings:")
                       : QStringLiteral("Choose it again, or bind this command to a key in the desktop's keyboard "
                                        "settings:");
    case SystemHotKey::Status::NotOffered:
        // An empty shortcut falls through to the wording without keys below.
        if (x11Only && !keys.isEmpty())
            return QStringLiteral("This desktop lets no program bind a hot key, and Quillnest, an X11 program here, "
                                  "sees %1 only while an X11 program's window has the keyboard. In the desktop's "
                                  "keyboard settings, bind %1 to this command:")
                .arg(keys);
        return keys.isEmpty() ? QStringLiteral("This desktop lets no program bind a hot key. Bind this command to a "
                                               "key in the desktop's keyboard settings:")
                              : QStringLiteral("This desktop lets no program bind a hot key. In the desktop's "
                                               "keyboard settings, bind %1 to this command:")
                                    .arg(keys);
    case SystemHotKey::Status::None:
    case SystemHotKey::Status::Taken:
    case SystemHotKey::Status::NotOnLayout:
    case SystemHotKey::Status::Unsupported:
    case SystemHotKey::Status::Unpressable: return {};
    }
    return {};
}

// `before` has two layers: the outer one says whether a try was pending for this name, the inner
// one whether anything was stored before that try.
void ShortcutRegistry::declined(const QString &name, QKeyCombination tried) {
    const QKeySequence triedSequence(tried);
    // take() removes the entry, so one try is put back at most once.
    const std::optional<std::optional<QString>> before =
        m_beforeAsking.contains(name) ? std::optional(m_beforeAsking.take(name)) : std::nullopt;
    // The desktop kept the binding it had: a choice the user just made is taken back,
    // as when the X server refuses one. Where nothing held, the choice stays (it is
    // what will be asked for next).
    const bool holds = hotKeyStatus(name) == SystemHotKey::Status::Registered;
    // Put back only while the earlier binding still holds, a try was pending, and the stored
    // shortcut is still the tried one: a later choice of the user's is left alone. Example:
    // Alt+Shift+S held, Ctrl+P tried and refused, so Alt+Shift+S is stored again.
    if (holds && before && shortcut(name) == triedSequence) {
        if (*before)
            m_store.setText(storageKey(name), **before);
        else
            m_store.remove(storageKey(name));
        Q_EMIT shortcutChanged(name);
    }
    // The third value, the key that stays, is empty where nothing holds; declinedMessage picks its
    // wording from that.
    Q_EMIT hotKeyDeclined(name, triedSequence, holds ? shortcut(name) : QKeySequence());
}

QString ShortcutRegistry::hotKeyProblem(const QString &name) const {
    // While recording, every hot key is let go on purpose: nothing is wrong.
    if (m_suspended)
        return {};
    // Only statuses the user must act on give a problem note.
    switch (hotKeyStatus(name)) {
    case SystemHotKey::Status::Taken: return QStringLiteral("Another program uses it, so it does nothing here.");
    case SystemHotKey::Status::NotOnLayout:
        return QStringLiteral("No keyboard layout in use has the key %1; it works once one has it.")
            .arg(keyText(shortcut(name)));
    case SystemHotKey::Status::Unpressable: {
        const QKeyCombination by = layoutSwitch(name);
        if (!isKnownSwitch(by))
            return QStringLiteral("Can't be pressed with this keyboard: no key gives one of its modifiers.");
        return QStringLiteral("Can't be pressed with this keyboard setting: %1 switches the layout.")
            .arg(combinationText(by));
    }
    case SystemHotKey::Status::Declined: return QStringLiteral("Your desktop did not bind it.");
    case SystemHotKey::Status::None:
    case SystemHotKey::Status::Registered:
    case SystemHotKey::Status::Unsupported:
    case SystemHotKey::Status::Waiting:
    case SystemHotKey::Status::NotOffered: return {};
    }
    return {};
}

// Nothing to do for a name without a hot key, or while suspended. An empty shortcut is passed on
// as an empty combination.
void ShortcutRegistry::applyHotKey(const QString &name, bool announceTaken) {
    SystemHotKey *key = m_hotKeys.value(name);
    if (!key || m_suspended)
        return;
    const QKeySequence sequence = shortcut(name);
    const auto status = key->setShortcut(sequence.isEmpty() ? QKeyCombination() : sequence[0]);
    reportStatus(name, status, announceTaken);
}

// Every status except None is logged; Taken, NotOnLayout, Unpressable and NotOffered also emit
// their own signal when `announce` is set. hotKeyStatusChanged is emitted for every status.
void ShortcutRegistry::reportStatus(const QString &name, SystemHotKey::Status status, bool announce) {
    const QKeySequence sequence = shortcut(name);
    const QString text = sequence.toString(QKeySequence::NativeText);
    // Checked first: a desktop-bound registration is logged with the desktop's trigger rather than
    // as the program's own grab.
    if (status == SystemHotKey::Status::Registered && boundByDesktop(name)) {
        diagnostics::report(diagnostics::hotKeyBoundByDesktop(text, name, desktopTrigger(name)));
    } else if (status == SystemHotKey::Status::Registered) {
        diagnostics::report(diagnostics::hotKeyRegistered(text, name));
    } else if (status == SystemHotKey::Status::Waiting) {
        diagnostics::report(diagnostics::hotKeyAskingDesktop(text, name));
    } else if (status == SystemHotKey::Status::Declined) {
        diagnostics::report(diagnostics::hotKeyDeclinedByDesktop(text, name));
    } else if (status == SystemHotKey::Status::NotOffered) {
        diagnostics::report(diagnostics::hotKeyNotOffered(text, name, SystemHotKey::captureCommand()));
        if (seenOnlyInX11Windows(name))
            diagnostics::report(diagnostics::hotKeyInX11WindowsOnly(text, name));
        if (announce)
            Q_EMIT hotKeyNotOffered(name, sequence);
    } else if (status == SystemHotKey::Status::Taken) {
        diagnostics::report(diagnostics::hotKeyTaken(text, name));
        if (announce)
            Q_EMIT hotKeyTaken(name, sequence);
    } else if (status == SystemHotKey::Status::NotOnLayout) {
        diagnostics::report(diagnostics::hotKeyNotOnLayout(text, name, keyText(sequence)));
        if (announce)
            Q_EMIT hotKeyNotOnLayout(name, sequence);
    } else if (status == SystemHotKey::Status::Unsupported) {
        diagnostics::report(diagnostics::hotKeyUnsupported(text, name));
    } else if (status == SystemHotKey::Status::Unpressable) {
        const QKeyCombination by = layoutSwitch(name);
        diagnostics::report(
            diagnostics::hotKeyUnpressable(text, name, isKnownSwitch(by) ? combinationText(by) : QString()));
        if (announce)
            Q_EMIT hotKeyUnpressable(name, sequence);
    }
    Q_EMIT hotKeyStatusChanged(name);
}

// Example: Ctrl+ß with no layout having ß names "Ctrl+ß" and then "ß".
QString ShortcutRegistry::notOnLayoutMessage(const QKeySequence &sequence) {
    const QString key = keyText(sequence);
    return QStringLiteral("%1 does not work yet: no keyboard layout in use has the key %2. It will work as soon as one "
                          "has it.")
        .arg(sequence.toString(QKeySequence::NativeText), key);
}

// Without a known switch, the cause is a modifier no key gives.
QString ShortcutRegistry::unpressableMessage(const QKeySequence &sequence, QKeyCombination layoutSwitch) {
    const QString keys = sequence.toString(QKeySequence::NativeText);
    // The page and the row as the settings window names them.
    const QString where = QStringLiteral("Choose another in Settings \u2192 Settings \u2192 Screenshot hotkey.");
    if (!isKnownSwitch(layoutSwitch))
        return QStringLiteral("%1 can't be pressed: no key gives one of its modifiers. %2").arg(keys, where);
    return QStringLiteral("%1 can't be pressed: %2 switches the keyboard layout. %3")
        .arg(keys, combinationText(layoutSwitch), where);
}

// Three wordings: X11-only with keys, no keys at all, and keys that do nothing yet.
QString ShortcutRegistry::notOfferedMessage(const QKeySequence &sequence, bool x11WindowsOnly) {
    const QString keys = sequence.toString(QKeySequence::NativeText);
    const QString how = QStringLiteral("bind the command %1 in your desktop's keyboard settings").arg(quotedCommand());
    if (x11WindowsOnly && !keys.isEmpty())
        return QStringLiteral("This desktop lets no program bind a hot key. Quillnest runs here as an X11 program, so "
                              "%1 works only while an X11 program's window has the keyboard: to take a screenshot "
                              "with it from any window, %2.")
            .arg(keys, how);
    if (keys.isEmpty())
        return QStringLiteral("This desktop lets no program bind a hot key: to take a screenshot with a key, %1.")
            .arg(how);
    return QStringLiteral("This desktop lets no program bind a hot key, so %1 does nothing yet: to take a screenshot "
                          "with it, %2.")
        .arg(keys, how);
}

// A non-empty `stays` names the key that remains; an empty one gives advice on choosing again or
// binding the command.
QString ShortcutRegistry::declinedMessage(const QKeySequence &tried, const QKeySequence &stays) {
    const QString keys = tried.toString(QKeySequence::NativeText);
    if (!stays.isEmpty())
        return QStringLiteral("Your desktop did not bind %1. The hot key stays %2.")
            .arg(keys, stays.toString(QKeySequence::NativeText));
    return QStringLiteral("Your desktop did not bind %1. Choose it again in Settings \u2192 Settings \u2192 "
                          "Screenshot hotkey, or bind the command %2 in your desktop's keyboard settings.")
        .arg(keys, quotedCommand());
}

// With a key, Qt's own text is used as it is.
QString ShortcutRegistry::combinationText(QKeyCombination combination) {
    if (combination.key() != Qt::Key(0))
        return QKeySequence(combination).toString(QKeySequence::NativeText);
    // Qt names modifiers only before a key: a stand-in key is named and taken off.
    QString text =
        QKeySequence(QKeyCombination(combination.keyboardModifiers(), Qt::Key_A)).toString(QKeySequence::NativeText);
    // Example: Ctrl alone is named "Ctrl+A"; chopping the key gives "Ctrl+", and the joining '+'
    // goes too, giving "Ctrl". Where native text has no '+', only the key is taken off.
    text.chop(1);
    if (text.endsWith(QLatin1Char('+')))
        text.chop(1);
    return text;
}

// The action takes the shortcut now and follows every later change to this name. The connection's
// context is the action itself, so it ends when the action is destroyed.
void ShortcutRegistry::bind(QAction *action, const QString &name) {
    action->setShortcut(shortcut(name));
    QPointer<QAction> target(action);
    connect(this, &ShortcutRegistry::shortcutChanged, action, [this, target, name](const QString &changed) {
        if (target && changed == name)
            target->setShortcut(shortcut(name));
    });
}

} // namespace qn

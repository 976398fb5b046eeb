/*
 * Keeps named keyboard shortcuts in the preferences store and turns those that have a handler into
 * system-wide hot keys. A stored value has three states: absent means the built-in default, empty
 * text means no shortcut, and anything else is one combination in portable text. Every change is
 * written to the store first; applyHotKey() then pushes its first combination into the name's
 * GlobalHotKey, and reportStatus() logs the outcome and emits signals. While hot keys are
 * suspended, each grab is let go and the store alone changes, to be applied on resume; bind()
 * keeps QActions in step through shortcutChanged.
 */
#include "platform/ShortcutRegistry.h"

#include "platform/Diagnostics.h"
#include "platform/PreferencesStore.h"

#include <QAction>
#include <QPointer>

namespace qn {

namespace {
// The key of a combination alone, as a user reads it ("S" of Alt+Shift+S).
QString keyText(const QKeySequence &sequence) {
    // Modifiers are dropped: only the first combination's key is named, and an empty sequence
    // gives empty text.
    return sequence.isEmpty() ? QString() : QKeySequence(sequence[0].key()).toString(QKeySequence::NativeText);
}
// Whether an Unpressable hot key's layout switch was found (rather than a modifier no
// key gives at all).
bool isKnownSwitch(QKeyCombination layoutSwitch) {
    // A default QKeyCombination, with no modifiers and key 0, is how "no switch found" arrives.
    return layoutSwitch.keyboardModifiers() != Qt::NoModifier || layoutSwitch.key() != Qt::Key(0);
}
} // namespace

// Made on first call and bound to the shared preferences store for the program's lifetime.
ShortcutRegistry &ShortcutRegistry::shared() {
    static ShortcutRegistry registry(PreferencesStore::shared());
    return registry;
}

ShortcutRegistry::ShortcutRegistry(PreferencesStore &store, QObject *parent) : QObject(parent), m_store(store) {}

ShortcutRegistry::~ShortcutRegistry() { qDeleteAll(m_hotKeys); }

QKeySequence ShortcutRegistry::defaultShortcut(const QString &name) {
    static const QHash<QString, QKeySequence> defaults{
        {Name::openScreenshot, QKeySequence(Qt::ALT | Qt::SHIFT | Qt::Key_S)},
        {Name::undo, QKeySequence(Qt::CTRL | Qt::Key_Z)},
        {Name::redo, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)},
        {Name::selectAll, QKeySequence(Qt::CTRL | Qt::Key_A)},
        {Name::cut, QKeySequence(Qt::CTRL | Qt::Key_X)},
        {Name::paste, QKeySequence(Qt::CTRL | Qt::Key_V)},
    };
    // A name missing from the table gives an empty sequence, that is, no shortcut.
    return defaults.value(name);
}

QKeySequence ShortcutRegistry::shortcut(const QString &name) const {
    const auto stored = m_store.text(storageKey(name));
    // Absent and empty differ: absent means the user never chose, so the default applies; empty
    // means the user cleared it.
    if (!stored)
        return defaultShortcut(name);
    if (stored->isEmpty())
        return {};
    // For example, "Ctrl+K, Ctrl+C" counts 2 and is rejected below, falling back to the default
    // after a report.
    const QKeySequence sequence = QKeySequence::fromString(*stored, QKeySequence::PortableText);
    // One combination of a known key; anything else is a damaged value.
    if (sequence.count() != 1 || sequence[0].key() == Qt::Key_unknown) {
        PreferencesStore::reportUnusable(storageKey(name), QStringLiteral("not a shortcut"));
        return defaultShortcut(name);
    }
    return sequence;
}

void ShortcutRegistry::setShortcut(const QString &name, const QKeySequence &sequence) {
    // Only the first combination is kept, so "Ctrl+K, Ctrl+C" stores "Ctrl+K". An empty sequence
    // stores empty text, which reads back as no shortcut rather than the default.
    const QKeySequence first = sequence.isEmpty() ? QKeySequence() : QKeySequence(sequence[0]);
    m_store.setText(storageKey(name), first.toString(QKeySequence::PortableText));
    applyHotKey(name);
    Q_EMIT shortcutChanged(name);
}

void ShortcutRegistry::reset(const QString &name) {
    // With the value gone, shortcut() gives the default again.
    m_store.remove(storageKey(name));
    applyHotKey(name);
    Q_EMIT shortcutChanged(name);
}

GlobalHotKey::Status ShortcutRegistry::trySetShortcut(const QString &name, const QKeySequence &sequence) {
    // Kept as an optional so that the undo below can restore "absent" and "empty" exactly.
    const std::optional<QString> previous = m_store.text(storageKey(name));
    const QKeySequence first = sequence.isEmpty() ? QKeySequence() : QKeySequence(sequence[0]);
    m_store.setText(storageKey(name), first.toString(QKeySequence::PortableText));
    // Applied without announcing, so a taken key raises no hotKeyTaken here; the caller learns of
    // it from the returned status.
    applyHotKey(name, false);
    const GlobalHotKey::Status status = hotKeyStatus(name);
    // Only Taken and Unsupported roll back. NotOnLayout and Unpressable keep the new value, which
    // can start working once the keyboard changes.
    if (status == GlobalHotKey::Status::Taken || status == GlobalHotKey::Status::Unsupported) {
        if (previous)
            m_store.setText(storageKey(name), *previous);
        else
            m_store.remove(storageKey(name));
        applyHotKey(name);
    }
    Q_EMIT shortcutChanged(name);
    // This is the status of the attempted combination, even when the previous one was restored.
    return status;
}

void ShortcutRegistry::setHotKeysSuspended(bool suspended) {
    if (suspended == m_suspended)
        return;
    // Set before the loop, because applyHotKey() does nothing while m_suspended is true.
    m_suspended = suspended;
    for (auto it = m_hotKeys.cbegin(); it != m_hotKeys.cend(); ++it) {
        if (suspended) {
            // An empty combination lets the grab go; the stored shortcut is untouched and is
            // grabbed again on resume.
            it.value()->setShortcut(QKeyCombination());
            Q_EMIT hotKeyStatusChanged(it.key());
        } else {
            applyHotKey(it.key());
        }
    }
    diagnostics::report(diagnostics::hotKeysSuspended(suspended));
}

void ShortcutRegistry::onKeyDown(const QString &name, QObject *context, std::function<void()> handler) {
    // operator[] inserts a null pointer for a new name; it is filled at once below.
    GlobalHotKey *&key = m_hotKeys[name];
    if (!key) {
        // One GlobalHotKey per name, owned by the registry and deleted in its destructor; the
        // logging connections are made only this once.
        key = new GlobalHotKey();
        connect(key, &GlobalHotKey::pressed, this, [this, name](quint8 keycode) {
            diagnostics::print(
                diagnostics::hotKeyPressed(shortcut(name).toString(QKeySequence::NativeText), name, keycode));
        });
        // After a layout change the user hears again only of what changed: a key that
        // went on working, or stayed taken, is not announced a second time.
        connect(key, &GlobalHotKey::regrabbed, this, [this, name, key](GlobalHotKey::Status before) {
            reportStatus(name, key->status(), key->status() != before);
        });
    }
    // Each call adds another handler, so several can listen to one name. Each runs on `context`
    // and stops when `context` is destroyed.
    connect(key, &GlobalHotKey::pressed, context, [handler = std::move(handler)](quint8) { handler(); });
    applyHotKey(name);
}

GlobalHotKey::Status ShortcutRegistry::hotKeyStatus(const QString &name) const {
    const GlobalHotKey *key = m_hotKeys.value(name);
    return key ? key->status() : GlobalHotKey::Status::None;
}

QKeyCombination ShortcutRegistry::layoutSwitch(const QString &name) const {
    const GlobalHotKey *key = m_hotKeys.value(name);
    return key ? key->layoutSwitch() : QKeyCombination();
}

QString ShortcutRegistry::hotKeyProblem(const QString &name) const {
    // While recording, every hot key is let go on purpose: nothing is wrong.
    if (m_suspended)
        return {};
    // Registered, None and Unsupported give empty text: nothing for the user to act on.
    switch (hotKeyStatus(name)) {
    case GlobalHotKey::Status::Taken: return QStringLiteral("Another program uses it, so it does nothing here.");
    case GlobalHotKey::Status::NotOnLayout:
        return QStringLiteral("No keyboard layout in use has the key %1; it works once one has it.")
            .arg(keyText(shortcut(name)));
    case GlobalHotKey::Status::Unpressable: {
        const QKeyCombination by = layoutSwitch(name);
        if (!isKnownSwitch(by))
            return QStringLiteral("Can't be pressed with this keyboard: no key gives one of its modifiers.");
        return QStringLiteral("Can't be pressed with this keyboard setting: %1 switches the layout.")
            .arg(combinationText(by));
    }
    case GlobalHotKey::Status::None:
    case GlobalHotKey::Status::Registered:
    case GlobalHotKey::Status::Unsupported: return {};
    }
    // Reached only for a value outside the listed enumerators.
    return {};
}

void ShortcutRegistry::applyHotKey(const QString &name, bool announceTaken) {
    GlobalHotKey *key = m_hotKeys.value(name);
    // Without a handler from onKeyDown() there is nothing to grab; the stored value is still used
    // once one is added.
    if (!key || m_suspended)
        return;
    const QKeySequence sequence = shortcut(name);
    const auto status = key->setShortcut(sequence.isEmpty() ? QKeyCombination() : sequence[0]);
    reportStatus(name, status, announceTaken);
}

void ShortcutRegistry::reportStatus(const QString &name, GlobalHotKey::Status status, bool announce) {
    const QKeySequence sequence = shortcut(name);
    const QString text = sequence.toString(QKeySequence::NativeText);
    // Each status is logged, but only Taken, NotOnLayout and Unpressable signal the user, and only
    // when `announce` is set.
    if (status == GlobalHotKey::Status::Registered) {
        diagnostics::report(diagnostics::hotKeyRegistered(text, name));
    } else if (status == GlobalHotKey::Status::Taken) {
        diagnostics::report(diagnostics::hotKeyTaken(text, name));
        if (announce)
            Q_EMIT hotKeyTaken(name, sequence);
    } else if (status == GlobalHotKey::Status::NotOnLayout) {
        diagnostics::report(diagnostics::hotKeyNotOnLayout(text, name, keyText(sequence)));
        if (announce)
            Q_EMIT hotKeyNotOnLayout(name, sequence);
    } else if (status == GlobalHotKey::Status::Unsupported) {
        diagnostics::report(diagnostics::hotKeyUnsupported(text, name));
    } else if (status == GlobalHotKey::Status::Unpressable) {
        const QKeyCombination by = layoutSwitch(name);
        diagnostics::report(
            diagnostics::hotKeyUnpressable(text, name, isKnownSwitch(by) ? combinationText(by) : QString()));
        if (announce)
            Q_EMIT hotKeyUnpressable(name, sequence);
    }
    // Emitted for every status, None included, so views showing hotKeyProblem() refresh.
    Q_EMIT hotKeyStatusChanged(name);
}

QString ShortcutRegistry::notOnLayoutMessage(const QKeySequence &sequence) {
    const QString key = keyText(sequence);
    // For Alt+Shift+S, the first argument is the whole combination and the second is just "S".
    return QStringLiteral("%1 does not work yet: no keyboard layout in use has the key %2. It will work as soon as one "
                          "has it.")
        .arg(sequence.toString(QKeySequence::NativeText), key);
}

QString ShortcutRegistry::unpressableMessage(const QKeySequence &sequence, QKeyCombination layoutSwitch) {
    const QString keys = sequence.toString(QKeySequence::NativeText);
    // The page and the row as the settings window names them.
    const QString where = QStringLiteral("Choose another in Settings \u2192 Settings \u2192 Screenshot hotkey.");
    if (!isKnownSwitch(layoutSwitch))
        return QStringLiteral("%1 can't be pressed: no key gives one of its modifiers. %2").arg(keys, where);
    return QStringLiteral("%1 can't be pressed: %2 switches the keyboard layout. %3")
        .arg(keys, combinationText(layoutSwitch), where);
}

QString ShortcutRegistry::combinationText(QKeyCombination combination) {
    if (combination.key() != Qt::Key(0))
        return QKeySequence(combination).toString(QKeySequence::NativeText);
    // Qt names modifiers only before a key: a stand-in key is named and taken off.
    QString text =
        QKeySequence(QKeyCombination(combination.keyboardModifiers(), Qt::Key_A)).toString(QKeySequence::NativeText);
    text.chop(1);
    if (text.endsWith(QLatin1Char('+')))
        text.chop(1);
    return text;
}

void ShortcutRegistry::bind(QAction *action, const QString &name) {
    action->setShortcut(shortcut(name));
    // Guards the lambda should the action go before the connection is broken; the connection
    // itself ends with the action as its context.
    QPointer<QAction> target(action);
    connect(this, &ShortcutRegistry::shortcutChanged, action, [this, target, name](const QString &changed) {
        if (target && changed == name)
            target->setShortcut(shortcut(name));
    });
}

} // namespace qn

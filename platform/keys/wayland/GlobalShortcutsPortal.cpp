/*
 * Talks to the desktop's GlobalShortcuts portal over D-Bus and turns its replies into signals.
 * open() first asks the portal for the interface's version, and only if that succeeds does
 * createSession() create a session; bind() and list() need that session's handle. Each exchange
 * goes through request(), which maps the portal's outcome to a reply callback or to failed(). Key
 * presses, binding changes and the session's end come back as bus signals, which are filtered to
 * this session's path before being passed on. The session handle is the shared state: it is empty
 * before opened() and after closed().
 */
#include "platform/keys/wayland/GlobalShortcutsPortal.h"

#include "platform/desktop/PortalRequest.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusError>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QHash>

namespace {
// One element of a(sa{sv}), the portal's shortcut lists.
struct ShortcutEntry {
    // The shortcut's identifier, which comes back unchanged in the portal's signals and lists.
    QString id;
    // Holds "description" and "preferred_trigger" when sent, and "description" and
    // "trigger_description" when read back.
    QVariantMap properties;
};
} // namespace
Q_DECLARE_METATYPE(ShortcutEntry)

namespace {
// Writes the entry as a (sa{sv}) structure; field order must match operator>> and the signature
// that shortcutsOf checks.
QDBusArgument &operator<<(QDBusArgument &argument, const ShortcutEntry &entry) {
    argument.beginStructure();
    argument << entry.id << entry.properties;
    argument.endStructure();
    return argument;
}
const QDBusArgument &operator>>(const QDBusArgument &argument, ShortcutEntry &entry) {
    argument.beginStructure();
    argument >> entry.id >> entry.properties;
    argument.endStructure();
    return argument;
}
// The function-local static runs the registrations only once. The list type must be registered
// too, or QVariant::fromValue(entries) could not be marshalled and replies could not be cast.
void registerTypes() {
    static const bool once = [] {
        qDBusRegisterMetaType<ShortcutEntry>();
        qDBusRegisterMetaType<QList<ShortcutEntry>>();
        return true;
    }();
    (void)once;
}
} // namespace

namespace qn {

namespace globalshortcuts {

namespace {
// xkbcommon's names of the printable ASCII keys that are not letters or digits.
QString symbolName(int key) {
    // Keys not in this table give an empty name, which makes triggerOf give no trigger at all.
    static const QHash<int, QString> names{
        {' ', QStringLiteral("space")},       {'!', QStringLiteral("exclam")},
        {'"', QStringLiteral("quotedbl")},    {'#', QStringLiteral("numbersign")},
        {'$', QStringLiteral("dollar")},      {'%', QStringLiteral("percent")},
        {'&', QStringLiteral("ampersand")},   {'\'', QStringLiteral("apostrophe")},
        {'(', QStringLiteral("parenleft")},   {')', QStringLiteral("parenright")},
        {'*', QStringLiteral("asterisk")},    {'+', QStringLiteral("plus")},
        {',', QStringLiteral("comma")},       {'-', QStringLiteral("minus")},
        {'.', QStringLiteral("period")},      {'/', QStringLiteral("slash")},
        {':', QStringLiteral("colon")},       {';', QStringLiteral("semicolon")},
        {'<', QStringLiteral("less")},        {'=', QStringLiteral("equal")},
        {'>', QStringLiteral("greater")},     {'?', QStringLiteral("question")},
        {'@', QStringLiteral("at")},          {'[', QStringLiteral("bracketleft")},
        {'\\', QStringLiteral("backslash")},  {']', QStringLiteral("bracketright")},
        {'^', QStringLiteral("asciicircum")}, {'_', QStringLiteral("underscore")},
        {'`', QStringLiteral("grave")},       {'{', QStringLiteral("braceleft")},
        {'|', QStringLiteral("bar")},         {'}', QStringLiteral("braceright")},
        {'~', QStringLiteral("asciitilde")},
    };
    return names.value(key);
}

// Names a Qt key the way xkbcommon names the key symbol; an empty result means the key cannot be
// written as a trigger.
QString keyName(Qt::Key key) {
    const int k = static_cast<int>(key);
    // A chord names its key: Shift+S is the key s with Shift.
    if (k >= Qt::Key_A && k <= Qt::Key_Z)
        return QString(QChar(char16_t('a' + (k - Qt::Key_A))));
    // Qt's digit key codes are their ASCII codes, so Key_5 (0x35) becomes "5" directly.
    if (k >= Qt::Key_0 && k <= Qt::Key_9)
        return QString(QChar(char16_t(k)));
    // Key_F1 maps to "F1" and Key_F12 to "F12": the offset from Key_F1, plus one.
    if (k >= Qt::Key_F1 && k <= Qt::Key_F35)
        return QStringLiteral("F%1").arg(k - Qt::Key_F1 + 1);
    // Letters and digits fall into this ASCII range too, but they have already returned above, so
    // only punctuation and space reach the table.
    if (k >= 0x20 && k <= 0x7e)
        return symbolName(k);
    switch (key) {
    case Qt::Key_Escape: return QStringLiteral("Escape");
    case Qt::Key_Tab: return QStringLiteral("Tab");
    case Qt::Key_Backspace: return QStringLiteral("BackSpace");
    case Qt::Key_Return: return QStringLiteral("Return");
    case Qt::Key_Enter: return QStringLiteral("KP_Enter");
    case Qt::Key_Insert: return QStringLiteral("Insert");
    case Qt::Key_Delete: return QStringLiteral("Delete");
    case Qt::Key_Pause: return QStringLiteral("Pause");
    case Qt::Key_Print: return QStringLiteral("Print");
    case Qt::Key_Home: return QStringLiteral("Home");
    case Qt::Key_End: return QStringLiteral("End");
    case Qt::Key_Left: return QStringLiteral("Left");
    case Qt::Key_Up: return QStringLiteral("Up");
    case Qt::Key_Right: return QStringLiteral("Right");
    case Qt::Key_Down: return QStringLiteral("Down");
    case Qt::Key_PageUp: return QStringLiteral("Page_Up");
    case Qt::Key_PageDown: return QStringLiteral("Page_Down");
    case Qt::Key_Menu: return QStringLiteral("Menu");
    default: return {};
    }
}
} // namespace

// Writes a combination as a portal trigger, with modifiers in a fixed order before the key. For
// example, Ctrl+Shift+S gives "CTRL+SHIFT+s". Modifiers other than these four, such as Keypad, are
// dropped.
QString triggerOf(QKeyCombination combination) {
    const QString key = keyName(combination.key());
    if (key.isEmpty())
        return {};
    QStringList parts;
    const Qt::KeyboardModifiers mods = combination.keyboardModifiers();
    if (mods & Qt::ControlModifier)
        parts << QStringLiteral("CTRL");
    if (mods & Qt::AltModifier)
        parts << QStringLiteral("ALT");
    if (mods & Qt::ShiftModifier)
        parts << QStringLiteral("SHIFT");
    if (mods & Qt::MetaModifier)
        parts << QStringLiteral("LOGO");
    parts << key;
    return parts.join(QLatin1Char('+'));
}

} // namespace globalshortcuts

namespace {
const QString kSessionInterface = QStringLiteral("org.freedesktop.portal.Session");

// The counter only increases, so tokens differ within one process: the first session token is
// "quillnest_session_1".
QString newToken(const char *kind) {
    static quint64 counter = 0;
    return QStringLiteral("quillnest_%1_%2").arg(QLatin1String(kind)).arg(++counter);
}

// Accepts a handle either as an object path or as a plain string; any other type gives an empty
// path, which callers treat as no handle.
QString pathOf(const QVariant &value) {
    if (value.canConvert<QDBusObjectPath>() && value.metaType() == QMetaType::fromType<QDBusObjectPath>())
        return value.value<QDBusObjectPath>().path();
    if (value.metaType() == QMetaType::fromType<QString>())
        return value.toString();
    return {};
}

} // namespace

GlobalShortcutsPortal::GlobalShortcutsPortal(QDBusConnection bus, QObject *parent)
    : QObject(parent), m_bus(std::move(bus)) {
    // Runs before any call is made, so the first reply that carries a shortcut list can already be
    // decoded.
    registerTypes();
}

GlobalShortcutsPortal::~GlobalShortcutsPortal() {
    // After the application is gone so is its bus connection; the desktop ends the
    // session of a program that left the bus by itself.
    if (m_session.isEmpty() || !QCoreApplication::instance() || !m_bus.isConnected())
        return;
    // Sent, not waited for: the desktop lets the shortcuts go as it reads it.
    m_bus.send(QDBusMessage::createMethodCall(kService, m_session, kSessionInterface, QStringLiteral("Close")));
}

void GlobalShortcutsPortal::open() {
    if (!m_bus.isConnected()) {
        fail(Step::Open, Failure::NotOffered, QStringLiteral("no session bus"));
        return;
    }
    // Whether the desktop's portal has the interface at all, before any session: a
    // portal without it (or no portal) is the desktop's word that no program can bind
    // a key, not a failure of one exchange.
    QDBusMessage get =
        QDBusMessage::createMethodCall(kService, kPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                       QStringLiteral("Get"));
    get.setArguments({kInterface, QStringLiteral("version")});
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(get), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        const QDBusPendingReply<QDBusVariant> reply = *w;
        // Errors that mean the interface or property does not exist are reported as NotOffered;
        // any other error, such as a timeout, is Broken, because it does not show what the desktop
        // offers.
        if (reply.isError()) {
            const QDBusError error = reply.error();
            switch (error.type()) {
            case QDBusError::ServiceUnknown:
            case QDBusError::UnknownInterface:
            case QDBusError::UnknownObject:
            case QDBusError::UnknownMethod:
            case QDBusError::UnknownProperty:
            case QDBusError::InvalidArgs:
                fail(Step::Open, Failure::NotOffered,
                     QStringLiteral("the desktop's portal has no GlobalShortcuts (%1)").arg(error.message()));
                return;
            default:
                fail(Step::Open, Failure::Broken,
                     QStringLiteral("the desktop's portal did not say what it offers: %1").arg(error.message()));
                return;
            }
        }
        createSession();
    });
}

void GlobalShortcutsPortal::createSession() {
    // The token lets the portal build a session path that this program can predict; a fresh one is
    // used for each session.
    QVariantMap options{{QStringLiteral("session_handle_token"), newToken("session")}};
    request(Step::Open, QStringLiteral("CreateSession"), {}, options, [this](uint, const QVariantMap &results) {
        const QString handle = pathOf(results.value(QStringLiteral("session_handle")));
        // An empty or non-path handle leaves m_session unchanged, so ours() still matches no
        // signal.
        if (!handle.startsWith(QLatin1Char('/'))) {
            fail(Step::Open, Failure::Broken, QStringLiteral("the portal named no session"));
            return;
        }
        m_session = handle;
        // Activated and ShortcutsChanged are connected once for the object's lifetime and stay
        // connected after a session closes. Connecting them again on a later session would deliver
        // each signal twice.
        if (!m_listening) {
            m_listening = true;
            m_bus.connect(QString(), kPath, kInterface, QStringLiteral("Activated"), this,
                          SLOT(onActivated(QDBusMessage)));
            m_bus.connect(QString(), kPath, kInterface, QStringLiteral("ShortcutsChanged"), this,
                          SLOT(onShortcutsChanged(QDBusMessage)));
        }
        // Closed is connected for each session, because its path is that session's handle;
        // onSessionClosed disconnects it again.
        m_bus.connect(QString(), m_session, kSessionInterface, QStringLiteral("Closed"), this,
                      SLOT(onSessionClosed(QDBusMessage)));
        Q_EMIT opened();
    });
}

void GlobalShortcutsPortal::bind(const QList<Shortcut> &shortcuts) {
    QList<ShortcutEntry> entries;
    for (const Shortcut &s : shortcuts) {
        // The description is always sent, but the preferred trigger only when triggerOf could name
        // the key. An empty trigger leaves the choice to the desktop.
        QVariantMap properties{{QStringLiteral("description"), s.description}};
        if (!s.trigger.isEmpty())
            properties.insert(QStringLiteral("preferred_trigger"), s.trigger);
        entries.append({s.id, properties});
    }
    request(Step::Bind, QStringLiteral("BindShortcuts"),
            {QVariant::fromValue(QDBusObjectPath(m_session)), QVariant::fromValue(entries), QString()}, {},
            [this](uint, const QVariantMap &results) {
                // A reply with no "shortcuts" entry counts as nothing bound (an empty list); only
                // a list that is present but unreadable is a failure.
                const auto bound = results.contains(QStringLiteral("shortcuts"))
                                       ? shortcutsOf(results.value(QStringLiteral("shortcuts")))
                                       : std::optional<QList<Shortcut>>(QList<Shortcut>());
                if (!bound) {
                    fail(Step::Bind, Failure::Broken, QStringLiteral("the portal's list of shortcuts is unreadable"));
                    return;
                }
                Q_EMIT this->bound(*bound);
            });
}

void GlobalShortcutsPortal::list() {
    request(Step::List, QStringLiteral("ListShortcuts"), {QVariant::fromValue(QDBusObjectPath(m_session))}, {},
            [this](uint, const QVariantMap &results) {
                // Unlike in bind(), a missing list here reaches shortcutsOf as an invalid
                // QVariant, which yields nullopt and so a Broken failure.
                const auto shortcuts = shortcutsOf(results.value(QStringLiteral("shortcuts")));
                if (!shortcuts) {
                    fail(Step::List, Failure::Broken, QStringLiteral("the portal's list of shortcuts is unreadable"));
                    return;
                }
                Q_EMIT listed(*shortcuts);
            });
}

std::optional<QList<GlobalShortcutsPortal::Shortcut>> GlobalShortcutsPortal::shortcutsOf(const QVariant &value) {
    QList<ShortcutEntry> entries;
    // The list can arrive already decoded, through the registered type, or still as a raw
    // QDBusArgument. Any other type, or a raw argument whose signature is not a(sa{sv}), counts as
    // unreadable.
    if (value.metaType() == QMetaType::fromType<QList<ShortcutEntry>>()) {
        entries = value.value<QList<ShortcutEntry>>();
    } else if (value.metaType() == QMetaType::fromType<QDBusArgument>()) {
        const QDBusArgument argument = value.value<QDBusArgument>();
        if (argument.currentSignature() != QLatin1String("a(sa{sv})"))
            return std::nullopt;
        entries = qdbus_cast<QList<ShortcutEntry>>(argument);
    } else {
        return std::nullopt;
    }
    QList<Shortcut> out;
    // Each entry's description and trigger_description are read as strings; a property that is
    // missing gives an empty string.
    for (const ShortcutEntry &entry : std::as_const(entries))
        out.append({entry.id, entry.properties.value(QStringLiteral("description")).toString(),
                    entry.properties.value(QStringLiteral("trigger_description")).toString()});
    return out;
}

void GlobalShortcutsPortal::request(Step step, const QString &method, QList<QVariant> arguments, QVariantMap options,
                                    Answer answer) {
    // The desktop may ask the user before it binds: a while is given for that.
    const int timeoutMs = step == Step::Bind ? kAskingMs : kAnswerMs;
    auto *exchange = new PortalRequest(m_bus, this);
    connect(exchange, &PortalRequest::finished, this,
            [this, step, answer = std::move(answer)](const PortalAnswer &reply) {
                switch (reply.outcome) {
                // Only Granted reaches the step's callback, which always receives 0 as its first
                // argument. Every other outcome is reported through failed() with the step that
                // was running.
                case PortalAnswer::Outcome::Granted: answer(0, reply.results); return;
                case PortalAnswer::Outcome::Cancelled:
                    fail(step, Failure::Refused, QStringLiteral("cancelled"));
                    return;
                // Ended is reported as Refused, the same as a cancel, rather than as Broken.
                case PortalAnswer::Outcome::Ended:
                    fail(step, Failure::Refused, QStringLiteral("refused by the desktop"));
                    return;
                case PortalAnswer::Outcome::BackendGone:
                case PortalAnswer::Outcome::Failed: fail(step, Failure::Broken, reply.error); return;
                }
            });
    exchange->start(kInterface, method, arguments, options, timeoutMs);
}

void GlobalShortcutsPortal::fail(Step step, Failure failure, const QString &why) { Q_EMIT failed(step, failure, why); }

// The signals are connected for any sender on the shared portal path, so the session path in the
// first argument is what singles out this session. While there is no session, nothing is ours.
bool GlobalShortcutsPortal::ours(const QDBusMessage &message) const {
    const QList<QVariant> arguments = message.arguments();
    return !m_session.isEmpty() && !arguments.isEmpty() && pathOf(arguments[0]) == m_session;
}

void GlobalShortcutsPortal::onActivated(const QDBusMessage &message) {
    const QList<QVariant> arguments = message.arguments();
    // The second argument is the identifier given in bind(); signals whose second argument is not
    // a string are ignored.
    if (!ours(message) || arguments.size() < 2 || arguments[1].metaType() != QMetaType::fromType<QString>())
        return;
    Q_EMIT activated(arguments[1].toString());
}

void GlobalShortcutsPortal::onShortcutsChanged(const QDBusMessage &message) {
    const QList<QVariant> arguments = message.arguments();
    if (!ours(message) || arguments.size() < 2)
        return;
    // A change whose list cannot be read is dropped silently, with no failure reported.
    if (const auto shortcuts = shortcutsOf(arguments[1]))
        Q_EMIT changed(*shortcuts);
}

// Clearing the handle makes ours() reject any later signals and stops the destructor from sending
// Close for a session that has already ended.
void GlobalShortcutsPortal::onSessionClosed(const QDBusMessage &message) {
    if (message.path() != m_session)
        return;
    m_bus.disconnect(QString(), m_session, kSessionInterface, QStringLiteral("Closed"), this,
                     SLOT(onSessionClosed(QDBusMessage)));
    m_session.clear();
    Q_EMIT closed();
}

} // namespace qn

#include "platform/desktop/TrayActivateAnswer.h"

#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QList>
#include <QMetaMethod>
#include <QPointer>

namespace qn {

namespace {
const QString kStatusNotifierItemPath = QStringLiteral("/StatusNotifierItem");
constexpr char kStatusNotifierItemInterface[] = "org.kde.StatusNotifierItem";
// Qt gives each tray icon a bus connection of its own, named after the icon's number in the
// process; every check whether a tray runs makes an icon for a moment, and counts too. The
// program shows its icon early, after a few such checks.
constexpr int kTrayIconNumbersLookedAt = 4096;

QList<QPointer<TrayActivateAnswer>> &standIns() {
    static QList<QPointer<TrayActivateAnswer>> all;
    return all;
}

QString adaptorInterface(const QObject *adaptor) {
    const QMetaObject *meta = adaptor->metaObject();
    const int info = meta->indexOfClassInfo("D-Bus Interface");
    return info < 0 ? QString() : QString::fromLatin1(meta->classInfo(info).value());
}

// Qt's face of the icon on the bus: the adaptor of the registered icon object.
QDBusAbstractAdaptor *statusNotifierAdaptor(const QObject *icon) {
    for (QObject *child : icon->children())
        if (auto *adaptor = qobject_cast<QDBusAbstractAdaptor *>(child);
            adaptor && adaptorInterface(adaptor) == QLatin1String(kStatusNotifierItemInterface))
            return adaptor;
    return nullptr;
}
} // namespace

TrayActivateAnswer::TrayActivateAnswer(QObject *icon, QDBusAbstractAdaptor *adaptor, QString connectionName)
    : QObject(icon), m_connectionName(std::move(connectionName)), m_interface(adaptorInterface(adaptor)) {
    // Qt gives the context of a call to an adaptor (its message, the choice of the answer) to the
    // adaptor's parent, when that parent takes one; Qt's icon does not. Qt still finds the adaptor
    // by the icon it registered, and answers its properties and calls as before.
    adaptor->setParent(this);
    // Qt sends the adaptor's signals (a new icon, a new menu …) from the adaptor's parent's path,
    // which is now no registered object's: they are sent from the icon's path here.
    const QMetaMethod plain = staticMetaObject.method(staticMetaObject.indexOfSlot("relay()"));
    const QMetaMethod text = staticMetaObject.method(staticMetaObject.indexOfSlot("relayText(QString)"));
    const QMetaObject *meta = adaptor->metaObject();
    for (int i = QDBusAbstractAdaptor::staticMetaObject.methodCount(); i < meta->methodCount(); ++i) {
        const QMetaMethod signal = meta->method(i);
        if (signal.methodType() != QMetaMethod::Signal)
            continue;
        if (signal.parameterCount() == 0)
            connect(adaptor, signal, this, plain);
        else if (signal.parameterCount() == 1 && signal.parameterMetaType(0) == QMetaType::fromType<QString>())
            connect(adaptor, signal, this, text);
    }
    standIns().append(this);
}

bool TrayActivateAnswer::standIn() {
    standIns().removeAll(nullptr);
    const qint64 pid = QCoreApplication::applicationPid();
    for (int number = 1; number <= kTrayIconNumbersLookedAt; ++number) {
        const QString name = QStringLiteral("org.kde.StatusNotifierItem-%1-%2").arg(pid).arg(number);
        const QDBusConnection connection(name);
        if (!connection.isConnected())
            continue;
        QObject *icon = connection.objectRegisteredAt(kStatusNotifierItemPath);
        // None: an icon not shown. An icon stood in for already has its adaptor here no more.
        if (QDBusAbstractAdaptor *adaptor = icon ? statusNotifierAdaptor(icon) : nullptr)
            new TrayActivateAnswer(icon, adaptor, name);
    }
    return !standIns().isEmpty();
}

bool TrayActivateAnswer::answerWithMenu() {
    for (const QPointer<TrayActivateAnswer> &answer : std::as_const(standIns())) {
        if (!answer || !answer->calledFromDBus() || answer->message().member() != QLatin1String("Activate"))
            continue;
        answer->sendErrorReply(QDBusError::NotSupported, QStringLiteral("The icon's menu is all it offers"));
        return true;
    }
    return false;
}

void TrayActivateAnswer::relay() { send({}); }

void TrayActivateAnswer::relayText(const QString &text) { send({text}); }

void TrayActivateAnswer::send(const QVariantList &arguments) {
    const QMetaMethod signal = sender()->metaObject()->method(senderSignalIndex());
    QDBusMessage message =
        QDBusMessage::createSignal(kStatusNotifierItemPath, m_interface, QString::fromLatin1(signal.name()));
    message.setArguments(arguments);
    // Looked up by its name each time: Qt makes the icon's connection anew when it shows the
    // icon again.
    QDBusConnection(m_connectionName).send(message);
}

} // namespace qn

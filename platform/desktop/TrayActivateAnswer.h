#pragma once
#include <QDBusContext>
#include <QObject>
#include <QString>
#include <QVariantList>

class QDBusAbstractAdaptor;

namespace qn {

// A desktop that draws a program's tray icon itself (StatusNotifierItem) asks the program, on a
// left click, to act on the icon (its Activate call); KDE Plasma opens the icon's menu itself
// where the program answers that call with an error, as on a right click: Plasma's own popup at
// the icon, above Plasma's notices and in no task manager. A menu the program opens itself on
// Wayland has no window of the program's to hang from, and is a window of its own instead.
// Qt answers the call for the program, and never with an error: this stands in for Qt's icon on
// the session bus so that the program gives that answer, Qt answering the rest as before.
class TrayActivateAnswer : public QObject, protected QDBusContext {
    Q_OBJECT
public:
    // Stands in for the tray icons of this process that Qt shows on the bus (shown by now).
    // Whether one is stood in for: none where Qt shows no icon there, or not as this expects.
    static bool standIn();
    // Within the desktop's Activate call: answers it so that the desktop opens the icon's
    // menu. False outside of one (a click that came another way, or no icon stood in for).
    static bool answerWithMenu();

private:
    TrayActivateAnswer(QObject *icon, QDBusAbstractAdaptor *adaptor, QString connectionName);
    Q_SLOT void relay();
    Q_SLOT void relayText(const QString &text);
    void send(const QVariantList &arguments);

    QString m_connectionName;
    QString m_interface;
};

} // namespace qn

/*
 * Turns logind's PrepareForSleep signal on the system bus into willSleep or didWake. The
 * constructor subscribes once, and without a system bus nothing is ever reported.
 */
#include "platform/desktop/SleepWatcher.h"

#include <QDBusConnection>

namespace qn {

SleepWatcher::SleepWatcher(QObject *parent) : QObject(parent) {
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected())
        return;
    // m_watching takes connect's own result, so a refused subscription also leaves it false.
    m_watching = bus.connect(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                             QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"), this,
                             SLOT(prepareForSleep(bool)));
}

// The signal's argument is true just before sleep and false after waking.
void SleepWatcher::prepareForSleep(bool sleeping) {
    if (sleeping)
        Q_EMIT willSleep();
    else
        Q_EMIT didWake();
}

} // namespace qn

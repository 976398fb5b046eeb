// A signal sent with Qt's lower-case keyword.
#include <QObject>

void rename(QObject *object) { emit object->objectNameChanged(QStringLiteral("renamed")); }

// A signal declared with Qt's lower-case keyword.
#include <QObject>

class Renamed : public QObject {
public:
signals:
    void renamed();
};

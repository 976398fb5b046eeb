// A signal sent with Qt's lower-case keyword.
#include <QObject>

class Renamed : public QObject {
public:
    void renamed();
    void rename() { emit renamed(); }
};

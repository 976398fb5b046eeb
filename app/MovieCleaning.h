#pragma once
#include <QDateTime>
#include <QObject>
#include <QTimer>

#include <chrono>

namespace qn {

// Movies never saved go after their time while the program runs too, not only at
// start: a tray program may run for weeks without a restart. The look through the
// recordings' folder is the same as at start and runs off the window's thread.
class MovieCleaning : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kPeriod = std::chrono::hours(24);

    explicit MovieCleaning(QObject *parent = nullptr);
    // The first look comes a period after this call (start-up has just looked).
    void start(std::chrono::milliseconds period = kPeriod);

private:
    void tick();
    void clean();

    QTimer m_timer;
    std::chrono::milliseconds m_period = kPeriod;
    QDateTime m_next;
    bool m_running = false;
};

} // namespace qn

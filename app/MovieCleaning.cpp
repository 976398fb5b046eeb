#include "app/MovieCleaning.h"

#include "app/state/Helper.h"
#include "app/state/RecordingsFolder.h"
#include "platform/Background.h"
#include "platform/Diagnostics.h"

#include <QStringList>

#include <algorithm>

namespace qn {

namespace {
// A timer counts the time the computer is awake; the wall clock is read at every
// tick, so that a laptop that slept through the day looks within the hour it wakes.
constexpr std::chrono::milliseconds kTick = std::chrono::hours(1);

struct Look {
    QString folder;
    QStringList removed;
};
} // namespace

MovieCleaning::MovieCleaning(QObject *parent) : QObject(parent) {
    m_timer.setTimerType(Qt::VeryCoarseTimer);
    connect(&m_timer, &QTimer::timeout, this, &MovieCleaning::tick);
}

void MovieCleaning::start(std::chrono::milliseconds period) {
    m_period = period;
    m_next = QDateTime::currentDateTimeUtc().addMSecs(m_period.count());
    // A short period (the tests') is kept to the millisecond.
    m_timer.setTimerType(m_period < kTick ? Qt::PreciseTimer : Qt::VeryCoarseTimer);
    m_timer.start(std::min(m_period, kTick));
}

void MovieCleaning::tick() {
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // A period no longer than a tick is every tick.
    if (m_period > kTick && now < m_next)
        return;
    m_next = now.addMSecs(m_period.count());
    clean();
}

void MovieCleaning::clean() {
    // A look still under way on a slow disk is not joined by another.
    if (m_running)
        return;
    m_running = true;
    runInBackground(
        this,
        [] {
            Look look;
            look.folder = Helper::recordingsFolder(Helper::Making::LookOnly).path;
            // Every folder a recording may have gone to, by the rule the start uses.
            look.removed = RecordingsFolder::cleanEvery();
            return look;
        },
        [this](const Look &look) {
            m_running = false;
            for (const QString &path : look.removed)
                diagnostics::print(diagnostics::unsavedMovieRemoved(path));
            diagnostics::print(diagnostics::recordingsFolderCleaned(look.folder));
        });
}

} // namespace qn

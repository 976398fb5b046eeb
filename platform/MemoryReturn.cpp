/*
 * Folds calls from any thread into one malloc_trim on the main thread, run once kQuietMs pass
 * after the last call.
 */
#include "platform/MemoryReturn.h"

#include "platform/ThreadHandOff.h"

#include <QCoreApplication>
#include <QTimer>
#include <malloc.h>

namespace qn::memoryReturn {

void afterWork() {
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return;
    threadHandOff::post(app, [] {
        // Made on the main thread, with the application as its parent.
        static QTimer *quiet = [] {
            auto *timer = new QTimer(QCoreApplication::instance());
            timer->setSingleShot(true);
            timer->setInterval(kQuietMs);
            QObject::connect(timer, &QTimer::timeout, [] { malloc_trim(0); });
            return timer;
        }();
        // Restarting the running single-shot timer pushes its timeout back, so calls 500 ms apart
        // keep deferring the trim until 2000 ms pass with none.
        quiet->start();
    });
}

} // namespace qn::memoryReturn

/*
 * Reads each QUILLNEST_* variable into its field; a field is set only when the value passes the
 * check beside it.
 */
#include "app/TestSwitches.h"

#include <QString>
#include <QtGlobal>

namespace qn {

TestSwitches TestSwitches::fromEnvironment() {
    TestSwitches switches;
    bool given = false;
    // Zero is a real value here (free at once), so given tells it apart from an unset or
    // non-numeric variable, which also reads as 0.
    if (const int keep = qEnvironmentVariableIntValue("QUILLNEST_KEEP_OVERLAY_MS", &given); given && keep >= 0)
        switches.keepOverlayMs = keep;
    if (const int deadline = qEnvironmentVariableIntValue("QUILLNEST_CLOUD_DEADLINE_MS"); deadline > 0)
        switches.cloudDeadlineMs = deadline;
    switches.testCamera = qEnvironmentVariable("QUILLNEST_TEST_CAMERA") == QLatin1String("1");
    switches.serviceTls = qEnvironmentVariable("QUILLNEST_SERVICE_TLS") == QLatin1String("1");
    if (const int cleaning = qEnvironmentVariableIntValue("QUILLNEST_MOVIE_CLEANING_MS"); cleaning > 0)
        switches.movieCleaningMs = cleaning;
    return switches;
}

} // namespace qn

#pragma once
#include <optional>

namespace qn {

// The QUILLNEST_* switches the end-to-end tests set, read once at start-up and
// handed to the parts they change; nothing below app/ reads the environment for
// them. A switch that is absent or malformed leaves the program as users get it.
struct TestSwitches {
    // QUILLNEST_KEEP_OVERLAY_MS: how long a closed capture keeps its large buffers
    // (0 frees them at once).
    std::optional<int> keepOverlayMs;
    // QUILLNEST_CLOUD_DEADLINE_MS: the cloud requests' deadline, so that tests of a
    // slow service need not wait a whole minute.
    std::optional<int> cloudDeadlineMs;
    // QUILLNEST_TEST_CAMERA=1: a pattern camera for displays without one.
    bool testCamera = false;
    // QUILLNEST_SERVICE_TLS=1: the development build talks to its service over TLS
    // (Defines::DevelopmentHost); other builds keep their one host.
    bool serviceTls = false;
    // QUILLNEST_MOVIE_CLEANING_MS: how often, while the program runs, the recordings'
    // folder is looked through for movies never saved past their time (a day).
    std::optional<int> movieCleaningMs;

    static TestSwitches fromEnvironment();
};

} // namespace qn

#include "app/TestSwitches.h"

#include "tests/support/ScopedEnv.h"

#include <QByteArray>
#include <gtest/gtest.h>
#include <optional>

using namespace qn;

// Absent or malformed switches leave the program as users get it; a well-formed one
// is handed on as given (0 keeps no overlay memory, which is a real choice).
TEST(TestSwitches, ReadFromTheEnvironment) {
    const struct {
        const char *keep;
        const char *deadline;
        const char *camera;
        const char *tls;
        const char *cleaning;
        std::optional<int> keepOverlayMs;
        std::optional<int> cloudDeadlineMs;
        bool testCamera;
        bool serviceTls;
        std::optional<int> movieCleaningMs;
    } cases[] = {
        {nullptr, nullptr, nullptr, nullptr, nullptr, std::nullopt, std::nullopt, false, false, std::nullopt},
        {"300", "2500", "1", "1", "400", 300, 2500, true, true, 400},
        // No cleaning period of 0: it would look through the folder without a pause.
        {"0", "0", "0", "0", "0", 0, std::nullopt, false, false, std::nullopt},
        {"-5", "-1", "yes", "yes", "-400", std::nullopt, std::nullopt, false, false, std::nullopt},
        {"soon", "1s", "", "", "daily", std::nullopt, std::nullopt, false, false, std::nullopt},
    };
    for (const auto &c : cases) {
        const test::ScopedEnv keep("QUILLNEST_KEEP_OVERLAY_MS", c.keep);
        const test::ScopedEnv deadline("QUILLNEST_CLOUD_DEADLINE_MS", c.deadline);
        const test::ScopedEnv camera("QUILLNEST_TEST_CAMERA", c.camera);
        const test::ScopedEnv tls("QUILLNEST_SERVICE_TLS", c.tls);
        const test::ScopedEnv cleaning("QUILLNEST_MOVIE_CLEANING_MS", c.cleaning);
        const TestSwitches switches = TestSwitches::fromEnvironment();
        const std::string label = std::string(c.keep ? c.keep : "-") + "/" + (c.deadline ? c.deadline : "-");
        EXPECT_EQ(switches.keepOverlayMs, c.keepOverlayMs) << label;
        EXPECT_EQ(switches.cloudDeadlineMs, c.cloudDeadlineMs) << label;
        EXPECT_EQ(switches.testCamera, c.testCamera) << label;
        EXPECT_EQ(switches.serviceTls, c.serviceTls) << label;
        EXPECT_EQ(switches.movieCleaningMs, c.movieCleaningMs) << label;
    }
}

#pragma once
#include <QTest>
#include <gtest/gtest.h>

// QTest's QTRY_ checks tell a failure to QTest's own log, which GoogleTest never reads: in
// these test programs they wait out their time and the test passes. These wait the same
// way, for the event loop to bring the condition about, and fail the test when it does not
// come; like QTRY_, they end the test there.
#define QN_TRY_VERIFY_WITH_TIMEOUT(expr, ms)                                                                           \
    ASSERT_TRUE(QTest::qWaitFor([&]() -> bool { return (expr); }, (ms))) << "still false: " #expr
#define QN_TRY_VERIFY(expr) QN_TRY_VERIFY_WITH_TIMEOUT(expr, 5000)
#define QN_TRY_COMPARE_WITH_TIMEOUT(actual, expected, ms)                                                              \
    do {                                                                                                               \
        (void)QTest::qWaitFor([&]() -> bool { return (actual) == (expected); }, (ms));                                 \
        ASSERT_EQ((actual), (expected));                                                                               \
    } while (false)
#define QN_TRY_COMPARE(actual, expected) QN_TRY_COMPARE_WITH_TIMEOUT(actual, expected, 5000)

#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

// Each hand-over to a pool is told on its own task: a real race between two unrelated
// jobs is then reported, where a token shared by every hand-over hides it (the child's
// "shared" mode, as the hand-overs once were). Only a build with the thread sanitizer
// can tell; its report goes to the child's standard error, not to the run's findings.
TEST(ThreadHandOff, ARaceBetweenTwoUnrelatedJobsIsToldOnlyWithTokensOfTheirOwn) {
#if !defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "needs a build with the thread sanitizer";
#else
    struct Case {
        const char *mode;
        bool told;
    };
    for (const Case c : {Case{"own", true}, Case{"shared", false}}) {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TSAN_OPTIONS"),
                   QStringLiteral("log_path=stderr:exitcode=0:ignore_noninstrumented_modules=1:history_size=5"));
        child.setProcessEnvironment(env);
        child.start(QStringLiteral(QN_HANDOFF_RACE_CHILD), {QString::fromLatin1(c.mode)});
        ASSERT_TRUE(child.waitForFinished(60'000)) << c.mode;
        const QByteArray said = child.readAllStandardError();
        EXPECT_EQ(child.readAllStandardOutput().trimmed(), "read 1") << c.mode;
        EXPECT_EQ(said.contains("WARNING: ThreadSanitizer: data race"), c.told) << c.mode << "\n" << said.toStdString();
    }
#endif
}

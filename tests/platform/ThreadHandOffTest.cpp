#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <gtest/gtest.h>

// Each hand-over, to a pool or queued to another thread, is told on a token of its own:
// a real race between two unrelated pieces of work is then reported, at the lines of its
// write and its read, where a token or lock shared by every hand-over hides it (the
// child's "shared" mode, as the hand-overs once were). Only a build with the thread
// sanitizer can tell; its report goes to the child's standard error, not to the run's
// findings.
TEST(ThreadHandOff, ARaceBetweenTwoUnrelatedJobsIsToldOnlyWithTokensOfTheirOwn) {
#if !defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "needs a build with the thread sanitizer";
#else
    struct Case {
        const char *kind;
        const char *mode;
        bool told;
    };
    for (const Case c : {Case{"pool", "own", true}, Case{"pool", "shared", false}, Case{"queued", "own", true},
                         Case{"queued", "shared", false}}) {
        const std::string name = std::string(c.kind) + " " + c.mode;
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TSAN_OPTIONS"),
                   QStringLiteral("log_path=stderr:exitcode=0:ignore_noninstrumented_modules=1:history_size=5"));
        child.setProcessEnvironment(env);
        child.start(QStringLiteral(QN_HANDOFF_RACE_CHILD), {QString::fromLatin1(c.kind), QString::fromLatin1(c.mode)});
        ASSERT_TRUE(child.waitForFinished(60'000)) << name;
        const QByteArray said = child.readAllStandardError();
        const QString out = QString::fromUtf8(child.readAllStandardOutput());
        EXPECT_TRUE(out.contains(QStringLiteral("read 1\n"))) << name << ": " << out.toStdString();
        const QRegularExpressionMatch lines = QRegularExpression(QStringLiteral("lines (\\d+) (\\d+)")).match(out);
        ASSERT_TRUE(lines.hasMatch()) << name << ": " << out.toStdString();
        EXPECT_EQ(said.contains("WARNING: ThreadSanitizer: data race"), c.told) << name << "\n" << said.toStdString();
        if (!c.told)
            continue;
        // Both sides of the report are the child's own write and read, not some
        // access of Qt's or of the sanitizer's runtime.
        for (const QString &line : {lines.captured(1), lines.captured(2)})
            EXPECT_TRUE(said.contains(QByteArray("HandOffRaceChild.cpp:").append(line.toLatin1())))
                << name << ": line " << line.toStdString() << "\n"
                << said.toStdString();
    }
#endif
}

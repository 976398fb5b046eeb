// The overlay's hold of the keyboard, against an X server of the test's own.
#include "support/PrivateXServer.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

// The hold is a grab on the root, which the server tells a focused window as a loss of
// its focus though its keys still come to it. Taken after the window got the focus (a
// window manager quicker than the program, or the focus coming back after a dialog), it
// must leave the window active, and its shortcuts working: a Ctrl+T typed then is taken.
TEST(OverlayInput, AHoldTakenAfterTheFocusKeepsTheWindowActiveAndItsShortcuts) {
    qn::test::PrivateXServer server(640, 480);
    if (!server.running())
        GTEST_SKIP() << "Xvfb cannot be started here";
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), QString::fromStdString(server.name()));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    child.setProcessEnvironment(env);
    child.start(QStringLiteral(QN_HELD_FOCUS_CHILD), {});
    ASSERT_TRUE(child.waitForFinished(60'000));
    const QString out = QString::fromUtf8(child.readAllStandardOutput());
    const std::string said = out.toStdString() + QString::fromUtf8(child.readAllStandardError()).toStdString();
    EXPECT_EQ(child.exitCode(), 0) << said;
    EXPECT_TRUE(out.contains(QStringLiteral("active before 1\n"))) << said;
    EXPECT_TRUE(out.contains(QStringLiteral("active after 1\n"))) << said;
    EXPECT_TRUE(out.contains(QStringLiteral("shortcut\n"))) << said;
}

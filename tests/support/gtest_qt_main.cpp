// GoogleTest main for tests that need a QApplication (widgets, clipboard, timers).
// Unit tests paint offscreen unless a test program asks for a real display.
#include <QApplication>
#include <QDir>
#include <gtest/gtest.h>

#if defined(__SANITIZE_THREAD__)
#include <cstdarg>
#include <dlfcn.h>
#include <sys/types.h>

// Qt 6.4's QProcess starts its child with a vfork-style clone, which GCC 12's
// ThreadSanitizer takes for a fork in the parent's own memory: from then on the parent
// checks nothing on that thread, and dies at its next thread. Tests that start a sound
// server or read a movie back with a tool would check nothing after it, so here clone
// goes straight to the C library; the child only execs.
extern "C" int clone(int (*fn)(void *), void *stack, int flags, void *arg, ...) {
    va_list rest;
    va_start(rest, arg);
    auto *parentTid = va_arg(rest, pid_t *);
    void *tls = va_arg(rest, void *);
    auto *childTid = va_arg(rest, pid_t *);
    va_end(rest);
    using Clone = int (*)(int (*)(void *), void *, int, void *, ...);
    static const auto real = reinterpret_cast<Clone>(dlsym(dlopen("libc.so.6", RTLD_NOW | RTLD_NOLOAD), "clone"));
    return real(fn, stack, flags, arg, parentTid, tls, childTid);
}
#endif

int main(int argc, char **argv) {
    // A test program may ask for offscreen screens of its own (their names, places, scales).
#ifdef QN_TEST_OFFSCREEN_CONFIG
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" QN_TEST_OFFSCREEN_CONFIG);
#endif
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        const QString dir = QDir::temp().filePath(QStringLiteral("quillnest-test-runtime"));
        QDir().mkpath(dir);
        QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", dir.toUtf8());
    }
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

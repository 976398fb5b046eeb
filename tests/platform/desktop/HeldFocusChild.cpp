// A window of the program's that has the focus, and then the keyboard held for it
// (overlayInput::holdKeyboard), for the test that the hold costs the window neither its
// focus in the toolkit's eyes nor its shortcuts (OverlayInputTest). Run on an X server
// of the test's own, without a window manager: the window takes the focus itself.
// It prints "active before", "active after" (1 or 0) and "shortcut" when Ctrl+T, sent
// through the X server after the hold, was taken as the window's shortcut.
#include "platform/desktop/OverlayInput.h"

#include <QApplication>
#include <QShortcut>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
// Last: Xlib's macros (None, Bool …) would clash with Qt's names.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

// Ctrl+T as a keyboard would type it, into whichever window has the focus: through a
// connection of its own, as another program's keys come.
void typeCtrlT() {
    Display *display = XOpenDisplay(nullptr);
    if (!display)
        return;
    const KeyCode control = XKeysymToKeycode(display, XK_Control_L);
    const KeyCode t = XKeysymToKeycode(display, XK_t);
    XTestFakeKeyEvent(display, control, True, CurrentTime);
    XTestFakeKeyEvent(display, t, True, CurrentTime);
    XTestFakeKeyEvent(display, t, False, CurrentTime);
    XTestFakeKeyEvent(display, control, False, CurrentTime);
    XCloseDisplay(display);
}

} // namespace

int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    QWidget window;
    window.resize(200, 200);
    auto *shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_T), &window);
    shortcut->setContext(Qt::ApplicationShortcut);
    QObject::connect(shortcut, &QShortcut::activated, [] {
        std::printf("shortcut\n");
        std::fflush(stdout);
    });
    window.show();
    window.activateWindow();
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (QApplication::activeWindow() != &window)
            return;
        poll.stop();
        std::printf("active before %d\n", 1);
        std::fflush(stdout);
        qn::overlayInput::holdKeyboard(window.windowHandle());
        // Longer than the toolkit waits for the focus to come back before it takes a
        // window for inactive.
        QTimer::singleShot(600, [&] {
            std::printf("active after %d\n", QApplication::activeWindow() == &window ? 1 : 0);
            std::fflush(stdout);
            typeCtrlT();
            QTimer::singleShot(600, [&] {
                qn::overlayInput::release();
                app.quit();
            });
        });
    });
    poll.start(20);
    QTimer::singleShot(20'000, [&] { app.exit(2); });
    return app.exec();
}

#pragma once
#include <QString>
#include <optional>

namespace qn {

// The desktop the program runs on, chosen once at start, after the application
// object exists and before the first hot key is made: each role with an X11 and a
// Wayland side (the frozen screen pictures, the recording's screen, the hot keys) gets
// the one that works here. Nothing above platform/ asks which it is.
class Desktop {
public:
    Desktop() = delete;
    static void choose();

    // Whether the program is a client of a Wayland compositor (Qt's wayland platform).
    static bool waylandClient();

    // Whether an ordinary window (Settings, the onboarding) draws its own title bar, with
    // its title and a close button: where neither the desktop (GNOME's mutter draws none
    // for a Wayland program) nor the toolkit draws one.
    static bool windowsDrawTitleBars();

    // Whether a window's frame buffer exists, and keeps what was written into it,
    // outside its paints: an X11 backing store's does (so a frame can be filled
    // before the window maps); Wayland's makes or swaps its buffer as each paint
    // begins.
    static bool framesKeptOutsidePaint();
    // Whether the desktop waits for a window's next frame before it carries out a change
    // of the window's state it asked for (Wayland's configure, acknowledged by a frame):
    // a window that has nothing new to paint then shows a frame all the same.
    static bool stateChangesWaitForFrame();
    // Whether a translucent window blends with what lies beneath it: a Wayland
    // compositor always composes; on X11 only while a compositing manager runs.
    static bool translucentWindowsBlend();
    // Whether a compositing manager composes the X server's windows, so that a
    // translucent one shows what lies beneath; false on a Wayland client.
    static bool compositingManagerRuns();
    // Whether a copy must be offered while a window of the program has the keyboard: a
    // Wayland compositor may cancel a selection from any other client (mutter does), and
    // KWin carries an X11 program's selection over to its own clipboard only while an X11
    // window is active; X11 alone hands the selection to whoever asks with the time of
    // the user's act.
    static bool selectionNeedsFocus();
    // Whether the program is an X11 client of a Wayland desktop (Xwayland), whose own
    // programs get its selection only if the desktop's bridge takes it over.
    static bool selectionBridged();
    // Whether the program is an X11 client of a Wayland desktop (Xwayland).
    static bool xwaylandClient();
    // Whether the desktop draws the windows beneath a full-screen window of ours where its
    // picture is transparent, so that they show through it. X11 does (its shape hole);
    // KWin composes every window and does; mutter puts black beneath a full-screen window
    // that is not opaque, and sway draws a full-screen window alone over a cleared screen,
    // and so might a Wayland desktop not known here: taken as not.
    static bool drawsBeneathFullScreen();
    // The same for a program that is (or is not) a Wayland client in a session that names
    // its desktop `currentDesktop` (XDG_CURRENT_DESKTOP), with sway's control socket or not.
    static bool drawsBeneathFullScreen(bool waylandClient, const QString &currentDesktop, bool swaySocket);
    // Whether a session that names its desktop `currentDesktop` (XDG_CURRENT_DESKTOP) is
    // KDE Plasma's, whose KWin takes the screens' pictures itself.
    static bool isKde(const QString &currentDesktop);
    // Whether the program's floating windows that the window manager does not manage (its
    // notices) stand above its full-screen window whatever the order they were shown in:
    // on X11 a compositing window manager (mutter, also under Xwayland) draws them above
    // every window it manages. A Wayland compositor stacks ours as any other.
    static bool floatingWindowsStayAboveFullScreen();
    // Whether the desktop puts a window the program marks as belonging to another (a
    // question over the capture) over that window. An X11 window manager, KWin and sway do;
    // mutter (GNOME) places a Wayland program's window that way only when its toolkit tells
    // it a dialog (GTK's own protocol), which Qt does not: it stands where mutter puts any
    // new window, near the screen's top-left corner.
    static bool placesWindowsOverTheirParent();
    // The same for a program that is (or is not) a Wayland client in a session that names
    // its desktop `currentDesktop` (XDG_CURRENT_DESKTOP).
    static bool placesWindowsOverTheirParent(bool waylandClient, const QString &currentDesktop);

    // What the desktop asks the user before the program sees the screen (the onboarding
    // says it): nothing (an X server gives every program the screen); its question before
    // the first capture and the first recording (a portal's); or its question before the
    // first recording alone, the pictures given unasked (KWin's own screenshots, to a
    // program its desktop entry vouches for).
    enum class ScreenQuestion { None, BeforeFirstUse, BeforeRecording };
    static ScreenQuestion screenQuestion();

    // The class name of the window the desktop reports as active (WM_CLASS, e.g.
    // "Firefox"); none when no window is active, it has no class, or the desktop
    // does not tell.
    static std::optional<QString> activeWindowClass();
};

} // namespace qn

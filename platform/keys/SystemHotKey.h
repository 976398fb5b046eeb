#pragma once
#include <QKeyCombination>
#include <QObject>
#include <QString>

namespace qn {

// One system-wide hot key, whoever binds it: the X server (GlobalHotKey, a key grab on
// the root window) or a Wayland desktop (WaylandShortcutHotKey, through the desktop's
// GlobalShortcuts portal). Which one the program uses is chosen once at start, for
// every hot key; the rest of the program sees only this.
class SystemHotKey : public QObject {
    Q_OBJECT
public:
    // None: no combination. Registered: it fires. The X server's answers:
    //   Taken: another program holds it. NotOnLayout: no keyboard layout in use has its
    //   key (grabbed as soon as one has). Unsupported: no X11 display, or a key no X
    //   keyboard can have. Unpressable: grabbed, but the keyboard's layout switch takes
    //   its modifiers.
    // The desktop's answers:
    //   Waiting: asked, no answer yet (the desktop may be asking the user).
    //   Declined: the desktop (or the user in its dialog) did not bind it.
    //   NotOffered: the desktop lets no program bind a key: only the desktop's own
    //   keyboard settings can, with the command captureCommand().
    enum class Status { None, Registered, Taken, NotOnLayout, Unsupported, Unpressable, Waiting, Declined, NotOffered };

    using QObject::QObject;

    // Replaces the combination at once (an empty one lets it go) and says how that
    // stands now; a desktop's later answer comes through statusChanged.
    virtual Status setShortcut(QKeyCombination combination) = 0;
    virtual Status status() const = 0;
    // While the user records a new combination the hot key must not fire. The X server
    // gives the keys back; a desktop keeps its binding and the presses are ignored.
    // The next setShortcut ends it.
    virtual void suspend() = 0;
    // Whether the desktop binds this hot key (the user can also change it there).
    virtual bool boundByDesktop() const { return false; }
    // How the desktop says it is pressed ("Alt+Shift+S", in its words); empty when it
    // has not said.
    virtual QString triggerDescription() const { return {}; }
    // While Unpressable: what switches the layout in its stead.
    virtual QKeyCombination layoutSwitch() const { return {}; }
    // Whether the key is seen only while an X11 window has the keyboard: an X11
    // program's grab on a Wayland desktop (Xwayland), which the desktop did not bind.
    virtual bool seenOnlyInX11Windows() const { return false; }

    // The command that opens a capture in the running program (and starts it when none
    // runs), as a desktop's keyboard settings take it: the program's name when that
    // name on the PATH is this program, else its full path, quoted where it must be.
    static QString captureCommand();
    // The same for a given program file and search path (for the tests).
    static QString captureCommandFor(const QString &programPath, const QString &pathVariable);
    // This program with another option ("--settings"), named as captureCommand() names it.
    static QString programCommand(const QString &option);

Q_SIGNALS:
    // On key press; the X key code that was pressed (0 from a desktop).
    void pressed(quint8 keycode);
    // The status changed by itself (a keyboard change, the desktop's answer);
    // `before` is how it stood.
    void regrabbed(qn::SystemHotKey::Status before);
    // The desktop would not bind `tried`; an earlier binding, if any, still holds.
    void declined(QKeyCombination tried);
};

} // namespace qn

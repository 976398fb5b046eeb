#pragma once
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class QWindow;

namespace qn {

// The desktop's own save dialog, as GNOME's and KDE's programs show it: the file chooser
// of its portal (org.freedesktop.portal.FileChooser, SaveFile). The call and its answer
// both come through the event loop (PortalRequest): the window's thread never waits on
// the portal, nor on the user.
class PortalFileChooser : public QObject {
    Q_OBJECT
public:
    struct FileType {
        QString label;        // "PNG image"
        QStringList suffixes; // "png"; the first is the one a name without a type gets
    };
    struct Save {
        QString title;
        QString folder;   // where the chooser opens
        QString fileName; // the proposed name
        QList<FileType> types;
    };
    struct Chosen {
        // false: the chooser could not serve (no answer, the portal or its backend gone);
        // `error` says why
        bool answered = false;
        QString path;  // empty when the user left the chooser (Cancel, Esc)
        int type = -1; // the type chosen in the chooser's list, -1 when it said none
        QString error;
    };

    // Whether the save dialog here is the portal's: where the desktop is GNOME or KDE
    // Plasma (whose own programs' save dialogs those choosers are) and its portal offers a
    // file chooser. The portal is asked once, at the first call; `told` runs on `context`'s
    // thread once that is known (at once after the first answer), never from inside.
    static void whetherOffered(QObject *context, std::function<void(bool)> told);
    // The same for a session that names its desktop `currentDesktop` (XDG_CURRENT_DESKTOP).
    static bool desktopHasChooser(const QString &currentDesktop);

    // How the portal names `window` as the parent of its dialog: "x11:<id>" on X11. A
    // Wayland window would need a handle exported through the compositor (xdg-foreign),
    // which Qt's public API does not reach: none there.
    static QString parentHandle(QWindow *window);

    explicit PortalFileChooser(QObject *parent = nullptr);

    // Shows the chooser for `parentWindow` (a parentHandle(), or empty); `finished` tells
    // the answer once, after which the object deletes itself.
    void save(const QString &parentWindow, const Save &request);

Q_SIGNALS:
    void finished(const qn::PortalFileChooser::Chosen &chosen);
};

} // namespace qn

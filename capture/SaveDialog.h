#pragma once
#include "platform/files/SafeFile.h"

#include <QList>
#include <QObject>
#include <QRect>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <optional>

class QFileDialog;
class QWidget;

namespace qn {

// The one save dialog of the overlay, for pictures and movies alike: titled "Save",
// it opens in the user's folder for the kind of file (home when there is none) with a
// proposed name. Where the desktop's portal has a file chooser of the desktop's own
// (GNOME, KDE Plasma) it is that one, as in the desktop's own programs; elsewhere, or
// when the portal fails, the program's own (make()), which deletes itself when closed.
namespace saveDialog {

// What the user chose, told once through chosen(). It lives while the dialog is open
// (what waits on the choice may hang on it) and goes away as the dialog closes.
class Choice : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    QString path; // the file to write, its name settled to one of the offered types
    // What stood there when the user agreed (see agreement()).
    safeFile::Agreement agreed{safeFile::Agreement::Kind::Unknown, {}, std::nullopt};

Q_SIGNALS:
    void chosen();
};

struct FileType {
    QString label;        // "PNG image"
    QStringList suffixes; // the first is the one a name without a type gets
};

// Modal to `parent` when there is one, free-standing otherwise. `fileName` is the
// proposed name with its type. Choosing another type changes the proposed name's
// type with it. Not shown yet: the caller connects to accepted() and opens it.
//
// The question whether to replace a file that is there is the dialog's own: what
// stands at the name is read on a thread of the program's (a disk that hangs holds
// that look, never the window), and the file the question was asked about, as it was
// read then, is the one thing the user agreed to replace (agreement()). A name that
// is a folder opens it, as the dialog does for a folder typed.
QString windowTitleText();

// Opens the save dialog over `parent` (none: free-standing); nothing is asked when
// `parent` has gone before the dialog could open. A file that stands at the name the
// user gave is replaced only when they agreed to (the desktop's chooser asks itself; a
// name the program completed with its type is asked about by the program).
// Where the desktop does not put a window over the one it belongs to (GNOME), the
// program's own dialog and its questions stand in `parent`'s window, centred on `over`
// (in that window's coordinates; empty: its middle), as the overlay's questions do.
Choice *open(QWidget *parent, QStandardPaths::StandardLocation folder, const QList<FileType> &types,
             const QString &fileName, const QRect &over = {});

QFileDialog *make(QWidget *parent, QStandardPaths::StandardLocation folder, const QList<FileType> &types,
                  const QString &fileName);

// The name field's text `text` as a path, read as a shell reads a word: "~" and
// "~/…" are in the home folder, "~name" and "~name/…" in user name's (asked of the
// user database, which may take a while or hang on the network: never on the window's
// thread); a name the database does not know, like any other relative name, is in
// `folder`. Empty for an empty text.
QString expandedPath(const QString &folder, const QString &text);

// The file the user chose; a name that does not end in one of the offered types (none,
// a trailing dot, another program's) gets the chosen type's added. Empty when nothing
// was chosen. Once accepted, the path as the dialog settled it, without reading the
// disk again.
QString chosenPath(QFileDialog *dialog);

// What stood at chosenPath() when the dialog was accepted: nothing, or the file (or
// link) the user was asked about and agreed to replace, as it was when asked. A save
// replaces that very file and nothing else (safeFile::Writer::commitAgreed). Unknown,
// which replaces nothing, for a dialog not accepted or not made here.
safeFile::Agreement agreement(QFileDialog *dialog);

} // namespace saveDialog
} // namespace qn

#pragma once
#include "platform/files/SafeFile.h"

#include <QList>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

class QFileDialog;
class QWidget;

namespace qn {

// The one save dialog of the overlay, for pictures and movies alike: titled "Save",
// our own rather than the desktop's, so that it stacks above the overlay and behaves
// the same everywhere; it opens in the user's folder for the kind of file (home when
// there is none) with a proposed name, and deletes itself when closed.
namespace saveDialog {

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

#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace qn {

// Every file the program writes whole (pictures, movies, the kept capture) is made
// here, and by one rule:
//
// - The bytes go to a new file without a name in the destination's folder
//   (O_TMPFILE): whatever ends the program before the commit, nothing is left in the
//   folder. The data is fsync-ed, then the file is linked in under the path where
//   nothing is there, or under a temporary name renamed over what is there; then the
//   folder is fsync-ed, so that after a crash the path holds either the old file or
//   the whole new one.
// - Where the file system has no unnamed files (FAT, FUSE, NFS), the temporary file
//   is ".<name>.part" beside the destination, made exclusively (O_CREAT | O_EXCL |
//   O_NOFOLLOW): a link or file someone planted at that name is never opened, and
//   another name is taken instead. A kill during the write leaves this part.
// - On every failure (full disk, read-only folder, a name that cannot be had) the
//   temporary file is removed and the old file is left as it was; the system's
//   reason is returned ("No space left on device").
// - A file the user chose (Mode::UserFile): a link at the path is followed, through
//   every link of a chain, and the file it names is replaced; the link stays. Saving
//   "over" a link the user made updates what it points at, and loses neither.
//   A replaced file keeps its permission bits (not set-user/group-ID, which a write
//   in place would have cleared too); a new file gets what the umask gives
//   (0666 & ~umask).
// - A file of our own (Mode::PrivateFile, caches in our folders): a link at the path
//   is never followed; the new file replaces the link itself. The file is readable
//   by the owner only (0600), also while it is being written.
// - Placement::KeepExisting never replaces anything at the path (renameat2 with
//   RENAME_NOREPLACE, else a hard link, which cannot replace either): the name is
//   reported taken and the caller picks another. Meant for files of ours, whose
//   temporary file is always beside the path itself.
//
// QSaveFile is not the base: it writes through a link at the path, which a file of
// our own must never do, and it cannot place a file without replacing one.
namespace safeFile {

enum class Mode {
    UserFile,
    PrivateFile,
};

enum class Placement {
    Replace,
    KeepExisting,
};

enum class Outcome { Done, NameTaken, Failed };

// A folder held by its descriptor: what is made, renamed or removed in it stays in
// this very folder, whatever is done to its path meanwhile (moved, replaced by a
// link, removed). Not copyable; shared through FolderPtr.
class Folder {
public:
    Folder() = default;
    explicit Folder(int fd) : m_fd(fd) {}
    ~Folder();
    Folder(const Folder &) = delete;
    Folder &operator=(const Folder &) = delete;

    int fd() const { return m_fd; }
    bool isOpen() const { return m_fd >= 0; }
    // The folder was removed: nothing can be made in it any more.
    bool removed() const;
    // Where the folder is now, as the kernel knows it (it may have moved since it was
    // opened); empty when it was removed or cannot be told.
    QString currentPath() const;
    // The names of its entries, sorted (no "." or "..").
    QStringList names() const;
    // The folder at `path` as it is, without following a link at its last step; not
    // open when there is none, and then `error` (when given) says why.
    static std::shared_ptr<const Folder> open(const QString &path, int *error = nullptr);

private:
    int m_fd = -1;
};
using FolderPtr = std::shared_ptr<const Folder>;

// The one rule for folders of ours alone (recordings, caches, preferences): `base`
// is reached from the root folder by folder, each opened without following a link
// and checked, so that no other user can move it or put another in its place: owned
// by the user or root, and writable by no one else unless sticky (whose entries only
// their owners can move). A link on the way to `base` (a home or cache moved to
// another disk) is followed only when it is the user's or root's. Below `base`,
// `steps` are the program's own: real folders (not links), owned by the user, closed
// up to 0700 when more open. Make makes what is missing (0700); LookOnly makes
// nothing and gives a missing folder as it would be made (there is nothing in it),
// with `problem` set when it could not be made there (a read-only or full disk), so
// that a look picks the folder a making would.
enum class Making { Make, LookOnly };
struct PrivateFolder {
    FolderPtr folder; // open when the folder is there and will do
    QString path;     // base and steps; empty when there is no such folder
    QString problem;  // "<folder> <why>", empty when all is well
    int error = 0;    // the system's reason when a folder could not be made
};
PrivateFolder privateFolder(const QString &base, const QStringList &steps, Making making);

// The file a temporary name of the rule below was made for (".<name>.part",
// ".<name>.part-<random>"), an empty name for the one used when that name is too
// long (".quillnest.part", also with a random tail), none when `fileName` is not a
// temporary name of ours.
std::optional<QString> temporaryNameOwner(const QString &fileName);

// A file being written: made at construction, removed again when it is destroyed
// without a successful commit(). Not copyable; one thread at a time.
class Writer {
public:
    // Makes the temporary file for `path` (see the rule above); ok() tells whether
    // that worked.
    Writer(const QString &path, Mode mode);
    // The same for a file `name` in `folder`, held open: every step (the temporary
    // file, its name, the commit, the removal) is made in that folder; names given
    // to commit() are names in it. `folder` must outlive the writer.
    Writer(const Folder &folder, const QString &name, Mode mode);
    ~Writer();
    Writer(const Writer &) = delete;
    Writer &operator=(const Writer &) = delete;

    bool ok() const { return m_error.isEmpty(); }
    // The system's reason for the first failure; empty while all is well.
    QString error() const { return m_error; }
    // The file the bytes are going to, for a writer (FFmpeg's) that needs a name: an
    // unnamed file is given its temporary name here. Empty when that fails (error()).
    QString temporaryPath();
    // Whether the file being written has a name in the folder (and a kill would
    // leave it there).
    bool temporaryIsNamed() const;
    // A path that opens the file being written, named or not (/proc/self/fd/N), for a
    // writer that opens its output itself; temporaryPath() where there is no /proc.
    QString openablePath();
    // Bytes written to the file so far (its size).
    qint64 size() const;
    // Where a commit puts the file: the path given, or for a user's link the file
    // the link names.
    QString destination() const;

    bool write(const char *data, qsizetype size);
    bool write(const QByteArray &bytes) { return write(bytes.constData(), bytes.size()); }

    // Puts the file at destination(); with KeepExisting at `elsewhere` when given
    // (the next name to try). NameTaken leaves the temporary file for another
    // try; Failed removes it.
    Outcome commit(Placement placement = Placement::Replace, const QString &elsewhere = QString());
    // Removes what was written, now rather than at destruction; a commit after it
    // fails.
    void abandon();

private:
    void open(Mode mode);
    bool fail(int error);
    Outcome commitUnnamed(Placement placement, const QString &elsewhere);
    QByteArray folderPath() const;
    QByteArray targetName(const QString &name) const;

    int m_dirfd; // AT_FDCWD for paths, else the folder held by the caller
    QByteArray m_path;
    QByteArray m_destination;
    QByteArray m_temporary;
    int m_fd = -1;
    bool m_unnamed = false; // m_fd is all there is of the file
    bool m_committed = false;
    QString m_error;
};

// Empty on success, otherwise the system's reason ("No space left on device").
QString write(const QString &path, const QByteArray &bytes, Mode mode);

// Copies `source` to `destination` by the same rule; the source is never touched.
// Empty on success, otherwise the reason, which names the source when it was the
// source that could not be read. `started` is told, before the bytes go across, the
// named temporary file a kill would leave (empty when the file has no name yet).
QString copy(const QString &source, const QString &destination, Mode mode,
             const std::function<void(const QString &temporary)> &started = {});

// Moves an existing file of ours to `to` without ever replacing what is there
// (a file, a link, a folder). NameTaken when there is something; Failed with
// `error` set when the move cannot be made.
Outcome placeWithoutReplacing(const QString &from, const QString &to, QString *error);
// The same between two names in `folder`.
Outcome placeWithoutReplacing(const Folder &folder, const QString &from, const QString &to, QString *error);

// Creates `folder` (and its parents) and closes it to the owner by the rule of
// privateFolder(): a link there is the user's own arrangement (a dotfiles folder),
// used as it is but never closed up through. False when the folder cannot be had.
bool ensurePrivateFolder(const QString &folder);

} // namespace safeFile
} // namespace qn

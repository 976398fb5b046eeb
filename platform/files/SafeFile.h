#pragma once
// The held folder and the private-folder rule come along: they are one family, and
// the callers of any of them include this header.
#include "platform/UniqueFd.h"
#include "platform/files/SafeFileFolder.h"
#include "platform/files/SafeFilePrivateFolder.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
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

// What stood at a path when the user answered whether to write there: the one thing
// a save may replace. Taken as the entry itself (a link is a link, not what it leads
// to), by device, inode, size and time of its last write, so that a file put there
// since, or the same file written again, is not it.
struct Identity {
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = 0;
    qint64 modifiedNs = 0;
    bool operator==(const Identity &) const = default;
};
struct Agreement {
    // Unknown: something was there, which no file can be shown to be; nothing is
    // replaced, as for Nothing.
    enum class Kind { Nothing, File, Link, Unknown };
    Kind kind = Kind::Nothing;
    Identity entry;                 // File, Link: the entry at the path
    std::optional<Identity> target; // Link: the file it led to, none when nothing
    bool operator==(const Agreement &) const = default;
    // What is at `path` now.
    static Agreement at(const QByteArray &path);
};

// How a placement under an agreement ended.
enum class Placed {
    Done,
    // Something the user did not agree to replace stands at the destination now (a
    // file another save put there, one written since): it is left as it is, and the
    // new file is not placed.
    SomethingElseThere,
    Failed,
};

// A path as the system's bytes, which may be no text.
struct SystemPath {
    QByteArray bytes;
};

// A step of a placing that puts what stands at the destination (a file of the user's)
// under a name of ours: swapped with the new file (Swap), or moved aside to a name of
// its own where names cannot be swapped (Aside). Written down before it is made (the
// save's record), so that whoever finds the placing cut short by a kill puts that
// file back, or names it, and removes only the copy, known by its identity.
//
// Copy: not a step of the placing but the copy's temporary file itself, where the
// file system gives it a name from its first byte (FUSE, FAT): known by its device
// and inode, so that a start removes that very file and nothing named like it.
struct PlacingStep {
    enum class Kind { Swap, Aside, Copy };
    Kind kind = Kind::Swap;
    QByteArray target; // the destination, links followed
    QByteArray held;   // the name of ours the file that stood there goes to
    QByteArray copy;   // the new file's temporary name (the same as `held` for Swap)
    Identity copyIdentity;
    bool operator==(const PlacingStep &) const = default;
};
// Writes a step down, durably; false when it could not be, and the step is not made.
using WriteDown = std::function<bool(const PlacingStep &)>;

// What a start makes of a step written down that never ended, the file system as the
// kill left it (PlacingStep): the file that stood there is back at the destination
// (or was the agreed one, and the copy took its place), or kept at a name the user
// sees (`keptAt`); the copy is removed when it is the one written down, and nothing
// else is. `agreed`: the file the user agreed to replace, which may go when the copy
// stands in its place.
struct StepUndone {
    bool copyPlaced = false; // the copy stands at the destination, where it belongs
    QByteArray keptAt;       // a file of the user's that could not go back, now here
};
StepUndone undoStep(const PlacingStep &step, const std::optional<Identity> &agreed);

// A name beside `target` that the user sees ("<name> (kept).<ext>", then numbered)
// for a file of the user's found under a name of ours (`from`), moved there without
// replacing anything; empty when none could be had (the file stays where it is).
QByteArray keepBeside(int dirfd, const QByteArray &from, const QByteArray &target);

namespace testing {
// Called after each step of a placing with its name ("written down", "swapped",
// "swapped back", "moved aside", "placed", "agreed removed"); tests kill the process
// there. None in the program.
void setStepHook(void (*hook)(const char *step));
} // namespace testing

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
    Writer(const SystemPath &path, Mode mode);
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
    // Puts the file at the path given, replacing only what `agreed` names, and that
    // checked in the very step that replaces it: nothing agreed, the name is taken
    // only where nothing is; a file agreed, the new file is swapped in and what came
    // out is looked at, then swapped back unless it is that file. A link agreed is
    // followed only while it is that very link; what it leads to is agreed as above.
    // SomethingElseThere and Failed remove the temporary file (error() says why).
    // Where the file system cannot swap two names, the agreed file is first moved
    // aside to a name of ours, where it is looked at, and moved back unless it is it.
    // `writeDown` is given each step that puts the file standing at the path under a
    // name of ours before it is made; when it fails, that file is not replaced
    // (Failed). Without one, nothing is written down (a caller with nowhere to).
    Placed commitAgreed(const Agreement &agreed, const WriteDown &writeDown = {});
    // Removes what was written, now rather than at destruction; a commit after it
    // fails.
    void abandon();

private:
    void open(Mode mode);
    bool fail(int error);
    Outcome commitUnnamed(Placement placement, const QString &elsewhere);
    // False, with the reason and nothing left behind, when nothing was written to commit.
    bool hasSomethingToCommit();
    bool prepareCommit();
    bool nameTemporary();
    Placed placeWhereNothingIs(const QByteArray &target);
    Placed replaceAgreed(const QByteArray &target, const Identity &expected, const WriteDown &writeDown);
    // The copy's identity once whole (closed): what a look tells it by.
    bool rememberOwn();
    bool isOwn(const QByteArray &name) const;
    void keepFound(const QByteArray &name, const QByteArray &target);
    Placed somethingElse();
    void committedAt(const QByteArray &target);
    QByteArray folderPath() const;
    QByteArray targetName(const QString &name) const;

    int m_dirfd; // AT_FDCWD for paths, else the folder held by the caller
    QByteArray m_path;
    QByteArray m_destination;
    QByteArray m_temporary;
    UniqueFd m_fd;
    bool m_unnamed = false; // m_fd is all there is of the file
    bool m_committed = false;
    // The file being written, by device and inode while it is open, by its whole
    // identity once closed: abandon() removes nothing else under its name.
    Identity m_own;
    bool m_ownWhole = false;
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
// The same, placed by Writer::commitAgreed; `placed` tells how it ended.
QString copy(const QString &source, const SystemPath &destination, Mode mode, const Agreement &agreed, Placed *placed,
             const std::function<void(const QString &temporary)> &started = {}, const WriteDown &writeDown = {});

// Moves an existing file of ours to `to` without ever replacing what is there
// (a file, a link, a folder). NameTaken when there is something; Failed with
// `error` set when the move cannot be made.
Outcome placeWithoutReplacing(const QString &from, const QString &to, QString *error);
// The same between two names in `folder`.
Outcome placeWithoutReplacing(const Folder &folder, const QString &from, const QString &to, QString *error);

} // namespace safeFile
} // namespace qn

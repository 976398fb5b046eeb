#include "platform/files/SafeFile.h"

#include "platform/files/SafeFileSteps.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace qn::safeFile {

using namespace steps;

namespace {

// The file a chain of links ends at, or the path itself when it is no link. A link
// that names nothing yet still leads there: the new file is made where it points,
// as a write through the link would have made it.
QByteArray followLinks(QByteArray path, int *error) {
    // The kernel's own limit for a chain, so that we give up where open() would.
    constexpr int kMaxHops = 40;
    for (int hop = 0; hop < kMaxHops; ++hop) {
        struct stat st {};
        if (::lstat(path.constData(), &st) != 0 || !S_ISLNK(st.st_mode))
            return path;
        QByteArray target(PATH_MAX, Qt::Uninitialized);
        const ssize_t n = ::readlink(path.constData(), target.data(), size_t(target.size()));
        if (n <= 0 || n >= target.size()) {
            *error = n < 0 ? errno : ENAMETOOLONG;
            return {};
        }
        target.truncate(n);
        path = target.startsWith('/') ? target : folderOf(path) + '/' + target;
    }
    *error = ELOOP;
    return {};
}

// ".<name>.part" beside the destination, or that with a random tail when the name
// is taken: whatever is there (a stale part, a planted link) is never opened nor
// removed. A name too long for the extra letters falls back to one of ours.
// `take` makes the file at a name, failing with EEXIST when the name is had.
bool pickTemporaryName(const QByteArray &folder, const QByteArray &name,
                       const std::function<bool(const QByteArray &)> &take, QByteArray *made, int *error) {
    QByteArray base = folder + "/." + name + ".part";
    bool shortened = false;
    for (int attempt = 0; attempt < 64; ++attempt) {
        const QByteArray candidate =
            attempt == 0 ? base : base + '-' + QByteArray::number(QRandomGenerator::global()->generate(), 36);
        if (take(candidate)) {
            *made = candidate;
            return true;
        }
        if (errno == ENAMETOOLONG && !shortened) {
            base = folder + "/.quillnest.part";
            shortened = true;
            attempt = -1;
            continue;
        }
        if (errno != EEXIST) {
            *error = errno;
            return false;
        }
    }
    *error = EEXIST;
    return false;
}

UniqueFd makeTemporary(int dirfd, const QByteArray &folder, const QByteArray &name, mode_t mode, QByteArray *made,
                       int *error) {
    UniqueFd fd;
    const auto open = [&](const QByteArray &candidate) {
        fd.reset(::openat(dirfd, candidate.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
        return fd.isOpen();
    };
    return pickTemporaryName(folder, name, open, made, error) ? std::move(fd) : UniqueFd();
}

QByteArray descriptorPath(int fd) { return "/proc/self/fd/" + QByteArray::number(fd); }

// A file without a name in `folder`: until it is linked in whole, nothing shows in
// the folder, and a kill or a crash meanwhile leaves nothing there either. None
// where the file system has no such files (FAT, FUSE, NFS) or the name cannot be
// given later (no /proc): then a named temporary file is the way.
UniqueFd openUnnamed(int dirfd, const QByteArray &folder, mode_t mode) {
    UniqueFd fd(::openat(dirfd, folder.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode));
    if (fd && ::access(descriptorPath(fd.get()).constData(), F_OK) != 0)
        fd.reset();
    return fd;
}

// Gives the unnamed file behind `fd` the name `name`; like open(O_EXCL), it fails
// with EEXIST when something is there, which it never replaces.
bool nameUnnamed(int fd, int dirfd, const QByteArray &name) {
    return ::linkat(AT_FDCWD, descriptorPath(fd).constData(), dirfd, name.constData(), AT_SYMLINK_FOLLOW) == 0;
}

} // namespace

Writer::Writer(const QString &path, Mode mode) : Writer(SystemPath{QFile::encodeName(path)}, mode) {}

Writer::Writer(const SystemPath &path, Mode mode) : m_dirfd(AT_FDCWD), m_path(path.bytes) {
    if (m_path.isEmpty()) {
        fail(ENOENT);
        return;
    }
    m_destination = m_path;
    if (mode == Mode::UserFile) {
        int error = 0;
        m_destination = followLinks(m_path, &error);
        if (error != 0) {
            fail(error);
            return;
        }
    }
    open(mode);
}

Writer::Writer(const Folder &folder, const QString &name, Mode mode)
    : m_dirfd(folder.fd()), m_path("./" + QFile::encodeName(name)) {
    // A name, not a path: nothing is ever made outside the folder.
    if (!folder.isOpen() || name.isEmpty() || name.contains(QLatin1Char('/'))) {
        fail(folder.isOpen() ? EINVAL : EBADF);
        return;
    }
    m_destination = m_path;
    open(mode);
}

QByteArray Writer::folderPath() const { return folderOf(m_destination); }

void Writer::open(Mode mode) {
    // Private files are closed to others from their first byte. A user's new file is
    // made with 0666 so that the umask (and a folder's default ACL) decide, exactly as
    // for any other new file; a replaced one is opened closed and given its old mode.
    mode_t created = 0600;
    int kept = -1;
    if (mode == Mode::UserFile) {
        struct stat st {};
        if (::fstatat(m_dirfd, m_destination.constData(), &st, 0) == 0 && S_ISREG(st.st_mode))
            kept = int(st.st_mode & 0777);
        else
            created = 0666;
    }
    int error = 0;
    m_fd = openUnnamed(m_dirfd, folderPath(), created);
    m_unnamed = m_fd.isOpen();
    if (!m_unnamed)
        m_fd = makeTemporary(m_dirfd, folderPath(), nameOf(m_destination), created, &m_temporary, &error);
    if (!m_fd) {
        fail(error);
        return;
    }
    if (struct stat st{}; ::fstat(m_fd.get(), &st) == 0)
        m_own = identityOf(st);
    if (kept >= 0 && ::fchmod(m_fd.get(), mode_t(kept)) != 0) {
        fail(errno);
        abandon();
    }
}

Writer::~Writer() {
    if (!m_committed)
        abandon();
}

bool Writer::temporaryIsNamed() const { return !m_temporary.isEmpty(); }

QString Writer::temporaryPath() {
    if (m_unnamed && m_fd && ok()) {
        // Someone who needs a name (FFmpeg opens its output itself) gets one: from
        // here on it is an ordinary named temporary file.
        int error = 0;
        const auto link = [this](const QByteArray &candidate) { return nameUnnamed(m_fd.get(), m_dirfd, candidate); };
        if (!pickTemporaryName(folderPath(), nameOf(m_destination), link, &m_temporary, &error)) {
            fail(error);
            return {};
        }
        m_unnamed = false;
    }
    return QFile::decodeName(m_temporary);
}

QString Writer::openablePath() {
    if (m_fd && ok() && ::access(descriptorPath(m_fd.get()).constData(), F_OK) == 0)
        return QFile::decodeName(descriptorPath(m_fd.get()));
    return temporaryPath();
}

qint64 Writer::size() const {
    struct stat st {};
    return m_fd && ::fstat(m_fd.get(), &st) == 0 ? qint64(st.st_size) : -1;
}

QString Writer::destination() const { return QFile::decodeName(m_destination); }

bool Writer::fail(int error) {
    if (m_error.isEmpty())
        m_error = reason(error);
    return false;
}

bool Writer::rememberOwn() {
    struct stat st {};
    if (!m_fd || ::fstat(m_fd.get(), &st) != 0)
        return false;
    m_own = identityOf(st);
    m_ownWhole = true;
    return true;
}

bool Writer::isOwn(const QByteArray &name) const {
    struct stat st {};
    if (::fstatat(m_dirfd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
        return false;
    const Identity there = identityOf(st);
    // While the file is open its inode cannot be another's; once closed, a file
    // named there since could have been given the freed number.
    if (m_fd || !m_ownWhole)
        return there.device == m_own.device && there.inode == m_own.inode;
    return there == m_own;
}

void Writer::keepFound(const QByteArray &name, const QByteArray &target) {
    // A file of the user's found under our name (written at the path while the
    // placing went on): moved where the user sees it, and named.
    QByteArray kept = keepBeside(m_dirfd, name, target);
    if (kept.isEmpty())
        kept = name;
    m_error = QStringLiteral("another file is there now; the file that stood there is kept at %1")
                  .arg(QFile::decodeName(kept));
}

void Writer::abandon() {
    // Only the file this writer made goes: whatever else came under its name since
    // (the swap back of a placing brought it) is someone's.
    if (!m_temporary.isEmpty() && isOwn(m_temporary))
        ::unlinkat(m_dirfd, m_temporary.constData(), 0);
    // An unnamed file goes with its descriptor.
    m_fd.reset();
    m_unnamed = false;
    m_temporary.clear();
}

bool Writer::write(const char *data, qsizetype size) {
    if (!ok() || !m_fd)
        return false;
    while (size > 0) {
        const ssize_t n = ::write(m_fd.get(), data, size_t(size));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return fail(errno);
        }
        data += n;
        size -= n;
    }
    return true;
}

bool Writer::hasSomethingToCommit() {
    if (ok() && (!m_temporary.isEmpty() || m_unnamed))
        return true;
    if (m_error.isEmpty())
        fail(ENOENT);
    abandon();
    return false;
}

Outcome Writer::commit(Placement placement, const QString &elsewhere) {
    if (m_committed)
        return Outcome::Done;
    if (!hasSomethingToCommit())
        return Outcome::Failed;
    if (m_unnamed)
        return commitUnnamed(placement, elsewhere);
    if (m_fd) {
        // The data must be on disk before the rename makes it the file: a full disk
        // or a failing device shows up here, not after the old file is gone. close()
        // is checked too, as network file systems report late write errors there.
        const bool synced = ::fsync(m_fd.get()) == 0 || fail(errno);
        rememberOwn();
        const int closeError = m_fd.close();
        const bool closed = closeError == 0 || fail(closeError);
        if (!synced || !closed) {
            abandon();
            return Outcome::Failed;
        }
    }
    QByteArray target = elsewhere.isEmpty() ? m_destination : targetName(elsewhere);
    if (placement == Placement::KeepExisting) {
        // Nothing at the name is replaced, a link included: it is not followed.
        if (elsewhere.isEmpty())
            target = m_path;
        QString why;
        const Outcome placed = placeAt(m_dirfd, m_temporary, target, &why);
        if (placed == Outcome::NameTaken)
            return placed;
        if (placed == Outcome::Failed) {
            m_error = why;
            abandon();
            return placed;
        }
    } else if (::renameat(m_dirfd, m_temporary.constData(), m_dirfd, target.constData()) != 0) {
        // rename() replaces a link at the target by the file; it never writes through.
        fail(errno);
        abandon();
        return Outcome::Failed;
    }
    m_committed = true;
    m_destination = target;
    m_temporary.clear();
    syncFolder(m_dirfd, folderOf(target));
    return Outcome::Done;
}

Outcome Writer::commitUnnamed(Placement placement, const QString &elsewhere) {
    // As for a named file, the data is on disk before it has a name. The descriptor
    // stays open until the file has its place: it is all there is of the file.
    if (::fsync(m_fd.get()) != 0) {
        fail(errno);
        abandon();
        return Outcome::Failed;
    }
    QByteArray target = elsewhere.isEmpty() ? m_destination : targetName(elsewhere);
    if (placement == Placement::KeepExisting && elsewhere.isEmpty())
        target = m_path;
    // A name where nothing is, taken in one step, which never replaces anything.
    if (!nameUnnamed(m_fd.get(), m_dirfd, target)) {
        const int error = errno;
        if (error == EEXIST && placement == Placement::KeepExisting)
            return Outcome::NameTaken;
        if (error != EEXIST) {
            fail(error);
            abandon();
            return Outcome::Failed;
        }
        // Something is there to replace: the file takes a temporary name beside it and
        // is renamed over it, which is as atomic, and as brief a window for a kill to
        // leave the part behind as the file system allows.
        QByteArray named;
        int why = 0;
        const auto link = [this](const QByteArray &candidate) { return nameUnnamed(m_fd.get(), m_dirfd, candidate); };
        if (!pickTemporaryName(folderOf(target), nameOf(target), link, &named, &why)) {
            fail(why);
            abandon();
            return Outcome::Failed;
        }
        if (::renameat(m_dirfd, named.constData(), m_dirfd, target.constData()) != 0) {
            fail(errno);
            ::unlinkat(m_dirfd, named.constData(), 0);
            abandon();
            return Outcome::Failed;
        }
    }
    m_fd.reset();
    m_unnamed = false;
    m_committed = true;
    m_destination = target;
    syncFolder(m_dirfd, folderOf(target));
    return Outcome::Done;
}

bool Writer::prepareCommit() {
    if (!m_fd)
        return true; // a named file closed already, by whoever wrote it
    // As for commit(): the data is on disk before it has its place, and a named file's
    // late write errors (network file systems) show at its close.
    const bool synced = ::fsync(m_fd.get()) == 0 || fail(errno);
    rememberOwn();
    const bool closed = m_unnamed || [this] {
        const int closeError = m_fd.close();
        return closeError == 0 || fail(closeError);
    }();
    if (synced && closed)
        return true;
    abandon();
    return false;
}

bool Writer::nameTemporary() {
    if (!m_unnamed)
        return true;
    int error = 0;
    const auto link = [this](const QByteArray &candidate) { return nameUnnamed(m_fd.get(), m_dirfd, candidate); };
    if (!pickTemporaryName(folderPath(), nameOf(m_destination), link, &m_temporary, &error)) {
        fail(error);
        abandon();
        return false;
    }
    m_fd.reset();
    m_unnamed = false;
    return true;
}

Placed Writer::somethingElse() {
    if (m_error.isEmpty())
        m_error = QStringLiteral("another file is there now");
    abandon();
    return Placed::SomethingElseThere;
}

void Writer::committedAt(const QByteArray &target) {
    m_fd.reset();
    m_unnamed = false;
    m_committed = true;
    m_destination = target;
    m_temporary.clear();
    syncFolder(m_dirfd, folderOf(target));
}

Placed Writer::commitAgreed(const Agreement &agreed, const WriteDown &writeDown) {
    if (m_committed)
        return Placed::Done;
    if (!hasSomethingToCommit())
        return Placed::Failed;
    if (!prepareCommit())
        return Placed::Failed;
    std::optional<Identity> expected;
    QByteArray target = m_path;
    if (agreed.kind == Agreement::Kind::Link) {
        // Followed only while the very link agreed to stands there and still leads
        // where the file was being made.
        struct stat st {};
        int error = 0;
        if (m_dirfd != AT_FDCWD || ::lstat(m_path.constData(), &st) != 0 || !S_ISLNK(st.st_mode) ||
            identityOf(st) != agreed.entry || followLinks(m_path, &error) != m_destination || error != 0)
            return somethingElse();
        target = m_destination;
        expected = agreed.target;
    } else {
        // A link that stood at the path when the writer was made was never agreed to.
        if (m_destination != m_path)
            return somethingElse();
        if (agreed.kind == Agreement::Kind::File)
            expected = agreed.entry;
    }
    const Placed placed = expected ? replaceAgreed(target, *expected, writeDown) : placeWhereNothingIs(target);
    if (placed == Placed::Done)
        committedAt(target);
    return placed;
}

Placed Writer::placeWhereNothingIs(const QByteArray &target) {
    if (m_unnamed) {
        if (nameUnnamed(m_fd.get(), m_dirfd, target))
            return Placed::Done;
        if (errno == EEXIST)
            return somethingElse();
        fail(errno);
        abandon();
        return Placed::Failed;
    }
    QString why;
    switch (placeAt(m_dirfd, m_temporary, target, &why)) {
    case Outcome::Done: m_temporary.clear(); return Placed::Done;
    case Outcome::NameTaken: return somethingElse();
    case Outcome::Failed: break;
    }
    m_error = why;
    abandon();
    return Placed::Failed;
}

Placed Writer::replaceAgreed(const QByteArray &target, const Identity &expected, const WriteDown &writeDown) {
    if (!nameTemporary())
        return Placed::Failed;
    const QByteArray ours = m_temporary;
    // The copy as it is whole, by which it alone is ever removed from here on.
    const std::optional<Identity> copy = fileAt(m_dirfd, ours);
    if (!copy || copy->device != m_own.device || copy->inode != m_own.inode) {
        m_error = QStringLiteral("the new file was changed before it took its place");
        m_temporary.clear();
        return Placed::Failed;
    }
    m_own = *copy;
    m_ownWhole = true;
    // Each step that puts the file standing there under a name of ours is written down
    // before it is made: a kill in the middle leaves the next start what to put back.
    const auto wroteDown = [&](const PlacingStep &step) {
        if (!writeDown || writeDown(step)) {
            stepDone("written down");
            return true;
        }
        m_error = QStringLiteral("the save could not be written down, so nothing there is replaced");
        abandon();
        return false;
    };
    const QByteArray absoluteTarget = target;
    // Swapped in, in one step; what came out is looked at while it has our name.
    if (!wroteDown({PlacingStep::Kind::Swap, absoluteTarget, ours, ours, m_own}))
        return Placed::Failed;
    if (::renameat2(m_dirfd, ours.constData(), m_dirfd, target.constData(), RENAME_EXCHANGE) == 0) {
        stepDone("swapped");
        if (isFile(m_dirfd, ours, expected)) {
            ::unlinkat(m_dirfd, ours.constData(), 0);
            m_temporary.clear();
            stepDone("agreed removed");
            return Placed::Done;
        }
        // A file written at the path since the swap is the newest of all: it stays
        // there, and the one that came out is kept where the user sees it.
        if (!isOwn(target)) {
            keepFound(ours, target);
            m_temporary.clear();
            return somethingElse();
        }
        if (::renameat2(m_dirfd, ours.constData(), m_dirfd, target.constData(), RENAME_EXCHANGE) != 0) {
            // Cannot be: both names are there. Should it happen, the other file is
            // kept where the user sees it, never removed; the new one stands at the path.
            keepFound(ours, target);
            m_temporary.clear();
            return somethingElse();
        }
        stepDone("swapped back");
        // The copy should be back under our name; a file written at the path between
        // the look and the swap back came out instead, the newest of all: kept.
        if (!isOwn(ours)) {
            keepFound(ours, target);
            m_temporary.clear();
        }
        return somethingElse();
    }
    if (errno == ENOENT)
        // The agreed file is gone and nothing stands there: nothing is replaced.
        return placeWhereNothingIs(target);
    if (!cannotSwap(errno)) {
        fail(errno);
        abandon();
        return Placed::Failed;
    }
    // No swap on this file system (FUSE, some network ones): what stands there is
    // moved aside to a fresh name of ours, looked at there, and moved back unless it
    // is the agreed file; nothing is ever put back over something.
    QByteArray aside;
    const auto free = [this](const QByteArray &candidate) {
        struct stat st {};
        if (::fstatat(m_dirfd, candidate.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
            errno = EEXIST;
            return false;
        }
        return errno == ENOENT;
    };
    int error = 0;
    if (!pickTemporaryName(folderOf(target), nameOf(target) + ".replaced", free, &aside, &error)) {
        fail(error);
        abandon();
        return Placed::Failed;
    }
    if (!wroteDown({PlacingStep::Kind::Aside, absoluteTarget, aside, ours, m_own}))
        return Placed::Failed;
    QString why;
    // Never over something that came to that name since it was picked.
    switch (placeAt(m_dirfd, target, aside, &why)) {
    case Outcome::Done: break;
    case Outcome::NameTaken:
        fail(EEXIST);
        abandon();
        return Placed::Failed;
    case Outcome::Failed:
        if (isNothing(m_dirfd, target))
            return placeWhereNothingIs(target);
        m_error = why;
        abandon();
        return Placed::Failed;
    }
    stepDone("moved aside");
    const auto putBack = [&] {
        QString back;
        if (placeAt(m_dirfd, aside, target, &back) != Outcome::Done)
            keepFound(aside, target);
    };
    if (!isFile(m_dirfd, aside, expected)) {
        putBack();
        return somethingElse();
    }
    switch (placeAt(m_dirfd, ours, target, &why)) {
    case Outcome::Done:
        stepDone("placed");
        if (isFile(m_dirfd, aside, expected))
            ::unlinkat(m_dirfd, aside.constData(), 0);
        m_temporary.clear();
        stepDone("agreed removed");
        return Placed::Done;
    case Outcome::NameTaken: putBack(); return somethingElse();
    case Outcome::Failed: break;
    }
    m_error = why;
    putBack();
    abandon();
    return Placed::Failed;
}

QByteArray Writer::targetName(const QString &name) const {
    return m_dirfd == AT_FDCWD ? QFile::encodeName(name) : Folder::entry(name);
}

QString write(const QString &path, const QByteArray &bytes, Mode mode) {
    Writer writer(path, mode);
    writer.write(bytes);
    return writer.commit() == Outcome::Done ? QString() : writer.error();
}

namespace {
// The bytes of `source` into a new file for `destination`, which `commit` places;
// the reason when that or the copy failed.
QString copyWith(const QString &source, const SystemPath &destination, Mode mode,
                 const std::function<void(const QString &temporary)> &started,
                 const std::function<QString(Writer &)> &commit) {
    const auto unreadable = [&](int error) {
        return QStringLiteral("%1 could not be read: %2").arg(QFileInfo(source).fileName(), reason(error));
    };
    const UniqueFd in(::open(QFile::encodeName(source).constData(), O_RDONLY | O_CLOEXEC));
    if (!in)
        return unreadable(errno);
    Writer writer(destination, mode);
    if (writer.ok() && started)
        started(writer.temporaryIsNamed() ? writer.temporaryPath() : QString());
    // Movies are big: they go across in pieces, never whole through memory.
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    while (writer.ok()) {
        const ssize_t n = ::read(in.get(), buffer.data(), size_t(buffer.size()));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return unreadable(errno);
        if (n == 0)
            break;
        writer.write(buffer.constData(), n);
    }
    return commit(writer);
}
} // namespace

QString copy(const QString &source, const QString &destination, Mode mode,
             const std::function<void(const QString &temporary)> &started) {
    return copyWith(source, SystemPath{QFile::encodeName(destination)}, mode, started,
                    [](Writer &writer) { return writer.commit() == Outcome::Done ? QString() : writer.error(); });
}

QString copy(const QString &source, const SystemPath &destination, Mode mode, const Agreement &agreed, Placed *placed,
             const std::function<void(const QString &temporary)> &started, const WriteDown &writeDown) {
    *placed = Placed::Failed;
    return copyWith(source, destination, mode, started, [&](Writer &writer) {
        *placed = writer.commitAgreed(agreed, writeDown);
        return *placed == Placed::Done ? QString() : writer.error();
    });
}

Outcome placeWithoutReplacing(const QString &from, const QString &to, QString *error) {
    return placeAt(AT_FDCWD, QFile::encodeName(from), QFile::encodeName(to), error);
}

Outcome placeWithoutReplacing(const Folder &folder, const QString &from, const QString &to, QString *error) {
    return placeAt(folder.fd(), Folder::entry(from), Folder::entry(to), error);
}

std::optional<QString> temporaryNameOwner(const QString &fileName) {
    static const QRegularExpression part(QStringLiteral("^\\.(.+)\\.part(?:-[0-9a-z]+)?$"));
    const QRegularExpressionMatch m = part.match(fileName);
    if (!m.hasMatch())
        return std::nullopt;
    return m.captured(1) == QLatin1String("quillnest") ? QString() : m.captured(1);
}

} // namespace qn::safeFile

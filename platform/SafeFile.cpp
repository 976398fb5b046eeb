#include "platform/SafeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace qn::safeFile {

namespace {

QString reason(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

Outcome placeAt(int dirfd, const QByteArray &source, const QByteArray &target, QString *error);
QByteArray inFolder(const QString &name);

QByteArray folderOf(const QByteArray &path) {
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0)
        return QByteArrayLiteral(".");
    return slash == 0 ? QByteArrayLiteral("/") : path.left(slash);
}

QByteArray nameOf(const QByteArray &path) { return path.mid(path.lastIndexOf('/') + 1); }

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

int openNew(int dirfd, const QByteArray &name, mode_t mode) {
    return ::openat(dirfd, name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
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

int makeTemporary(int dirfd, const QByteArray &folder, const QByteArray &name, mode_t mode, QByteArray *made,
                  int *error) {
    int fd = -1;
    const auto open = [&](const QByteArray &candidate) { return (fd = openNew(dirfd, candidate, mode)) >= 0; };
    return pickTemporaryName(folder, name, open, made, error) ? fd : -1;
}

QByteArray descriptorPath(int fd) { return "/proc/self/fd/" + QByteArray::number(fd); }

// A file without a name in `folder`: until it is linked in whole, nothing shows in
// the folder, and a kill or a crash meanwhile leaves nothing there either. -1 where
// the file system has no such files (FAT, FUSE, NFS) or the name cannot be given
// later (no /proc): then a named temporary file is the way.
int openUnnamed(int dirfd, const QByteArray &folder, mode_t mode) {
    const int fd = ::openat(dirfd, folder.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    if (fd < 0)
        return -1;
    if (::access(descriptorPath(fd).constData(), F_OK) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Gives the unnamed file behind `fd` the name `name`; like open(O_EXCL), it fails
// with EEXIST when something is there, which it never replaces.
bool nameUnnamed(int fd, int dirfd, const QByteArray &name) {
    return ::linkat(AT_FDCWD, descriptorPath(fd).constData(), dirfd, name.constData(), AT_SYMLINK_FOLLOW) == 0;
}

// The rename is in the folder's entries: without this, a crash soon after can bring
// back the old file (or none) even though the new one's data is on disk. A failure
// here is not reported: the file is already in place, and "not saved" would be untrue.
void syncFolder(int dirfd, const QByteArray &folder) {
    const int fd = ::openat(dirfd, folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

} // namespace

Writer::Writer(const QString &path, Mode mode) : m_dirfd(AT_FDCWD), m_path(QFile::encodeName(path)) {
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
    m_unnamed = m_fd >= 0;
    if (!m_unnamed)
        m_fd = makeTemporary(m_dirfd, folderPath(), nameOf(m_destination), created, &m_temporary, &error);
    if (m_fd < 0) {
        fail(error);
        return;
    }
    if (kept >= 0 && ::fchmod(m_fd, mode_t(kept)) != 0) {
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
    if (m_unnamed && m_fd >= 0 && ok()) {
        // Someone who needs a name (FFmpeg opens its output itself) gets one: from
        // here on it is an ordinary named temporary file.
        int error = 0;
        const auto link = [this](const QByteArray &candidate) { return nameUnnamed(m_fd, m_dirfd, candidate); };
        if (!pickTemporaryName(folderPath(), nameOf(m_destination), link, &m_temporary, &error)) {
            fail(error);
            return {};
        }
        m_unnamed = false;
    }
    return QFile::decodeName(m_temporary);
}

QString Writer::openablePath() {
    if (m_fd >= 0 && ok() && ::access(descriptorPath(m_fd).constData(), F_OK) == 0)
        return QFile::decodeName(descriptorPath(m_fd));
    return temporaryPath();
}

qint64 Writer::size() const {
    struct stat st {};
    return m_fd >= 0 && ::fstat(m_fd, &st) == 0 ? qint64(st.st_size) : -1;
}

QString Writer::destination() const { return QFile::decodeName(m_destination); }

bool Writer::fail(int error) {
    if (m_error.isEmpty())
        m_error = reason(error);
    return false;
}

void Writer::abandon() {
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    // An unnamed file goes with its descriptor.
    m_unnamed = false;
    if (!m_temporary.isEmpty())
        ::unlinkat(m_dirfd, m_temporary.constData(), 0);
    m_temporary.clear();
}

bool Writer::write(const char *data, qsizetype size) {
    if (!ok() || m_fd < 0)
        return false;
    while (size > 0) {
        const ssize_t n = ::write(m_fd, data, size_t(size));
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

Outcome Writer::commit(Placement placement, const QString &elsewhere) {
    if (m_committed)
        return Outcome::Done;
    if (!ok() || (m_temporary.isEmpty() && !m_unnamed)) {
        if (m_error.isEmpty())
            fail(ENOENT);
        abandon();
        return Outcome::Failed;
    }
    if (m_unnamed)
        return commitUnnamed(placement, elsewhere);
    if (m_fd >= 0) {
        // The data must be on disk before the rename makes it the file: a full disk
        // or a failing device shows up here, not after the old file is gone. close()
        // is checked too, as network file systems report late write errors there.
        const bool synced = ::fsync(m_fd) == 0 || fail(errno);
        const bool closed = ::close(m_fd) == 0 || fail(errno);
        m_fd = -1;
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
    if (::fsync(m_fd) != 0) {
        fail(errno);
        abandon();
        return Outcome::Failed;
    }
    QByteArray target = elsewhere.isEmpty() ? m_destination : targetName(elsewhere);
    if (placement == Placement::KeepExisting && elsewhere.isEmpty())
        target = m_path;
    // A name where nothing is, taken in one step, which never replaces anything.
    if (!nameUnnamed(m_fd, m_dirfd, target)) {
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
        const auto link = [this](const QByteArray &candidate) { return nameUnnamed(m_fd, m_dirfd, candidate); };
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
    ::close(m_fd);
    m_fd = -1;
    m_unnamed = false;
    m_committed = true;
    m_destination = target;
    syncFolder(m_dirfd, folderOf(target));
    return Outcome::Done;
}

QString write(const QString &path, const QByteArray &bytes, Mode mode) {
    Writer writer(path, mode);
    writer.write(bytes);
    return writer.commit() == Outcome::Done ? QString() : writer.error();
}

QString copy(const QString &source, const QString &destination, Mode mode,
             const std::function<void(const QString &temporary)> &started) {
    const auto unreadable = [&](int error) {
        return QStringLiteral("%1 could not be read: %2").arg(QFileInfo(source).fileName(), reason(error));
    };
    const int in = ::open(QFile::encodeName(source).constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return unreadable(errno);
    Writer writer(destination, mode);
    if (writer.ok() && started)
        started(writer.temporaryIsNamed() ? writer.temporaryPath() : QString());
    // Movies are big: they go across in pieces, never whole through memory.
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    while (writer.ok()) {
        const ssize_t n = ::read(in, buffer.data(), size_t(buffer.size()));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int error = errno;
            ::close(in);
            return unreadable(error);
        }
        if (n == 0)
            break;
        writer.write(buffer.constData(), n);
    }
    ::close(in);
    return writer.commit() == Outcome::Done ? QString() : writer.error();
}

namespace {
Outcome placeAt(int dirfd, const QByteArray &source, const QByteArray &target, QString *error) {
    if (::renameat2(dirfd, source.constData(), dirfd, target.constData(), RENAME_NOREPLACE) == 0)
        return Outcome::Done;
    if (errno == EEXIST)
        return Outcome::NameTaken;
    if (errno != EINVAL && errno != ENOSYS) {
        *error = reason(errno);
        return Outcome::Failed;
    }
    // A file system without the no-replace flag: a second name for the file is made
    // only where nothing is, just as atomically, and then the first one goes.
    if (::linkat(dirfd, source.constData(), dirfd, target.constData(), 0) == 0) {
        ::unlinkat(dirfd, source.constData(), 0);
        return Outcome::Done;
    }
    if (errno == EEXIST)
        return Outcome::NameTaken;
    // Nor hard links (FAT): look, then move; the best such a file system allows.
    struct stat st {};
    if (::fstatat(dirfd, target.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0)
        return Outcome::NameTaken;
    if (::renameat(dirfd, source.constData(), dirfd, target.constData()) == 0)
        return Outcome::Done;
    *error = reason(errno);
    return Outcome::Failed;
}

// A name in a held folder: never a path that leads out of it.
QByteArray inFolder(const QString &name) {
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name == QLatin1String("..") || name == QLatin1String("."))
        return QByteArrayLiteral("./\x01invalid/");
    return "./" + QFile::encodeName(name);
}

// The private group many systems give each user (named after the user, with no other
// members), whose folders are then group-writable: it adds no one. A shared primary
// group such as "users" lists no members either, hence the name. The user and group
// databases may be remote (LDAP, NIS): they are asked at most once a walk, and only
// when a folder on the way is writable by the user's group.
class OwnGroup {
public:
    bool isPrivate(gid_t gid) {
        if (gid != ::getegid())
            return false;
        if (!m_known) {
            m_private = lookUp(gid);
            m_known = true;
        }
        return m_private;
    }

private:
    // The reentrant forms: another thread (the cleaning, a recording's finish) may
    // walk at the same time, and the plain ones share one buffer.
    static bool lookUp(gid_t gid) {
        long size = std::max(::sysconf(_SC_GETPW_R_SIZE_MAX), ::sysconf(_SC_GETGR_R_SIZE_MAX));
        QByteArray buffer(qsizetype(size > 0 ? size : 4096), Qt::Uninitialized);
        QByteArray userName;
        for (;;) {
            passwd entry{};
            passwd *user = nullptr;
            const int error = ::getpwuid_r(::geteuid(), &entry, buffer.data(), size_t(buffer.size()), &user);
            if (error == ERANGE && buffer.size() < (1 << 20)) {
                buffer.resize(buffer.size() * 2);
                continue;
            }
            if (error != 0 || !user || !user->pw_name)
                return false;
            userName = user->pw_name;
            break;
        }
        for (;;) {
            group entry{};
            group *g = nullptr;
            const int error = ::getgrgid_r(gid, &entry, buffer.data(), size_t(buffer.size()), &g);
            if (error == ERANGE && buffer.size() < (1 << 20)) {
                buffer.resize(buffer.size() * 2);
                continue;
            }
            return error == 0 && g && g->gr_name && !userName.isEmpty() && userName == g->gr_name &&
                   (!g->gr_mem || !g->gr_mem[0]);
        }
    }

    bool m_known = false;
    bool m_private = false;
};

// Why another user could move the entries of this folder or put others in their
// place, or empty when no one can: whoever owns a folder can, and whoever may write
// it, unless it is sticky (then only an entry's own owner may move it).
QString swappableBy(const struct stat &st, OwnGroup &ownGroup) {
    if (!S_ISDIR(st.st_mode))
        return QStringLiteral("is not a folder");
    if (st.st_uid != ::geteuid() && st.st_uid != 0)
        return QStringLiteral("belongs to another user");
    const bool othersWrite =
        (st.st_mode & S_IWOTH) != 0 || ((st.st_mode & S_IWGRP) != 0 && !ownGroup.isPrivate(st.st_gid));
    if (othersWrite && (st.st_mode & S_ISVTX) == 0)
        return QStringLiteral("can be written by other users");
    return {};
}

QString cannot(const char *what, int error) {
    return QStringLiteral("cannot be %1 (%2)").arg(QLatin1String(what), reason(error));
}

// Whether a folder could be made in the folder `parent` (held open): what mkdir would
// say, without making it. 0 when it could.
int whyNoFolderIn(int parent) {
    struct stat st {};
    struct statvfs disk {};
    if (::fstat(parent, &st) != 0)
        return errno;
    if (::fstatvfs(parent, &disk) == 0) {
        if (disk.f_flag & ST_RDONLY)
            return EROFS;
        if (disk.f_bfree == 0 || (disk.f_files > 0 && disk.f_ffree == 0))
            return ENOSPC;
    }
    if (::geteuid() == 0)
        return 0;
    const mode_t need = st.st_uid == ::geteuid()   ? (S_IWUSR | S_IXUSR)
                        : st.st_gid == ::getegid() ? (S_IWGRP | S_IXGRP)
                                                   : (S_IWOTH | S_IXOTH);
    return (st.st_mode & need) == need ? 0 : EACCES;
}

struct Walk {
    int fd = -1; // the folder reached (O_PATH), or -1
    QString problem;
    int error = 0;
    bool missing = false; // a folder on the way is not there (LookOnly)
};

// Opens `path` folder by folder from the root, each checked by swappableBy(); links
// on the way are followed when they are the user's or root's.
// The names on an absolute path, "." and ".." taken as they read. Kept in bytes: a
// folder's name need not be UTF-8, and text would put other bytes in its place.
QList<QByteArray> cleanParts(const QByteArray &path) {
    QList<QByteArray> parts;
    for (const QByteArray &name : path.split('/')) {
        if (name.isEmpty() || name == ".")
            continue;
        if (name == "..") {
            if (!parts.isEmpty())
                parts.removeLast();
            continue;
        }
        parts << name;
    }
    return parts;
}

Walk walkTo(QByteArray path, bool make) {
    Walk walk;
    const auto stop = [&](const QByteArray &at, const QString &why, int error = 0) {
        if (walk.fd >= 0)
            ::close(walk.fd);
        walk.fd = -1;
        walk.problem = QFile::decodeName(at.isEmpty() ? QByteArrayLiteral("/") : at) + QLatin1Char(' ') + why;
        walk.error = error;
        return walk;
    };
    // The call that failed left its reason in errno, which anything after it (the
    // text's allocation, a close) may change: it is read first.
    const auto failed = [&](const QByteArray &at, const char *what) {
        const int error = errno;
        return stop(at, cannot(what, error), error);
    };
    OwnGroup ownGroup;
    // The kernel's own limit for a chain of links, so that we give up where open() would.
    constexpr int kMaxLinks = 40;
    for (int links = 0; links <= kMaxLinks; ++links) {
        walk.fd = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
        struct stat st {};
        if (walk.fd < 0 || ::fstat(walk.fd, &st) != 0)
            return failed({}, "read");
        if (const QString why = swappableBy(st, ownGroup); !why.isEmpty())
            return stop({}, why);
        const QList<QByteArray> parts = cleanParts(path);
        QByteArray walked;
        bool followed = false;
        for (qsizetype i = 0; i < parts.size() && !followed; ++i) {
            const QByteArray &name = parts[i];
            if (name.isEmpty() || name == ".")
                continue;
            const QByteArray here = walked + '/' + name;
            struct stat entry {};
            if (::fstatat(walk.fd, name.constData(), &entry, AT_SYMLINK_NOFOLLOW) != 0) {
                if (errno != ENOENT)
                    return failed(here, "read");
                if (!make) {
                    if (const int why = whyNoFolderIn(walk.fd))
                        return stop(here, cannot("made", why), why);
                    ::close(walk.fd);
                    walk.fd = -1;
                    walk.missing = true;
                    return walk;
                }
                if (::mkdirat(walk.fd, name.constData(), 0700) != 0 && errno != EEXIST)
                    return failed(here, "made");
                if (::fstatat(walk.fd, name.constData(), &entry, AT_SYMLINK_NOFOLLOW) != 0)
                    return failed(here, "read");
            }
            if (S_ISLNK(entry.st_mode)) {
                if (entry.st_uid != ::geteuid() && entry.st_uid != 0)
                    return stop(here, QStringLiteral("is a link of another user"));
                QByteArray target(4096, Qt::Uninitialized);
                const ssize_t n = ::readlinkat(walk.fd, name.constData(), target.data(), size_t(target.size()));
                if (n <= 0 || n >= target.size()) {
                    const int error = n < 0 ? errno : ENAMETOOLONG;
                    return stop(here, cannot("read", error), error);
                }
                target.truncate(n);
                QByteArray rest;
                for (qsizetype j = i + 1; j < parts.size(); ++j)
                    rest += '/' + parts[j];
                // The way to the link has no link in it: ".." in its target means
                // what it says on that way.
                path = (target.startsWith('/') ? target : walked + '/' + target) + rest;
                followed = true;
                break;
            }
            const int next = ::openat(walk.fd, name.constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (next < 0) {
                const int error = errno;
                return stop(here, error == ENOTDIR ? QStringLiteral("is not a folder") : cannot("read", error), error);
            }
            ::close(walk.fd);
            walk.fd = next;
            if (::fstat(walk.fd, &st) != 0)
                return failed(here, "read");
            if (const QString why = swappableBy(st, ownGroup); !why.isEmpty())
                return stop(here, why);
            walked = here;
        }
        if (!followed)
            return walk;
        ::close(walk.fd);
        walk.fd = -1;
    }
    return stop(path, cannot("read", ELOOP), ELOOP);
}
} // namespace

Outcome placeWithoutReplacing(const QString &from, const QString &to, QString *error) {
    return placeAt(AT_FDCWD, QFile::encodeName(from), QFile::encodeName(to), error);
}

Outcome placeWithoutReplacing(const Folder &folder, const QString &from, const QString &to, QString *error) {
    return placeAt(folder.fd(), inFolder(from), inFolder(to), error);
}

QByteArray Writer::targetName(const QString &name) const {
    return m_dirfd == AT_FDCWD ? QFile::encodeName(name) : inFolder(name);
}

Folder::~Folder() {
    if (m_fd >= 0)
        ::close(m_fd);
}

bool Folder::removed() const {
    struct stat st {};
    return m_fd < 0 || ::fstat(m_fd, &st) != 0 || st.st_nlink == 0;
}

QString Folder::currentPath() const {
    if (removed())
        return {};
    QByteArray target(4096, Qt::Uninitialized);
    const ssize_t n = ::readlink(descriptorPath(m_fd).constData(), target.data(), size_t(target.size()));
    if (n <= 0 || n >= target.size() || target[0] != '/')
        return {};
    target.truncate(n);
    return QFile::decodeName(target);
}

QStringList Folder::names() const {
    QStringList names;
    // A listing of its own: the descriptor's reading position is not ours to move.
    const int listing = m_fd >= 0 ? ::openat(m_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
    DIR *dir = listing >= 0 ? ::fdopendir(listing) : nullptr;
    if (!dir) {
        if (listing >= 0)
            ::close(listing);
        return names;
    }
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            names << QFile::decodeName(name);
    }
    ::closedir(dir);
    names.sort();
    return names;
}

FolderPtr Folder::open(const QString &path, int *error) {
    const QByteArray bytes = QFile::encodeName(path);
    const int fd = bytes.isEmpty() ? -1 : ::open(bytes.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (error)
        *error = fd >= 0 ? 0 : bytes.isEmpty() ? ENOENT : errno;
    return std::make_shared<const Folder>(fd);
}

PrivateFolder privateFolder(const QString &base, const QStringList &steps, Making making) {
    const bool make = making == Making::Make;
    PrivateFolder result;
    QString path = QDir::cleanPath(base);
    for (const QString &step : steps)
        path += QLatin1Char('/') + step;
    if (base.isEmpty() || !QDir::isAbsolutePath(base)) {
        result.problem = base + QStringLiteral(" is not an absolute path");
        return result;
    }
    Walk walk = walkTo(QFile::encodeName(base), make);
    if (!walk.problem.isEmpty()) {
        result.problem = walk.problem;
        result.error = walk.error;
        return result;
    }
    if (walk.missing) {
        result.path = path;
        return result;
    }
    int fd = walk.fd;
    QString here = QDir::cleanPath(base);
    const auto stop = [&](const QString &why, int error = 0) {
        ::close(fd);
        result.problem = here + QLatin1Char(' ') + why;
        result.error = error;
        return result;
    };
    for (const QString &step : steps) {
        here += QLatin1Char('/') + step;
        const QByteArray name = inFolder(step);
        if (make && ::mkdirat(fd, name.constData(), 0700) != 0 && errno != EEXIST) {
            const int error = errno;
            return stop(cannot("made", error), error);
        }
        const int next = ::openat(fd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) {
            const int error = errno;
            struct stat entry {};
            const bool there = ::fstatat(fd, name.constData(), &entry, AT_SYMLINK_NOFOLLOW) == 0;
            if (there && S_ISLNK(entry.st_mode))
                return stop(QStringLiteral("is a link"));
            if (there && !S_ISDIR(entry.st_mode))
                return stop(QStringLiteral("is not a folder"));
            if (error == ENOENT && !make) {
                if (const int why = whyNoFolderIn(fd))
                    return stop(cannot("made", why), why);
                ::close(fd);
                result.path = path;
                return result;
            }
            return stop(cannot("read", error), error);
        }
        ::close(fd);
        fd = next;
        struct stat st {};
        if (::fstat(fd, &st) != 0) {
            const int error = errno;
            return stop(cannot("read", error), error);
        }
        if (st.st_uid != ::geteuid())
            return stop(QStringLiteral("belongs to another user"));
        if ((st.st_mode & 077) != 0 && ::fchmod(fd, 0700) != 0)
            return stop(QStringLiteral("is open to other users and cannot be closed"));
    }
    if (steps.isEmpty()) {
        // The base itself is what was asked for: opened for reading, as a step is.
        const int readable = ::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        fd = readable;
        if (fd < 0) {
            const int error = errno;
            result.problem = here + QLatin1Char(' ') + cannot("read", error);
            result.error = error;
            return result;
        }
    }
    result.folder = std::make_shared<const Folder>(fd);
    result.path = path;
    return result;
}

std::optional<QString> temporaryNameOwner(const QString &fileName) {
    static const QRegularExpression part(QStringLiteral("^\\.(.+)\\.part(?:-[0-9a-z]+)?$"));
    const QRegularExpressionMatch m = part.match(fileName);
    if (!m.hasMatch())
        return std::nullopt;
    return m.captured(1) == QLatin1String("quillnest") ? QString() : m.captured(1);
}

bool ensurePrivateFolder(const QString &folder) {
    const QString cleaned = QDir::cleanPath(folder);
    const qsizetype slash = cleaned.lastIndexOf(QLatin1Char('/'));
    if (!QDir::isAbsolutePath(cleaned) || slash < 0 || slash == cleaned.size() - 1)
        return false;
    const QString parent = slash == 0 ? QStringLiteral("/") : cleaned.left(slash);
    const PrivateFolder made = privateFolder(parent, {cleaned.mid(slash + 1)}, Making::Make);
    if (made.folder)
        return true;
    // A link is the user's own arrangement (or someone's trap): used as it is, never
    // closed up through.
    return QFileInfo(cleaned).isSymLink() && QFileInfo(cleaned).isDir();
}

} // namespace qn::safeFile

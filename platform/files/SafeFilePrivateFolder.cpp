#include "platform/files/SafeFilePrivateFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace qn::safeFile {

namespace {

QString reason(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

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
    UniqueFd fd; // the folder reached (O_PATH); none when it was not
    QString problem;
    int error = 0;
    bool missing = false; // a folder on the way is not there (LookOnly)
};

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

// Opens `path` folder by folder from the root, each checked by swappableBy(); links
// on the way are followed when they are the user's or root's.
Walk walkTo(QByteArray path, bool make) {
    Walk walk;
    const auto stop = [&](const QByteArray &at, const QString &why, int error = 0) {
        walk.fd.reset();
        walk.problem = QFile::decodeName(at.isEmpty() ? QByteArrayLiteral("/") : at) + QLatin1Char(' ') + why;
        walk.error = error;
        return std::move(walk);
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
        walk.fd = UniqueFd(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
        struct stat st {};
        if (!walk.fd || ::fstat(walk.fd.get(), &st) != 0)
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
            if (::fstatat(walk.fd.get(), name.constData(), &entry, AT_SYMLINK_NOFOLLOW) != 0) {
                if (errno != ENOENT)
                    return failed(here, "read");
                if (!make) {
                    if (const int why = whyNoFolderIn(walk.fd.get()))
                        return stop(here, cannot("made", why), why);
                    walk.fd.reset();
                    walk.missing = true;
                    return walk;
                }
                if (::mkdirat(walk.fd.get(), name.constData(), 0700) != 0 && errno != EEXIST)
                    return failed(here, "made");
                if (::fstatat(walk.fd.get(), name.constData(), &entry, AT_SYMLINK_NOFOLLOW) != 0)
                    return failed(here, "read");
            }
            if (S_ISLNK(entry.st_mode)) {
                if (entry.st_uid != ::geteuid() && entry.st_uid != 0)
                    return stop(here, QStringLiteral("is a link of another user"));
                QByteArray target(4096, Qt::Uninitialized);
                const ssize_t n = ::readlinkat(walk.fd.get(), name.constData(), target.data(), size_t(target.size()));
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
            UniqueFd next(::openat(walk.fd.get(), name.constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!next) {
                const int error = errno;
                return stop(here, error == ENOTDIR ? QStringLiteral("is not a folder") : cannot("read", error), error);
            }
            walk.fd = std::move(next);
            if (::fstat(walk.fd.get(), &st) != 0)
                return failed(here, "read");
            if (const QString why = swappableBy(st, ownGroup); !why.isEmpty())
                return stop(here, why);
            walked = here;
        }
        if (!followed)
            return walk;
        walk.fd.reset();
    }
    return stop(path, cannot("read", ELOOP), ELOOP);
}

} // namespace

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
    UniqueFd fd = std::move(walk.fd);
    QString here = QDir::cleanPath(base);
    const auto stop = [&](const QString &why, int error = 0) {
        result.problem = here + QLatin1Char(' ') + why;
        result.error = error;
        return result;
    };
    for (const QString &step : steps) {
        here += QLatin1Char('/') + step;
        const QByteArray name = Folder::entry(step);
        if (make && ::mkdirat(fd.get(), name.constData(), 0700) != 0 && errno != EEXIST) {
            const int error = errno;
            return stop(cannot("made", error), error);
        }
        UniqueFd next(::openat(fd.get(), name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next) {
            const int error = errno;
            struct stat entry {};
            const bool there = ::fstatat(fd.get(), name.constData(), &entry, AT_SYMLINK_NOFOLLOW) == 0;
            if (there && S_ISLNK(entry.st_mode))
                return stop(QStringLiteral("is a link"));
            if (there && !S_ISDIR(entry.st_mode))
                return stop(QStringLiteral("is not a folder"));
            if (error == ENOENT && !make) {
                if (const int why = whyNoFolderIn(fd.get()))
                    return stop(cannot("made", why), why);
                result.path = path;
                return result;
            }
            return stop(cannot("read", error), error);
        }
        fd = std::move(next);
        struct stat st {};
        if (::fstat(fd.get(), &st) != 0) {
            const int error = errno;
            return stop(cannot("read", error), error);
        }
        if (st.st_uid != ::geteuid())
            return stop(QStringLiteral("belongs to another user"));
        if ((st.st_mode & 077) != 0 && ::fchmod(fd.get(), 0700) != 0)
            return stop(QStringLiteral("is open to other users and cannot be closed"));
    }
    if (steps.isEmpty()) {
        // The base itself is what was asked for: opened for reading, as a step is.
        UniqueFd readable(::openat(fd.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!readable) {
            const int error = errno;
            return stop(cannot("read", error), error);
        }
        fd = std::move(readable);
    }
    result.folder = std::make_shared<const Folder>(std::move(fd));
    result.path = path;
    return result;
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

#include "platform/files/SafeFileSteps.h"

#include <QFile>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qn::safeFile {

namespace steps {

QString reason(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

QByteArray folderOf(const QByteArray &path) {
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0)
        return QByteArrayLiteral(".");
    return slash == 0 ? QByteArrayLiteral("/") : path.left(slash);
}

QByteArray nameOf(const QByteArray &path) { return path.mid(path.lastIndexOf('/') + 1); }

void syncFolder(int dirfd, const QByteArray &folder) {
    if (const UniqueFd fd(::openat(dirfd, folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); fd)
        ::fsync(fd.get());
}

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

Identity identityOf(const struct stat &st) {
    return {quint64(st.st_dev), quint64(st.st_ino), qint64(st.st_size),
            qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

bool isFile(int dirfd, const QByteArray &name, const Identity &expected) {
    struct stat st {};
    return ::fstatat(dirfd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
           identityOf(st) == expected;
}

bool cannotSwap(int error) { return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP; }

std::optional<Identity> fileAt(int dirfd, const QByteArray &name) {
    struct stat st {};
    if (::fstatat(dirfd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return identityOf(st);
}

bool isNothing(int dirfd, const QByteArray &name) {
    struct stat st {};
    return ::fstatat(dirfd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT;
}

} // namespace steps

using namespace steps;

namespace {
std::atomic<void (*)(const char *)> g_stepHook{nullptr};
} // namespace

void steps::stepDone(const char *step) {
    if (const auto hook = g_stepHook.load())
        hook(step);
}

void testing::setStepHook(void (*hook)(const char *step)) { g_stepHook = hook; }

QByteArray keepBeside(int dirfd, const QByteArray &from, const QByteArray &target) {
    const QByteArray name = nameOf(target);
    // "clip.mov" → "clip (kept).mov"; a name that starts with its only dot has no
    // extension to keep at the end.
    const qsizetype dot = name.lastIndexOf('.');
    const QByteArray stem = dot > 0 ? name.left(dot) : name;
    const QByteArray extension = dot > 0 ? name.mid(dot) : QByteArray();
    const QByteArray folder = folderOf(target);
    for (int n = 1; n <= 100; ++n) {
        const QByteArray candidate = folder + '/' + stem +
                                     (n == 1 ? QByteArray(" (kept)") : " (kept " + QByteArray::number(n) + ')') +
                                     extension;
        QString why;
        switch (placeAt(dirfd, from, candidate, &why)) {
        case Outcome::Done: return candidate;
        case Outcome::NameTaken: continue;
        case Outcome::Failed: return {};
        }
    }
    return {};
}

StepUndone undoStep(const PlacingStep &step, const std::optional<Identity> &agreed) {
    StepUndone undone;
    if (step.kind == PlacingStep::Kind::Copy) {
        // Written before its bytes: the device and inode alone are what it was made as.
        if (const std::optional<Identity> there = fileAt(AT_FDCWD, step.held);
            there && there->device == step.copyIdentity.device && there->inode == step.copyIdentity.inode)
            ::unlink(step.held.constData());
        return undone;
    }
    const auto isCopy = [&](const QByteArray &name) { return fileAt(AT_FDCWD, name) == step.copyIdentity; };
    const auto removeCopy = [&](const QByteArray &name) {
        // Looked at once more just before: only the copy itself ever goes.
        if (isCopy(name))
            ::unlink(name.constData());
    };
    // The copy left at its own name (Aside: the step never came as far as placing it).
    if (step.copy != step.held)
        removeCopy(step.copy);
    struct stat st {};
    if (::lstat(step.held.constData(), &st) != 0) {
        // Nothing under our name: the step was not made, or all of it was undone.
        undone.copyPlaced = isCopy(step.target);
        return undone;
    }
    if (S_ISREG(st.st_mode) && identityOf(st) == step.copyIdentity) {
        // Swapped back, or never swapped: the copy alone is ours.
        ::unlink(step.held.constData());
        undone.copyPlaced = isCopy(step.target);
        return undone;
    }
    // A file of the user's under our name.
    const bool copyThere = isCopy(step.target);
    if (copyThere && agreed && S_ISREG(st.st_mode) && identityOf(st) == *agreed) {
        // The very file the user agreed to replace, replaced: the placing was done.
        ::unlink(step.held.constData());
        undone.copyPlaced = true;
        return undone;
    }
    if (copyThere) {
        // Put back where it stood, in one step where the file system can swap.
        if (::renameat2(AT_FDCWD, step.held.constData(), AT_FDCWD, step.target.constData(), RENAME_EXCHANGE) == 0) {
            removeCopy(step.held);
            syncFolder(AT_FDCWD, folderOf(step.target));
            return undone;
        }
        if (cannotSwap(errno))
            removeCopy(step.target);
    }
    QString why;
    if (isNothing(AT_FDCWD, step.target) && placeAt(AT_FDCWD, step.held, step.target, &why) == Outcome::Done) {
        syncFolder(AT_FDCWD, folderOf(step.target));
        return undone;
    }
    // Something else stands there now: the file is kept where the user sees it.
    undone.copyPlaced = isCopy(step.target);
    undone.keptAt = keepBeside(AT_FDCWD, step.held, step.target);
    if (undone.keptAt.isEmpty())
        undone.keptAt = step.held;
    syncFolder(AT_FDCWD, folderOf(step.target));
    return undone;
}

Agreement Agreement::at(const QByteArray &path) {
    Agreement there;
    struct stat entry {
    }, target{};
    if (path.isEmpty() || ::lstat(path.constData(), &entry) != 0)
        return there;
    there.entry = identityOf(entry);
    if (!S_ISLNK(entry.st_mode)) {
        there.kind = Kind::File;
        return there;
    }
    there.kind = Kind::Link;
    if (::stat(path.constData(), &target) == 0)
        there.target = identityOf(target);
    return there;
}

} // namespace qn::safeFile

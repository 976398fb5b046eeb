/*
 * Answers questions about a folder held by its descriptor: whether it was unlinked, where the
 * kernel now places it, and its sorted entry names. It also opens a folder without following a
 * link at its last step. Folder::entry turns a caller's name into a form the *at() calls take.
 */
#include "platform/files/SafeFileFolder.h"

#include <QFile>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qn::safeFile {

bool Folder::removed() const {
    struct stat st {};
    // A held folder that was unlinked still answers fstat, but with a link count of zero; a closed
    // or unreadable descriptor also counts as removed.
    return !isOpen() || ::fstat(fd(), &st) != 0 || st.st_nlink == 0;
}

QString Folder::currentPath() const {
    if (removed())
        return {};
    const QByteArray link = "/proc/self/fd/" + QByteArray::number(fd());
    QByteArray target(4096, Qt::Uninitialized);
    const ssize_t n = ::readlink(link.constData(), target.data(), size_t(target.size()));
    // A result that fills the whole buffer may be cut short, and one not starting with '/' is no
    // path, so both give empty.
    if (n <= 0 || n >= target.size() || target[0] != '/')
        return {};
    target.truncate(n);
    return QFile::decodeName(target);
}

QStringList Folder::names() const {
    QStringList names;
    // A listing of its own: the descriptor's reading position is not ours to move.
    UniqueFd listing(isOpen() ? ::openat(fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1);
    const std::unique_ptr<DIR, int (*)(DIR *)> dir(listing ? ::fdopendir(listing.get()) : nullptr, ::closedir);
    if (!dir)
        return names;
    // The listing closes the descriptor now.
    listing.release();
    while (const dirent *entry = ::readdir(dir.get())) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            names << QFile::decodeName(name);
    }
    names.sort();
    return names;
}

FolderPtr Folder::open(const QString &path, int *error) {
    const QByteArray bytes = QFile::encodeName(path);
    UniqueFd fd(bytes.isEmpty() ? -1 : ::open(bytes.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (error)
        *error = fd ? 0 : bytes.isEmpty() ? ENOENT : errno;
    return std::make_shared<const Folder>(std::move(fd));
}

QByteArray Folder::entry(const QString &name) {
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.contains(QChar(0)) || name == QLatin1String("..") ||
        name == QLatin1String("."))
        return QByteArrayLiteral("./\x01invalid/");
    return "./" + QFile::encodeName(name);
}

} // namespace qn::safeFile

#include "platform/movie/RecordingFile.h"

#include "platform/movie/FfmpegHandles.h"
#include "platform/movie/FragmentedMovie.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qn {

void RecordingFile::close() {
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

int RecordingFile::write(void *opaque, uint8_t *buffer, int size) {
    auto *self = static_cast<RecordingFile *>(opaque);
    if (self->error)
        return AVERROR(self->error);
    while (size > 0) {
        const ssize_t n = ::write(self->fd, buffer, size_t(size));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            self->error = n < 0 ? errno : ENOSPC;
            return AVERROR(self->error);
        }
        self->written += n;
        buffer += n;
        size -= int(n);
    }
    return 0;
}

bool RecordingFile::reserve(const safeFile::Folder &folder, const QString &wantedName, Names *names, QString *why) {
    for (int n = 1; n < 100; ++n) {
        const QString finalName = numberedName(wantedName, n);
        const QString recording = recordingNameFor(finalName);
        struct stat info {};
        if (::fstatat(folder.fd(), QFile::encodeName(finalName).constData(), &info, AT_SYMLINK_NOFOLLOW) == 0)
            continue;
        const int made = ::openat(folder.fd(), QFile::encodeName(recording).constData(),
                                  O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (made < 0 && errno == EEXIST)
            continue;
        if (made < 0) {
            const int error = errno;
            *why = QStringLiteral("The movie file cannot be created: ") + QString::fromLocal8Bit(std::strerror(error));
            return false;
        }
        // Between the open and the lock another start-up's recovery may have taken
        // the empty file for a leftover; then it is not ours any more.
        if (::flock(made, LOCK_EX | LOCK_NB) != 0 || !sameFile(made, folder, recording)) {
            ::close(made);
            continue;
        }
        fd = made;
        *names = {recording, finalName};
        return true;
    }
    *why = QStringLiteral("The movie file cannot be created: no free name is left.");
    return false;
}

bool sameFile(int fd, const safeFile::Folder &folder, const QString &name) {
    struct stat opened {
    }, named{};
    return ::fstat(fd, &opened) == 0 &&
           ::fstatat(folder.fd(), QFile::encodeName(name).constData(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
           opened.st_dev == named.st_dev && opened.st_ino == named.st_ino && opened.st_nlink > 0 &&
           S_ISREG(opened.st_mode);
}

} // namespace qn

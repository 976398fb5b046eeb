/*
 * Writes FFmpeg's output to the recording's descriptor, counting the bytes that reached it and
 * keeping the first failure's errno, so that every later write fails the same way. reserveIn makes
 * and locks a new recording under the first free numbered name. reserve adopts that descriptor;
 * moveInto makes one in another folder, copies what was written and swaps `fd`. Both moveInto and
 * each write hold `writing`, so no write lands in the old file once the copy has begun.
 */
#include "platform/movie/RecordingFile.h"

#include "platform/UniqueFd.h"
#include "platform/movie/FfmpegHandles.h"
#include "platform/movie/FragmentedMovie.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace qn {

void RecordingFile::close() {
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

int RecordingFile::write(void *opaque, uint8_t *buffer, int size) {
    auto *self = static_cast<RecordingFile *>(opaque);
    std::lock_guard lock(self->writing);
    // A sticky error: once a write failed, nothing more reaches the file, so it never holds bytes
    // after a gap.
    if (self->error)
        return AVERROR(self->error);
    while (size > 0) {
        const ssize_t n = ::write(self->fd, buffer, size_t(size));
        if (n < 0 && errno == EINTR)
            continue;
        // A write that moved nothing is taken as a full disk, so the loop cannot spin on it.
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

namespace {
// A new recording of `wantedName` in `folder`, made and locked: its descriptor, or -1
// with `why` set.
int reserveIn(const safeFile::Folder &folder, const QString &wantedName, RecordingFile::Names *names, QString *why) {
    // Tries numbers 1 to 99 in turn; a number is passed over when its movie name exists, its
    // recording already exists, or the made file could not be locked as ours.
    for (int n = 1; n < 100; ++n) {
        const QString finalName = numberedName(wantedName, n);
        const QString recording = recordingNameFor(finalName);
        struct stat info {};
        // The link itself is looked at, not followed, so a dangling link at the movie name still
        // marks the name as taken.
        if (::fstatat(folder.fd(), QFile::encodeName(finalName).constData(), &info, AT_SYMLINK_NOFOLLOW) == 0)
            continue;
        const int made = ::openat(folder.fd(), QFile::encodeName(recording).constData(),
                                  O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (made < 0 && errno == EEXIST)
            continue;
        if (made < 0) {
            const int error = errno;
            *why = QStringLiteral("The movie file cannot be created: ") + QString::fromLocal8Bit(std::strerror(error));
            return -1;
        }
        // Between the open and the lock another start-up's recovery may have taken
        // the empty file for a leftover; then it is not ours any more.
        if (::flock(made, LOCK_EX | LOCK_NB) != 0 || !sameFile(made, folder, recording)) {
            ::close(made);
            continue;
        }
        *names = {recording, finalName};
        return made;
    }
    *why = QStringLiteral("The movie file cannot be created: no free name is left.");
    return -1;
}

// Copies the first `length` bytes of `from` to `to`, which ends up positioned after them.
int copyBytes(int from, int to, int64_t length) {
    // pread reads at its own offset and leaves `from`'s position as it was; a read that ends
    // before `length` gives EIO.
    std::vector<char> buffer(size_t(1) << 20);
    for (int64_t at = 0; at < length;) {
        const ssize_t n =
            ::pread(from, buffer.data(), size_t(std::min<int64_t>(length - at, int64_t(buffer.size()))), at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n < 0 ? errno : EIO;
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(to, buffer.data() + done, size_t(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0)
                return w < 0 ? errno : ENOSPC;
            done += w;
        }
        at += n;
    }
    return 0;
}
} // namespace

bool RecordingFile::reserve(const safeFile::Folder &folder, const QString &wantedName, Names *names, QString *why) {
    const int made = reserveIn(folder, wantedName, names, why);
    if (made < 0)
        return false;
    fd = made;
    return true;
}

bool RecordingFile::moveInto(const safeFile::Folder &folder, const QString &wantedName, Names *names, QString *why,
                             const std::function<void(int fd)> &switching) {
    // Held through the copy: no write can move `written` or reach the old file meanwhile.
    std::lock_guard lock(writing);
    UniqueFd made(reserveIn(folder, wantedName, names, why));
    if (!made)
        return false;
    // On a failed copy the new recording is unlinked, so no partial leftover stays, and the old
    // descriptor is still written.
    if (const int failed = copyBytes(fd, made.get(), written)) {
        ::unlinkat(folder.fd(), QFile::encodeName(names->recording).constData(), 0);
        *why = QStringLiteral("The recording could not be copied: ") + QString::fromLocal8Bit(std::strerror(failed));
        return false;
    }
    if (switching)
        switching(made.get());
    ::close(fd);
    fd = made.release();
    return true;
}

bool RecordingFile::named() const {
    struct stat info {};
    // When fstat fails, the file counts as named: it is taken as nameless only when it is known to
    // have no links.
    return ::fstat(fd, &info) != 0 || info.st_nlink > 0;
}

bool sameFile(int fd, const safeFile::Folder &folder, const QString &name) {
    struct stat opened {
    }, named{};
    // The name is looked at without following a link, so a symlink planted there never matches the
    // descriptor.
    return ::fstat(fd, &opened) == 0 &&
           ::fstatat(folder.fd(), QFile::encodeName(name).constData(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
           opened.st_dev == named.st_dev && opened.st_ino == named.st_ino && opened.st_nlink > 0 &&
           S_ISREG(opened.st_mode);
}

} // namespace qn

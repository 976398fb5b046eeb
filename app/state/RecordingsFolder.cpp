#include "app/state/RecordingsFolder.h"

#include "app/state/Helper.h"
#include "platform/MovieWriter.h"
#include "platform/UniqueFd.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qn {

namespace {
const QByteArray kSaveHeader = QByteArrayLiteral("Quillnest save 1");
const QString kSavePrefix = QStringLiteral(".quillnest-save-");
// A save's record names two files and a path: far less than this.
constexpr qint64 kMaxSaveBytes = 64 * 1024;

// A name that stays in the folder: no way up or across, nothing a line would break.
bool isPlainName(const QString &name) {
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QChar(0)) && !name.contains(QLatin1Char('\n'));
}

bool isRecordingName(const QString &name) {
    return isRecordingFileName(name) && Helper::isMovieName(finalNameFor(name));
}

UniqueFd openIn(const safeFile::Folder &folder, const QString &name, int flags = O_RDONLY) {
    if (!folder.isOpen() || !isPlainName(name))
        return {};
    return UniqueFd(
        ::openat(folder.fd(), QFile::encodeName(name).constData(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
}

// A regular file of the user's: nothing else is a movie of ours or a record.
bool isUsersFile(int fd, struct stat *st) {
    return ::fstat(fd, st) == 0 && S_ISREG(st->st_mode) && st->st_uid == ::geteuid();
}

QByteArray readAll(int fd, qint64 size) {
    QByteArray bytes(qsizetype(size), Qt::Uninitialized);
    qsizetype got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + got, size_t(bytes.size() - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += n;
    }
    bytes.truncate(got);
    return bytes;
}

// Whether two open files hold the same bytes: a save whose copy became whole just
// before the kill is done, even where no replacing was agreed to.
bool sameContent(int a, int b) {
    struct stat sa {
    }, sb{};
    if (::fstat(a, &sa) != 0 || ::fstat(b, &sb) != 0 || sa.st_size != sb.st_size)
        return false;
    constexpr size_t kChunk = 1 << 16;
    QByteArray ba(kChunk, Qt::Uninitialized), bb(kChunk, Qt::Uninitialized);
    for (off_t at = 0; at < sa.st_size;) {
        const ssize_t na = ::pread(a, ba.data(), kChunk, at);
        const ssize_t nb = ::pread(b, bb.data(), kChunk, at);
        if (na <= 0 || na != nb || std::memcmp(ba.constData(), bb.constData(), size_t(na)) != 0)
            return false;
        at += na;
    }
    return true;
}

QByteArray serialize(const RecordingsFolder::Save &save) {
    return kSaveHeader + "\nmovie " + QFile::encodeName(save.movie) + "\nrecording " +
           QFile::encodeName(save.recording) + "\nreplace " + (save.replace ? "1" : "0") + "\nto " +
           QFile::encodeName(save.destination);
}

std::optional<RecordingsFolder::Save> parse(const QString &record, const QByteArray &bytes) {
    // The destination last, to the end of the file: a path may hold any byte but NUL.
    const QList<QByteArray> head = bytes.left(bytes.indexOf("\nto ")).split('\n');
    const qsizetype to = bytes.indexOf("\nto ");
    if (to < 0 || head.size() != 4 || head[0] != kSaveHeader || !head[1].startsWith("movie ") ||
        !head[2].startsWith("recording ") || (head[3] != "replace 0" && head[3] != "replace 1"))
        return std::nullopt;
    RecordingsFolder::Save save;
    save.record = record;
    save.movie = QFile::decodeName(head[1].mid(6));
    save.recording = QFile::decodeName(head[2].mid(10));
    save.replace = head[3] == "replace 1";
    save.destination = QFile::decodeName(bytes.mid(to + 4));
    // A record names files of this folder alone, by the program's own names.
    if (!isPlainName(save.movie) || !Helper::isMovieName(save.movie) || !isPlainName(save.recording) ||
        !isRecordingName(save.recording) || !QDir::isAbsolutePath(save.destination) ||
        save.destination.contains(QChar(0)))
        return std::nullopt;
    return save;
}
} // namespace

RecordingsFolder::RecordingsFolder(safeFile::FolderPtr folder, QString path)
    : m_folder(std::move(folder)), m_path(std::move(path)) {}

std::shared_ptr<RecordingsFolder> RecordingsFolder::open(const QString &path) {
    const QString dir = QFileInfo(path).isDir() ? path : QFileInfo(path).absolutePath();
    safeFile::FolderPtr folder = safeFile::Folder::open(dir);
    struct stat st {};
    if (!folder || !folder->isOpen() || ::fstat(folder->fd(), &st) != 0 || st.st_uid != ::geteuid() ||
        (st.st_mode & 022) != 0)
        return nullptr;
    return std::make_shared<RecordingsFolder>(std::move(folder), dir);
}

QString RecordingsFolder::path() const {
    if (!isOpen() || m_folder->removed())
        return {};
    // The path it was opened at while that still leads to it (the way the user knows
    // it, links and all), else where the kernel says it went.
    struct stat held {
    }, named{};
    if (!m_path.isEmpty() && ::fstat(m_folder->fd(), &held) == 0 &&
        ::stat(QFile::encodeName(m_path).constData(), &named) == 0 && held.st_dev == named.st_dev &&
        held.st_ino == named.st_ino)
        return m_path;
    return m_folder->currentPath();
}

bool RecordingsFolder::holds(const QString &name) const {
    if (!isOpen() || !isPlainName(name))
        return false;
    struct stat st {};
    return ::fstatat(m_folder->fd(), QFile::encodeName(name).constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && !m_folder->removed();
}

QString RecordingsFolder::pathOf(const QString &name) const {
    const QString folder = path();
    return !folder.isEmpty() && holds(name) ? QDir(folder).filePath(name) : QString();
}

bool RecordingsFolder::mark(const QString &name) const {
    return isOpen() && isPlainName(name) && OwnMovies::mark(*m_folder, name);
}

void RecordingsFolder::forget(const QString &name) const {
    if (isOpen() && isPlainName(name))
        OwnMovies::forget(*m_folder, name);
}

QString RecordingsFolder::remove(const QString &name) const {
    if (!isOpen() || !isPlainName(name))
        return QStringLiteral("Not a file of the recordings folder");
    if (::unlinkat(m_folder->fd(), QFile::encodeName(name).constData(), 0) != 0 && errno != ENOENT)
        return QString::fromLocal8Bit(std::strerror(errno));
    forget(name);
    return {};
}

QString RecordingsFolder::copyOut(const QString &name, const QString &destination,
                                  const std::function<void(const QString &)> &started) const {
    const UniqueFd movie = openIn(*m_folder, name);
    struct stat st {};
    if (!movie || !isUsersFile(movie.get(), &st))
        return QStringLiteral("%1 could not be read: %2")
            .arg(name, QString::fromLocal8Bit(std::strerror(movie ? EINVAL : errno)));
    // The movie as this folder holds it, whatever its path leads to now.
    const QString source = QStringLiteral("/proc/self/fd/%1").arg(movie.get());
    QString error = safeFile::copy(source, destination, safeFile::Mode::UserFile, started);
    return error.replace(source, name);
}

QString RecordingsFolder::beginSave(const Save &save, QString *error) const {
    const auto fail = [&](const QString &why) {
        if (error)
            *error = why;
        return QString();
    };
    if (!isOpen())
        return fail(QStringLiteral("the recordings folder is not open"));
    if (!isPlainName(save.movie) || !isPlainName(save.recording) || save.destination.contains(QChar(0)))
        return fail(QStringLiteral("not a movie of the recordings folder"));
    for (int attempt = 0; attempt < 16; ++attempt) {
        const QString name =
            kSavePrefix + QString::number(QRandomGenerator::global()->generate64(), 16).rightJustified(16, u'0');
        safeFile::Writer writer(*m_folder, name, safeFile::Mode::PrivateFile);
        if (!writer.write(serialize(save)))
            return fail(writer.error());
        switch (writer.commit(safeFile::Placement::KeepExisting)) {
        case safeFile::Outcome::Done: return name;
        case safeFile::Outcome::NameTaken: continue;
        case safeFile::Outcome::Failed: return fail(writer.error());
        }
    }
    return fail(QStringLiteral("no free name for the save's record"));
}

bool RecordingsFolder::endSave(const QString &record) const {
    if (!isOpen() || !isSaveRecordName(record))
        return false;
    if (::unlinkat(m_folder->fd(), QFile::encodeName(record).constData(), 0) != 0 && errno != ENOENT)
        return false;
    // Synced: a start after a power loss must not finish a save the user was told
    // about once more.
    ::fsync(m_folder->fd());
    return true;
}

std::vector<RecordingsFolder::Save> RecordingsFolder::saves() const {
    std::vector<Save> found;
    if (!isOpen())
        return found;
    for (const QString &name : m_folder->names()) {
        if (!isSaveRecordName(name))
            continue;
        const UniqueFd fd = openIn(*m_folder, name);
        struct stat st {};
        if (!fd || !isUsersFile(fd.get(), &st) || st.st_size > kMaxSaveBytes)
            continue;
        if (std::optional<Save> save = parse(name, readAll(fd.get(), st.st_size)))
            found.push_back(*save);
    }
    return found;
}

QStringList RecordingsFolder::clean(std::chrono::milliseconds keep, const QStringList &spared,
                                    std::optional<OwnMovies::Clock> now) const {
    if (!isOpen())
        return {};
    QStringList kept = spared;
    for (const Save &save : saves())
        kept << save.movie << save.recording;
    return OwnMovies::removeOld(*m_folder, keep, kept, now);
}

RecordingsFolder::SaveOutcome
RecordingsFolder::finishSave(const Save &save, const std::function<QString(const QString &)> &recovered) const {
    SaveOutcome out;
    out.save = save;
    QString name = save.movie;
    if (recovered)
        if (const QString made = recovered(save.recording); !made.isEmpty())
            name = made;
    if (!holds(name)) {
        if (holds(save.recording)) {
            out.kind = SaveOutcome::Kind::NotSaved;
            out.movie = save.recording;
            out.why = QStringLiteral("its movie could not be finished");
            return out;
        }
        out.why = QStringLiteral("its movie is gone");
        return out;
    }
    out.movie = name;
    const UniqueFd movie = openIn(*m_folder, name);
    struct stat ms {
    }, ds{};
    if (!movie || !isUsersFile(movie.get(), &ms)) {
        out.kind = SaveOutcome::Kind::NotSaved;
        out.why = QStringLiteral("its movie could not be read");
        return out;
    }
    const QByteArray destination = QFile::encodeName(save.destination);
    if (::stat(destination.constData(), &ds) == 0) {
        if (ds.st_dev == ms.st_dev && ds.st_ino == ms.st_ino) {
            out.kind = SaveOutcome::Kind::Saved;
            out.overMovie = true;
            return out;
        }
        const UniqueFd there(::open(destination.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
        if (there && S_ISREG(ds.st_mode) && sameContent(movie.get(), there.get())) {
            out.kind = SaveOutcome::Kind::Saved;
            return out;
        }
        // The dialog asked before replacing a file; one that came since was never agreed to.
        if (!save.replace) {
            out.kind = SaveOutcome::Kind::NotSaved;
            out.why = QStringLiteral("another file is there now");
            return out;
        }
    }
    const QString error = copyOut(name, save.destination);
    out.kind = error.isEmpty() ? SaveOutcome::Kind::Saved : SaveOutcome::Kind::NotSaved;
    out.why = error;
    return out;
}

void RecordingsFolder::settle(const SaveOutcome &outcome) const {
    switch (outcome.kind) {
    case SaveOutcome::Kind::Saved:
        if (outcome.overMovie) {
            // The user's movie now, which the cleaning never takes.
            forget(outcome.movie);
            endSave(outcome.save.record);
            return;
        }
        endSave(outcome.save.record);
        // Another save of the same movie still to be finished keeps it.
        for (const Save &other : saves())
            if (other.movie == outcome.movie || other.recording == outcome.movie)
                return;
        remove(outcome.movie);
        return;
    case SaveOutcome::Kind::NotSaved:
        // Kept for good: the user was told where it is, and the cleaning never takes
        // a movie whose save was cut short.
        forget(outcome.movie);
        endSave(outcome.save.record);
        return;
    case SaveOutcome::Kind::Lost: endSave(outcome.save.record); return;
    }
}

QStringList RecordingsFolder::cleanEvery(const QStringList &spared, std::optional<OwnMovies::Clock> now) {
    QStringList removed;
    for (const Helper::RecordingsPlace &found : Helper::existingRecordingsFolders()) {
        const RecordingsFolder folder(found.folder, found.path);
        const QDir dir(found.path);
        QStringList names;
        for (const QString &path : spared)
            if (QFileInfo(path).absolutePath() == dir.absolutePath())
                names << QFileInfo(path).fileName();
        for (const QString &name : folder.clean(std::chrono::days(Helper::kUnsavedMovieDays), names, now))
            removed << dir.filePath(name);
    }
    return removed;
}

bool RecordingsFolder::isSaveRecordName(const QString &name) {
    return name.startsWith(kSavePrefix) && name.size() > kSavePrefix.size() && isPlainName(name);
}

} // namespace qn

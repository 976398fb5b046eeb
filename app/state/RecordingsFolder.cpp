#include "app/state/RecordingsFolder.h"

#include "app/state/Helper.h"
#include "platform/UniqueFd.h"
#include "platform/movie/MovieWriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qn {

namespace {
// Version 2 names the file the user agreed to replace; version 1 only said whether
// there was one.
const QByteArray kSaveHeader = QByteArrayLiteral("Quillnest save 2");
const QByteArray kOldSaveHeader = QByteArrayLiteral("Quillnest save 1");
const QString kSavePrefix = QStringLiteral(".quillnest-save-");
// The links an earlier version's save copied through to a destination that is no
// text; one a kill left behind goes at a start.
const QByteArray kLinkPrefix = QByteArrayLiteral(".quillnest-to-");
// A save's record names two files and a path, and the steps of a few placings: far
// less than this.
constexpr qint64 kMaxSaveBytes = 1024 * 1024;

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

using Agreed = RecordingsFolder::Agreed;
using FileIdentity = RecordingsFolder::FileIdentity;

QByteArray identityText(const FileIdentity &id) {
    return QByteArray::number(id.device) + ' ' + QByteArray::number(id.inode) + ' ' + QByteArray::number(id.size) +
           ' ' + QByteArray::number(id.modifiedNs);
}

std::optional<FileIdentity> parseIdentity(const QList<QByteArray> &words, qsizetype from) {
    if (words.size() < from + 4)
        return std::nullopt;
    bool ok[4] = {};
    const FileIdentity id{words[from].toULongLong(&ok[0]), words[from + 1].toULongLong(&ok[1]),
                          words[from + 2].toLongLong(&ok[2]), words[from + 3].toLongLong(&ok[3])};
    if (!ok[0] || !ok[1] || !ok[2] || !ok[3])
        return std::nullopt;
    return id;
}

QByteArray agreedText(const Agreed &there) {
    switch (there.kind) {
    case Agreed::Kind::Nothing: return "there nothing";
    case Agreed::Kind::File: return "there file " + identityText(there.entry);
    case Agreed::Kind::Link:
        return "there link " + identityText(there.entry) +
               (there.target ? " target " + identityText(*there.target) : QByteArray());
    case Agreed::Kind::Unknown: return "there unknown";
    }
    return "there unknown";
}

std::optional<Agreed> parseAgreed(const QByteArray &line) {
    const QList<QByteArray> words = line.split(' ');
    if (words.size() < 2 || words[0] != "there")
        return std::nullopt;
    Agreed there;
    if (words[1] == "nothing" && words.size() == 2)
        return there;
    if (words[1] == "unknown" && words.size() == 2) {
        there.kind = Agreed::Kind::Unknown;
        return there;
    }
    const std::optional<FileIdentity> entry = parseIdentity(words, 2);
    if (!entry)
        return std::nullopt;
    there.entry = *entry;
    if (words[1] == "file" && words.size() == 6) {
        there.kind = Agreed::Kind::File;
        return there;
    }
    if (words[1] != "link")
        return std::nullopt;
    there.kind = Agreed::Kind::Link;
    if (words.size() == 6)
        return there;
    if (words.size() != 11 || words[6] != "target")
        return std::nullopt;
    there.target = parseIdentity(words, 7);
    return there.target ? std::optional<Agreed>(there) : std::nullopt;
}

QByteArray serialize(const RecordingsFolder::Save &save) {
    return kSaveHeader + "\nmovie " + QFile::encodeName(save.movie) + "\nrecording " +
           QFile::encodeName(save.recording) + '\n' + agreedText(save.there) + "\nto " + save.destination;
}

// A step of a placing as appended to its save's record: after a NUL, which no path
// holds, its kind and the copy's identity, then its paths, each after a NUL of its
// own. An older version, which finds a NUL in the destination, leaves the record be.
QByteArray stepText(const safeFile::PlacingStep &step) {
    using Kind = safeFile::PlacingStep::Kind;
    const QByteArray kind = step.kind == Kind::Swap ? "swap" : step.kind == Kind::Aside ? "aside" : "copy";
    return QByteArray(1, '\0') + "step " + kind + ' ' + identityText(step.copyIdentity) + '\0' + step.target + '\0' +
           step.held + '\0' + step.copy;
}

std::optional<std::vector<safeFile::PlacingStep>> parseSteps(const QList<QByteArray> &chunks) {
    using Kind = safeFile::PlacingStep::Kind;
    std::vector<safeFile::PlacingStep> steps;
    if (chunks.size() % 4 != 0)
        return std::nullopt;
    for (qsizetype i = 0; i < chunks.size(); i += 4) {
        const QList<QByteArray> words = chunks[i].split(' ');
        if (words.size() != 6 || words[0] != "step")
            return std::nullopt;
        safeFile::PlacingStep step;
        if (words[1] == "swap")
            step.kind = Kind::Swap;
        else if (words[1] == "aside")
            step.kind = Kind::Aside;
        else if (words[1] == "copy")
            step.kind = Kind::Copy;
        else
            return std::nullopt;
        const std::optional<FileIdentity> copy = parseIdentity(words, 2);
        if (!copy)
            return std::nullopt;
        step.copyIdentity = *copy;
        step.target = chunks[i + 1];
        step.held = chunks[i + 2];
        step.copy = chunks[i + 3];
        // Paths the program wrote: whole ones, ours ("/….part") beside the destination.
        for (const QByteArray *path : {&step.target, &step.held, &step.copy})
            if (!path->startsWith('/'))
                return std::nullopt;
        const auto beside = [&](const QByteArray &path) {
            const qsizetype slash = path.lastIndexOf('/');
            return path.left(slash) == step.target.left(step.target.lastIndexOf('/')) &&
                   path.mid(slash + 1).startsWith('.') &&
                   safeFile::temporaryNameOwner(QFile::decodeName(path.mid(slash + 1))).has_value();
        };
        if (!beside(step.held) || !beside(step.copy))
            return std::nullopt;
        steps.push_back(step);
    }
    return steps;
}

std::optional<RecordingsFolder::Save> parse(const QString &record, const QByteArray &whole) {
    // The steps of placings follow the save itself, each part after a NUL.
    QList<QByteArray> chunks = whole.split('\0');
    const QByteArray bytes = chunks.takeFirst();
    const std::optional<std::vector<safeFile::PlacingStep>> steps = parseSteps(chunks);
    if (!steps)
        return std::nullopt;
    // The destination last, to the end of the save: a path may hold any byte but NUL.
    const qsizetype to = bytes.indexOf("\nto ");
    if (to < 0)
        return std::nullopt;
    const QList<QByteArray> head = bytes.left(to).split('\n');
    if (head.size() != 4 || !head[1].startsWith("movie ") || !head[2].startsWith("recording "))
        return std::nullopt;
    RecordingsFolder::Save save;
    if (head[0] == kSaveHeader) {
        const std::optional<Agreed> there = parseAgreed(head[3]);
        if (!there)
            return std::nullopt;
        save.there = *there;
    } else if (head[0] == kOldSaveHeader && (head[3] == "replace 0" || head[3] == "replace 1")) {
        // An older version said only that some file was there: which one, nothing shows.
        save.there.kind = head[3] == "replace 1" ? Agreed::Kind::Unknown : Agreed::Kind::Nothing;
    } else {
        return std::nullopt;
    }
    save.record = record;
    save.steps = *steps;
    save.movie = QFile::decodeName(head[1].mid(6));
    save.recording = QFile::decodeName(head[2].mid(10));
    // The bytes as written: a name that is no text is saved to that very name.
    save.destination = bytes.mid(to + 4);
    // A record names files of this folder alone, by the program's own names.
    if (!isPlainName(save.movie) || !Helper::isMovieName(save.movie) || !isPlainName(save.recording) ||
        !isRecordingName(save.recording) || !save.destination.startsWith('/') || save.destination.contains('\0'))
        return std::nullopt;
    return save;
}

// Takes the lock on an open record without waiting: false while another holds it.
bool lockNow(int fd) {
    int result;
    do
        result = ::flock(fd, LOCK_EX | LOCK_NB);
    while (result != 0 && errno == EINTR);
    return result == 0;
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

bool RecordingsFolder::isAt(const QString &name, const QByteArray &destination) const {
    if (!isOpen() || !isPlainName(name))
        return false;
    struct stat held {
    }, there{};
    return ::fstatat(m_folder->fd(), QFile::encodeName(name).constData(), &held, AT_SYMLINK_NOFOLLOW) == 0 &&
           ::stat(destination.constData(), &there) == 0 && held.st_dev == there.st_dev && held.st_ino == there.st_ino;
}

QString RecordingsFolder::pathOf(const QString &name) const {
    const QString folder = path();
    return !folder.isEmpty() && holds(name) ? QDir(folder).filePath(name) : QString();
}

bool RecordingsFolder::mark(const QString &name, OwnMovies::Shown shown) const {
    return isOpen() && isPlainName(name) && OwnMovies::mark(*m_folder, name, std::nullopt, shown);
}

void RecordingsFolder::told(const QString &name) const {
    if (isOpen() && isPlainName(name))
        OwnMovies::told(*m_folder, name);
}

QStringList RecordingsFolder::untold() const { return isOpen() ? OwnMovies::untold(*m_folder) : QStringList(); }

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

safeFile::WriteDown RecordingsFolder::writeDownIn(const Save &save) const {
    return [folder = m_folder, save](const safeFile::PlacingStep &step) {
        if (!folder || !folder->isOpen() || !save.held || !*save.held || !isSaveRecordName(save.record))
            return false;
        const QByteArray text = stepText(step);
        if (text.count('\0') != 4)
            return false;
        // The record this program holds, not whatever has its name now.
        const UniqueFd fd = openIn(*folder, save.record, O_WRONLY | O_APPEND);
        struct stat opened {
        }, held{};
        if (!fd || ::fstat(fd.get(), &opened) != 0 || ::fstat(save.held->get(), &held) != 0 ||
            opened.st_dev != held.st_dev || opened.st_ino != held.st_ino || opened.st_nlink == 0)
            return false;
        qsizetype at = 0;
        while (at < text.size()) {
            const ssize_t n = ::write(fd.get(), text.constData() + at, size_t(text.size() - at));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            at += n;
        }
        return ::fdatasync(fd.get()) == 0;
    };
}

QString RecordingsFolder::copyOut(const QString &name, const QByteArray &destination, const Agreed &agreed,
                                  safeFile::Placed *placed, const safeFile::WriteDown &writeDown,
                                  const std::function<void(const QString &)> &started) const {
    *placed = safeFile::Placed::Failed;
    if (isOwnFile(destination))
        return QStringLiteral("it is a file Quillnest keeps for itself in its recordings folder");
    const UniqueFd movie = openIn(*m_folder, name);
    struct stat st {};
    if (!movie || !isUsersFile(movie.get(), &st))
        return QStringLiteral("%1 could not be read: %2")
            .arg(name, QString::fromLocal8Bit(std::strerror(movie ? EINVAL : errno)));
    const QString source = QStringLiteral("/proc/self/fd/%1").arg(movie.get());
    // The destination as bytes all the way: a name that is no text is written to
    // that very name.
    // The copy's temporary file, where it has a name, is written down before its bytes:
    // a start after a kill removes that very file, and nothing else of that name.
    const auto named = [&](const QString &temporary) {
        struct stat part {};
        const QByteArray path = QFile::encodeName(temporary);
        if (!temporary.isEmpty() && writeDown && ::lstat(path.constData(), &part) == 0)
            writeDown({safeFile::PlacingStep::Kind::Copy, destination, path, path,
                       FileIdentity{quint64(part.st_dev), quint64(part.st_ino), 0, 0}});
        if (started)
            started(temporary);
    };
    const safeFile::WriteDown steps = [&](const safeFile::PlacingStep &step) { return writeDown && writeDown(step); };
    QString error = safeFile::copy(source, safeFile::SystemPath{destination}, safeFile::Mode::UserFile, agreed, placed,
                                   named, steps);
    return error.replace(source, name);
}

namespace {
// Names only the program gives to files in a recordings folder.
bool isOwnName(const QString &name) {
    return name == OwnMovies::recordName() || name.startsWith(OwnMovies::recordName() + QStringLiteral(".change-")) ||
           RecordingsFolder::isSaveRecordName(name) || QFile::encodeName(name).startsWith(kLinkPrefix) ||
           safeFile::temporaryNameOwner(name).has_value();
}

// A recording whose recorder holds it now (its own lock, LeftoverRecovery's rule).
bool isRecordingUnderWay(const safeFile::Folder &folder, const QString &name) {
    if (!isRecordingFileName(name))
        return false;
    const UniqueFd fd = openIn(folder, name);
    if (!fd)
        return false;
    int result;
    do
        result = ::flock(fd.get(), LOCK_SH | LOCK_NB);
    while (result != 0 && errno == EINTR);
    return result != 0 && errno == EWOULDBLOCK;
}
} // namespace

bool RecordingsFolder::isOwnFile(const QByteArray &destination) const {
    struct stat held {};
    if (!isOpen() || ::fstat(m_folder->fd(), &held) != 0)
        return false;
    // This folder and every other the program keeps files in (the other cache folder,
    // the one among the user's data): a link into any of them leads to its own files.
    std::vector<std::pair<struct stat, safeFile::FolderPtr>> folders{{held, m_folder}};
    for (const Helper::RecordingsPlace &place : Helper::foldersToRecover()) {
        struct stat other {};
        if (place.folder && place.folder->isOpen() && ::fstat(place.folder->fd(), &other) == 0)
            folders.emplace_back(other, place.folder);
    }
    // The path and every step of the chain of links it starts (the kernel's limit):
    // a user's link to the list of movies leads there as surely as its path.
    QByteArray path = destination;
    for (int hop = 0; hop < 40 && !path.isEmpty(); ++hop) {
        const qsizetype slash = path.lastIndexOf('/');
        const QByteArray parent = slash < 0    ? QByteArrayLiteral(".")
                                  : slash == 0 ? QByteArrayLiteral("/")
                                               : path.left(slash);
        const QString name = QFile::decodeName(path.mid(slash + 1));
        struct stat folder {};
        if (::stat(parent.constData(), &folder) == 0)
            for (const auto &[own, open] : folders)
                if (folder.st_dev == own.st_dev && folder.st_ino == own.st_ino &&
                    (isOwnName(name) || isRecordingUnderWay(*open, name)))
                    return true;
        struct stat entry {};
        if (::lstat(path.constData(), &entry) != 0 || !S_ISLNK(entry.st_mode))
            return false;
        QByteArray target(PATH_MAX, Qt::Uninitialized);
        const ssize_t n = ::readlink(path.constData(), target.data(), size_t(target.size()));
        if (n <= 0 || n >= target.size())
            return false;
        target.truncate(n);
        path = target.startsWith('/') ? target : parent + '/' + target;
    }
    return false;
}

QString RecordingsFolder::Save::shownDestination() const { return QFile::decodeName(destination); }

std::optional<RecordingsFolder::Save> RecordingsFolder::beginSave(const Save &save, QString *error) const {
    const auto fail = [&](const QString &why) {
        if (error)
            *error = why;
        return std::nullopt;
    };
    if (!isOpen())
        return fail(QStringLiteral("the recordings folder is not open"));
    if (!isPlainName(save.movie) || !isPlainName(save.recording) || !save.destination.startsWith('/') ||
        save.destination.contains('\0'))
        return fail(QStringLiteral("not a movie of the recordings folder"));
    for (int attempt = 0; attempt < 16; ++attempt) {
        const QString name =
            kSavePrefix + QString::number(QRandomGenerator::global()->generate64(), 16).rightJustified(16, u'0');
        safeFile::Writer writer(*m_folder, name, safeFile::Mode::PrivateFile);
        if (!writer.write(serialize(save)))
            return fail(writer.error());
        // Held before it has its name: no start ever finds the record free while
        // this program lives.
        auto held = std::make_shared<UniqueFd>(
            ::open(QFile::encodeName(writer.openablePath()).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
        if (!*held || !lockNow(held->get()))
            return fail(QStringLiteral("the save's record could not be held: %1")
                            .arg(QString::fromLocal8Bit(std::strerror(errno))));
        switch (writer.commit(safeFile::Placement::KeepExisting)) {
        case safeFile::Outcome::Done: {
            Save written = save;
            written.record = name;
            written.held = std::move(held);
            return written;
        }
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

namespace {
// The save a record holds, read from its open file; none when it is not one.
std::optional<RecordingsFolder::Save> readSave(const QString &name, int fd) {
    struct stat st {};
    if (!isUsersFile(fd, &st) || st.st_size > kMaxSaveBytes)
        return std::nullopt;
    return parse(name, readAll(fd, st.st_size));
}
} // namespace

std::vector<RecordingsFolder::Save> RecordingsFolder::saves() const {
    std::vector<Save> found;
    if (!isOpen())
        return found;
    for (const QString &name : m_folder->names()) {
        if (!isSaveRecordName(name))
            continue;
        const UniqueFd fd = openIn(*m_folder, name);
        if (!fd)
            continue;
        if (std::optional<Save> save = readSave(name, fd.get()))
            found.push_back(*save);
    }
    return found;
}

RecordingsFolder::Taken RecordingsFolder::takeSaves(const QStringList &only) const {
    Taken taken;
    if (!isOpen())
        return taken;
    for (const QString &name : m_folder->names()) {
        if (!isSaveRecordName(name) || (!only.isEmpty() && !only.contains(name)))
            continue;
        auto fd = std::make_shared<UniqueFd>(openIn(*m_folder, name));
        if (!*fd)
            continue;
        if (!lockNow(fd->get())) {
            // Its program lives (this one's own save included): its save is under way.
            if (errno == EWOULDBLOCK && readSave(name, fd->get()))
                taken.held << name;
            continue;
        }
        // Settled and removed by another start between the look and the lock: the
        // file held is no longer the record.
        struct stat opened {
        }, named{};
        if (::fstat(fd->get(), &opened) != 0 || opened.st_nlink == 0 ||
            ::fstatat(m_folder->fd(), QFile::encodeName(name).constData(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
            named.st_dev != opened.st_dev || named.st_ino != opened.st_ino)
            continue;
        if (std::optional<Save> save = readSave(name, fd->get())) {
            save->held = std::move(fd);
            taken.free.push_back(*save);
        }
    }
    return taken;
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
    // What a placing cut short left first: every file of the user's it held under a
    // name of ours goes back where it stood, or where the user sees it, and the copy
    // (known by its identity) goes unless it took its place.
    std::optional<FileIdentity> agreedFile;
    if (save.there.kind == Agreed::Kind::File)
        agreedFile = save.there.entry;
    else if (save.there.kind == Agreed::Kind::Link)
        agreedFile = save.there.target;
    for (const safeFile::PlacingStep &step : save.steps) {
        const safeFile::StepUndone undone = safeFile::undoStep(step, agreedFile);
        if (!undone.keptAt.isEmpty())
            out.kept << undone.keptAt;
    }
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
    const QByteArray &destination = save.destination;
    // A record that names one of the program's own files (planted, or from a save the
    // program would refuse now) is never followed there.
    if (isOwnFile(destination)) {
        out.kind = SaveOutcome::Kind::NotSaved;
        out.why = QStringLiteral("it is a file Quillnest keeps for itself in its recordings folder");
        return out;
    }
    struct stat ls {};
    if (::lstat(destination.constData(), &ls) == 0) {
        if (::stat(destination.constData(), &ds) == 0 && ds.st_dev == ms.st_dev && ds.st_ino == ms.st_ino) {
            out.kind = SaveOutcome::Kind::Saved;
            out.overMovie = true;
            return out;
        }
        const UniqueFd there(::open(destination.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
        if (there && ::fstat(there.get(), &ds) == 0 && S_ISREG(ds.st_mode) && sameContent(movie.get(), there.get())) {
            out.kind = SaveOutcome::Kind::Saved;
            return out;
        }
    }
    // The dialog asked before replacing a file: only that very file may be replaced,
    // and a link only when the same link, leading to the same file, stands there. That
    // is checked as the copy takes its place, not before a copy of any length: a file
    // written there meanwhile (another session's save) is never replaced.
    safeFile::Placed placed = safeFile::Placed::Failed;
    const QString error = copyOut(name, destination, save.there, &placed, writeDownIn(save));
    out.kind = placed == safeFile::Placed::Done ? SaveOutcome::Kind::Saved : SaveOutcome::Kind::NotSaved;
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

QStringList RecordingsFolder::removeLeftLinks() const {
    QStringList removed;
    if (!isOpen())
        return removed;
    for (const QString &name : m_folder->names()) {
        const QByteArray bytes = QFile::encodeName(name);
        if (!bytes.startsWith(kLinkPrefix) || bytes.size() == kLinkPrefix.size() ||
            bytes.size() > kLinkPrefix.size() + 16 ||
            !std::all_of(bytes.cbegin() + kLinkPrefix.size(), bytes.cend(),
                         [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }))
            continue;
        struct stat st {};
        if (::fstatat(m_folder->fd(), bytes.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(st.st_mode) ||
            st.st_uid != ::geteuid())
            continue;
        if (::unlinkat(m_folder->fd(), bytes.constData(), 0) == 0)
            removed << name;
    }
    return removed;
}

bool RecordingsFolder::isSaveRecordName(const QString &name) {
    return name.startsWith(kSavePrefix) && name.size() > kSavePrefix.size() && isPlainName(name);
}

} // namespace qn

#include "app/state/OwnMovies.h"

#include "app/state/Helper.h"
#include "platform/UniqueFd.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/timex.h>
#include <unistd.h>
#include <vector>

namespace qn {

namespace {
const QByteArray kHeader = QByteArrayLiteral("Quillnest movies 1");
// Far more than any folder's movies take; a larger file is not ours to read.
constexpr qint64 kMaxRecordBytes = qint64(4) << 20;

struct Identity {
    quint64 inode = 0;
    qint64 size = 0;
    qint64 writtenNs = 0;
    bool operator==(const Identity &) const = default;
};

struct Entry {
    QString name;
    Identity identity;
    qint64 seenMs = 0;
};

struct Record {
    OwnMovies::Clock last;
    std::vector<Entry> entries;
    bool onDisk = false;
};

qint64 clockMs(clockid_t id) {
    timespec ts{};
    ::clock_gettime(id, &ts);
    return qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// A regular file of the user's in the folder, as it is now; none for anything else.
std::optional<Identity> identityOf(const safeFile::Folder &folder, const QString &name) {
    struct stat st {};
    if (::fstatat(folder.fd(), QFile::encodeName(name).constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
        return std::nullopt;
    return Identity{quint64(st.st_ino), qint64(st.st_size),
                    qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

// The names the program gives what it leaves here: its movies, and the temporary
// files of copies (of a movie, of a name too long for the temporary name, of the
// record itself). A recording ("….recording.mov") is not one of them: the start
// turns it into a movie, or it is being written.
bool isProgramsName(const QString &name) {
    if (Helper::isMovieName(name))
        return true;
    const std::optional<QString> partOf = safeFile::temporaryNameOwner(name);
    return partOf && (partOf->isEmpty() || Helper::isMovieName(*partOf) || *partOf == OwnMovies::recordName());
}

// A name the record may hold: one of the program's own, for a file in this folder.
// The record is a file on the disk, and the cleaning removes what it names: a name
// that leads elsewhere ("../…", "/home/…/Videos/…") would send it out of the folder,
// and one with a NUL would be cut short by the system's calls into another.
bool isOwnNameHere(const QString &name) {
    return !name.contains(QLatin1Char('/')) && !name.contains(QChar(0)) && name != QLatin1String(".") &&
           name != QLatin1String("..") && isProgramsName(name);
}

// Held while the record is read, changed and written: another process of the user's
// (another display) may change it at the same time. A descriptor of its own, so that
// two threads of this process exclude each other too.
class FolderLock {
public:
    explicit FolderLock(const safeFile::Folder &folder)
        : m_fd(::openat(folder.fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        if (!m_fd)
            return;
        int result;
        do
            result = ::flock(m_fd.get(), LOCK_EX);
        while (result != 0 && errno == EINTR);
        m_held = result == 0;
    }
    bool held() const { return m_held; }

private:
    UniqueFd m_fd;
    bool m_held = false;
};

std::optional<Record> parse(const QByteArray &bytes) {
    const QList<QByteArray> lines = bytes.split('\n');
    if (lines.size() < 2 || lines[0] != kHeader)
        return std::nullopt;
    Record record;
    record.onDisk = true;
    const QList<QByteArray> clock = lines[1].split(' ');
    if (clock.size() != 5 || clock[0] != "clock")
        return std::nullopt;
    bool ok[3] = {};
    record.last.boot = clock[1] == "-" ? QByteArray() : clock[1];
    record.last.sinceBootMs = clock[2].toLongLong(&ok[0]);
    record.last.wallMs = clock[3].toLongLong(&ok[1]);
    record.last.wallTrusted = clock[4] == "1";
    if (!ok[0] || !ok[1])
        return std::nullopt;
    for (qsizetype i = 2; i < lines.size(); ++i) {
        const QByteArray &line = lines[i];
        if (line.isEmpty())
            continue;
        // "<seen ms> <inode> <size> <written ns> <name>": the name last, spaces and all.
        qsizetype at = 0;
        qint64 numbers[4] = {};
        for (qint64 &number : numbers) {
            const qsizetype space = line.indexOf(' ', at);
            if (space < 0)
                return std::nullopt;
            bool parsed = false;
            number = line.mid(at, space - at).toLongLong(&parsed);
            if (!parsed)
                return std::nullopt;
            at = space + 1;
        }
        Entry entry{QString::fromUtf8(line.mid(at)), {quint64(numbers[1]), numbers[2], numbers[3]}, numbers[0]};
        if (entry.name.isEmpty())
            return std::nullopt;
        // Not a file of this folder's that the program made: ignored, and gone from
        // the record at its next write.
        if (!isOwnNameHere(entry.name))
            continue;
        record.entries.push_back(entry);
    }
    return record;
}

QByteArray serialize(const Record &record) {
    QByteArray out = kHeader + '\n';
    out += "clock " + (record.last.boot.isEmpty() ? QByteArrayLiteral("-") : record.last.boot) + ' ' +
           QByteArray::number(record.last.sinceBootMs) + ' ' + QByteArray::number(record.last.wallMs) + ' ' +
           (record.last.wallTrusted ? '1' : '0') + '\n';
    for (const Entry &e : record.entries)
        out += QByteArray::number(e.seenMs) + ' ' + QByteArray::number(e.identity.inode) + ' ' +
               QByteArray::number(e.identity.size) + ' ' + QByteArray::number(e.identity.writtenNs) + ' ' +
               e.name.toUtf8() + '\n';
    return out;
}

// The record as it is on disk: empty when there is none yet, a fresh one in place of
// one that cannot be understood (what it listed is then kept for good, never removed
// by a guess). None when it cannot be read now (a failing disk, something not ours in
// its place): nothing is decided then.
std::optional<Record> readRecord(const safeFile::Folder &folder) {
    const QByteArray name = QFile::encodeName(OwnMovies::recordName());
    const UniqueFd fd(::openat(folder.fd(), name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd)
        return errno == ENOENT ? std::optional<Record>(Record{}) : std::nullopt;
    struct stat st {};
    QByteArray bytes;
    bool readable =
        ::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && st.st_size <= kMaxRecordBytes;
    if (readable) {
        bytes.resize(qsizetype(st.st_size));
        qsizetype got = 0;
        while (got < bytes.size()) {
            const ssize_t n = ::read(fd.get(), bytes.data() + got, size_t(bytes.size() - got));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                readable = n == 0;
                break;
            }
            got += n;
        }
        bytes.truncate(got);
    }
    if (!readable)
        return std::nullopt;
    if (std::optional<Record> record = parse(bytes))
        return record;
    Record fresh;
    fresh.onDisk = true;
    return fresh;
}

bool writeRecord(const safeFile::Folder &folder, const Record &record) {
    if (record.entries.empty()) {
        // Nothing to keep: the folder holds only what the user sees in it.
        if (!record.onDisk)
            return true;
        return ::unlinkat(folder.fd(), QFile::encodeName(OwnMovies::recordName()).constData(), 0) == 0 ||
               errno == ENOENT;
    }
    safeFile::Writer writer(folder, OwnMovies::recordName(), safeFile::Mode::PrivateFile);
    return writer.write(serialize(record)) && writer.commit() == safeFile::Outcome::Done;
}

// Brings every age up to `now`: called before each change, so that an entry made
// now starts from now and not from the last look.
void advance(Record &record, const OwnMovies::Clock &now) {
    const qint64 elapsed = OwnMovies::elapsed(record.last, now).count();
    for (Entry &e : record.entries)
        e.seenMs += elapsed;
    record.last = now;
}

// Runs `change` on the folder's record under its lock and writes the result; false
// when the record could not be read, changed or written.
// The clock is read once the lock is held: a look that waited for another's must not
// count from before the time that one already counted.
template <typename Change>
bool changeRecord(const safeFile::Folder &folder, const std::optional<OwnMovies::Clock> &now, Change change) {
    if (!folder.isOpen())
        return false;
    const FolderLock lock(folder);
    if (!lock.held())
        return false;
    std::optional<Record> record = readRecord(folder);
    if (!record)
        return false;
    advance(*record, now.value_or(OwnMovies::Clock::now()));
    change(*record);
    return writeRecord(folder, *record);
}

// The folder of `path` when it is the user's alone; a record elsewhere could be read
// or changed by someone else.
safeFile::FolderPtr privateFolderOf(const QString &path) {
    const safeFile::FolderPtr folder = safeFile::Folder::open(QFileInfo(path).absolutePath());
    struct stat st {};
    if (!folder || !folder->isOpen() || ::fstat(folder->fd(), &st) != 0 || st.st_uid != ::geteuid() ||
        (st.st_mode & 022) != 0)
        return nullptr;
    return folder;
}
} // namespace

OwnMovies::Clock OwnMovies::Clock::now() {
    Clock clock;
    QFile boot(QStringLiteral("/proc/sys/kernel/random/boot_id"));
    if (boot.open(QIODevice::ReadOnly))
        clock.boot = boot.readAll().trimmed();
    // A boot id with a space would break the record's line; none has one.
    if (clock.boot.contains(' ') || clock.boot.contains('\n'))
        clock.boot.clear();
    clock.sinceBootMs = clockMs(CLOCK_BOOTTIME);
    clock.wallMs = clockMs(CLOCK_REALTIME);
    timex state{};
    const int result = ::adjtimex(&state);
    clock.wallTrusted = result != -1 && result != TIME_ERROR && !(state.status & STA_UNSYNC);
    return clock;
}

QString OwnMovies::recordName() { return QStringLiteral(".quillnest-movies"); }

std::chrono::milliseconds OwnMovies::elapsed(const Clock &from, const Clock &to) {
    qint64 ms = 0;
    if (!from.boot.isEmpty() && from.boot == to.boot)
        ms = to.sinceBootMs - from.sinceBootMs;
    else if (from.wallTrusted && to.wallTrusted)
        ms = to.wallMs - from.wallMs;
    return std::chrono::milliseconds(std::max<qint64>(0, ms));
}

bool OwnMovies::mark(const safeFile::Folder &folder, const QString &name, std::optional<Clock> now) {
    if (!Helper::isMovieName(name) || !isOwnNameHere(name) || name.contains(QLatin1Char('\n')))
        return false;
    const std::optional<Identity> identity = identityOf(folder, name);
    if (!identity)
        return false;
    return changeRecord(folder, now, [&](Record &record) {
        std::erase_if(record.entries, [&](const Entry &e) { return e.name == name; });
        record.entries.push_back({name, *identity, 0});
    });
}

bool OwnMovies::mark(const QString &path, std::optional<Clock> now) {
    const safeFile::FolderPtr folder = privateFolderOf(path);
    return folder && mark(*folder, QFileInfo(path).fileName(), now);
}

void OwnMovies::forget(const safeFile::Folder &folder, const QString &name, std::optional<Clock> now) {
    changeRecord(folder, now, [&](Record &record) {
        std::erase_if(record.entries, [&](const Entry &e) { return e.name == name; });
    });
}

void OwnMovies::forget(const QString &path, std::optional<Clock> now) {
    if (const safeFile::FolderPtr folder = privateFolderOf(path))
        forget(*folder, QFileInfo(path).fileName(), now);
}

QStringList OwnMovies::removeOld(const safeFile::Folder &folder, std::chrono::milliseconds keep,
                                 const QStringList &spared, std::optional<Clock> now) {
    QStringList removed;
    changeRecord(folder, now, [&](Record &record) {
        // What is gone, or is no longer what the program made (saved over, edited,
        // replaced, given to someone else), is not the program's to remove.
        std::erase_if(record.entries, [&](const Entry &e) {
            const std::optional<Identity> identity = identityOf(folder, e.name);
            return !identity || *identity != e.identity || !isProgramsName(e.name);
        });
        // A copy's temporary file is the program's wherever it was cut short: its age
        // starts at this look. A copy under way grows, and starts again at each look.
        for (const QString &name : folder.names()) {
            const bool known = std::any_of(record.entries.cbegin(), record.entries.cend(),
                                           [&](const Entry &e) { return e.name == name; });
            if (known || Helper::isMovieName(name) || !isProgramsName(name) || name.contains(QLatin1Char('\n')))
                continue;
            if (const std::optional<Identity> identity = identityOf(folder, name))
                record.entries.push_back({name, *identity, 0});
        }
        std::erase_if(record.entries, [&](const Entry &e) {
            if (e.seenMs < keep.count() || spared.contains(e.name))
                return false;
            // Once more just before: a save over it may have landed since the look.
            if (identityOf(folder, e.name) != e.identity)
                return false;
            if (::unlinkat(folder.fd(), QFile::encodeName(e.name).constData(), 0) != 0 && errno != ENOENT)
                return false;
            removed << e.name;
            return true;
        });
    });
    return removed;
}

} // namespace qn

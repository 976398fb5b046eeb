#include "app/state/OwnMovies.h"

#include "app/state/Helper.h"
#include "platform/UniqueFd.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <limits>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/timex.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace qn {

namespace {
const QByteArray kHeader = QByteArrayLiteral("Quillnest movies 1");
// Far more than any folder's movies take; a larger file is not ours to read.
constexpr qint64 kMaxRecordBytes = qint64(4) << 20;
// How long a change waits for another process's hold on the record, at most.
constexpr int kLockTries = 10;
constexpr std::chrono::milliseconds kLockGap{100};

struct Identity {
    quint64 inode = 0;
    qint64 size = 0;
    qint64 writtenNs = 0;
    bool operator==(const Identity &) const = default;
};

// The program that made a movie and had not shown it yet: by its process and that
// process's start (a number the system may give again is told apart), in one boot.
struct Maker {
    QByteArray boot;
    qint64 pid = 0;
    qint64 started = 0;
    bool operator==(const Maker &) const = default;
};

struct Entry {
    QString name;
    Identity identity;
    qint64 seenMs = 0;
    // Made, and not yet shown to the user by its maker: a start tells it once the
    // maker is gone, and its age starts then.
    std::optional<Maker> untold;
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

// The start of process `pid` since boot (the 22nd field of its stat), 0 when it is gone.
qint64 processStart(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray line = stat.readAll();
    // The name in parentheses may hold spaces: the fields are counted after it.
    const qsizetype close = line.lastIndexOf(')');
    if (close < 0)
        return 0;
    const QList<QByteArray> fields = line.mid(close + 2).split(' ');
    // Field 3 (state) is the first here; field 22 the 20th.
    return fields.size() > 19 ? fields[19].toLongLong() : 0;
}

Maker thisProgram(const OwnMovies::Clock &clock) { return {clock.boot, qint64(::getpid()), processStart(::getpid())}; }

// Whether the maker may still show its movie: the same boot, the same process.
bool isAlive(const Maker &maker, const OwnMovies::Clock &now) {
    return !maker.boot.isEmpty() && maker.boot == now.boot && maker.pid > 0 && processStart(maker.pid) == maker.started;
}

QByteArray makerText(const Maker &maker) {
    return (maker.boot.isEmpty() ? QByteArrayLiteral("-") : maker.boot) + ':' + QByteArray::number(maker.pid) + ':' +
           QByteArray::number(maker.started);
}

std::optional<Maker> parseMaker(const QByteArray &text) {
    const QList<QByteArray> words = text.split(':');
    if (words.size() != 3)
        return std::nullopt;
    bool ok[2] = {};
    Maker maker{words[0] == "-" ? QByteArray() : words[0], words[1].toLongLong(&ok[0]), words[2].toLongLong(&ok[1])};
    if (!ok[0] || !ok[1])
        return std::nullopt;
    return maker;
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

// A mark or a forget that found the record held by another process longer than it
// waits is left beside the record as a file of its own (each has a name of its own,
// so no lock is needed to write it), and the next change that gets the lock takes it
// in: nothing is lost, also when the program ends first.
const QString kChangePrefix = QStringLiteral(".quillnest-movies.change-");
const QByteArray kChangeHeader = QByteArrayLiteral("Quillnest movies change 1");

bool isChangeName(const QString &name) {
    return name.size() > kChangePrefix.size() && name.startsWith(kChangePrefix) && !name.contains(QLatin1Char('/'));
}

// The names the program gives the movies it leaves here. Nothing else is taken in:
// a temporary file named like one of the program's (".<name>.part") may hold a file
// of the user's that a placing cut short had moved there; the save that made it
// puts it right (RecordingsFolder), by what it wrote down, never by a name.
bool isProgramsName(const QString &name) { return Helper::isMovieName(name); }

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
// two threads of this process exclude each other too. Never waited on without end:
// the other process may be stopped, or hung on a disk, for as long as it likes. A few
// quick tries, then the caller does without (the next look tries again).
class FolderLock {
public:
    explicit FolderLock(const safeFile::Folder &folder)
        : m_fd(::openat(folder.fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        if (!m_fd)
            return;
        for (int tried = 0;; ++tried) {
            if (::flock(m_fd.get(), LOCK_EX | LOCK_NB) == 0) {
                m_held = true;
                return;
            }
            if (errno == EINTR)
                continue;
            if (errno != EWOULDBLOCK)
                return;
            if (tried + 1 >= kLockTries) {
                m_busy = true;
                return;
            }
            std::this_thread::sleep_for(kLockGap);
        }
    }
    bool held() const { return m_held; }
    // Held by another all the while it was tried.
    bool busy() const { return m_busy; }

private:
    UniqueFd m_fd;
    bool m_held = false;
    bool m_busy = false;
};

QByteArray clockLine(const OwnMovies::Clock &clock) {
    return "clock " + (clock.boot.isEmpty() ? QByteArrayLiteral("-") : clock.boot) + ' ' +
           QByteArray::number(clock.sinceBootMs) + ' ' + QByteArray::number(clock.wallMs) + ' ' +
           (clock.wallTrusted ? '1' : '0');
}

std::optional<OwnMovies::Clock> parseClockLine(const QByteArray &line) {
    const QList<QByteArray> clock = line.split(' ');
    if (clock.size() != 5 || clock[0] != "clock")
        return std::nullopt;
    OwnMovies::Clock parsed;
    bool ok[2] = {};
    parsed.boot = clock[1] == "-" ? QByteArray() : clock[1];
    parsed.sinceBootMs = clock[2].toLongLong(&ok[0]);
    parsed.wallMs = clock[3].toLongLong(&ok[1]);
    parsed.wallTrusted = clock[4] == "1";
    if (!ok[0] || !ok[1])
        return std::nullopt;
    return parsed;
}

// "<first> <inode> <size> <written ns> <name>": the name last, spaces and all. The
// first word is given back as it stands.
struct NamedLine {
    QByteArray first;
    Identity identity;
    QString name;
};
std::optional<NamedLine> parseNamedLine(const QByteArray &line) {
    NamedLine parsed;
    qsizetype at = 0;
    qint64 numbers[3] = {};
    for (int i = -1; i < 3; ++i) {
        const qsizetype space = line.indexOf(' ', at);
        if (space < 0)
            return std::nullopt;
        const QByteArray word = line.mid(at, space - at);
        at = space + 1;
        if (i < 0) {
            parsed.first = word;
            continue;
        }
        bool ok = false;
        numbers[i] = word.toLongLong(&ok);
        if (!ok)
            return std::nullopt;
    }
    parsed.identity = {quint64(numbers[0]), numbers[1], numbers[2]};
    parsed.name = QString::fromUtf8(line.mid(at));
    if (parsed.name.isEmpty())
        return std::nullopt;
    return parsed;
}

QByteArray namedLine(const QByteArray &first, const Identity &identity, const QString &name) {
    return first + ' ' + QByteArray::number(identity.inode) + ' ' + QByteArray::number(identity.size) + ' ' +
           QByteArray::number(identity.writtenNs) + ' ' + name.toUtf8();
}

std::optional<Record> parse(const QByteArray &bytes) {
    const QList<QByteArray> lines = bytes.split('\n');
    if (lines.size() < 2 || lines[0] != kHeader)
        return std::nullopt;
    Record record;
    record.onDisk = true;
    const std::optional<OwnMovies::Clock> clock = parseClockLine(lines[1]);
    if (!clock)
        return std::nullopt;
    record.last = *clock;
    for (qsizetype i = 2; i < lines.size(); ++i) {
        const QByteArray &line = lines[i];
        if (line.isEmpty())
            continue;
        // "untold <maker> <name>" follows the entry it is about.
        if (line.startsWith("untold ")) {
            const qsizetype space = line.indexOf(' ', 7);
            const std::optional<Maker> maker = space < 0 ? std::nullopt : parseMaker(line.mid(7, space - 7));
            if (!maker)
                return std::nullopt;
            const QString name = QString::fromUtf8(line.mid(space + 1));
            for (Entry &e : record.entries)
                if (e.name == name)
                    e.untold = maker;
            continue;
        }
        const std::optional<NamedLine> parsed = parseNamedLine(line);
        bool seen = false;
        const qint64 seenMs = parsed ? parsed->first.toLongLong(&seen) : 0;
        if (!seen)
            return std::nullopt;
        // Not a file of this folder's that the program made: ignored, and gone from
        // the record at its next write.
        if (!isOwnNameHere(parsed->name))
            continue;
        record.entries.push_back({parsed->name, parsed->identity, seenMs});
    }
    return record;
}

QByteArray serialize(const Record &record) {
    QByteArray out = kHeader + '\n' + clockLine(record.last) + '\n';
    for (const Entry &e : record.entries) {
        out += namedLine(QByteArray::number(e.seenMs), e.identity, e.name) + '\n';
        if (e.untold)
            out += "untold " + makerText(*e.untold) + ' ' + e.name.toUtf8() + '\n';
    }
    return out;
}

// A small file of the user's in the folder, read whole. None when it cannot be read
// (a failing disk, something not ours in its place); `missing` tells a file that is
// not there.
std::optional<QByteArray> readOwnFile(const safeFile::Folder &folder, const QString &fileName, bool *missing) {
    const QByteArray name = QFile::encodeName(fileName);
    const UniqueFd fd(::openat(folder.fd(), name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    *missing = !fd && errno == ENOENT;
    if (!fd)
        return std::nullopt;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || st.st_size > kMaxRecordBytes)
        return std::nullopt;
    QByteArray bytes(qsizetype(st.st_size), Qt::Uninitialized);
    qsizetype got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd.get(), bytes.data() + got, size_t(bytes.size() - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            break;
        got += n;
    }
    bytes.truncate(got);
    return bytes;
}

// The record as it is on disk: empty when there is none yet, a fresh one in place of
// one that cannot be understood (what it listed is then kept for good, never removed
// by a guess). None when it cannot be read now (a failing disk, something not ours in
// its place): nothing is decided then.
std::optional<Record> readRecord(const safeFile::Folder &folder) {
    bool missing = false;
    const std::optional<QByteArray> bytes = readOwnFile(folder, OwnMovies::recordName(), &missing);
    if (!bytes)
        return missing ? std::optional<Record>(Record{}) : std::nullopt;
    if (std::optional<Record> record = parse(*bytes))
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

// A change to make once the record can be had: `name` marked as the file `identity`
// at `at`, or forgotten.
struct PendingChange {
    enum class Op { Mark, Forget, Told };
    Op op = Op::Forget;
    QString name;
    Identity identity;
    OwnMovies::Clock at;
    std::optional<Maker> untold; // Mark: not shown yet by this maker
};

QByteArray serializeChange(const PendingChange &change) {
    using Op = PendingChange::Op;
    const QByteArray first = change.op == Op::Forget ? QByteArrayLiteral("forget")
                             : change.op == Op::Told ? QByteArrayLiteral("told")
                             : change.untold         ? "mark-untold:" + makerText(*change.untold)
                                                     : QByteArrayLiteral("mark");
    return kChangeHeader + '\n' + clockLine(change.at) + '\n' + namedLine(first, change.identity, change.name) + '\n';
}

std::optional<PendingChange> parseChange(const QByteArray &bytes) {
    const QList<QByteArray> lines = bytes.split('\n');
    if (lines.size() != 4 || lines[0] != kChangeHeader || !lines[3].isEmpty())
        return std::nullopt;
    const std::optional<OwnMovies::Clock> at = parseClockLine(lines[1]);
    const std::optional<NamedLine> line = parseNamedLine(lines[2]);
    if (!at || !line || !isOwnNameHere(line->name))
        return std::nullopt;
    using Op = PendingChange::Op;
    PendingChange change{Op::Mark, line->name, line->identity, *at, std::nullopt};
    if (line->first == "forget")
        change.op = Op::Forget;
    else if (line->first == "told")
        change.op = Op::Told;
    else if (line->first.startsWith("mark-untold:")) {
        change.untold = parseMaker(line->first.mid(12));
        if (!change.untold)
            return std::nullopt;
    } else if (line->first != "mark")
        return std::nullopt;
    return change;
}

// A change made to the record, now or taken in from beside it. A movie told starts
// its age then: the days it was kept are counted from the notice that says them.
void apply(Record &record, const PendingChange &change, qint64 seenMs) {
    using Op = PendingChange::Op;
    if (change.op == Op::Told) {
        for (Entry &e : record.entries)
            if (e.name == change.name && e.untold) {
                e.untold.reset();
                e.seenMs = 0;
            }
        return;
    }
    std::erase_if(record.entries, [&](const Entry &e) { return e.name == change.name; });
    if (change.op == Op::Mark)
        record.entries.push_back({change.name, change.identity, seenMs, change.untold});
}

// Written under a name no other change has: this process's, its clock and a count.
bool leaveChange(const safeFile::Folder &folder, const PendingChange &change) {
    static std::atomic<quint64> made{0};
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    const QString name = kChangePrefix + QStringLiteral("%1%2-%3-%4")
                                             .arg(qint64(ts.tv_sec), 12, 10, QLatin1Char('0'))
                                             .arg(qint64(ts.tv_nsec), 9, 10, QLatin1Char('0'))
                                             .arg(::getpid())
                                             .arg(made++);
    safeFile::Writer writer(folder, name, safeFile::Mode::PrivateFile);
    return writer.write(serializeChange(change)) &&
           writer.commit(safeFile::Placement::KeepExisting) == safeFile::Outcome::Done;
}

// Takes the changes left beside the record into it, oldest first; returns the files
// that are done with once the record is written (those that cannot be understood
// too: nothing can come of them).
QStringList takeChanges(const safeFile::Folder &folder, Record &record, const OwnMovies::Clock &now) {
    QStringList taken;
    for (const QString &name : folder.names()) {
        if (!isChangeName(name))
            continue;
        bool missing = false;
        const std::optional<QByteArray> bytes = readOwnFile(folder, name, &missing);
        if (!bytes)
            continue;
        taken << name;
        const std::optional<PendingChange> change = parseChange(*bytes);
        if (!change)
            continue;
        apply(record, *change, OwnMovies::elapsed(change->at, now).count());
    }
    return taken;
}

// The process whose change `changeName` is (its name holds the maker's pid), when
// none runs by that number any more: a part of that change is not being written.
// A number given again keeps the part until that process is gone too.
bool changeMakerGone(const QString &changeName) {
    const QStringList words = changeName.mid(kChangePrefix.size()).split(QLatin1Char('-'));
    bool ok = false;
    const qint64 pid = words.size() == 3 ? words[1].toLongLong(&ok) : 0;
    if (!ok || pid <= 0 || pid > std::numeric_limits<pid_t>::max())
        return false;
    return ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
}

// The temporary files of the record's own writes that a kill left where the file
// system has no unnamed files (FUSE, FAT, NFS: "..quillnest-movies.part", with a
// random tail when that one was taken). Called with the record's lock held: every
// write of the record is made under it, so no other process is writing one now. A
// change left beside the record is written without the lock; its part goes only once
// the process named in it is gone. Only a file that holds the start of what the
// program writes there is taken: a file of someone else's under such a name stays.
void removeStaleParts(const safeFile::Folder &folder) {
    for (const QString &name : folder.names()) {
        const std::optional<QString> owner = safeFile::temporaryNameOwner(name);
        if (!owner)
            continue;
        const bool ofRecord = *owner == OwnMovies::recordName();
        if (!ofRecord && !(isChangeName(*owner) && changeMakerGone(*owner)))
            continue;
        bool missing = false;
        const std::optional<QByteArray> bytes = readOwnFile(folder, name, &missing);
        const QByteArray start = (ofRecord ? kHeader : kChangeHeader) + '\n';
        if (!bytes || !(bytes->startsWith(start) || start.startsWith(*bytes)))
            continue;
        ::unlinkat(folder.fd(), QFile::encodeName(name).constData(), 0);
    }
}

// Whether the folder is the user's alone: a record where others could write would let
// them pick what the cleaning removes.
bool isPrivate(const safeFile::Folder &folder) {
    struct stat st {};
    return folder.isOpen() && ::fstat(folder.fd(), &st) == 0 && st.st_uid == ::geteuid() && (st.st_mode & 022) == 0;
}

enum class Changed { Done, Busy, Failed };

// Runs `change` on the folder's record under its lock and writes the result, with the
// changes left beside it taken in first. Busy when another process held the record
// all the while; Failed when it could not be read, changed or written.
// The clock is read once the lock is held: a look that waited for another's must not
// count from before the time that one already counted.
template <typename Change>
Changed changeRecord(const safeFile::Folder &folder, const std::optional<OwnMovies::Clock> &now, Change change) {
    if (!isPrivate(folder))
        return Changed::Failed;
    const FolderLock lock(folder);
    if (!lock.held())
        return lock.busy() ? Changed::Busy : Changed::Failed;
    removeStaleParts(folder);
    std::optional<Record> record = readRecord(folder);
    if (!record)
        return Changed::Failed;
    const OwnMovies::Clock clock = now.value_or(OwnMovies::Clock::now());
    advance(*record, clock);
    const QStringList taken = takeChanges(folder, *record, clock);
    change(*record);
    if (!writeRecord(folder, *record))
        return Changed::Failed;
    for (const QString &name : taken)
        ::unlinkat(folder.fd(), QFile::encodeName(name).constData(), 0);
    return Changed::Done;
}

// A mark or forget: made now, or left for the next change when another process holds
// the record.
bool changeOrLeave(const safeFile::Folder &folder, const std::optional<OwnMovies::Clock> &now,
                   const PendingChange &pending) {
    const Changed changed = changeRecord(folder, now, [&](Record &record) { apply(record, pending, 0); });
    if (changed != Changed::Busy)
        return changed == Changed::Done;
    PendingChange left = pending;
    left.at = now.value_or(OwnMovies::Clock::now());
    return leaveChange(folder, left);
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

bool OwnMovies::mark(const safeFile::Folder &folder, const QString &name, std::optional<Clock> now, Shown shown) {
    if (!Helper::isMovieName(name) || !isOwnNameHere(name) || name.contains(QLatin1Char('\n')))
        return false;
    const std::optional<Identity> identity = identityOf(folder, name);
    if (!identity)
        return false;
    std::optional<Maker> untold;
    if (shown == Shown::NotYet)
        untold = thisProgram(now.value_or(Clock::now()));
    return changeOrLeave(folder, now, {PendingChange::Op::Mark, name, *identity, {}, untold});
}

void OwnMovies::forget(const safeFile::Folder &folder, const QString &name, std::optional<Clock> now) {
    // A name the record cannot hold is in it already: not at all.
    if (isOwnNameHere(name) && !name.contains(QLatin1Char('\n')))
        changeOrLeave(folder, now, {PendingChange::Op::Forget, name, {}, {}, std::nullopt});
}

void OwnMovies::told(const safeFile::Folder &folder, const QString &name, std::optional<Clock> now) {
    if (isOwnNameHere(name) && !name.contains(QLatin1Char('\n')))
        changeOrLeave(folder, now, {PendingChange::Op::Told, name, {}, {}, std::nullopt});
}

QStringList OwnMovies::untold(const safeFile::Folder &folder, std::optional<Clock> now) {
    QStringList found;
    if (!isPrivate(folder))
        return found;
    // Read without the lock: a look, which changes nothing.
    const std::optional<Record> record = readRecord(folder);
    if (!record)
        return found;
    const Clock clock = now.value_or(Clock::now());
    for (const Entry &e : record->entries)
        if (e.untold && !isAlive(*e.untold, clock) && identityOf(folder, e.name) == e.identity)
            found << e.name;
    return found;
}

QStringList OwnMovies::removeOld(const safeFile::Folder &folder, std::chrono::milliseconds keep,
                                 const QStringList &spared, std::optional<Clock> now) {
    QStringList removed;
    // Another process holding the record all the while: nothing is removed this time;
    // the next look tries again.
    changeRecord(folder, now, [&](Record &record) {
        // What is gone, or is no longer what the program made (saved over, edited,
        // replaced, given to someone else), is not the program's to remove.
        std::erase_if(record.entries, [&](const Entry &e) {
            const std::optional<Identity> identity = identityOf(folder, e.name);
            return !identity || *identity != e.identity || !isProgramsName(e.name);
        });
        std::erase_if(record.entries, [&](const Entry &e) {
            // A movie its maker never showed is told at a start before its days count.
            if (e.seenMs < keep.count() || spared.contains(e.name) || e.untold)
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

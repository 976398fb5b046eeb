#include "platform/files/PreferencesStore.h"

#include "BuildInfo.h"
#include "platform/Diagnostics.h"
#include "platform/ThreadHandOff.h"
#include "platform/files/SafeFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QSettings>
#include <QSignalBlocker>
#include <QStandardPaths>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace qn {

namespace {
QString defaultPath() {
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return base + QStringLiteral("/Quillnest/") + QString::fromUtf8(build::kBundleIdentifier) + QStringLiteral(".ini");
}
} // namespace

PreferencesStore &PreferencesStore::shared() {
    static PreferencesStore store(defaultPath(), true);
    // An end that skips the application's own (a launch that hands over, a start that
    // gives up) still writes what waits, while the application is there.
    static const bool finishes = [] {
        if (QCoreApplication::instance())
            qAddPostRoutine([] { shared().finish(kFinishMs); });
        return true;
    }();
    Q_UNUSED(finishes);
    return store;
}

namespace {
constexpr mode_t kOthersBits = S_IRWXG | S_IRWXO;

// Opens the file, creating it empty and private when it is missing, and takes the
// group's and others' rights away. Following a link is fine here: a preferences
// file kept elsewhere (a dotfiles folder) is still the user's secret.
void makeFilePrivate(const QString &filePath, bool create) {
    const QByteArray path = QFile::encodeName(filePath);
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | (create ? O_CREAT : 0), 0600);
    if (fd < 0)
        return; // unreadable or not creatable: QSettings reports what it cannot do
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & kOthersBits))
        ::fchmod(fd, st.st_mode & S_IRWXU);
    ::close(fd);
}
} // namespace

namespace {
// A key's next state in the file: a value, or none (removed).
using Change = std::optional<QVariant>;
using Changes = QMap<QString, Change>;

QString whyNotWritable(const QString &path) {
    // QSettings says only that it failed; the system says why.
    QByteArray probe = QFile::encodeName(path);
    if (::access(probe.constData(), F_OK) != 0)
        probe = QFile::encodeName(QFileInfo(path).absolutePath());
    if (::access(probe.constData(), W_OK) != 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    return QStringLiteral("the file could not be written");
}
} // namespace

// What one write left: the file's keys as it stands after it (with the values that did
// not reach it, when it failed), up to which set it holds.
struct PreferencesStore::Written {
    quint64 upTo = 0;
    bool ok = true;
    QString reason;
    QVariantMap values;
};

// The write thread and what it shares with the store. The thread holds it too, so a
// write the program's end no longer waits for finds it all still there.
struct PreferencesStore::Writer {
    QString path;
    std::mutex mutex;
    // Told when a change waits, when the thread is to end, and when a write is done.
    std::condition_variable changed;
    Changes waiting;
    quint64 waitingUpTo = 0;
    bool writing = false;
    bool ending = false;
    std::vector<Written> written;
    // Told each time a write is done; none once the store goes.
    QObject *store = nullptr;
    std::thread thread;
    std::function<void()> beforeWrite;

    // The thread's own: what a failed write could not put down, tried again with the next.
    Changes unwritten;

    static void run(const std::shared_ptr<Writer> &self);
    Written writeDown(const Changes &changes, quint64 upTo);
};

PreferencesStore::Written PreferencesStore::Writer::writeDown(const Changes &changes, quint64 upTo) {
    for (auto it = changes.cbegin(); it != changes.cend(); ++it)
        unwritten.insert(it.key(), it.value());
    // A settings object of this write alone: QSettings shares one cache per file among
    // all of a process's objects and holds its lock across the sync, so none may live
    // on another thread.
    QSettings settings(path, QSettings::IniFormat);
    for (auto it = unwritten.cbegin(); it != unwritten.cend(); ++it) {
        if (it.value())
            settings.setValue(it.key(), *it.value());
        else
            settings.remove(it.key());
    }
    settings.sync();
    makeFilePrivate(path, false);
    Written result;
    result.upTo = upTo;
    // A format error belongs to reading a damaged file, which this write repairs.
    result.ok = settings.status() != QSettings::AccessError;
    if (result.ok)
        unwritten.clear();
    else
        result.reason = whyNotWritable(path);
    for (const QString &key : settings.allKeys())
        result.values.insert(key, settings.value(key));
    return result;
}

void PreferencesStore::Writer::run(const std::shared_ptr<Writer> &self) {
    Writer &w = *self;
    std::unique_lock lock(w.mutex);
    for (;;) {
        w.changed.wait(lock, [&] { return !w.waiting.isEmpty() || w.ending; });
        if (w.waiting.isEmpty())
            return;
        const Changes changes = std::exchange(w.waiting, {});
        const quint64 upTo = w.waitingUpTo;
        w.writing = true;
        lock.unlock();
        if (w.beforeWrite)
            w.beforeWrite();
        Written result = w.writeDown(changes, upTo);
        lock.lock();
        w.writing = false;
        w.written.push_back(std::move(result));
        w.changed.notify_all();
        if (w.store) {
            QObject *store = w.store;
            // Under the lock: the store, which clears `store` under it as it goes, is
            // there while the call is queued; a call left queued when it goes is dropped.
            threadHandOff::post(store, [store] { static_cast<PreferencesStore *>(store)->takeWritten(); });
        }
    }
}

PreferencesStore::PreferencesStore(const QString &filePath, bool ownFolder)
    : PreferencesStore(filePath, ownFolder, {}) {}

PreferencesStore::PreferencesStore(const QString &filePath, bool ownFolder, std::function<void()> beforeWrite)
    : m_filePath(filePath), m_writer(std::make_shared<Writer>()) {
    m_writer->beforeWrite = std::move(beforeWrite);
    const QString folder = QFileInfo(filePath).absolutePath();
    if (ownFolder || !QFileInfo::exists(folder))
        safeFile::ensurePrivateFolder(folder);
    // In place before QSettings first reads or writes it: QSettings replaces the file
    // through a new one that takes over the old one's mode, so a private file stays
    // private across every write.
    makeFilePrivate(filePath, true);
    {
        // Read once, here; the write thread's settings objects come only after this one
        // is gone (they would share its cache and its lock).
        QSettings settings(filePath, QSettings::IniFormat);
        if (settings.status() != QSettings::NoError)
            reportUnusable(QStringLiteral("*"), QStringLiteral("the preferences file could not be read: ") + filePath);
        for (const QString &key : settings.allKeys())
            m_values.insert(key, settings.value(key));
        m_filePath = settings.fileName();
    }
    m_writer->path = m_filePath;
    m_writer->store = this;
}

PreferencesStore::~PreferencesStore() { finish(kFinishMs); }

std::optional<bool> PreferencesStore::boolValue(const QString &key) const {
    const QVariant v = m_values.value(key);
    if (!v.isValid())
        return std::nullopt;
    // INI keeps no types: a boolean reads back as the text "true" or "false".
    if (v.typeId() == QMetaType::Bool)
        return v.toBool();
    if (v.typeId() == QMetaType::QString) {
        const QString s = v.toString();
        if (s == QLatin1String("true"))
            return true;
        if (s == QLatin1String("false"))
            return false;
    }
    reportUnusable(key, QStringLiteral("not a boolean"));
    return std::nullopt;
}

std::optional<QString> PreferencesStore::text(const QString &key) const {
    const QVariant v = m_values.value(key);
    if (!v.isValid())
        return std::nullopt;
    if (v.typeId() == QMetaType::QString)
        return v.toString();
    reportUnusable(key, QStringLiteral("not a text"));
    return std::nullopt;
}

std::optional<QByteArray> PreferencesStore::data(const QString &key) const {
    const QVariant v = m_values.value(key);
    if (!v.isValid())
        return std::nullopt;
    if (v.typeId() == QMetaType::QByteArray)
        return v.toByteArray();
    reportUnusable(key, QStringLiteral("not a data value"));
    return std::nullopt;
}

bool PreferencesStore::contains(const QString &key) const { return m_values.contains(key); }

void PreferencesStore::setBool(const QString &key, bool value) { set(key, QVariant(value)); }

void PreferencesStore::setText(const QString &key, const QString &value) { set(key, QVariant(value)); }

void PreferencesStore::setData(const QString &key, const QByteArray &value) { set(key, QVariant(value)); }

void PreferencesStore::remove(const QString &key) { set(key, std::nullopt); }

void PreferencesStore::set(const QString &key, const std::optional<QVariant> &value) {
    if (value)
        m_values.insert(key, *value);
    else
        m_values.remove(key);
    // After the program's end has written what waited, a value lasts for this run.
    if (m_finished)
        return;
    m_setAt.insert(key, ++m_sets);
    Writer &w = *m_writer;
    const std::lock_guard lock(w.mutex);
    w.waiting.insert(key, value);
    w.waitingUpTo = m_sets;
    if (!w.thread.joinable()) {
        w.thread = std::thread([writer = m_writer] { Writer::run(writer); });
    }
    w.changed.notify_all();
}

QString PreferencesStore::filePath() const { return m_filePath; }

bool PreferencesStore::waitForWrites(int msecs) {
    Writer &w = *m_writer;
    bool done = true;
    {
        std::unique_lock lock(w.mutex);
        const auto idle = [&] { return w.waiting.isEmpty() && !w.writing; };
        if (msecs < 0)
            w.changed.wait(lock, idle);
        else
            done = w.changed.wait_for(lock, std::chrono::milliseconds(msecs), idle);
    }
    takeWritten();
    return done;
}

void PreferencesStore::finish(int msecs) {
    if (m_finished)
        return;
    // The end tells its outcome on the standard output alone: whoever would show a
    // notice is going or gone.
    const QSignalBlocker quiet(this);
    const bool done = waitForWrites(msecs);
    m_finished = true;
    Writer &w = *m_writer;
    {
        const std::lock_guard lock(w.mutex);
        w.ending = true;
        w.store = nullptr;
        w.changed.notify_all();
    }
    if (!w.thread.joinable())
        return;
    if (done) {
        w.thread.join();
        return;
    }
    // The disk holds the write: the program ends all the same, and the user learns that
    // the last changes may not be in the file.
    diagnostics::report(diagnostics::preferencesNotWrittenAtEnd(m_filePath, msecs));
    w.thread.detach();
}

void PreferencesStore::takeWritten() {
    std::vector<Written> results;
    {
        const std::lock_guard lock(m_writer->mutex);
        results.swap(m_writer->written);
    }
    for (const Written &written : results) {
        // The file's values, except for keys set again since the write took them.
        QStringList keys = m_values.keys();
        keys += written.values.keys();
        for (const QString &key : std::as_const(keys)) {
            if (m_setAt.value(key) > written.upTo)
                continue;
            const auto it = written.values.constFind(key);
            if (it != written.values.cend())
                m_values.insert(key, it.value());
            else
                m_values.remove(key);
        }
        for (auto it = m_setAt.begin(); it != m_setAt.end();)
            it = it.value() <= written.upTo ? m_setAt.erase(it) : std::next(it);
        diagnostics::print(diagnostics::preferencesWritten(m_filePath, written.ok));
        m_writeFailed = !written.ok;
        if (written.ok || m_writeFailureReported)
            continue;
        m_writeFailureReported = true;
        diagnostics::report(diagnostics::preferencesNotSaved(m_filePath, written.reason));
        Q_EMIT writeFailed(written.reason);
    }
}

void PreferencesStore::reportUnusable(const QString &key, const QString &why) {
    diagnostics::report(diagnostics::preferenceIgnored(key, why));
}

} // namespace qn

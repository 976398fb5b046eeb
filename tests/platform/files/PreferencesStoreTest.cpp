#include "platform/files/PreferencesStore.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <chrono>
#include <condition_variable>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <vector>

using namespace qn;

namespace {

mode_t modeOf(const QString &path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return mode_t(-1);
    return st.st_mode & 07777;
}

void setMode(const QString &path, mode_t mode) { ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0); }

QByteArray bytesOf(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeBytes(const QString &path, const QByteArray &bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Every kind of write the store makes, each of which replaces the whole file.
void writeOneOfEach(PreferencesStore &store) {
    store.setText(QStringLiteral("token"), QStringLiteral("s3cr3t"));
    store.setBool(QStringLiteral("isMuted"), true);
    store.setData(QStringLiteral("appearance"), QByteArrayLiteral("\"dark\""));
    store.remove(QStringLiteral("isMuted"));
    store.waitForWrites();
}

} // namespace

// The file holds the access token: whatever state the folder and file were found in,
// both are the owner's alone after opening and stay so across every rewrite.
TEST(PreferencesStore, FolderAndFileAreTheOwnersAloneFromTheStartAndAfterEveryWrite) {
    struct Case {
        const char *name;
        bool folderExists;
        mode_t folderMode;
        bool fileExists;
        mode_t fileMode;
    };
    const Case cases[] = {
        {"fresh home", false, 0, false, 0},
        {"folder and file of an earlier version", true, 0755, true, 0644},
        {"file open to everyone", true, 0777, true, 0666},
        {"group-readable file only", true, 0700, true, 0640},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir home;
        const QString folder = home.filePath(QStringLiteral("config/Quillnest"));
        const QString file = folder + QStringLiteral("/prefs.ini");
        if (c.folderExists) {
            ASSERT_TRUE(QDir().mkpath(folder));
            setMode(folder, c.folderMode);
        }
        if (c.fileExists) {
            writeBytes(file, "[General]\nname=Ada\n");
            setMode(file, c.fileMode);
        }
        PreferencesStore store(file, true);
        EXPECT_EQ(modeOf(folder), mode_t(0700));
        EXPECT_EQ(modeOf(file), mode_t(0600));
        if (c.fileExists) { // tightened, not rewritten
            EXPECT_EQ(bytesOf(file), QByteArray("[General]\nname=Ada\n"));
        }
        writeOneOfEach(store);
        EXPECT_EQ(modeOf(file), mode_t(0600));
        EXPECT_TRUE(store.writable());
        EXPECT_EQ(store.text(QStringLiteral("token")), QStringLiteral("s3cr3t"));
    }
}

TEST(PreferencesStore, AFileRemovedWhileRunningComesBackPrivate) {
    QTemporaryDir home;
    const QString file = home.filePath(QStringLiteral("prefs.ini"));
    PreferencesStore store(file);
    store.setText(QStringLiteral("token"), QStringLiteral("s3cr3t"));
    ASSERT_TRUE(store.waitForWrites(10000));
    ASSERT_TRUE(QFile::remove(file));
    store.setBool(QStringLiteral("isMuted"), false);
    ASSERT_TRUE(store.waitForWrites(10000));
    ASSERT_TRUE(QFile::exists(file));
    EXPECT_EQ(modeOf(file), mode_t(0600));
}

// A store on a file in a folder it did not make (a test's, or a shared one) leaves the
// folder's mode alone; only its own file is closed.
TEST(PreferencesStore, AFolderNotItsOwnIsLeftAsItIs) {
    QTemporaryDir shared;
    setMode(shared.path(), 0755);
    const QString file = shared.filePath(QStringLiteral("prefs.ini"));
    PreferencesStore store(file);
    store.setText(QStringLiteral("token"), QStringLiteral("s3cr3t"));
    ASSERT_TRUE(store.waitForWrites(10000));
    EXPECT_EQ(modeOf(shared.path()), mode_t(0755));
    EXPECT_EQ(modeOf(file), mode_t(0600));
}

// Closing the file changes nothing in how values are written down: the bytes are
// those QSettings writes on its own.
TEST(PreferencesStore, StoredFormsAreUnchanged) {
    QTemporaryDir home;
    const QString file = home.filePath(QStringLiteral("Quillnest/prefs.ini"));
    const QString plain = home.filePath(QStringLiteral("plain.ini"));
    {
        PreferencesStore store(file, true);
        store.setBool(QStringLiteral("isFirstRun"), false);
        store.setText(QStringLiteral("token"), QStringLiteral("t0k3n"));
        store.setData(QStringLiteral("appearance"), QByteArrayLiteral("\"dark\""));
        QSettings reference(plain, QSettings::IniFormat);
        reference.setValue(QStringLiteral("isFirstRun"), false);
        reference.setValue(QStringLiteral("token"), QStringLiteral("t0k3n"));
        reference.setValue(QStringLiteral("appearance"), QByteArrayLiteral("\"dark\""));
    }
    EXPECT_FALSE(bytesOf(file).isEmpty());
    EXPECT_EQ(bytesOf(file), bytesOf(plain));
}

namespace {
// Stands where the disk would hold a write: while closed, the write thread waits here
// before each write.
class WriteGate {
public:
    void pass() {
        std::unique_lock lock(m_mutex);
        ++m_arrived;
        m_changed.notify_all();
        m_changed.wait(lock, [&] { return m_open; });
        ++m_passed;
    }
    void close() {
        const std::lock_guard lock(m_mutex);
        m_open = false;
    }
    void open() {
        const std::lock_guard lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }
    bool waitArrived(int count) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_arrived >= count; });
    }
    int passed() {
        const std::lock_guard lock(m_mutex);
        return m_passed;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = true;
    int m_arrived = 0;
    int m_passed = 0;
};

QString fileValue(const QString &path, const QString &key) {
    return QSettings(path, QSettings::IniFormat).value(key).toString();
}
} // namespace

// The writer, as the window's thread sees it: a set takes effect at once and returns
// before the file is written; writes go one at a time, and what waits meanwhile goes in
// one more write, the newest value of each key winning; a write that fails is told; the
// program's end writes what waits, or says that it could not.
TEST(PreferencesStore, TheWriterAsTheWindowSeesIt) {
    struct Case {
        const char *name;
        bool unwritableFolder;
        // Sets made while the first write is held at the disk.
        std::vector<std::pair<const char *, const char *>> whileHeld;
        // Ends the program with the first write still held, waiting this long.
        std::optional<int> endWhileHeldMs;
        int writes;
        std::map<QString, QString> inFile;
        bool failureTold;
    };
    const Case cases[] = {
        {"one write", false, {}, std::nullopt, 1, {{"name", "Ann"}}, false},
        {"several waiting: one more write, the newest wins",
         false,
         {{"name", "Bo"}, {"token", "t1"}, {"name", "Cy"}, {"token", "t2"}},
         std::nullopt,
         2,
         {{"name", "Cy"}, {"token", "t2"}},
         false},
        {"a failing write", true, {{"name", "Di"}}, std::nullopt, 2, {}, true},
        {"the end with a write waiting", false, {{"name", "Ed"}}, 300, 2, {{"name", "Ed"}}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir home;
        QString folder = home.path();
        if (c.unwritableFolder) {
            // A folder that is a file: no one, root included, can create the file in it.
            folder = home.filePath(QStringLiteral("not-a-folder"));
            writeBytes(folder, "");
        }
        const QString file = folder + QStringLiteral("/prefs.ini");
        // Shared with the write thread, which the end leaves running when the disk holds it.
        const auto held = std::make_shared<WriteGate>();
        WriteGate &gate = *held;
        auto store = std::make_unique<PreferencesStore>(file, false, [held] { held->pass(); });
        QSignalSpy failures(store.get(), &PreferencesStore::writeFailed);
        if (!c.whileHeld.empty())
            gate.close();
        QElapsedTimer clock;
        clock.start();
        store->setText(QStringLiteral("name"), QStringLiteral("Ann"));
        EXPECT_EQ(store->text(QStringLiteral("name")), QStringLiteral("Ann"));
        if (!c.whileHeld.empty()) {
            ASSERT_TRUE(gate.waitArrived(1));
            for (const auto &[key, value] : c.whileHeld) {
                store->setText(QLatin1String(key), QLatin1String(value));
                // Seen at once, though the disk holds the write.
                EXPECT_EQ(store->text(QLatin1String(key)), QLatin1String(value));
            }
            EXPECT_FALSE(store->waitForWrites(0));
        }
        // Nothing above waited for the disk.
        EXPECT_LT(clock.elapsed(), 1000);
        if (c.endWhileHeldMs) {
            testing::internal::CaptureStdout();
            clock.restart();
            store->finish(*c.endWhileHeldMs);
            const qint64 ended = clock.elapsed();
            const std::string out = testing::internal::GetCapturedStdout();
            EXPECT_GE(ended, *c.endWhileHeldMs - 10);
            EXPECT_LT(ended, *c.endWhileHeldMs + 1000);
            EXPECT_NE(out.find("Preferences: the last changes were not written to " + file.toStdString()),
                      std::string::npos)
                << out;
            // A set after the end lasts for the run only.
            store->setText(QStringLiteral("late"), QStringLiteral("x"));
            EXPECT_EQ(store->text(QStringLiteral("late")), QStringLiteral("x"));
            // The disk answers after the end: the write still lands, whole.
            gate.open();
            EXPECT_TRUE(QTest::qWaitFor([&] { return gate.passed() == c.writes; }, 10000));
            EXPECT_TRUE(QTest::qWaitFor([&] { return fileValue(file, QStringLiteral("name")) == "Ed"; }, 10000));
            store.reset();
        } else {
            gate.open();
            EXPECT_TRUE(store->waitForWrites(10000));
        }
        EXPECT_EQ(gate.passed(), c.writes);
        for (const auto &[key, value] : c.inFile)
            EXPECT_EQ(fileValue(file, key), value) << key.toStdString();
        EXPECT_EQ(failures.size(), c.failureTold ? 1 : 0);
        if (!store)
            continue;
        EXPECT_EQ(store->writable(), !c.failureTold);
        // Whatever the file came to, the values hold for this run.
        const auto newest = c.whileHeld.empty() ? "Ann" : c.whileHeld.back().second;
        EXPECT_EQ(store->text(QLatin1String(c.whileHeld.empty() ? "name" : c.whileHeld.back().first)),
                  QLatin1String(newest));
    }
}

// Two sessions over one home write the one file: each write merges into what the file
// holds then, so neither loses the other's keys, and the other's values are read here
// after the next write.
TEST(PreferencesStore, AnotherSessionsKeysStayAndAreReadAfterTheNextWrite) {
    QTemporaryDir home;
    const QString file = home.filePath(QStringLiteral("prefs.ini"));
    PreferencesStore store(file);
    store.setText(QStringLiteral("name"), QStringLiteral("Ann"));
    ASSERT_TRUE(store.waitForWrites(10000));
    {
        QSettings other(file, QSettings::IniFormat);
        other.setValue(QStringLiteral("token"), QStringLiteral("theirs"));
    }
    store.setBool(QStringLiteral("isMuted"), true);
    ASSERT_TRUE(store.waitForWrites(10000));
    EXPECT_EQ(fileValue(file, QStringLiteral("token")), QStringLiteral("theirs"));
    EXPECT_EQ(fileValue(file, QStringLiteral("name")), QStringLiteral("Ann"));
    EXPECT_EQ(store.text(QStringLiteral("token")), QStringLiteral("theirs"));
    EXPECT_EQ(store.boolValue(QStringLiteral("isMuted")), true);
}

#include "platform/files/SafeFile.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace qn;
using safeFile::Mode;
using safeFile::Outcome;

namespace {

QByteArray readAll(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

void put(const QString &path, const QByteArray &bytes, mode_t mode = 0644) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    f.close();
    ::chmod(QFile::encodeName(path).constData(), mode);
}

mode_t modeOf(const QString &path) {
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    return st.st_mode;
}

bool isLink(const QString &path) { return S_ISLNK(modeOf(path)); }

QSet<QString> entries(const QString &folder) {
    const QStringList names =
        QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    return QSet<QString>(names.begin(), names.end());
}

// A folder to write in; the umask is fixed so that a new file's mode is known.
struct Scene {
    QTemporaryDir dir;
    mode_t oldMask = ::umask(027);
    ~Scene() { ::umask(oldMask); }
    QString at(const QString &name) const { return dir.filePath(name); }
};

struct RuleCase {
    const char *name;
    Mode mode;
    // Makes what is there before the write; "file.png" is where it goes.
    std::function<void(Scene &)> before;
    QString error; // empty: the write succeeds
    std::function<void(Scene &)> after;
    QString target = QStringLiteral("file.png"); // inside the scene's folder
};

} // namespace

// The rule in the header, case by case: what the path holds afterwards, what became
// of the files and links around it, and that no temporary file is ever left behind.
TEST(SafeFile, TheRule) {
    const QString file = QStringLiteral("file.png");
    const std::vector<RuleCase> cases = {
        {"a new file of the user's gets the umask's mode",
         Mode::UserFile,
         [](Scene &) {},
         {},
         [&](Scene &s) {
             EXPECT_EQ(readAll(s.at(file)), "new");
             EXPECT_EQ(modeOf(s.at(file)) & 07777, 0640u);
         }},
        {"a new file of ours is the owner's alone",
         Mode::PrivateFile,
         [](Scene &) {},
         {},
         [&](Scene &s) { EXPECT_EQ(modeOf(s.at(file)) & 07777, 0600u); }},
        {"a replaced file keeps its mode",
         Mode::UserFile,
         [&](Scene &s) { put(s.at(file), "old", 0604); },
         {},
         [&](Scene &s) {
             EXPECT_EQ(readAll(s.at(file)), "new");
             EXPECT_EQ(modeOf(s.at(file)) & 07777, 0604u);
         }},
        {"a replaced file loses set-user-ID as a write in place would",
         Mode::UserFile,
         [&](Scene &s) { put(s.at(file), "old", 04755); },
         {},
         [&](Scene &s) { EXPECT_EQ(modeOf(s.at(file)) & 07777, 0755u); }},
        {"a replaced file of ours is closed to others",
         Mode::PrivateFile,
         [&](Scene &s) { put(s.at(file), "old", 0644); },
         {},
         [&](Scene &s) { EXPECT_EQ(modeOf(s.at(file)) & 07777, 0600u); }},
        {"a user's link is followed: the link stays, its file is replaced with its mode",
         Mode::UserFile,
         [&](Scene &s) {
             put(s.at("target.png"), "old", 0604);
             ASSERT_TRUE(QFile::link(s.at("target.png"), s.at(file)));
         },
         {},
         [&](Scene &s) {
             EXPECT_TRUE(isLink(s.at(file)));
             EXPECT_EQ(readAll(s.at("target.png")), "new");
             EXPECT_EQ(modeOf(s.at("target.png")) & 07777, 0604u);
         }},
        {"a chain of relative links is followed to its end",
         Mode::UserFile,
         [&](Scene &s) {
             QDir(s.dir.path()).mkdir("sub");
             put(s.at("sub/end.png"), "old");
             ASSERT_EQ(::symlink("end.png", QFile::encodeName(s.at("sub/middle.png")).constData()), 0);
             ASSERT_EQ(::symlink("sub/middle.png", QFile::encodeName(s.at(file)).constData()), 0);
         },
         {},
         [&](Scene &s) {
             EXPECT_TRUE(isLink(s.at(file)));
             EXPECT_TRUE(isLink(s.at("sub/middle.png")));
             EXPECT_EQ(readAll(s.at("sub/end.png")), "new");
             EXPECT_EQ(entries(s.at("sub")), (QSet<QString>{"end.png", "middle.png"}));
         }},
        {"a user's link to nothing yet makes the file it names",
         Mode::UserFile,
         [&](Scene &s) { ASSERT_TRUE(QFile::link(s.at("later.png"), s.at(file))); },
         {},
         [&](Scene &s) {
             EXPECT_TRUE(isLink(s.at(file)));
             EXPECT_EQ(readAll(s.at("later.png")), "new");
         }},
        {"a loop of links is refused, and nothing is made", Mode::UserFile,
         [&](Scene &s) {
             ASSERT_TRUE(QFile::link(s.at("b.png"), s.at(file)));
             ASSERT_TRUE(QFile::link(s.at(file), s.at("b.png")));
         },
         QStringLiteral("Too many levels of symbolic links"),
         [&](Scene &s) {
             EXPECT_TRUE(isLink(s.at(file)));
             EXPECT_TRUE(isLink(s.at("b.png")));
         }},
        {"a link planted where a file of ours goes is replaced, never written through",
         Mode::PrivateFile,
         [&](Scene &s) {
             put(s.at("victim"), "precious", 0644);
             ASSERT_TRUE(QFile::link(s.at("victim"), s.at(file)));
         },
         {},
         [&](Scene &s) {
             EXPECT_FALSE(isLink(s.at(file)));
             EXPECT_EQ(readAll(s.at(file)), "new");
             EXPECT_EQ(readAll(s.at("victim")), "precious");
             EXPECT_EQ(modeOf(s.at("victim")) & 07777, 0644u);
         }},
        {"a link planted at the temporary name is neither followed nor removed",
         Mode::PrivateFile,
         [&](Scene &s) {
             put(s.at("victim"), "precious", 0644);
             ASSERT_TRUE(QFile::link(s.at("victim"), s.at(".file.png.part")));
         },
         {},
         [&](Scene &s) {
             EXPECT_EQ(readAll(s.at(file)), "new");
             EXPECT_EQ(readAll(s.at("victim")), "precious");
             EXPECT_TRUE(isLink(s.at(".file.png.part")));
         }},
        {"a folder at the path stays, and the written file goes again", Mode::UserFile,
         [&](Scene &s) {
             QDir(s.dir.path()).mkdir(file);
             put(s.at("file.png/inside"), "kept");
         },
         QStringLiteral("Is a directory"), [&](Scene &s) { EXPECT_EQ(readAll(s.at("file.png/inside")), "kept"); }},
        {"no folder for the file", Mode::UserFile, [](Scene &) {}, QStringLiteral("No such file or directory"),
         [](Scene &) {}, QStringLiteral("none/file.png")},
    };
    for (const RuleCase &c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene;
        c.before(scene);
        const QSet<QString> there = entries(scene.dir.path());
        EXPECT_EQ(safeFile::write(scene.at(c.target), "new", c.mode), c.error);
        c.after(scene);
        // Only the file itself may be new (or, through a link, the file it names).
        QSet<QString> made = entries(scene.dir.path()) - there;
        made.remove(file);
        made.remove(QStringLiteral("later.png"));
        EXPECT_TRUE(made.isEmpty()) << made.values().join(' ').toStdString();
    }
}

TEST(SafeFile, AFailedWriteKeepsTheOldFileAndSaysWhy) {
    if (::geteuid() == 0)
        GTEST_SKIP() << "root writes into read-only folders";
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("image.png"));
    put(path, "old");
    ::chmod(QFile::encodeName(dir.path()).constData(), 0500);
    const QString error = safeFile::write(path, "new", Mode::UserFile);
    const QString copyError = safeFile::copy(path, dir.filePath(QStringLiteral("copy.png")), Mode::UserFile);
    ::chmod(QFile::encodeName(dir.path()).constData(), 0700);
    EXPECT_EQ(error, QStringLiteral("Permission denied"));
    EXPECT_EQ(copyError, QStringLiteral("Permission denied"));
    EXPECT_EQ(readAll(path), QByteArray("old"));
    EXPECT_EQ(entries(dir.path()), QSet<QString>{QStringLiteral("image.png")});
}

// A file system of the test's own: the calling test runs again in a mount namespace
// (unshare -rm), where `setup` has mounted a tmpfs at $1, and finds that folder in
// QN_MOUNTED_DIR. The outer run checks the inner one's result and gets no folder.
namespace {

struct Mounted {
    QString folder; // inside the namespace
    QString skip;   // why the test cannot run here
};

Mounted mounted(const QString &setup) {
    const QByteArray inner = qgetenv("QN_MOUNTED_DIR");
    if (!inner.isEmpty())
        return {QString::fromLocal8Bit(inner), {}};
    const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
    const QString filter =
        QStringLiteral("%1.%2").arg(QLatin1String(info->test_suite_name()), QLatin1String(info->name()));
    QTemporaryDir mount;
    QProcess child;
    child.setProcessChannelMode(QProcess::MergedChannels);
    const QString script = setup + QStringLiteral(" && QN_MOUNTED_DIR=\"$1\" exec \"$2\" --gtest_filter=") + filter;
    child.start(QStringLiteral("unshare"),
                {QStringLiteral("-rm"), QStringLiteral("sh"), QStringLiteral("-c"), script, QStringLiteral("sh"),
                 mount.path(), QCoreApplication::applicationFilePath()});
    if (!child.waitForStarted() || !child.waitForFinished(60000))
        return {{}, QStringLiteral("no unshare here")};
    const QByteArray out = child.readAll();
    if (child.exitCode() != 0 && !out.contains("[  FAILED  ]"))
        return {{}, QStringLiteral("no mount namespace here: ") + QString::fromLocal8Bit(out)};
    EXPECT_EQ(child.exitCode(), 0) << out.constData();
    EXPECT_TRUE(out.contains("[  PASSED  ] 1 test")) << out.constData();
    return {};
}

// A FUSE folder (bindfs: no unnamed files, no swap of two names in one step), unmounted
// on the way out, which also ends its server.
struct FuseMounted : Mounted {
    FuseMounted()
        : Mounted(mounted(QStringLiteral("command -v bindfs >/dev/null && S=$(mktemp -d) && bindfs \"$S\" \"$1\""))) {}
    ~FuseMounted() {
        if (!folder.isEmpty())
            ::umount2(QFile::encodeName(folder).constData(), MNT_DETACH);
    }
};

} // namespace

// Read-only for root too, which the folder's mode above is not.
TEST(SafeFile, AReadOnlyFileSystemKeepsTheOldFileAndSaysWhy) {
    const Mounted m = mounted(QStringLiteral("mount -t tmpfs none \"$1\" && printf old > \"$1/image.png\" && "
                                             "mount -o remount,ro \"$1\""));
    if (!m.skip.isEmpty())
        GTEST_SKIP() << m.skip.toStdString();
    if (m.folder.isEmpty())
        return;
    const QString path = m.folder + QStringLiteral("/image.png");
    EXPECT_EQ(safeFile::write(path, "new", Mode::UserFile), QStringLiteral("Read-only file system"));
    EXPECT_EQ(safeFile::copy(path, m.folder + QStringLiteral("/copy.png"), Mode::UserFile),
              QStringLiteral("Read-only file system"));
    EXPECT_EQ(readAll(path), QByteArray("old"));
    EXPECT_EQ(entries(m.folder), QSet<QString>{QStringLiteral("image.png")});
}

// A full disk that really meets ENOSPC, for a picture written whole and for a movie
// copied in pieces.
TEST(SafeFile, AFullDiskNamesTheReasonAndKeepsTheOldFile) {
    const Mounted m = mounted(QStringLiteral("mount -t tmpfs -o size=64k none \"$1\""));
    if (!m.skip.isEmpty())
        GTEST_SKIP() << m.skip.toStdString();
    if (m.folder.isEmpty())
        return;
    const QString path = m.folder + QStringLiteral("/image.png");
    put(path, "old picture");
    EXPECT_EQ(safeFile::write(path, QByteArray(256 * 1024, 'x'), Mode::UserFile),
              QStringLiteral("No space left on device"));
    // The source lives outside the small file system.
    QTemporaryDir outside;
    const QString big = outside.filePath(QStringLiteral("movie.mov"));
    put(big, QByteArray(256 * 1024, 'm'));
    const QString movie = m.folder + QStringLiteral("/movie.mov");
    put(movie, "old movie");
    EXPECT_EQ(safeFile::copy(big, movie, Mode::UserFile), QStringLiteral("No space left on device"));
    EXPECT_EQ(readAll(path), QByteArray("old picture"));
    EXPECT_EQ(readAll(movie), QByteArray("old movie"));
    EXPECT_EQ(entries(m.folder), (QSet<QString>{QStringLiteral("image.png"), QStringLiteral("movie.mov")}));
}

TEST(SafeFile, CopyReplacesWholeAndLeavesTheSourceAlone) {
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("source.mov"));
    const QString target = dir.filePath(QStringLiteral("target.mov"));
    // More than one piece of the copy, and not a whole number of them.
    QByteArray movie(3 << 20, Qt::Uninitialized);
    for (qsizetype i = 0; i < movie.size(); ++i)
        movie[i] = char(i * 7 + i / 4096);
    movie.chop(123);
    put(source, movie, 0600);
    put(target, "old", 0640);

    EXPECT_EQ(safeFile::copy(source, target, Mode::UserFile), QString());
    EXPECT_EQ(readAll(target), movie);
    EXPECT_EQ(modeOf(target) & 07777, 0640u);
    EXPECT_EQ(readAll(source), movie);
    EXPECT_EQ(entries(dir.path()), (QSet<QString>{QStringLiteral("source.mov"), QStringLiteral("target.mov")}));

    // A source that cannot be read is named, and the file there stays.
    put(target, "old");
    const QString missing = safeFile::copy(dir.filePath(QStringLiteral("gone.mov")), target, Mode::UserFile);
    EXPECT_EQ(missing, QStringLiteral("gone.mov could not be read: No such file or directory"));
    EXPECT_EQ(readAll(target), "old");
    EXPECT_EQ(safeFile::copy(source, dir.filePath(QStringLiteral("no/such.mov")), Mode::UserFile),
              QStringLiteral("No such file or directory"));
    EXPECT_EQ(entries(dir.path()), (QSet<QString>{QStringLiteral("source.mov"), QStringLiteral("target.mov")}));
}

// The movie's own finish: never over anything at the name, a link included; the
// caller tries the next name with the same written file.
TEST(SafeFile, KeepExistingNeverReplacesAndLetsTheCallerTryAnotherName) {
    QTemporaryDir dir;
    const QString wanted = dir.filePath(QStringLiteral("movie.mov"));
    const QString second = dir.filePath(QStringLiteral("movie 2.mov"));
    const QString third = dir.filePath(QStringLiteral("movie 3.mov"));
    put(wanted, "someone's");
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("nothing")), second));
    {
        safeFile::Writer writer(wanted, Mode::PrivateFile);
        ASSERT_TRUE(writer.ok()) << writer.error().toStdString();
        EXPECT_TRUE(QFileInfo::exists(writer.temporaryPath()));
        writer.write("ours");
        EXPECT_EQ(writer.commit(safeFile::Placement::KeepExisting), Outcome::NameTaken);
        EXPECT_EQ(writer.commit(safeFile::Placement::KeepExisting, second), Outcome::NameTaken);
        EXPECT_EQ(writer.commit(safeFile::Placement::KeepExisting, third), Outcome::Done);
        EXPECT_EQ(writer.destination(), third);
    }
    EXPECT_EQ(readAll(wanted), "someone's");
    EXPECT_TRUE(isLink(second));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("nothing"))));
    EXPECT_EQ(readAll(third), "ours");
    EXPECT_EQ(modeOf(third) & 07777, 0600u);
    EXPECT_EQ(entries(dir.path()), (QSet<QString>{"movie.mov", "movie 2.mov", "movie 3.mov"}));

    // An existing file moved the same way.
    QString error;
    EXPECT_EQ(safeFile::placeWithoutReplacing(third, wanted, &error), Outcome::NameTaken);
    EXPECT_EQ(safeFile::placeWithoutReplacing(third, dir.filePath(QStringLiteral("4.mov")), &error), Outcome::Done);
    EXPECT_EQ(safeFile::placeWithoutReplacing(third, dir.filePath(QStringLiteral("5.mov")), &error), Outcome::Failed);
    EXPECT_EQ(error, QStringLiteral("No such file or directory"));
}

// A writer given up on (an encoder that failed half way) takes its file with it.
TEST(SafeFile, AWriterNotCommittedLeavesNothing) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("movie.mov"));
    put(path, "old");
    QString temporary;
    {
        safeFile::Writer writer(path, Mode::UserFile);
        temporary = writer.temporaryPath();
        writer.write("half a movie");
        EXPECT_TRUE(QFileInfo::exists(temporary));
    }
    EXPECT_FALSE(QFileInfo::exists(temporary));
    EXPECT_EQ(readAll(path), "old");
    EXPECT_EQ(entries(dir.path()), QSet<QString>{QStringLiteral("movie.mov")});
}

TEST(SafeFile, PrivateFolderClosesOnlyRealFoldersOfOurs) {
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("elsewhere"));
    QDir().mkpath(target);
    ::chmod(QFile::encodeName(target).constData(), 0755);
    const QString linked = dir.filePath(QStringLiteral("cache-link"));
    ASSERT_TRUE(QFile::link(target, linked));
    EXPECT_TRUE(safeFile::ensurePrivateFolder(linked));
    EXPECT_EQ(modeOf(target) & 0777, 0755u);

    const QString own = dir.filePath(QStringLiteral("a/b/Quillnest"));
    EXPECT_TRUE(safeFile::ensurePrivateFolder(own));
    EXPECT_EQ(modeOf(own) & 0777, 0700u);
    put(dir.filePath(QStringLiteral("file")), "x");
    EXPECT_FALSE(safeFile::ensurePrivateFolder(dir.filePath(QStringLiteral("file"))));
}

namespace {
constexpr uid_t kNobody = 65534;

bool setOwner(const QString &path, uid_t uid) { return ::lchown(QFile::encodeName(path).constData(), uid, uid) == 0; }
bool setGroup(const QString &path, gid_t gid) {
    return ::lchown(QFile::encodeName(path).constData(), uid_t(-1), gid) == 0;
}
bool setMode(const QString &path, mode_t mode) { return ::chmod(QFile::encodeName(path).constData(), mode) == 0; }
bool makeFolder(const QString &path, mode_t mode = 0700) { return QDir().mkpath(path) && setMode(path, mode); }
} // namespace

// The one rule for a folder of ours, folder by folder on the way to it: who owns each,
// who may write it, links, sticky folders. `home` is the user's home, `cache` the base
// under it, and Quillnest/Recordings the steps below.
TEST(SafeFile, PrivateFolderIsSafeFromOtherUsersAllTheWayDown) {
    struct Case {
        const char *what;
        // Plants what is there; `outside` is a folder beside the home.
        std::function<bool(const QString &home, const QString &cache, const QString &outside)> plant;
        const char *problem; // empty: the folder is had; else what the problem says
        const char *where;   // the folder the problem names, relative to the scene
        bool needsRoot;
    };
    const Case cases[] = {
        {"nothing there yet", [](const QString &, const QString &, const QString &) { return true; }, "", "", false},
        {"Recordings of ours but open",
         [](const QString &, const QString &c, const QString &) {
             return makeFolder(c + "/Quillnest/Recordings", 0777);
         },
         "", "", false},
        {"Recordings a link to an open folder",
         [](const QString &, const QString &c, const QString &o) {
             return makeFolder(c + "/Quillnest") && setMode(o, 0777) && QFile::link(o, c + "/Quillnest/Recordings");
         },
         "is a link", "home/.cache/Quillnest/Recordings", false},
        {"Recordings a file",
         [](const QString &, const QString &c, const QString &) {
             return makeFolder(c + "/Quillnest") && QFile(c + "/Quillnest/Recordings").open(QIODevice::WriteOnly);
         },
         "is not a folder", "home/.cache/Quillnest/Recordings", false},
        {"Quillnest another user's",
         [](const QString &, const QString &c, const QString &) {
             return makeFolder(c + "/Quillnest", 0700) && setOwner(c + "/Quillnest", kNobody);
         },
         "belongs to another user", "home/.cache/Quillnest", true},
        {"the cache folder open to all, not sticky",
         [](const QString &, const QString &c, const QString &) { return makeFolder(c, 0777); },
         "can be written by other users", "home/.cache", false},
        {"the home open to all, not sticky (the cache inside it is fine)",
         [](const QString &h, const QString &c, const QString &) { return makeFolder(c) && setMode(h, 0777); },
         "can be written by other users", "home", false},
        {"the home open to all but sticky and root's, as /tmp",
         [](const QString &h, const QString &c, const QString &) {
             return makeFolder(c) && setOwner(h, 0) && setMode(h, 01777);
         },
         "", "", true},
        {"the home sticky but another user's",
         [](const QString &h, const QString &c, const QString &) {
             return makeFolder(c) && setMode(h, 01777) && setOwner(h, kNobody);
         },
         "belongs to another user", "home", true},
        {"the cache a link of ours to a private folder (a cache on another disk)",
         [](const QString &, const QString &c, const QString &o) { return QFile::link(o, c); }, "", "", false},
        {"the cache a link to a folder open to all",
         [](const QString &, const QString &c, const QString &o) { return setMode(o, 0777) && QFile::link(o, c); },
         "can be written by other users", "outside", false},
        {"the cache a link of another user's",
         [](const QString &, const QString &c, const QString &o) { return QFile::link(o, c) && setOwner(c, kNobody); },
         "is a link of another user", "home/.cache", true},
        {"the cache another user's folder",
         [](const QString &, const QString &c, const QString &) { return makeFolder(c, 0755) && setOwner(c, kNobody); },
         "belongs to another user", "home/.cache", true},
        {"the cache writable by a group of others",
         [](const QString &, const QString &c, const QString &) { return makeFolder(c, 0770) && setGroup(c, kNobody); },
         "can be written by other users", "home/.cache", true},
        // Root's group is named after it and has no other members, as a user's private
        // group has: writable by it is writable by no one else.
        {"the cache writable by the user's private group",
         [](const QString &, const QString &c, const QString &) { return makeFolder(c, 0770) && setGroup(c, 0); }, "",
         "", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsRoot && ::geteuid() != 0)
            continue;
        QTemporaryDir scene;
        const QString home = scene.filePath(QStringLiteral("home"));
        const QString cache = home + QStringLiteral("/.cache");
        const QString outside = scene.filePath(QStringLiteral("outside"));
        ASSERT_TRUE(makeFolder(home) && makeFolder(outside));
        ASSERT_TRUE(c.plant(home, cache, outside));
        const QSet<QString> outsideBefore = entries(outside);
        const QStringList steps{QStringLiteral("Quillnest"), QStringLiteral("Recordings")};
        // A look makes nothing and judges what is there as a making does.
        const safeFile::PrivateFolder looked = safeFile::privateFolder(cache, steps, safeFile::Making::LookOnly);
        const safeFile::PrivateFolder made = safeFile::privateFolder(cache, steps, safeFile::Making::Make);
        if (QLatin1String(c.problem).isEmpty()) {
            EXPECT_TRUE(made.problem.isEmpty()) << made.problem.toStdString();
            EXPECT_TRUE(looked.problem.isEmpty()) << looked.problem.toStdString();
            EXPECT_EQ(made.path, cache + QStringLiteral("/Quillnest/Recordings"));
            ASSERT_TRUE(made.folder && made.folder->isOpen());
            struct stat held {};
            ASSERT_EQ(::fstat(made.folder->fd(), &held), 0);
            EXPECT_TRUE(S_ISDIR(held.st_mode));
            EXPECT_EQ(held.st_mode & 0777, 0700u);
            EXPECT_EQ(held.st_uid, ::geteuid());
            EXPECT_EQ(made.folder->currentPath(), QFileInfo(made.path).canonicalFilePath());
        } else {
            const QString expected =
                scene.filePath(QLatin1String(c.where)) + QLatin1Char(' ') + QLatin1String(c.problem);
            EXPECT_EQ(made.problem, expected);
            EXPECT_EQ(looked.problem, expected);
            EXPECT_TRUE(made.path.isEmpty());
            EXPECT_FALSE(made.folder);
            EXPECT_FALSE(looked.folder);
        }
        // Nothing was made or changed through a link to the folder beside the home.
        if (!QFileInfo(cache).isSymLink() || !QLatin1String(c.problem).isEmpty()) {
            EXPECT_EQ(entries(outside), outsideBefore);
        }
        ::chmod(QFile::encodeName(home).constData(), 0700);
    }
}

// A look makes nothing, gives a folder that is not there yet as it would be made, and
// passes over one that could not be made where it would go: as a making would.
TEST(SafeFile, APrivateFolderLookedForIsTheOneAMakingGives) {
    QTemporaryDir scene;
    const QString cache = scene.filePath(QStringLiteral("cache"));
    const QStringList steps{QStringLiteral("Quillnest"), QStringLiteral("Recordings")};
    const safeFile::PrivateFolder missing = safeFile::privateFolder(cache, steps, safeFile::Making::LookOnly);
    EXPECT_TRUE(missing.problem.isEmpty());
    EXPECT_EQ(missing.path, cache + QStringLiteral("/Quillnest/Recordings"));
    EXPECT_FALSE(missing.folder);
    EXPECT_TRUE(QDir(scene.path()).isEmpty());
    if (::geteuid() == 0)
        return; // root makes folders anywhere: the rest is for a user
    ASSERT_TRUE(makeFolder(cache, 0500));
    const safeFile::PrivateFolder unmakeable = safeFile::privateFolder(cache, steps, safeFile::Making::LookOnly);
    EXPECT_EQ(unmakeable.problem, cache + QStringLiteral("/Quillnest cannot be made (Permission denied)"));
    EXPECT_EQ(safeFile::privateFolder(cache, steps, safeFile::Making::Make).problem, unmakeable.problem);
    ::chmod(QFile::encodeName(cache).constData(), 0700);
}

// A home whose name is not UTF-8 is reached through a link with a UTF-8 name (text
// cannot name it): the folders are made in the very folder the link leads to, and in
// no folder of a look-alike name beside it.
TEST(SafeFile, APrivateFolderThroughALinkKeepsTheOddBytesOfItsTarget) {
    QTemporaryDir scene;
    const QByteArray odd = QFile::encodeName(scene.path()) + QByteArray("/caf\xe9-\xff");
    ASSERT_EQ(::mkdir(odd.constData(), 0700), 0);
    const QByteArray link = QFile::encodeName(scene.filePath(QStringLiteral("home")));
    ASSERT_EQ(::symlink(odd.constData(), link.constData()), 0);
    const safeFile::PrivateFolder made =
        safeFile::privateFolder(QFile::decodeName(link), {QStringLiteral(".cache"), QStringLiteral("Quillnest")},
                                safeFile::Making::Make);
    EXPECT_TRUE(made.folder) << made.problem.toStdString();
    struct stat st {};
    const QByteArray inside = odd + "/.cache/Quillnest";
    EXPECT_EQ(::stat(inside.constData(), &st), 0);
    // Only the link and its target: text would read the odd name as another, so bytes.
    const std::filesystem::path top(QFile::encodeName(scene.path()).toStdString());
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(top), std::filesystem::directory_iterator()), 2);
    std::filesystem::remove_all(odd.toStdString());
}

// A folder held keeps every step inside it, whatever becomes of its path.
TEST(SafeFile, AWriterInAHeldFolderNeverLeavesIt) {
    QTemporaryDir scene;
    const QString folder = scene.filePath(QStringLiteral("Recordings"));
    const QString open = scene.filePath(QStringLiteral("open"));
    ASSERT_TRUE(makeFolder(folder) && makeFolder(open, 0777));
    const safeFile::FolderPtr held = safeFile::Folder::open(folder);
    ASSERT_TRUE(held->isOpen());
    // Moved away, and a link to a folder open to all in its place.
    const QString moved = scene.filePath(QStringLiteral("moved"));
    ASSERT_TRUE(QDir().rename(folder, moved));
    ASSERT_TRUE(QFile::link(open, folder));
    safeFile::Writer writer(*held, QStringLiteral("movie.mov"), Mode::PrivateFile);
    ASSERT_TRUE(writer.ok()) << writer.error().toStdString();
    writer.write("movie");
    EXPECT_EQ(writer.commit(safeFile::Placement::KeepExisting, QStringLiteral("movie.mov")), Outcome::Done);
    EXPECT_EQ(readAll(moved + QStringLiteral("/movie.mov")), "movie");
    EXPECT_TRUE(entries(open).isEmpty());
    EXPECT_EQ(held->currentPath(), QFileInfo(moved).canonicalFilePath());
    // A name is a name in the folder, never a path out of it.
    safeFile::Writer escaping(*held, QStringLiteral("../escaped.mov"), Mode::PrivateFile);
    EXPECT_FALSE(escaping.ok());
    QString why;
    EXPECT_EQ(safeFile::placeWithoutReplacing(*held, QStringLiteral("movie.mov"), QStringLiteral("../out.mov"), &why),
              Outcome::Failed);
    EXPECT_FALSE(QFileInfo::exists(scene.filePath(QStringLiteral("out.mov"))));
    // Removed: it says so.
    ASSERT_TRUE(QDir(moved).removeRecursively());
    EXPECT_TRUE(held->removed());
    EXPECT_TRUE(held->currentPath().isEmpty());
}

TEST(SafeFile, TemporaryNamesAreKnownByTheirOwner) {
    struct Case {
        QString name;
        std::optional<QString> owner;
    };
    const Case cases[] = {
        {QStringLiteral(".Video 2026-12-12 01.02.03.mov.part"), QStringLiteral("Video 2026-12-12 01.02.03.mov")},
        {QStringLiteral(".Video 2026-12-12 01.02.03.mov.part-k2x9a"), QStringLiteral("Video 2026-12-12 01.02.03.mov")},
        {QStringLiteral(".quillnest.part"), QString()},
        {QStringLiteral(".quillnest.part-1z"), QString()},
        {QStringLiteral("Video.mov.part"), std::nullopt},
        {QStringLiteral(".Video.mov.part-"), std::nullopt},
        {QStringLiteral(".Video.mov.part-ABC"), std::nullopt},
        {QStringLiteral(".Video.mov.partial"), std::nullopt},
        {QStringLiteral(".part"), std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        EXPECT_EQ(safeFile::temporaryNameOwner(c.name), c.owner);
    }
}

namespace {

// Runs `save` in a child process that tells us through a pipe when it is in the middle
// of its save (and then waits there), kills it as a crash or a logout would, and
// returns once it is gone. `save` is given the function to call at that point.
void killMidway(const std::function<void(const std::function<void()> &midway)> &save) {
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(pipeFds[0]);
        save([&] {
            const char byte = 1;
            [[maybe_unused]] ssize_t n = ::write(pipeFds[1], &byte, 1);
            for (;;)
                ::pause();
        });
        ::_exit(3); // never reached the middle
    }
    ::close(pipeFds[1]);
    char byte = 0;
    const ssize_t told = ::read(pipeFds[0], &byte, 1);
    ::close(pipeFds[0]);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_EQ(told, 1) << "the child ended before the middle of its save";
    EXPECT_TRUE(WIFSIGNALED(status));
}

struct KillCase {
    const char *name;
    Mode mode;
    bool existing;
    bool copying; // a movie copied in pieces rather than bytes written whole
};

const std::vector<KillCase> kKillCases = {
    {"a new picture of the user's", Mode::UserFile, false, false},
    {"a picture over the user's old one", Mode::UserFile, true, false},
    {"a file of ours over the old one", Mode::PrivateFile, true, false},
    {"a movie copied over the user's old one", Mode::UserFile, true, true},
    {"a new movie copied", Mode::UserFile, false, true},
};

// What a save killed half way leaves in `folder` besides what was there.
QSet<QString> killedSaveLeaves(const KillCase &c, const QString &folder, QString *told) {
    const QString path = folder + QStringLiteral("/saved.mov");
    if (c.existing)
        put(path, "old", 0640);
    QTemporaryDir outside;
    const QString source = outside.filePath(QStringLiteral("movie.mov"));
    put(source, QByteArray(3 << 20, 'm'));
    const QSet<QString> before = entries(folder);
    QTemporaryFile toldFile;
    EXPECT_TRUE(toldFile.open());
    killMidway([&](const std::function<void()> &midway) {
        if (c.copying) {
            safeFile::copy(source, path, c.mode, [&](const QString &part) {
                toldFile.write(QFile::encodeName(part));
                toldFile.flush();
                midway();
            });
            return;
        }
        safeFile::Writer writer(path, c.mode);
        writer.write(QByteArray(1 << 20, 'p'));
        toldFile.write(QFile::encodeName(writer.temporaryIsNamed() ? writer.temporaryPath() : QString()));
        toldFile.flush();
        midway();
    });
    *told = QFile::decodeName(readAll(toldFile.fileName()));
    if (c.existing) {
        EXPECT_EQ(readAll(path), "old");
        EXPECT_EQ(modeOf(path) & 07777, 0640u);
    }
    return entries(folder) - before;
}

} // namespace

// A save the process does not live to finish leaves the folder as it was: the file
// being made has no name there until it is whole.
TEST(SafeFile, ASaveKilledHalfWayLeavesTheFolderAsItWas) {
    for (const KillCase &c : kKillCases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        QString told;
        EXPECT_EQ(killedSaveLeaves(c, dir.path(), &told), QSet<QString>());
        EXPECT_EQ(told, QString()) << "the file being written had a name";
    }
}

// FUSE (like FAT and NFS) has no unnamed files: saves go through ".<name>.part"
// beside the file, still whole or not at all. A kill half way leaves that part, and
// only it, and the writer tells its name before the bytes go across.
TEST(SafeFile, WithoutUnnamedFilesASaveGoesThroughANamedPart) {
    const FuseMounted m;
    if (!m.skip.isEmpty())
        GTEST_SKIP() << m.skip.toStdString();
    if (m.folder.isEmpty())
        return;
    const QString part = m.folder + QStringLiteral("/.saved.mov.part");
    for (const KillCase &c : kKillCases) {
        SCOPED_TRACE(c.name);
        QString told;
        EXPECT_EQ(killedSaveLeaves(c, m.folder, &told), QSet<QString>{QStringLiteral(".saved.mov.part")});
        EXPECT_EQ(told, part);
        QFile::remove(part);
        QFile::remove(m.folder + QStringLiteral("/saved.mov"));
    }
    // And without a kill, the rule's saves work as anywhere.
    const QString picture = m.folder + QStringLiteral("/shot.png");
    EXPECT_EQ(safeFile::write(picture, "new", Mode::UserFile), QString());
    put(picture, "old", 0604);
    EXPECT_EQ(safeFile::write(picture, "newer", Mode::UserFile), QString());
    EXPECT_EQ(readAll(picture), "newer");
    EXPECT_EQ(modeOf(picture) & 07777, 0604u);
    QTemporaryDir outside;
    const QString source = outside.filePath(QStringLiteral("movie.mov"));
    put(source, QByteArray(3 << 20, 'm'));
    QString copyTold = QStringLiteral("<not told>");
    EXPECT_EQ(safeFile::copy(source, m.folder + QStringLiteral("/movie.mov"), Mode::UserFile,
                             [&](const QString &temporary) { copyTold = temporary; }),
              QString());
    EXPECT_EQ(copyTold, m.folder + QStringLiteral("/.movie.mov.part"));
    EXPECT_EQ(readAll(m.folder + QStringLiteral("/movie.mov")), readAll(source));
    {
        safeFile::Writer writer(m.folder + QStringLiteral("/shot.png"), Mode::PrivateFile);
        writer.write("ours");
        EXPECT_EQ(writer.commit(safeFile::Placement::KeepExisting), Outcome::NameTaken);
        EXPECT_EQ(writer.commit(safeFile::Placement::KeepExisting, m.folder + QStringLiteral("/shot 2.png")),
                  Outcome::Done);
    }
    EXPECT_EQ(entries(m.folder), (QSet<QString>{"shot.png", "shot 2.png", "movie.mov"}));
}

namespace {

// A save under an agreement, case by case: what stood at "movie.mov" when the user
// answered, what happens there before the new file takes its place, and what the
// folder holds afterwards.
struct AgreedCase {
    const char *what;
    std::function<void(const QString &folder)> answered; // what stood there at the answer
    std::function<void(const QString &folder)> since;    // what changed before the placing
    safeFile::Placed placed;
    QByteArray atPath;  // what "movie.mov" reads as afterwards (links followed)
    QSet<QString> left; // every name in the folder afterwards
    bool linkStays = false;
};

void putIn(const QString &folder, const char *name, const QByteArray &bytes) { put(folder + '/' + name, bytes); }

void linkIn(const QString &folder, const char *name, const char *target) {
    ASSERT_TRUE(QFile::link(folder + '/' + target, folder + '/' + name));
}

void removeIn(const QString &folder, const char *name) { ASSERT_TRUE(QFile::remove(folder + '/' + name)); }

const std::vector<AgreedCase> &agreedCases() {
    const auto nothing = [](const QString &) {};
    static const std::vector<AgreedCase> cases = {
        {"nothing agreed, nothing there", nothing, nothing, safeFile::Placed::Done, "new", {"movie.mov"}},
        {"nothing agreed, another save got there first",
         nothing,
         [](const QString &f) { putIn(f, "movie.mov", "first"); },
         safeFile::Placed::SomethingElseThere,
         "first",
         {"movie.mov"}},
        {"nothing agreed, a link came",
         nothing,
         [](const QString &f) {
             putIn(f, "other.mov", "other");
             linkIn(f, "movie.mov", "other.mov");
         },
         safeFile::Placed::SomethingElseThere,
         "other",
         {"movie.mov", "other.mov"},
         true},
        {"the agreed file",
         [](const QString &f) { putIn(f, "movie.mov", "old"); },
         nothing,
         safeFile::Placed::Done,
         "new",
         {"movie.mov"}},
        {"the agreed file, gone since",
         [](const QString &f) { putIn(f, "movie.mov", "old"); },
         [](const QString &f) { removeIn(f, "movie.mov"); },
         safeFile::Placed::Done,
         "new",
         {"movie.mov"}},
        {"another file in place of the agreed one",
         [](const QString &f) { putIn(f, "movie.mov", "old"); },
         [](const QString &f) {
             removeIn(f, "movie.mov");
             putIn(f, "movie.mov", "another save's");
         },
         safeFile::Placed::SomethingElseThere,
         "another save's",
         {"movie.mov"}},
        {"the agreed file, written since",
         [](const QString &f) { putIn(f, "movie.mov", "old"); },
         [](const QString &f) {
             QFile file(f + QStringLiteral("/movie.mov"));
             ASSERT_TRUE(file.open(QIODevice::Append));
             file.write(" and more");
         },
         safeFile::Placed::SomethingElseThere,
         "old and more",
         {"movie.mov"}},
        {"a link in place of the agreed file",
         [](const QString &f) { putIn(f, "movie.mov", "old"); },
         [](const QString &f) {
             removeIn(f, "movie.mov");
             putIn(f, "other.mov", "other");
             linkIn(f, "movie.mov", "other.mov");
         },
         safeFile::Placed::SomethingElseThere,
         "other",
         {"movie.mov", "other.mov"},
         true},
        {"the agreed link to the same file",
         [](const QString &f) {
             putIn(f, "target.mov", "target");
             linkIn(f, "movie.mov", "target.mov");
         },
         nothing,
         safeFile::Placed::Done,
         "new",
         {"movie.mov", "target.mov"},
         true},
        {"the agreed link, to nothing yet",
         [](const QString &f) { linkIn(f, "movie.mov", "target.mov"); },
         nothing,
         safeFile::Placed::Done,
         "new",
         {"movie.mov", "target.mov"},
         true},
        {"the agreed link, led elsewhere since",
         [](const QString &f) {
             putIn(f, "target.mov", "target");
             putIn(f, "other.mov", "other");
             linkIn(f, "movie.mov", "target.mov");
         },
         [](const QString &f) {
             removeIn(f, "movie.mov");
             linkIn(f, "movie.mov", "other.mov");
         },
         safeFile::Placed::SomethingElseThere,
         "other",
         {"movie.mov", "target.mov", "other.mov"},
         true},
        {"the agreed link, another file at its target since",
         [](const QString &f) {
             putIn(f, "target.mov", "target");
             linkIn(f, "movie.mov", "target.mov");
         },
         [](const QString &f) {
             removeIn(f, "target.mov");
             putIn(f, "target.mov", "another save's");
         },
         safeFile::Placed::SomethingElseThere,
         "another save's",
         {"movie.mov", "target.mov"},
         true},
    };
    return cases;
}

// Runs every case in `folder`, the change made before the new file was begun and
// while it was being written, as the copy of a long movie would see it.
void placeUnderAgreements(const QString &folder) {
    for (const AgreedCase &c : agreedCases()) {
        for (const bool duringTheCopy : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (duringTheCopy ? ", during the copy" : ", before the copy"));
            QDir(folder).removeRecursively();
            ASSERT_TRUE(QDir().mkpath(folder));
            const QString path = folder + QStringLiteral("/movie.mov");
            c.answered(folder);
            const safeFile::Agreement agreed = safeFile::Agreement::at(QFile::encodeName(path));
            if (!duringTheCopy)
                c.since(folder);
            safeFile::Writer writer(path, Mode::UserFile);
            ASSERT_TRUE(writer.ok()) << writer.error().toStdString();
            writer.write("new");
            if (duringTheCopy)
                c.since(folder);
            EXPECT_EQ(writer.commitAgreed(agreed), c.placed) << writer.error().toStdString();
            if (c.placed == safeFile::Placed::SomethingElseThere) {
                EXPECT_EQ(writer.error(), QStringLiteral("another file is there now"));
            }
            EXPECT_EQ(readAll(path), c.atPath);
            EXPECT_EQ(isLink(path), c.linkStays);
            EXPECT_EQ(entries(folder), c.left);
        }
    }
}

} // namespace

// A save replaces only what the user agreed to, checked in the very step that
// replaces it; anything else found there stays, and nothing of ours is left beside it.
TEST(SafeFile, APlacingReplacesOnlyWhatWasAgreedTo) {
    QTemporaryDir dir;
    placeUnderAgreements(dir.filePath(QStringLiteral("out")));
}

// The same where names cannot be swapped in one step nor files be unnamed (FUSE): the
// agreed file is moved aside to be looked at, and anything else is put back.
TEST(SafeFile, APlacingWithoutSwapsReplacesOnlyWhatWasAgreedTo) {
    const FuseMounted m;
    if (!m.skip.isEmpty())
        GTEST_SKIP() << m.skip.toStdString();
    if (m.folder.isEmpty())
        return;
    placeUnderAgreements(m.folder + QStringLiteral("/out"));
}

// Two saves to one new name, the second begun before the first took its place: one
// movie takes the name, the other is told it did not, and neither is lost.
TEST(SafeFile, TwoCopiesToOneNewNameNeverBothTakeIt) {
    QTemporaryDir dir;
    const QString first = dir.filePath(QStringLiteral("first.mov"));
    const QString second = dir.filePath(QStringLiteral("second.mov"));
    put(first, QByteArray(3 << 20, '1'));
    put(second, QByteArray(1 << 20, '2'));
    const QString destination = dir.filePath(QStringLiteral("demo.mov"));
    const safeFile::Agreement agreed = safeFile::Agreement::at(QFile::encodeName(destination));
    safeFile::Placed one = safeFile::Placed::Failed, two = safeFile::Placed::Failed;
    const safeFile::SystemPath to{QFile::encodeName(destination)};
    QString secondError;
    EXPECT_EQ(safeFile::copy(first, to, Mode::UserFile, agreed, &one,
                             [&](const QString &) {
                                 secondError = safeFile::copy(second, to, Mode::UserFile, agreed, &two);
                             }),
              QStringLiteral("another file is there now"));
    EXPECT_EQ(secondError, QString());
    EXPECT_EQ(two, safeFile::Placed::Done);
    EXPECT_EQ(one, safeFile::Placed::SomethingElseThere);
    EXPECT_EQ(readAll(destination), readAll(second));
    EXPECT_EQ(entries(dir.path()), (QSet<QString>{"first.mov", "second.mov", "demo.mov"}));
}

namespace {

// Where a placing is killed: the step after which the process dies, and what stands
// at the destination once a start has undone what the kill left (the copy, or the
// file that stood there, which is the user's).
struct PlacingKill {
    const char *step;
    bool agreedFile;         // the file there is the one agreed to; else one written after the answer
    const char *atPathAfter; // what the destination holds after the undoing
    bool copyPlaced;
};

const char *g_killAt = nullptr;
void killAtStep(const char *step) {
    if (g_killAt && std::strcmp(step, g_killAt) == 0)
        ::raise(SIGKILL);
}

// Runs a placing over "movie.mov" in `folder` in a child killed after `c.step`, the
// steps it wrote down kept in a file; then undoes them as a start would and checks
// that every file of the user's is at its name or named, and nothing hidden is left.
void killPlacingAndUndo(const QString &folder, const PlacingKill &c) {
    QDir(folder).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString path = folder + QStringLiteral("/movie.mov");
    put(path, "agreed");
    const safeFile::Agreement agreed = safeFile::Agreement::at(QFile::encodeName(path));
    if (!c.agreedFile) {
        // Another program's save after the answer: a file of its own in its place.
        put(folder + QStringLiteral("/.other"), "written after");
        ASSERT_EQ(::rename(QFile::encodeName(folder + QStringLiteral("/.other")).constData(),
                           QFile::encodeName(path).constData()),
                  0);
    }
    const QByteArray userBytes = readAll(path);
    QTemporaryDir outside;
    const QString source = outside.filePath(QStringLiteral("source.mov"));
    put(source, QByteArray(1 << 20, 'm'));
    const QString journal = outside.filePath(QStringLiteral("steps"));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        g_killAt = c.step;
        safeFile::testing::setStepHook(&killAtStep);
        safeFile::Placed placed = safeFile::Placed::Failed;
        safeFile::copy(source, safeFile::SystemPath{QFile::encodeName(path)}, Mode::UserFile, agreed, &placed, {},
                       [&](const safeFile::PlacingStep &step) {
                           QFile out(journal);
                           if (!out.open(QIODevice::WriteOnly))
                               return false;
                           QDataStream s(&out);
                           s << int(step.kind) << step.target << step.held << step.copy << step.copyIdentity.device
                             << step.copyIdentity.inode << step.copyIdentity.size << step.copyIdentity.modifiedNs;
                           return out.flush();
                       });
        ::_exit(3); // the step was never reached
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the placing never came to " << c.step;
    QFile in(journal);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    QDataStream s(&in);
    safeFile::PlacingStep step;
    int kind = 0;
    s >> kind >> step.target >> step.held >> step.copy >> step.copyIdentity.device >> step.copyIdentity.inode >>
        step.copyIdentity.size >> step.copyIdentity.modifiedNs;
    step.kind = safeFile::PlacingStep::Kind(kind);
    const safeFile::StepUndone undone = safeFile::undoStep(step, agreed.entry);
    EXPECT_EQ(readAll(path), c.atPathAfter);
    EXPECT_EQ(undone.copyPlaced, c.copyPlaced);
    EXPECT_EQ(undone.keptAt, QByteArray());
    EXPECT_EQ(entries(folder), QSet<QString>{QStringLiteral("movie.mov")});
    // Undone twice (a start killed in its turn) changes nothing more.
    const safeFile::StepUndone again = safeFile::undoStep(step, agreed.entry);
    EXPECT_EQ(again.keptAt, QByteArray());
    EXPECT_EQ(readAll(path), c.atPathAfter);
    if (!c.agreedFile || !c.copyPlaced) {
        EXPECT_EQ(readAll(path), userBytes);
    }
}

void killPlacings(const QString &folder, const std::vector<PlacingKill> &cases) {
    for (const PlacingKill &c : cases) {
        SCOPED_TRACE(std::string(c.step) + (c.agreedFile ? ", the agreed file" : ", a file written after the answer"));
        killPlacingAndUndo(folder, c);
    }
}

} // namespace

// A kill after any step of a placing that swaps: the file that stood there is back at
// its name unless it was the agreed one and the copy had taken its place.
TEST(SafeFile, APlacingKilledAtAnyStepIsUndoneWithoutLosingTheUsersFile) {
    QTemporaryDir dir;
    const QByteArray movie(1 << 20, 'm');
    killPlacings(dir.filePath(QStringLiteral("out")), {
                                                          {"written down", true, "agreed", false},
                                                          {"swapped", true, movie.constData(), true},
                                                          {"agreed removed", true, movie.constData(), true},
                                                          {"written down", false, "written after", false},
                                                          {"swapped", false, "written after", false},
                                                          {"swapped back", false, "written after", false},
                                                      });
}

// The same where the file that stood there is moved aside (FUSE: no swap).
TEST(SafeFile, APlacingMovingAsideKilledAtAnyStepIsUndoneWithoutLosingTheUsersFile) {
    const FuseMounted m;
    if (!m.skip.isEmpty())
        GTEST_SKIP() << m.skip.toStdString();
    if (m.folder.isEmpty())
        return;
    const QByteArray movie(1 << 20, 'm');
    killPlacings(m.folder + QStringLiteral("/out"), {
                                                        {"written down", true, "agreed", false},
                                                        {"moved aside", true, "agreed", false},
                                                        {"placed", true, movie.constData(), true},
                                                        {"agreed removed", true, movie.constData(), true},
                                                        {"written down", false, "written after", false},
                                                        {"moved aside", false, "written after", false},
                                                    });
}

namespace {
QString g_writeAgainAt;
// Another program writes the destination again while the placing holds what stood
// there under its own name (after the swap, before the swap back).
void writeAgain(const char *step) {
    if (std::strcmp(step, "swapped") != 0 && std::strcmp(step, "moved aside") != 0)
        return;
    const QString other = QFileInfo(g_writeAgainAt).absolutePath() + QStringLiteral("/newest");
    put(other, "newest");
    ::rename(QFile::encodeName(other).constData(), QFile::encodeName(g_writeAgainAt).constData());
}
} // namespace

// A file written at the destination while the placing holds what stood there under a
// name of its own is the newest of all: it stays, never removed, and the file that
// stood there is kept where the user sees it, and named.
TEST(SafeFile, AWriteBeforeTheSwapBackIsKeptAndNamed) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("my movie.mov"));
    put(path, "agreed");
    const safeFile::Agreement agreed = safeFile::Agreement::at(QFile::encodeName(path));
    put(dir.filePath(QStringLiteral("x")), "written after");
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(QFile::rename(dir.filePath(QStringLiteral("x")), path));
    g_writeAgainAt = path;
    safeFile::testing::setStepHook(&writeAgain);
    safeFile::Writer writer(path, Mode::UserFile);
    writer.write("the movie");
    EXPECT_EQ(writer.commitAgreed(agreed), safeFile::Placed::SomethingElseThere);
    safeFile::testing::setStepHook(nullptr);
    const QString kept = dir.filePath(QStringLiteral("my movie (kept).mov"));
    EXPECT_EQ(writer.error(),
              QStringLiteral("another file is there now; the file that stood there is kept at %1").arg(kept));
    EXPECT_EQ(readAll(path), "newest");
    EXPECT_EQ(readAll(kept), "written after");
    EXPECT_EQ(entries(dir.path()), (QSet<QString>{"my movie.mov", "my movie (kept).mov"}));
}

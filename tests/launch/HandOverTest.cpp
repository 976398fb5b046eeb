#include "launch/HandOver.h"
#include "launch/InstancePlace.h"
#include "launch/Request.h"

#include "BuildInfo.h"

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <initializer_list>
#include <optional>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

using namespace qn::launch;
using namespace std::chrono_literals;

namespace {
class Folder {
public:
    Folder() {
        char name[] = "/tmp/qn-launch-XXXXXX";
        m_path = ::mkdtemp(name);
    }
    ~Folder() { std::system(("rm -rf '" + m_path + "'").c_str()); }
    const std::string &path() const { return m_path; }

private:
    std::string m_path;
};

// A listening socket at `path` that accepts nothing: `room` launches fit in its queue.
int listener(const std::string &path, int room) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, sizeof(address.sun_path) - 1);
    EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof(address)), 0);
    EXPECT_EQ(::listen(fd, room), 0);
    return fd;
}

std::string readAll(int server) {
    const int peer = ::accept(server, nullptr, nullptr);
    std::string got;
    char buffer[256];
    ssize_t n;
    while ((n = ::read(peer, buffer, sizeof buffer)) > 0)
        got.append(buffer, size_t(n));
    ::close(peer);
    return got;
}

struct Environment {
    explicit Environment(std::initializer_list<std::pair<const char *, const char *>> values) {
        for (const auto &[name, value] : values) {
            const char *before = std::getenv(name);
            m_before.emplace_back(name, before ? std::optional<std::string>(before) : std::nullopt);
            if (value)
                ::setenv(name, value, 1);
            else
                ::unsetenv(name);
        }
    }
    ~Environment() {
        for (const auto &[name, value] : m_before) {
            if (value)
                ::setenv(name, value->c_str(), 1);
            else
                ::unsetenv(name);
        }
    }
    std::vector<std::pair<const char *, std::optional<std::string>>> m_before;
};

double secondsOf(std::chrono::steady_clock::duration length) { return std::chrono::duration<double>(length).count(); }
} // namespace

TEST(LaunchHandOver, TheRunningProgramGetsTheLineWhole) {
    Folder folder;
    const std::string path = folder.path() + "/running.socket";
    const int server = listener(path, 4);
    const std::string line = lineOf(Request::Capture, "token-1");
    EXPECT_EQ(handOver(path, line, 500ms), HandOver::Told);
    EXPECT_EQ(readAll(server), "capture activation=token-1\n");
    ::close(server);
}

// No socket, a socket a dead program left, a file that is no socket, a folder that is
// a file: nobody runs, at once.
TEST(LaunchHandOver, NobodyListensWhereNoProgramRuns) {
    Folder folder;
    const std::string stale = folder.path() + "/stale.socket";
    ::close(listener(stale, 1));
    const std::string plain = folder.path() + "/plain";
    ::close(::open(plain.c_str(), O_CREAT | O_WRONLY, 0600));
    for (const std::string &path : {folder.path() + "/none.socket", stale, plain, plain + "/x.socket"}) {
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(handOver(path, lineOf(Request::Capture), 2000ms), HandOver::NobodyListens) << path;
        EXPECT_LT(secondsOf(std::chrono::steady_clock::now() - start), 0.5) << path;
    }
}

TEST(LaunchHandOver, ASocketPathTooLongForAnAddressIsToldApart) {
    const std::string path = "/tmp/" + std::string(200, 'x') + ".socket";
    EXPECT_EQ(handOver(path, lineOf(Request::Capture), 500ms), HandOver::PathTooLong);
    const std::string fits = "/tmp/" + std::string(sizeof(sockaddr_un::sun_path) - 6, 'y');
    EXPECT_EQ(handOver(fits, lineOf(Request::Capture), 500ms), HandOver::NobodyListens);
}

// A program that never accepts: while its queue has room the line waits there for it,
// as it always has (a program busy for a moment reads it later); once the queue is full
// the launch waits no longer than its patience.
TEST(LaunchHandOver, AProgramThatTakesNothingHoldsTheLaunchNoLongerThanItsPatience) {
    Folder folder;
    const std::string path = folder.path() + "/deaf.socket";
    const int server = listener(path, 0);
    auto start = std::chrono::steady_clock::now();
    int told = 0;
    HandOver last = HandOver::Told;
    for (int i = 0; i < 8 && last == HandOver::Told; ++i) {
        last = handOver(path, lineOf(Request::Capture), 300ms);
        told += last == HandOver::Told;
    }
    const double waited = secondsOf(std::chrono::steady_clock::now() - start);
    EXPECT_GE(told, 1);
    EXPECT_EQ(last, HandOver::NoRoom);
    EXPECT_GE(waited, 0.28);
    EXPECT_LT(waited, 2.0);
    ::close(server);
}

// A session is known by each name its programs may know it by: its Wayland socket, its X
// display (a program started as an X11 client may know only that one), in that order.
TEST(LaunchInstancePlace, TheSocketsAreNamedByBundleAndEachNameOfTheSession) {
    struct Row {
        const char *wayland;
        const char *display;
        std::vector<std::string> parts;
    };
    const std::vector<Row> rows = {
        {nullptr, ":0", {"_0"}},
        // The screen is the same server's.
        {nullptr, ":1.0", {"_1"}},
        {nullptr, "localhost:10.0", {"localhost_10"}},
        {"wayland-1", ":0", {"wayland_wayland_1", "_0"}},
        {"/run/user/1000/wayland-0", nullptr, {"wayland_wayland_0"}},
        {"wayland-0", "", {"wayland_wayland_0"}},
        {nullptr, nullptr, {""}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.wayland ? row.wayland : "-") + " " + (row.display ? row.display : "-"));
        const Environment environment({{"WAYLAND_DISPLAY", row.wayland}, {"DISPLAY", row.display}});
        std::vector<std::string> expected;
        for (const std::string &part : row.parts)
            expected.push_back(std::string("/run/user/7/") + qn::build::kBundleIdentifier + "-" + part + ".socket");
        EXPECT_EQ(socketPathsIn("/run/user/7"), expected);
        EXPECT_EQ(socketPathsIn("/run/user/7/"), socketPathsIn("/run/user/7"));
    }
}

// Without a runtime folder (unset, or gone): a folder of our own in the temporary
// folder, closed to others; never one someone planted there as a link.
TEST(LaunchInstancePlace, WithoutARuntimeFolderAPrivateOneIsUsed) {
    Folder temporary;
    const std::string own = temporary.path() + "/quillnest-" + std::to_string(::geteuid());
    for (const char *runtime : {static_cast<const char *>(nullptr), "", "/nonexistent/runtime"}) {
        const Environment environment({{"XDG_RUNTIME_DIR", runtime}, {"TMPDIR", temporary.path().c_str()}});
        EXPECT_EQ(defaultInstanceFolder(), own);
        struct stat st {};
        ASSERT_EQ(::lstat(own.c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0700u);
    }
    ::chmod(own.c_str(), 0755);
    {
        const Environment environment({{"XDG_RUNTIME_DIR", nullptr}, {"TMPDIR", temporary.path().c_str()}});
        EXPECT_EQ(defaultInstanceFolder(), own);
        struct stat st {};
        ASSERT_EQ(::lstat(own.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
    }
    ::rmdir(own.c_str());
    ASSERT_EQ(::symlink("/", own.c_str()), 0);
    {
        const Environment environment({{"XDG_RUNTIME_DIR", nullptr}, {"TMPDIR", (temporary.path() + "/").c_str()}});
        EXPECT_EQ(defaultInstanceFolder(), temporary.path());
    }
    const Environment environment({{"XDG_RUNTIME_DIR", temporary.path().c_str()}});
    EXPECT_EQ(defaultInstanceFolder(), temporary.path());
}

TEST(LaunchInstancePlace, Utf8IsToldFromOtherBytes) {
    EXPECT_TRUE(isUtf8("/run/user/1000"));
    EXPECT_TRUE(isUtf8("/tmp/caf\xc3\xa9/\xf0\x9f\x98\x80"));
    EXPECT_FALSE(isUtf8("/tmp/caf\xe9"));
    EXPECT_FALSE(isUtf8("/tmp/\xc0\xaf"));     // overlong
    EXPECT_FALSE(isUtf8("/tmp/\xed\xa0\x80")); // a surrogate
    EXPECT_FALSE(isUtf8("/tmp/\xe2\x82"));     // cut short
}

// Which display the program is a client of, what Qt's Wayland client is told to draw with
// (no graphics driver), and who draws the windows' title bars: the compositor where it offers
// to (KWin, sway), the windows themselves where it does not (mutter). Asked of a compositor of
// the test's own. Programs the program starts later (a browser, a file manager) must not
// inherit the choice.
#include "platform/desktop/DisplaySession.h"

#include "platform/desktop/wayland/WaylandSession.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <atomic>
#include <cstring>
#include <gtest/gtest.h>
#include <optional>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>
#include <wayland-server-core.h>

using namespace qn;

namespace {

constexpr char kIntegration[] = "QT_WAYLAND_CLIENT_BUFFER_INTEGRATION";

// The interfaces' names are all a client sees of them before it binds one.
const wl_interface kOutput{"wl_output", 4, 0, nullptr, 0, nullptr};
const wl_interface kDecorations{"zxdg_decoration_manager_v1", 1, 0, nullptr, 0, nullptr};

void bindNothing(wl_client *, void *, uint32_t, uint32_t) {}

// A compositor on a socket in a folder of its own, served on a thread of its own: it lists
// an output and, as KWin and sway do, the decoration manager where asked; or (silent) takes
// connections and never answers, as a wedged one would.
class Compositor {
public:
    enum class Offers { Plain, Decorations, Silence };

    explicit Compositor(Offers offers) {
        m_path = m_dir.filePath(QStringLiteral("wayland-test")).toLocal8Bit();
        m_listening = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, m_path.constData(), sizeof(address.sun_path) - 1);
        EXPECT_EQ(::bind(m_listening, reinterpret_cast<const sockaddr *>(&address), sizeof(address)), 0);
        EXPECT_EQ(::listen(m_listening, 8), 0);
        if (offers == Offers::Silence)
            return;
        m_display = wl_display_create();
        wl_global_create(m_display, &kOutput, 1, nullptr, bindNothing);
        if (offers == Offers::Decorations)
            wl_global_create(m_display, &kDecorations, 1, nullptr, bindNothing);
        EXPECT_EQ(wl_display_add_socket_fd(m_display, m_listening), 0);
        m_listening = -1; // the display's now
        m_serving = std::thread([this] {
            wl_event_loop *loop = wl_display_get_event_loop(m_display);
            while (!m_stop) {
                wl_event_loop_dispatch(loop, 20);
                wl_display_flush_clients(m_display);
            }
        });
    }
    ~Compositor() {
        m_stop = true;
        if (m_serving.joinable())
            m_serving.join();
        // The display leaves its clients to the compositor: one still connected (a client that
        // has not hung up, or whose hang-up the loop had no turn to read) goes with them.
        if (m_display) {
            wl_display_destroy_clients(m_display);
            wl_display_destroy(m_display);
        }
        if (m_listening >= 0)
            ::close(m_listening);
    }
    const QByteArray &path() const { return m_path; }

private:
    QTemporaryDir m_dir;
    QByteArray m_path;
    int m_listening = -1;
    wl_display *m_display = nullptr;
    std::thread m_serving;
    std::atomic<bool> m_stop{false};
};

// Sets the variables for one case and puts back what was there.
class Environment {
public:
    Environment() {
        for (const char *name : kNames)
            m_saved.push_back(qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt);
    }
    ~Environment() {
        for (size_t i = 0; i < std::size(kNames); ++i)
            set(kNames[i], m_saved[i] ? m_saved[i]->constData() : nullptr);
    }
    static void set(const char *name, const char *value) {
        if (value)
            qputenv(name, value);
        else
            qunsetenv(name);
    }

private:
    static constexpr const char *kNames[] = {"QT_QPA_PLATFORM", "WAYLAND_DISPLAY", kIntegration};
    std::vector<std::optional<QByteArray>> m_saved;
};

} // namespace

TEST(DisplaySessionTest, TheCompositorIsAskedWhetherItDrawsTitleBars) {
    const Environment kept;
    {
        const Compositor kwin(Compositor::Offers::Decorations);
        Environment::set("WAYLAND_DISPLAY", kwin.path().constData());
        const WaylandSession::Answer answer = WaylandSession::ask();
        EXPECT_EQ(answer.unavailableReason, QString());
        EXPECT_TRUE(answer.drawsTitleBars);
    }
    {
        const Compositor mutter(Compositor::Offers::Plain);
        Environment::set("WAYLAND_DISPLAY", mutter.path().constData());
        const WaylandSession::Answer answer = WaylandSession::ask();
        EXPECT_EQ(answer.unavailableReason, QString());
        EXPECT_FALSE(answer.drawsTitleBars);
    }
    {
        // Taken, never answered: the start goes on with what costs least, and does not hang.
        const Compositor wedged(Compositor::Offers::Silence);
        Environment::set("WAYLAND_DISPLAY", wedged.path().constData());
        QElapsedTimer took;
        took.start();
        const WaylandSession::Answer answer = WaylandSession::ask();
        EXPECT_LT(took.elapsed(), 10'000);
        EXPECT_EQ(answer.unavailableReason, QString());
        EXPECT_TRUE(answer.drawsTitleBars);
    }
    {
        QByteArray gone;
        {
            const Compositor ended(Compositor::Offers::Plain);
            gone = ended.path();
        }
        Environment::set("WAYLAND_DISPLAY", gone.constData());
        EXPECT_TRUE(WaylandSession::ask().unavailableReason.contains(QString::fromLocal8Bit(gone)));
    }
}

TEST(DisplaySessionTest, NoDriverIsLoadedAndTheWindowsDrawTitleBarsWhereTheCompositorDrawsNone) {
    struct Case {
        const char *what;
        Compositor::Offers offers;
        const char *users; // nullptr: the user set nothing
        const char *chosen;
        const char *afterSettled; // nullptr: gone from the environment
        bool ownTitleBars;
    };
    const Case cases[] = {
        {"KWin, sway", Compositor::Offers::Decorations, nullptr, displaySession::kNoBufferIntegration, nullptr, false},
        {"mutter", Compositor::Offers::Plain, nullptr, displaySession::kNoBufferIntegration, nullptr, true},
        // Qt draws them with the driver the user chose.
        {"the user's on mutter", Compositor::Offers::Plain, "wayland-egl", "wayland-egl", "wayland-egl", false},
        {"the user's on KWin", Compositor::Offers::Decorations, "wayland-egl", "wayland-egl", "wayland-egl", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const Environment kept;
        const Compositor compositor(c.offers);
        Environment::set("QT_QPA_PLATFORM", nullptr);
        Environment::set("WAYLAND_DISPLAY", compositor.path().constData());
        Environment::set(kIntegration, c.users);
        displaySession::choosePlatform();
        EXPECT_EQ(qgetenv("QT_QPA_PLATFORM"), QByteArray("wayland;xcb"));
        EXPECT_EQ(qgetenv(kIntegration), QByteArray(c.chosen));
        EXPECT_EQ(displaySession::windowsDrawTitleBars(), c.ownTitleBars);
        displaySession::settleBufferChoice();
        EXPECT_EQ(qEnvironmentVariableIsSet(kIntegration), c.afterSettled != nullptr);
        if (c.afterSettled) {
            EXPECT_EQ(qgetenv(kIntegration), QByteArray(c.afterSettled));
        }
        // Settled once: a later call takes back nothing the user set meanwhile.
        qputenv(kIntegration, "xdg-later");
        displaySession::settleBufferChoice();
        EXPECT_EQ(qgetenv(kIntegration), QByteArray("xdg-later"));
    }
    {
        // An X server's client: its window manager draws the title bars.
        const Environment kept;
        Environment::set("QT_QPA_PLATFORM", nullptr);
        Environment::set("WAYLAND_DISPLAY", nullptr);
        Environment::set(kIntegration, nullptr);
        displaySession::choosePlatform();
        EXPECT_EQ(qgetenv("QT_QPA_PLATFORM"), QByteArray("xcb"));
        EXPECT_FALSE(displaySession::windowsDrawTitleBars());
        displaySession::settleBufferChoice();
    }
}

TEST(DisplaySessionTest, AnXServersWindowsAreNamedByTheDesktopEntry) {
    struct Case {
        const char *platform;
        bool named;
    };
    const Case cases[] = {{"xcb", true}, {"wayland;xcb", true}, {"wayland", false}, {"offscreen", false}};
    char program[] = "quillnest-app";
    char capture[] = "--capture";
    char *argv[] = {program, capture, nullptr};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.platform);
        const Environment kept;
        Environment::set("QT_QPA_PLATFORM", c.platform);
        displaySession::ToolkitArguments arguments(2, argv, "com.example.Entry");
        std::vector<QByteArray> given;
        for (int i = 0; i < arguments.count(); ++i)
            given.emplace_back(arguments.values()[i]);
        std::vector<QByteArray> expected{"quillnest-app", "--capture"};
        if (c.named) {
            expected.emplace_back("-name");
            expected.emplace_back("com.example.Entry");
        }
        EXPECT_EQ(given, expected);
        EXPECT_EQ(arguments.values()[arguments.count()], nullptr);
    }
}

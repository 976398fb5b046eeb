#pragma once
#include "platform/UniqueFd.h"
#include "platform/desktop/WindowList.h"

#include <QByteArray>
#include <QJsonObject>
#include <QRect>
#include <QString>
#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>

namespace qn::sway {

// Sway's own control socket ($SWAYSOCK), which speaks i3's IPC protocol: a message is
// "i3-ipc", its payload's length and its type (both 32 bits, the machine's byte order),
// then the payload (JSON). Every call here waits on the compositor, with a deadline, so
// it runs on the program's own threads only (platform/Background.h), never the window's.

using Clock = std::chrono::steady_clock;

enum MessageType : std::uint32_t {
    RunCommand = 0,
    Subscribe = 2,
    GetTree = 4,
};
// An event's type has the high bit set; the window event is number 3.
constexpr std::uint32_t kEventBit = 0x80000000u;
constexpr std::uint32_t kWindowEvent = kEventBit | 3u;
constexpr bool isEvent(std::uint32_t type) { return (type & kEventBit) != 0; }

// How long one exchange may take: sway answers at once unless it hangs.
constexpr std::chrono::seconds kAnswerWithin{3};
inline Clock::time_point answerDeadline() { return Clock::now() + kAnswerWithin; }

struct Message {
    std::uint32_t type = 0;
    QByteArray payload;
};

// One connection to the socket. Not for sharing between threads.
class IpcConnection {
public:
    // Connects to the socket at `path`; nothing and `error` set when it cannot.
    static std::optional<IpcConnection> open(const QString &path, QString *error);

    // Sends a message and waits for its reply until `deadline` (events that come first are
    // kept for nextEvent()). Nothing and `error` set when the socket fails, closes or the
    // answer is not a message of the protocol.
    std::optional<QByteArray> request(std::uint32_t type, const QByteArray &payload, Clock::time_point deadline,
                                      QString *error);
    // The next event after a Subscribe, waited for until `deadline`. Nothing when the
    // deadline passed (`error` stays empty) or the socket failed (`error` says how).
    std::optional<Message> nextEvent(Clock::time_point deadline, QString *error);

private:
    explicit IpcConnection(UniqueFd fd) : m_fd(std::move(fd)) {}
    bool send(std::uint32_t type, const QByteArray &payload, QString *error);
    // One whole message; nothing when the deadline passed first (`error` empty) or the
    // socket failed (`error` set).
    std::optional<Message> read(Clock::time_point deadline, QString *error);
    bool fill(char *into, std::size_t size, Clock::time_point deadline, QString *error);

    UniqueFd m_fd;
    std::deque<Message> m_events;
};

// A run_command's answer: an array with one result per command, each {"success": bool,
// "error": "…"}. Empty when every command succeeded, else what failed.
QString commandFailure(const QByteArray &answer);

// ---- the choice of one of our windows in a get_tree answer

// What tells the window: the process that made it, its title, and the size it mapped with
// (a window of ours of the same title but another state or size is another window).
struct WindowWanted {
    qint64 pid = 0;
    QString title;
    QSize size;
};

struct WindowFound {
    qint64 id = 0;
    // The container's frame in the layout, and the output its workspace is on.
    QRect rect;
    QString output;
    QString workspace;
};

struct TreeChoice {
    std::optional<WindowFound> window;
    // How many windows fit: more than one is no choice (which of them is ours is unknown).
    int fits = 0;
};

// The whole tree of sway's windows, asked on `connection`; nothing and `error` set when
// the answer does not come by `deadline` or is not a tree.
std::optional<QJsonObject> tree(IpcConnection &connection, Clock::time_point deadline, QString *error);

// The windows sway shows, read from its tree, back to front: the tiled ones, then the
// floating ones in their stacking order, then a full-screen one. Only what shows counts:
// the visible workspace of each output, the front tab of a tabbed container, nothing
// behind a full-screen window. Windows of process `ownPid` are left out. Frames are in
// the layout's points, with sway's borders and title bars.
QList<WindowListEntry> windowsInTree(const QJsonObject &tree, qint64 ownPid);

// Finds the floating, not full-screen window that `wanted` describes in `tree`.
TreeChoice chooseWindow(const QJsonObject &tree, const WindowWanted &wanted);
// The container `id` in `tree`, wherever it stands and whatever its state.
std::optional<WindowFound> findContainer(const QJsonObject &tree, qint64 id);
// The frame of the node of `type` ("output", "workspace") named `name` in `tree`: an output's
// whole frame; a workspace's is the room its windows get, less the bars' (what sway calls the
// output's usable area).
std::optional<QRect> frameOf(const QJsonObject &tree, const QString &type, const QString &name);

} // namespace qn::sway

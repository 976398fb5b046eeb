/*
 * Speaks sway's IPC over a Unix stream socket and reads the window tree it returns. open connects.
 * request frames one message as magic, length and type, then reads replies until one of the same
 * type arrives, queueing any events met on the way in m_events so that nextEvent hands them out in
 * arrival order. fill reads an exact byte count against one deadline shared by the whole exchange.
 * The tree functions all rest on walk, which visits every container that has a pid, carrying its
 * output, workspace and floating state; windowsInTree also counts views hidden only by our own
 * full-screen window.
 */
#include "platform/desktop/wayland/SwayIpc.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QSet>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>

namespace qn::sway {

namespace {
// Six bytes with no terminating zero, so sizeof gives 6, and kHeader is 6 + 4 + 4 = 14 bytes.
constexpr char kMagic[] = {'i', '3', '-', 'i', 'p', 'c'};
constexpr std::size_t kHeader = sizeof(kMagic) + 2 * sizeof(std::uint32_t);
// A tree of thousands of windows is a few megabytes; a length past this is no answer.
constexpr std::uint32_t kLargestPayload = 64u << 20;

QString systemError(const char *what, int error) {
    return QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromLocal8Bit(std::strerror(error)));
}

// Clamped to 0..60000 so the count fits poll's int; a passed deadline gives 0, which makes poll
// return at once and reads as a timeout.
int millisecondsLeft(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 60'000));
}
} // namespace

std::optional<IpcConnection> IpcConnection::open(const QString &path, QString *error) {
    const QByteArray name = path.toLocal8Bit();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The zeroed address keeps its last byte zero only if the name is shorter than sun_path, so a
    // name that fills sun_path is refused, as is an empty one.
    if (name.isEmpty() || static_cast<std::size_t>(name.size()) >= sizeof(address.sun_path)) {
        *error = QStringLiteral("the socket's path is not one a socket can have: %1").arg(path);
        return std::nullopt;
    }
    std::memcpy(address.sun_path, name.constData(), static_cast<std::size_t>(name.size()));
    // SOCK_CLOEXEC keeps the descriptor out of any program this process execs.
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) {
        *error = systemError("socket", errno);
        return std::nullopt;
    }
    // A connect interrupted by a signal is tried again rather than reported.
    int result;
    do
        result = ::connect(fd.get(), reinterpret_cast<const sockaddr *>(&address), sizeof(address));
    while (result != 0 && errno == EINTR);
    if (result != 0) {
        *error = systemError("cannot connect", errno);
        return std::nullopt;
    }
    return IpcConnection(std::move(fd));
}

bool IpcConnection::send(std::uint32_t type, const QByteArray &payload, QString *error) {
    QByteArray message(kMagic, sizeof(kMagic));
    // Length and type are copied as raw host-order bytes, the order the header's protocol uses.
    const auto length = static_cast<std::uint32_t>(payload.size());
    message.append(reinterpret_cast<const char *>(&length), sizeof(length));
    message.append(reinterpret_cast<const char *>(&type), sizeof(type));
    message.append(payload);
    qsizetype sent = 0;
    // send may take only part of the buffer; the loop resumes from `sent` until the whole message
    // is out.
    while (sent < message.size()) {
        // No SIGPIPE from a compositor that went: the error says so instead.
        const ssize_t n = ::send(m_fd.get(), message.constData() + sent,
                                 static_cast<std::size_t>(message.size() - sent), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        // A zero return is reported as EPIPE, since errno says nothing then.
        if (n <= 0) {
            *error = systemError("cannot send", n < 0 ? errno : EPIPE);
            return false;
        }
        sent += n;
    }
    return true;
}

// Each poll gets only the time left until `deadline`, so a reply arriving in pieces cannot stretch
// the wait past it.
bool IpcConnection::fill(char *into, std::size_t size, Clock::time_point deadline, QString *error) {
    std::size_t got = 0;
    while (got < size) {
        pollfd p{m_fd.get(), POLLIN, 0};
        const int ready = ::poll(&p, 1, millisecondsLeft(deadline));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0) {
            *error = systemError("cannot wait for the answer", errno);
            return false;
        }
        // A timeout before any byte leaves `error` untouched; callers take an empty error to mean
        // the deadline passed rather than a failure.
        if (ready == 0) {
            // Half a message is no message: the connection cannot be read on from here.
            if (got > 0)
                *error = QStringLiteral("the answer stopped after %1 of %2 bytes").arg(got).arg(size);
            return false;
        }
        const ssize_t n = ::recv(m_fd.get(), into + got, size - got, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            *error = systemError("cannot read the answer", errno);
            return false;
        }
        // Zero from recv is the peer's orderly close, distinct from a timeout.
        if (n == 0) {
            *error =
                got == 0
                    ? QStringLiteral("the compositor closed the connection")
                    : QStringLiteral("the compositor closed the connection after %1 of %2 bytes").arg(got).arg(size);
            return false;
        }
        got += static_cast<std::size_t>(n);
    }
    return true;
}

std::optional<Message> IpcConnection::read(Clock::time_point deadline, QString *error) {
    char header[kHeader];
    if (!fill(header, sizeof(header), deadline, error))
        return std::nullopt;
    // A wrong magic means the stream is out of step with message boundaries; nothing after it can
    // be trusted.
    if (std::memcmp(header, kMagic, sizeof(kMagic)) != 0) {
        *error = QStringLiteral("the answer is not of sway's protocol");
        return std::nullopt;
    }
    std::uint32_t length = 0;
    Message message;
    // memcpy reads the two fields without assuming the header bytes are aligned for uint32_t.
    std::memcpy(&length, header + sizeof(kMagic), sizeof(length));
    std::memcpy(&message.type, header + sizeof(kMagic) + sizeof(length), sizeof(message.type));
    // Checked before resize so a corrupt length cannot make the program allocate gigabytes.
    if (length > kLargestPayload) {
        *error = QStringLiteral("the answer claims %1 bytes").arg(length);
        return std::nullopt;
    }
    message.payload.resize(static_cast<qsizetype>(length));
    // The header came: the rest is part of the same answer, and its absence an error.
    if (length > 0 && !fill(message.payload.data(), length, deadline, error)) {
        if (error->isEmpty())
            *error = QStringLiteral("the answer stopped after its header");
        return std::nullopt;
    }
    return message;
}

// Events that arrive before the reply are queued rather than dropped; only a non-event of another
// type ends the exchange with an error.
std::optional<QByteArray> IpcConnection::request(std::uint32_t type, const QByteArray &payload,
                                                 Clock::time_point deadline, QString *error) {
    if (!send(type, payload, error))
        return std::nullopt;
    for (;;) {
        auto message = read(deadline, error);
        if (!message) {
            // read failing with an empty error means the deadline passed.
            if (error->isEmpty())
                *error = QStringLiteral("no answer in time");
            return std::nullopt;
        }
        if (isEvent(message->type)) {
            m_events.push_back(std::move(*message));
            continue;
        }
        if (message->type != type) {
            *error = QStringLiteral("an answer of type %1 to a message of type %2").arg(message->type).arg(type);
            return std::nullopt;
        }
        return std::move(message->payload);
    }
}

std::optional<Message> IpcConnection::nextEvent(Clock::time_point deadline, QString *error) {
    // Queued events come first, so those queued during a request are not lost or reordered.
    if (!m_events.empty()) {
        Message next = std::move(m_events.front());
        m_events.pop_front();
        return next;
    }
    auto message = read(deadline, error);
    // A timeout returns nothing with `error` still empty; a reply with no request pending is
    // treated as a broken stream.
    if (message && !isEvent(message->type)) {
        *error = QStringLiteral("an answer of type %1 where an event was awaited").arg(message->type);
        return std::nullopt;
    }
    return message;
}

// Returns the first failing result's error, or a generic text when it has none. A result without
// "success" counts as failed. Unparsable JSON or an empty array is also a failure, so an empty
// string only ever means every command reported success.
QString commandFailure(const QByteArray &answer) {
    QJsonParseError parse{};
    const QJsonDocument document = QJsonDocument::fromJson(answer, &parse);
    if (parse.error != QJsonParseError::NoError || !document.isArray() || document.array().isEmpty())
        return QStringLiteral("the answer is not a list of results");
    for (const QJsonValue &result : document.array()) {
        if (result.toObject().value(QLatin1String("success")).toBool())
            continue;
        const QString why = result.toObject().value(QLatin1String("error")).toString();
        return why.isEmpty() ? QStringLiteral("a command failed") : why;
    }
    return {};
}

namespace {
// Sway's ids and pids are JSON numbers, which Qt reads as doubles.
qint64 integer(const QJsonObject &node, const char *key) {
    // A double holds integers exactly up to 2^53, ample for ids and pids.
    return static_cast<qint64>(node.value(QLatin1String(key)).toDouble());
}

// Missing fields read as 0, giving an empty rectangle.
QRect rectOf(const QJsonValue &value) {
    const QJsonObject r = value.toObject();
    return QRect(r.value(QLatin1String("x")).toInt(), r.value(QLatin1String("y")).toInt(),
                 r.value(QLatin1String("width")).toInt(), r.value(QLatin1String("height")).toInt());
}

// Every container with a view, with the output and workspace it stands on, and whether
// it floats (itself, or in a floating container).
template <typename Visit>
void walk(const QJsonObject &node, const QString &output, const QString &workspace, bool floating, const Visit &visit) {
    // The names come from the nearest ancestor of type output or workspace. Only nodes with a pid
    // are visited: outputs and workspaces are walked through, never reported.
    const QString type = node.value(QLatin1String("type")).toString();
    const QString name = node.value(QLatin1String("name")).toString();
    const QString onOutput = type == QLatin1String("output") ? name : output;
    const QString onWorkspace = type == QLatin1String("workspace") ? name : workspace;
    if (node.contains(QLatin1String("pid")))
        visit(node, onOutput, onWorkspace, floating);
    // Once a branch enters floating_nodes, everything below it counts as floating. Tiled children
    // are visited before floating ones at each level.
    for (const char *children : {"nodes", "floating_nodes"})
        for (const QJsonValue &child : node.value(QLatin1String(children)).toArray())
            walk(child.toObject(), onOutput, onWorkspace, floating || qstrcmp(children, "floating_nodes") == 0, visit);
}

// Whether a window of ours stands full-screen somewhere below `node`.
bool holdsOwnFullScreen(const QJsonObject &node, qint64 ownPid) {
    if (node.contains(QLatin1String("pid")) && integer(node, "pid") == ownPid &&
        node.value(QLatin1String("fullscreen_mode")).toInt() != 0)
        return true;
    for (const char *children : {"nodes", "floating_nodes"})
        for (const QJsonValue &child : node.value(QLatin1String(children)).toArray())
            if (holdsOwnFullScreen(child.toObject(), ownPid))
                return true;
    return false;
}

// The views that would show on a workspace but for a full-screen window of ours: every
// child of a split, the front one of tabs and stacks (first in the focus order), every
// floating window.
void collectShown(const QJsonObject &node, bool shown, QSet<qint64> &ids) {
    // `shown` is inherited: within a tabbed or stacked container only the front child keeps it;
    // split children and floating windows keep their parent's value.
    if (node.contains(QLatin1String("pid")) && shown)
        ids.insert(integer(node, "id"));
    const QString layout = node.value(QLatin1String("layout")).toString();
    const bool oneShows = layout == QLatin1String("tabbed") || layout == QLatin1String("stacked");
    const QJsonArray nodes = node.value(QLatin1String("nodes")).toArray();
    qint64 front = -1;
    if (oneShows)
        for (const QJsonValue &focused : node.value(QLatin1String("focus")).toArray()) {
            const qint64 id = focused.toInteger(-1);
            if (std::any_of(nodes.begin(), nodes.end(),
                            [&](const QJsonValue &child) { return integer(child.toObject(), "id") == id; })) {
                front = id;
                break;
            }
        }
    for (const QJsonValue &child : nodes)
        collectShown(child.toObject(), shown && (!oneShows || integer(child.toObject(), "id") == front), ids);
    for (const QJsonValue &child : node.value(QLatin1String("floating_nodes")).toArray())
        collectShown(child.toObject(), shown, ids);
}

// Views sway calls hidden only because our own overlay stands full-screen in front of
// them: the overlay asks for the list once it is up, and sway may have made it
// full-screen by the time it answers.
QSet<qint64> shownBehindOwnFullScreen(const QJsonObject &node, qint64 ownPid) {
    QSet<qint64> ids;
    // Recursion stops at a workspace: its whole subtree is collected only when one of our windows
    // in it is full-screen. Above workspaces only `nodes` are followed.
    if (node.value(QLatin1String("type")).toString() == QLatin1String("workspace")) {
        if (holdsOwnFullScreen(node, ownPid))
            collectShown(node, true, ids);
        return ids;
    }
    for (const QJsonValue &child : node.value(QLatin1String("nodes")).toArray())
        ids.unite(shownBehindOwnFullScreen(child.toObject(), ownPid));
    return ids;
}

WindowFound found(const QJsonObject &node, const QString &output, const QString &workspace) {
    return WindowFound{integer(node, "id"), rectOf(node.value(QLatin1String("rect"))), output, workspace};
}
} // namespace

// Matches pid, title, floating container, not full-screen, and the size in `geometry` (the
// client's own size, not the framed `rect`). If two windows match, fits is 2 and window is
// cleared, so callers can tell "none" from "ambiguous" by fits.
TreeChoice chooseWindow(const QJsonObject &tree, const WindowWanted &wanted) {
    TreeChoice choice;
    walk(tree, QString(), QString(), false,
         [&](const QJsonObject &node, const QString &output, const QString &workspace, bool) {
             const QRect natural = rectOf(node.value(QLatin1String("geometry")));
             if (integer(node, "pid") != wanted.pid || node.value(QLatin1String("name")).toString() != wanted.title ||
                 node.value(QLatin1String("type")).toString() != QLatin1String("floating_con") ||
                 node.value(QLatin1String("fullscreen_mode")).toInt() != 0 || natural.size() != wanted.size)
                 return;
             ++choice.fits;
             choice.window = found(node, output, workspace);
         });
    if (choice.fits != 1)
        choice.window.reset();
    return choice;
}

// Only containers with a pid are visited, so an output or workspace id is never found; with a
// duplicate id the last one visited wins.
std::optional<WindowFound> findContainer(const QJsonObject &tree, qint64 id) {
    std::optional<WindowFound> result;
    walk(tree, QString(), QString(), false,
         [&](const QJsonObject &node, const QString &output, const QString &workspace, bool) {
             if (integer(node, "id") == id)
                 result = found(node, output, workspace);
         });
    return result;
}

// Depth-first through `nodes` only, returning the first match; floating_nodes are not searched.
std::optional<QRect> frameOf(const QJsonObject &tree, const QString &type, const QString &name) {
    if (tree.value(QLatin1String("type")).toString() == type && tree.value(QLatin1String("name")).toString() == name)
        return rectOf(tree.value(QLatin1String("rect")));
    for (const QJsonValue &child : tree.value(QLatin1String("nodes")).toArray())
        if (auto frame = frameOf(child.toObject(), type, name))
            return frame;
    return std::nullopt;
}

QList<WindowListEntry> windowsInTree(const QJsonObject &tree, qint64 ownPid) {
    QList<WindowListEntry> tiled, floating, fullScreen;
    // Computed once for the whole tree, so the walk below only looks ids up in it.
    const QSet<qint64> behindOwn = shownBehindOwnFullScreen(tree, ownPid);
    walk(tree, QString(), QString(), false,
         [&](const QJsonObject &node, const QString &, const QString &, bool floats) {
             const QRect frame = rectOf(node.value(QLatin1String("rect")));
             // Sway says which views show: on the visible workspace of each output, the front
             // tab, not behind a full-screen window, not in the scratchpad.
             const bool shows =
                 node.value(QLatin1String("visible")).toBool() || behindOwn.contains(integer(node, "id"));
             // Our own windows, windows that do not show, and windows with an empty frame are all
             // dropped.
             if (!shows || frame.isEmpty() || integer(node, "pid") == ownPid)
                 return;
             WindowListEntry entry;
             // Sway's container id becomes the entry's id; it is not an X11 window id.
             entry.id = static_cast<unsigned long>(integer(node, "id"));
             entry.title = node.value(QLatin1String("name")).toString();
             // A Wayland client's app id; an X11 one's class.
             entry.owner = node.value(QLatin1String("app_id")).toString();
             if (entry.owner.isEmpty())
                 entry.owner =
                     node.value(QLatin1String("window_properties")).toObject().value(QLatin1String("class")).toString();
             entry.frame = frame;
             entry.inPoints = true;
             // A full-screen window goes last whether it floats or not, so it ends up in front of
             // all the others.
             if (node.value(QLatin1String("fullscreen_mode")).toInt() != 0)
                 fullScreen.append(entry);
             else
                 (floats ? floating : tiled).append(entry);
         });
    // Concatenation gives the back-to-front order: tiled, then floating in walk order, then
    // full-screen.
    return tiled + floating + fullScreen;
}

std::optional<QJsonObject> tree(IpcConnection &connection, Clock::time_point deadline, QString *error) {
    // GetTree takes no payload; the reply is one JSON object holding the root node.
    const auto answer = connection.request(GetTree, {}, deadline, error);
    if (!answer)
        return std::nullopt;
    QJsonParseError parse{};
    const QJsonDocument document = QJsonDocument::fromJson(*answer, &parse);
    if (parse.error != QJsonParseError::NoError || !document.isObject()) {
        *error = QStringLiteral("the window tree is not JSON: %1").arg(parse.errorString());
        return std::nullopt;
    }
    return document.object();
}

} // namespace qn::sway

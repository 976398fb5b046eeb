// Placing a window of ours through sway's control socket, against a socket server of the
// test's own that answers as sway does, or as a broken or gone one would; and the choice
// of our window in a window tree.
#include "platform/desktop/WindowPlacement.h"

#include "platform/desktop/wayland/SwayIpc.h"
#include "tests/platform/DiagnosticTap.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <mutex>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace qn;
using namespace std::chrono_literals;

namespace {

// The pid every view of ours carries in the fake trees; views with other pids, such as 777 or 555,
// stand for other programs.
constexpr qint64 kPid = 4242;
// The overlay's title; view 22 of another program shares it, so the title alone never picks ours.
const QString kTitle = QStringLiteral("Quillnest capture");

// Frames a message as sway's IPC does: the six-byte magic, then the payload length and the type as
// 32-bit values in host byte order, then the payload; the 14-byte header is what FakeSway::serve
// reads back, with the length at offset 6 and the type at 10.
QByteArray message(std::uint32_t type, const QByteArray &payload) {
    QByteArray out("i3-ipc");
    const auto length = static_cast<std::uint32_t>(payload.size());
    out.append(reinterpret_cast<const char *>(&length), 4);
    out.append(reinterpret_cast<const char *>(&type), 4);
    return out + payload;
}

// Sway's rect object, used both for where a view stands and, at origin 0,0, for its natural
// geometry.
QJsonObject rect(int x, int y, int w, int h) { return QJsonObject{{"x", x}, {"y", y}, {"width", w}, {"height", h}}; }

// A view as sway's get_tree gives it.
QJsonObject view(qint64 id, qint64 pid, const QString &name, bool floating, int fullscreen, QRect at, QSize natural) {
    // The type tells floating from tiled, fullscreen_mode 1 marks full-screen, rect is where the
    // view stands and geometry holds its natural size; the child lists are empty, so each view is
    // a leaf.
    return QJsonObject{{"id", id},
                       {"pid", pid},
                       {"name", name},
                       {"type", floating ? "floating_con" : "con"},
                       {"fullscreen_mode", fullscreen},
                       {"rect", rect(at.x(), at.y(), at.width(), at.height())},
                       {"geometry", rect(0, 0, natural.width(), natural.height())},
                       {"nodes", QJsonArray()},
                       {"floating_nodes", QJsonArray()}};
}

QJsonObject workspace(const QString &name, const QJsonArray &tiled, const QJsonArray &floating) {
    // The id comes from the name, so workspace "1" gets 901, apart from the view ids below 100.
    return QJsonObject{{"id", 900 + name.toInt()},
                       {"type", "workspace"},
                       {"name", name},
                       {"nodes", tiled},
                       {"floating_nodes", floating}};
}

QJsonObject output(const QString &name, const QJsonObject &ws) {
    return QJsonObject{{"id", name.size() * 100}, {"type", "output"}, {"name", name}, {"nodes", QJsonArray{ws}}};
}

QJsonObject root(const QJsonArray &outputs) {
    return QJsonObject{{"id", 1}, {"type", "root"}, {"name", "root"}, {"nodes", outputs}};
}

// The two-output desktop of the recording on the second output: the overlay of the
// first output still full-screen there, the see-through one floated by sway onto the
// focused first output's workspace, beside another program's window of the same title
// and size and our own notice.
QJsonObject twoOutputs(const QJsonArray &extraFloating = {}) {
    // Three floating views: 21 is ours with the wanted title at 1280x720, 22 matches title and
    // size but has pid 777, and 23 is ours under another title; extraFloating adds more beside
    // them.
    QJsonArray floating{view(21, kPid, kTitle, true, 0, QRect(320, 180, 1280, 720), QSize(1280, 720)),
                        view(22, 777, kTitle, true, 0, QRect(320, 180, 1280, 720), QSize(1280, 720)),
                        view(23, kPid, QStringLiteral("Quillnest - Notification"), true, 0, QRect(1500, 40, 400, 90),
                             QSize(1280, 720))};
    for (const QJsonValue &v : extraFloating)
        floating.append(v);
    // The first output also tiles our full-screen overlay 20 and another program's view 30, both
    // 1920x1080; the second output's workspace is empty.
    return root({output(QStringLiteral("HEADLESS-1"),
                        workspace(QStringLiteral("1"),
                                  {view(20, kPid, kTitle, false, 1, QRect(0, 0, 1920, 1080), QSize(1920, 1080)),
                                   view(30, 555, QStringLiteral("colours"), false, 0, QRect(0, 0, 1920, 1080),
                                        QSize(1920, 1080))},
                                  floating)),
                 output(QStringLiteral("HEADLESS-2"), workspace(QStringLiteral("2"), {}, {}))});
}

// Each row gives a tree and what is wanted, and expects the count of fitting views and which one,
// if any, is chosen, with the output it stands on.
TEST(SwayWindowChoice, FindsOurFloatingWindowOfTheTitleAndSizeAmongTheOthers) {
    struct Row {
        const char *what;
        QJsonObject tree;
        sway::WindowWanted wanted;
        qint64 id; // 0: none
        // How many views fit what is wanted; in these rows a window is chosen only where this
        // count is 1.
        int fits;
        QString output;
    };
    const QSize second(1280, 720);
    // Row by row: view 21 though sway floated it onto the first output; 1920x1080 matches only the
    // tiled full-screen view 20, which does not count; pid 999 owns nothing; an unknown title fits
    // nothing; view 24 added as a second fit leaves no choice; view 31 is found on the second
    // output.
    const QList<Row> rows = {
        {"the see-through overlay, wherever sway floated it",
         twoOutputs(),
         {kPid, kTitle, second},
         21,
         1,
         QStringLiteral("HEADLESS-1")},
        // Ours and full-screen, or another program's: never taken.
        {"a full-screen overlay of ours is no see-through one",
         twoOutputs(),
         {kPid, kTitle, QSize(1920, 1080)},
         0,
         0,
         {}},
        {"another program's window of our title and size", twoOutputs(), {999, kTitle, second}, 0, 0, {}},
        {"a window of ours of another title",
         twoOutputs(),
         {kPid, QStringLiteral("Quillnest recording"), second},
         0,
         0,
         {}},
        {"two of ours that fit are no choice",
         twoOutputs({view(24, kPid, kTitle, true, 0, QRect(0, 0, 1280, 720), second)}),
         {kPid, kTitle, second},
         0,
         2,
         {}},
        {"already over the second output",
         root({output(QStringLiteral("HEADLESS-1"), workspace(QStringLiteral("1"), {}, {})),
               output(QStringLiteral("HEADLESS-2"),
                      workspace(QStringLiteral("2"), {},
                                {view(31, kPid, kTitle, true, 0, QRect(1920, 0, 1280, 720), second)}))}),
         {kPid, kTitle, second},
         31,
         1,
         QStringLiteral("HEADLESS-2")},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        const sway::TreeChoice choice = sway::chooseWindow(row.tree, row.wanted);
        EXPECT_EQ(choice.fits, row.fits);
        // ASSERT ends the row before an empty optional is dereferenced when a window was expected
        // but none was found.
        ASSERT_EQ(choice.window.has_value(), row.id != 0);
        if (row.id) {
            EXPECT_EQ(choice.window->id, row.id);
            EXPECT_EQ(choice.window->output, row.output);
        }
    }
}

// A socket server in a folder of the test's own that answers each message as `answer`
// says: the bytes to send back (nothing: stay silent), and whether to close after them.
class FakeSway {
public:
    // Empty bytes send nothing, so the client is left waiting; close ends that connection after
    // the bytes are sent.
    struct Answer {
        QByteArray bytes;
        bool close = false;
    };
    using Answerer = std::function<Answer(std::uint32_t type, const QByteArray &payload)>;

    // Binds and listens on a socket in a fresh temporary folder and accepts on its own thread, so
    // each fake gets a path that nothing else uses.
    explicit FakeSway(Answerer answer) : m_answer(std::move(answer)) {
        m_path = m_folder.filePath(QStringLiteral("sway-ipc.sock"));
        m_listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray name = m_path.toLocal8Bit();
        // The address was zeroed above, so the path copied without its terminator still ends in a
        // null byte.
        std::memcpy(address.sun_path, name.constData(), static_cast<std::size_t>(name.size()));
        EXPECT_EQ(::bind(m_listener, reinterpret_cast<sockaddr *>(&address), sizeof(address)), 0);
        EXPECT_EQ(::listen(m_listener, 8), 0);
        m_accepting = std::thread([this] { accept(); });
    }
    // m_stop is set first so the accept and serve loops, which poll in 20 ms steps, see it and
    // return; the accept thread is joined before the connection threads because only it appends to
    // m_connections.
    ~FakeSway() {
        m_stop = true;
        m_accepting.join();
        for (std::thread &t : m_connections)
            t.join();
        ::close(m_listener);
    }
    QString path() const { return m_path; }
    // Returns a copy under the lock, since serve threads on other connections may append at the
    // same time.
    std::vector<QByteArray> commands() {
        std::lock_guard lock(m_mutex);
        return m_commands;
    }

private:
    // Polls with a 20 ms timeout instead of blocking in accept, so a set m_stop ends the loop
    // within one step; each accepted connection is served on its own thread.
    void accept() {
        while (!m_stop) {
            pollfd p{m_listener, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0)
                continue;
            const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0)
                m_connections.emplace_back([this, fd] { serve(fd); });
        }
    }
    // Reads exactly size bytes and returns false on end of stream, on a receive error, or when a
    // stop comes before all have arrived; a partial read keeps its count, so the next recv
    // continues where it left off.
    bool readAll(int fd, char *into, std::size_t size) {
        std::size_t got = 0;
        while (got < size && !m_stop) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0)
                continue;
            const ssize_t n = ::recv(fd, into + got, size - got, 0);
            if (n <= 0)
                return false;
            got += static_cast<std::size_t>(n);
        }
        return got == size;
    }
    // Serves one connection message by message until the client closes, a read fails or an answer
    // asks to close; the header fields are copied out in host byte order, matching message().
    void serve(int fd) {
        for (;;) {
            char header[14];
            if (!readAll(fd, header, sizeof(header)))
                break;
            std::uint32_t length = 0, type = 0;
            std::memcpy(&length, header + 6, 4);
            std::memcpy(&type, header + 10, 4);
            // A zero length, as for an empty payload, skips the payload read.
            QByteArray payload(static_cast<qsizetype>(length), '\0');
            if (length && !readAll(fd, payload.data(), length))
                break;
            // Only run_command payloads are recorded, so commands() lists exactly the moves and
            // rules that the code under test sent.
            if (type == sway::RunCommand) {
                std::lock_guard lock(m_mutex);
                m_commands.push_back(payload);
            }
            const Answer answer = m_answer(type, payload);
            // An empty answer sends nothing and leaves the client waiting, which is how the
            // hanging compositor is played; MSG_NOSIGNAL keeps a send to a closed client from
            // raising SIGPIPE, and the negated cast silences the unused-result warning.
            if (!answer.bytes.isEmpty())
                (void)!::send(fd, answer.bytes.constData(), static_cast<std::size_t>(answer.bytes.size()),
                              MSG_NOSIGNAL);
            if (answer.close)
                break;
        }
        ::close(fd);
    }

    QTemporaryDir m_folder;
    QString m_path;
    int m_listener = -1;
    Answerer m_answer;
    std::atomic<bool> m_stop{false};
    std::thread m_accepting;
    std::vector<std::thread> m_connections;
    std::mutex m_mutex;
    std::vector<QByteArray> m_commands;
};

// Compact, one-line JSON for use as a reply's payload.
QByteArray json(const QJsonObject &o) { return QJsonDocument(o).toJson(QJsonDocument::Compact); }
QByteArray json(const QJsonArray &a) { return QJsonDocument(a).toJson(QJsonDocument::Compact); }
// A run_command reply holding one successful result, the shape sway gives for a single command.
const QByteArray kSuccess = json(QJsonArray{QJsonObject{{"success", true}}});

// The see-through overlay of the first output, floated by sway off its corner (beside a
// notice), and where a move puts it.
QJsonObject oneOutput(QRect at, const QString &on = QStringLiteral("HEADLESS-1")) {
    QJsonArray outputs{output(QStringLiteral("HEADLESS-1"), workspace(QStringLiteral("1"), {}, {}))};
    // View 7 is the overlay at `at` with a 1920x1080 natural size and view 8 is the notice; the
    // workspace is put under `on`, so a later tree can report the overlay on another output.
    QJsonObject ws = workspace(QStringLiteral("1"), {},
                               {view(7, kPid, kTitle, true, 0, at, QSize(1920, 1080)),
                                view(8, kPid, QStringLiteral("Quillnest - Notification"), true, 0,
                                     QRect(1500, 40, 400, 90), QSize(400, 90))});
    return root({output(on, ws)});
}

// One scripted exchange: how the fake answers, whether placing must succeed and, if it fails, the
// reason it must give.
struct Exchange {
    const char *what;
    // The answers, by the number of get_tree asked so far (0 before the move).
    std::function<FakeSway::Answer(std::uint32_t type, const QByteArray &payload, int treesAsked)> answer;
    bool placed;
    QString why; // a pattern the outcome's reason matches
    // How long placing may wait for the window; only the row whose window never maps shortens it,
    // to 400 ms.
    std::chrono::milliseconds wait = 2000ms;
};

TEST(SwayPlacement, TheExchangeTakesEveryAnswerASwayOrABrokenOneGives) {
    // Asks for the overlay of our pid and title at 0,0 and 1920x1080 on HEADLESS-1.
    const placement::Request request{kPid, kTitle, QRect(0, 0, 1920, 1080), QStringLiteral("HEADLESS-1")};
    // Answers the subscription with success and leaves every other message type to the row.
    const auto subscribeOk = [](std::uint32_t type) -> std::optional<FakeSway::Answer> {
        if (type == sway::Subscribe)
            return FakeSway::Answer{message(sway::Subscribe, R"({"success": true})")};
        return std::nullopt;
    };
    // Sway as it is: the window floated off its place, then where the move put it.
    const auto sway = [subscribeOk](std::uint32_t type, const QByteArray &, int trees, QRect after,
                                    const QString &afterOn = QStringLiteral("HEADLESS-1")) {
        if (auto a = subscribeOk(type))
            return *a;
        if (type == sway::RunCommand)
            return FakeSway::Answer{message(sway::RunCommand, kSuccess)};
        // The first get_tree shows the overlay floated to 300,150; every later one shows it at
        // `after` on `afterOn`, standing for where the move put it.
        return FakeSway::Answer{message(sway::GetTree, json(trees == 0 ? oneOutput(QRect(300, 150, 1920, 1080))
                                                                       : oneOutput(after, afterOn)))};
    };
    // Each row plays one compositor behaviour; the expected reason names the stage, window events
    // for the subscription and window tree for get_tree, then what went wrong.
    const QList<Exchange> rows = {
        {"answered: moved to its output's corner",
         [sway](auto type, auto &payload, int trees) { return sway(type, payload, trees, QRect(0, 0, 1920, 1080)); },
         true,
         {}},
        {"the window maps a while after the first look, with an event",
         [](std::uint32_t type, const QByteArray &, int trees) {
             // The event comes on the heels of the subscription's answer.
             if (type == sway::Subscribe)
                 return FakeSway::Answer{message(sway::Subscribe, R"({"success": true})") +
                                         message(sway::kWindowEvent, R"({"change": "new"})")};
             if (type == sway::RunCommand)
                 return FakeSway::Answer{message(sway::RunCommand, kSuccess)};
             // The first three trees are empty, so placing must keep looking after the window
             // event until the fourth tree shows view 7.
             if (trees < 3)
                 return FakeSway::Answer{message(sway::GetTree, json(root({})))};
             return FakeSway::Answer{message(sway::GetTree, json(oneOutput(QRect(0, 0, 1920, 1080))))};
         },
         true,
         {}},
        {"an error answer to the move",
         [subscribeOk](std::uint32_t type, const QByteArray &, int) {
             if (auto a = subscribeOk(type))
                 return *a;
             // Two results in one reply with the second failing: that one failure refuses the
             // move, and its error text is quoted in the reason.
             if (type == sway::RunCommand)
                 return FakeSway::Answer{
                     message(sway::RunCommand,
                             json(QJsonArray{QJsonObject{{"success", true}},
                                             QJsonObject{{"success", false}, {"error", "No matching node."}}}))};
             return FakeSway::Answer{message(sway::GetTree, json(oneOutput(QRect(300, 150, 1920, 1080))))};
         },
         false, QStringLiteral("sway refused the move: No matching node\\.")},
        {"moved, but sway put it on another output",
         [sway](auto type, auto &payload, int trees) {
             // The tree after the move shows the right rectangle but on HEADLESS-2, so placing
             // checks the output as well as the rectangle and quotes both in its reason.
             return sway(type, payload, trees, QRect(0, 0, 1920, 1080), QStringLiteral("HEADLESS-2"));
         },
         false,
         QStringLiteral("sway put it at 0,0 \\(1920x1080\\) on HEADLESS-2, not 0,0 \\(1920x1080\\) on HEADLESS-1")},
        {"a tree that is no JSON",
         [subscribeOk](std::uint32_t type, const QByteArray &, int) {
             if (auto a = subscribeOk(type))
                 return *a;
             // A get_tree reply with a valid header but its JSON cut short.
             return FakeSway::Answer{message(sway::GetTree, "{\"nodes\": [")};
         },
         false, QStringLiteral("sway's window tree: the window tree is not JSON: .+")},
        {"an answer not of the protocol",
         [subscribeOk](std::uint32_t type, const QByteArray &, int) {
             if (auto a = subscribeOk(type))
                 return *a;
             // Bytes without the i3-ipc magic in front.
             return FakeSway::Answer{"HTTP/1.1 400 Bad Request\r\n\r\n"};
         },
         false, QStringLiteral("sway's window tree: the answer is not of sway's protocol")},
        {"an answer of another type",
         [subscribeOk](std::uint32_t type, const QByteArray &, int) {
             if (auto a = subscribeOk(type))
                 return *a;
             // A well-framed reply of type 0 to a get_tree; the reason quotes type 0 against the
             // asked type 4.
             return FakeSway::Answer{message(sway::RunCommand, kSuccess)};
         },
         false, QStringLiteral("sway's window tree: an answer of type 0 to a message of type 4")},
        {"a short answer, then the compositor goes",
         [subscribeOk](std::uint32_t type, const QByteArray &, int) {
             if (auto a = subscribeOk(type))
                 return *a;
             // The 14-byte header plus the first 26 payload bytes make 40, then the connection
             // closes; the reason counts 26 of the full length the header claimed.
             return FakeSway::Answer{message(sway::GetTree, json(oneOutput(QRect(0, 0, 1920, 1080)))).left(40), true};
         },
         false, QStringLiteral("sway's window tree: the compositor closed the connection after 26 of \\d+ bytes")},
        {"a header claiming gigabytes",
         [subscribeOk](std::uint32_t type, const QByteArray &, int) {
             if (auto a = subscribeOk(type))
                 return *a;
             // Bytes 6 to 9 are the length field; overwriting them makes the header claim the size
             // quoted in the reason, with no payload behind it, and placing must give up on it.
             return FakeSway::Answer{message(sway::GetTree, {}).replace(6, 4, QByteArray("\xff\xff\xff\x7f", 4))};
         },
         false, QStringLiteral("sway's window tree: the answer claims 2147483647 bytes")},
        {"the compositor closes at the first question",
         [](std::uint32_t, const QByteArray &, int) {
             // Every message, the subscription first, gets no bytes and a close, so placing fails
             // at its first stage, the window events.
             return FakeSway::Answer{{}, true};
         },
         false, QStringLiteral("sway's window events: the compositor closed the connection")},
        {"the window never maps",
         [subscribeOk](std::uint32_t type, const QByteArray &, int) {
             if (auto a = subscribeOk(type))
                 return *a;
             // Every tree is twoOutputs, where no view matches the requested overlay, so placing
             // keeps looking until this row's 400 ms wait runs out.
             return FakeSway::Answer{message(sway::GetTree, json(twoOutputs()))};
         },
         false, QStringLiteral("the window did not map within 400 ms"), 400ms},
        {"a compositor that hangs", [](std::uint32_t, const QByteArray &, int) { return FakeSway::Answer{}; }, false,
         QStringLiteral("sway's window events: no answer in time")},
    };
    for (const Exchange &row : rows) {
        SCOPED_TRACE(row.what);
        std::atomic<int> trees{0};
        // The counter rises only on get_tree and is post-incremented, so the first tree sees 0; it
        // is atomic because the fake calls this from its serve threads.
        FakeSway fake([&](std::uint32_t type, const QByteArray &payload) {
            return row.answer(type, payload, type == sway::GetTree ? trees++ : trees.load());
        });
        // Never set, so each row runs on to its own outcome.
        const std::atomic<bool> cancelled{false};
        const placement::Outcome outcome = placement::placeOnSway(fake.path(), request, row.wait, cancelled);
        EXPECT_EQ(outcome.placed, row.placed) << outcome.why.toStdString();
        if (row.placed) {
            EXPECT_EQ(outcome.rect, request.place);
            EXPECT_EQ(outcome.output, QStringLiteral("HEADLESS-1"));
            // Exactly one run_command, which addresses view 7 by con_id, removes its border and
            // moves it to the requested corner.
            ASSERT_EQ(fake.commands().size(), 1u);
            EXPECT_EQ(fake.commands().front(), QByteArray("[con_id=7] border none, move absolute position 0 0"));
        } else {
            // The reason must match the row's pattern whole, so any text before or after it fails
            // the row.
            EXPECT_TRUE(QRegularExpression(QRegularExpression::anchoredPattern(row.why)).match(outcome.why).hasMatch())
                << outcome.why.toStdString();
        }
    }
}

// The notice's requested place is measured from the output's edges; with clearOfBars, placing
// shifts it by the room the bars take, read from the workspace rect against the output rect.
TEST(SwayPlacement, ANoticeStandsClearOfTheBarsOfItsOutput) {
    const QString title = QStringLiteral("Quillnest - Notification");
    const QRect screen(0, 0, 1920, 1080);
    // The notice floated by sway in the middle, on an output whose workspace gets `room`.
    const auto desktop = [&](QRect room, QRect at) {
        // View 9 is the notice, 400x90; the workspace rect is the room the bars leave and the
        // output rect is the whole screen.
        QJsonObject ws = workspace(QStringLiteral("1"), {}, {view(9, kPid, title, true, 0, at, QSize(400, 90))});
        ws.insert(QStringLiteral("rect"), rect(room.x(), room.y(), room.width(), room.height()));
        QJsonObject out = output(QStringLiteral("HEADLESS-1"), ws);
        out.insert(QStringLiteral("rect"), rect(screen.x(), screen.y(), screen.width(), screen.height()));
        return root({out});
    };
    struct Row {
        const char *what;
        QRect room;   // what the bars leave of the output
        QRect place;  // where the program reckoned the notice, from the output's edges
        QRect wanted; // where it must stand
    };
    // A top bar of 20 moves a notice 8 from the top edge to 20+8=28; a bottom bar of 30 finds 982
    // sitting 1080-982-90=8 above the edge, so it moves to 1050-8-90=952; 300 is already below the
    // bar and stays.
    const QList<Row> rows = {
        {"no bar", screen, QRect(1512, 8, 400, 90), QRect(1512, 8, 400, 90)},
        {"a bar at the top: below it, as far from it as from the edge", QRect(0, 20, 1920, 1060),
         QRect(1512, 8, 400, 90), QRect(1512, 28, 400, 90)},
        {"a bar at the bottom: above it", QRect(0, 0, 1920, 1050), QRect(1512, 982, 400, 90),
         QRect(1512, 952, 400, 90)},
        {"a bar at the top, the notice already clear of it", QRect(0, 20, 1920, 1060), QRect(1512, 300, 400, 90),
         QRect(1512, 300, 400, 90)},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        std::atomic<int> trees{0};
        FakeSway fake([&](std::uint32_t type, const QByteArray &) {
            if (type == sway::Subscribe)
                return FakeSway::Answer{message(sway::Subscribe, R"({"success": true})")};
            if (type == sway::RunCommand)
                return FakeSway::Answer{message(sway::RunCommand, kSuccess)};
            // The first tree shows the notice floated to the middle at 760,495; later trees show
            // it at the wanted place, so the command check below, not the fake, proves what
            // placing computed.
            return FakeSway::Answer{
                message(sway::GetTree, json(desktop(row.room, trees++ == 0 ? QRect(760, 495, 400, 90) : row.wanted)))};
        });
        placement::Request request{kPid, title, row.place, QStringLiteral("HEADLESS-1")};
        request.clearOfBars = true;
        const std::atomic<bool> cancelled{false};
        const placement::Outcome outcome = placement::placeOnSway(fake.path(), request, 2000ms, cancelled);
        EXPECT_TRUE(outcome.placed) << outcome.why.toStdString();
        EXPECT_EQ(outcome.rect, row.wanted);
        ASSERT_EQ(fake.commands().size(), 1u);
        EXPECT_EQ(fake.commands().front(), QStringLiteral("[con_id=9] border none, move absolute position %1 %2")
                                               .arg(row.wanted.x())
                                               .arg(row.wanted.y())
                                               .toUtf8());
    }
}

// Covers the failures that need no long wait: no SWAYSOCK, a socket file nobody serves, a path
// that does not exist, and a cancel during the wait for the window.
TEST(SwayPlacement, NoCompositorToAskAndAPlacingCalledOffAreToldNotWaitedFor) {
    const placement::Request request{kPid, kTitle, QRect(0, 0, 1920, 1080), QStringLiteral("HEADLESS-1")};
    const std::atomic<bool> going{false};

    // No sway: nothing to connect to.
    const QByteArray saved = qgetenv("SWAYSOCK");
    // controlSocket reads SWAYSOCK; when it is unset, it returns an empty path and a reason naming
    // the variable.
    qunsetenv("SWAYSOCK");
    QString why;
    EXPECT_TRUE(placement::controlSocket(&why).isEmpty());
    EXPECT_EQ(why, QStringLiteral("the desktop is not sway (SWAYSOCK is not set)"));
    qputenv("SWAYSOCK", "/run/user/1/sway-ipc.1.2.sock");
    // Cleared so that the check below shows a found socket puts no reason in it.
    why.clear();
    EXPECT_EQ(placement::controlSocket(&why), QStringLiteral("/run/user/1/sway-ipc.1.2.sock"));
    EXPECT_TRUE(why.isEmpty());
    // isNull tells an unset variable from one set to an empty string, so the environment is put
    // back as it was.
    if (saved.isNull())
        qunsetenv("SWAYSOCK");
    else
        qputenv("SWAYSOCK", saved);

    // Sway gone: its socket file is left, nobody listens; or no file at all.
    QTemporaryDir folder;
    const QString left = folder.filePath(QStringLiteral("sway-ipc.left.sock"));
    {
        // Binding creates the socket file; closing it without listen leaves a file that refuses
        // connections.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, left.toLocal8Bit().constData());
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)), 0);
        ::close(fd);
    }
    // connect's error text is carried into the reason: refused for the orphaned file, no such file
    // for the missing one.
    for (const auto &[path, error] :
         {std::pair{left, QStringLiteral("Connection refused")},
          std::pair{folder.filePath(QStringLiteral("none.sock")), QStringLiteral("No such file or directory")}}) {
        const placement::Outcome gone = placement::placeOnSway(path, request, 2s, going);
        EXPECT_FALSE(gone.placed);
        EXPECT_EQ(gone.why, QStringLiteral("sway's socket %1: cannot connect: %2").arg(path, error));
    }

    // Called off while the window is awaited: the wait ends at once, nothing is moved.
    std::atomic<int> looks{0};
    // Answers every message but the subscription with twoOutputs, where the requested overlay
    // never appears, and counts each look.
    FakeSway never([&looks](std::uint32_t type, const QByteArray &) {
        if (type == sway::Subscribe)
            return FakeSway::Answer{message(sway::Subscribe, R"({"success": true})")};
        ++looks;
        return FakeSway::Answer{message(sway::GetTree, json(twoOutputs()))};
    });
    std::atomic<bool> cancelled{false};
    std::atomic<bool> over{false};
    // Called off once the placing has looked twice for a window that is not there.
    std::thread callOff([&] {
        // Waits for two looks so the cancel lands during the wait; `over` ends the loop if placing
        // returned first, so the join below cannot hang.
        while (looks < 2 && !over)
            std::this_thread::sleep_for(5ms);
        cancelled = true;
    });
    const auto started = std::chrono::steady_clock::now();
    // A 60 s wait that the cancel must cut short; the check below allows 30 s.
    const placement::Outcome off = placement::placeOnSway(never.path(), request, 60s, cancelled);
    over = true;
    callOff.join();
    EXPECT_GE(looks.load(), 2);
    EXPECT_FALSE(off.placed);
    EXPECT_EQ(off.why, QStringLiteral("called off"));
    EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);
    // No run_command reached the fake, so nothing was moved.
    EXPECT_TRUE(never.commands().empty());
}

// Sway takes the program's keyboard rules for its notices and its Save dialog at start; a
// title sway's criteria would read as more than a title is left out; a refusal is told.
TEST(SwayKeyboardRules, AreAskedOnceOffTheWindowsThreadAndARefusalIsTold) {
    // Captures diagnostic lines so the test can wait for the reported outcome.
    DiagnosticTap tap;
    // The rules are scoped to this process's pid, as the expected command shows.
    const QString pid = QString::number(QCoreApplication::applicationPid());
    const QByteArray saved = qgetenv("SWAYSOCK");
    for (const bool refused : {false, true}) {
        SCOPED_TRACE(refused ? "refused" : "taken");
        // Answers any message with its own type, either with success or with a refusal whose error
        // text the reported line must quote.
        FakeSway sway([refused](std::uint32_t type, const QByteArray &) {
            return FakeSway::Answer{
                message(type, refused ? json(QJsonArray{QJsonObject{{"success", false}, {"error", "Unknown command"}}})
                                      : kSuccess)};
        });
        // askKeyboardRules finds the fake through SWAYSOCK.
        qputenv("SWAYSOCK", sway.path().toLocal8Bit());
        QObject context;
        // The title a "b is left out of the expected command; notices get a no_focus rule and the
        // Save dialog a for_window focus rule, both sent in one command.
        placement::askKeyboardRules(&context, {QStringLiteral("Quillnest - Notification"), QStringLiteral("a \"b")},
                                    {QStringLiteral("Save")});
        // The rules are sent off the calling thread, so the test waits up to 10 s for the command
        // to arrive rather than checking at once.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !sway.commands().empty(); }, 10000));
        EXPECT_EQ(sway.commands(),
                  std::vector<QByteArray>{QStringLiteral("no_focus [pid=%1 title=\"^Quillnest - Notification$\"]; "
                                                         "for_window [pid=%1 title=\"^Save$\"] focus")
                                              .arg(pid)
                                              .toUtf8()});
        // A refusal is reported with sway's error text, success as set.
        const QString told = refused ? QStringLiteral("were not set: Unknown command") : QStringLiteral("are set");
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                return tap.lines().contains(QStringLiteral("Desktop: the keyboard rules of Quillnest's windows ") +
                                            told);
            },
            10000))
            << tap.lines().join(QLatin1Char('\n')).toStdString();
    }
    // SWAYSOCK is restored once after both rounds, each of which pointed it at its own fake.
    if (saved.isNull())
        qunsetenv("SWAYSOCK");
    else
        qputenv("SWAYSOCK", saved);
}

} // namespace

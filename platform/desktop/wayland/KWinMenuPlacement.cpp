#include "platform/desktop/wayland/KWinMenuPlacement.h"

#include "platform/Background.h"
#include "platform/desktop/Desktop.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVirtualObject>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTimer>
#include <QWidget>
#include <memory>
#include <utility>

namespace qn {

namespace {
const QString kKWin = QStringLiteral("org.kde.KWin");
const QString kScripting = QStringLiteral("org.kde.kwin.Scripting");
// KWin answers its scripting calls at once; a KWin that does not is not waited for long.
constexpr int kAnswerMs = 1'000;

struct State {
    QString scriptPath; // written once a run
    QString loaded;     // the name of the script KWin holds now
    int made = 0;
    bool pending = false; // a window waits for KWin's script before it shows
};

State &state() {
    static State s;
    return s;
}

// The script KWin runs: the window of this process titled `title` goes to the pointer, below
// it where the room under it holds the window, else above it, and kept inside the room the
// panels leave. It waits for the window to appear when it is not there yet, and moves only
// the first one.
QString scriptText(qint64 pid, const QString &title) {
    QString quoted = title;
    quoted.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char('"'), QLatin1String("\\\""));
    return QStringLiteral(R"(var pid = %1, title = "%2", moved = false;
function place(c) {
    if (moved || c.pid != pid || c.caption != title)
        return;
    moved = true;
    var area = workspace.clientArea(KWin.PlacementArea, c);
    var at = workspace.cursorPos, g = c.frameGeometry;
    var x = Math.max(area.x, Math.min(at.x, area.x + area.width - g.width));
    var y = at.y + g.height <= area.y + area.height ? at.y : at.y - g.height;
    y = Math.max(area.y, Math.min(y, area.y + area.height - g.height));
    c.frameGeometry = {x: x, y: y, width: g.width, height: g.height};
}
var all = workspace.clientList();
for (var i = 0; i < all.length; ++i)
    place(all[i]);
workspace.clientAdded.connect(place);
)")
        .arg(pid)
        .arg(quoted);
}

// KWin's script calls back to this object of the program's on the session bus.
const QString kPointerPath = QStringLiteral("/com/orvalen/QuillnestSnap/Pointer");
const QString kPointerInterface = QStringLiteral("com.orvalen.QuillnestSnap.Pointer");

QString pointerScriptText(const QString &busName) {
    return QStringLiteral(R"(var at = workspace.cursorPos;
var area = workspace.clientArea(KWin.PlacementArea, workspace.activeScreen, workspace.currentDesktop);
callDBus("%1", "%2", "%3", "at", at.x, at.y, area.x, area.y, area.width, area.height);
)")
        .arg(busName, kPointerPath, kPointerInterface);
}

// The object the script calls. D-Bus may hand it the call on a thread of its own: the
// answer goes to the window's thread.
class PointerAnswer : public QDBusVirtualObject {
public:
    std::function<void(KWinMenuPlacement::Pointer)> heard;

    QString introspect(const QString &) const override {
        return QStringLiteral("<interface name=\"%1\"><method name=\"at\">%2</method></interface>")
            .arg(kPointerInterface, QStringLiteral("<arg type=\"i\" direction=\"in\"/>").repeated(6));
    }

    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override {
        const QVariantList args = message.arguments();
        if (message.interface() != kPointerInterface || message.member() != QLatin1String("at") || args.size() != 6)
            return false;
        connection.send(message.createReply());
        int n[6];
        for (int i = 0; i < 6; ++i) {
            bool ok = false;
            n[i] = args.at(i).toInt(&ok);
            if (!ok)
                return true;
        }
        const KWinMenuPlacement::Pointer told{QPoint(n[0], n[1]), QRect(n[2], n[3], n[4], n[5])};
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [told] {
                if (answer().heard)
                    std::exchange(answer().heard, nullptr)(told);
            },
            Qt::QueuedConnection);
        return true;
    }

    static PointerAnswer &answer();
};

PointerAnswer &PointerAnswer::answer() {
    static PointerAnswer *object = [] {
        auto *made = new PointerAnswer;
        QDBusConnection::sessionBus().registerVirtualObject(kPointerPath, made);
        return made;
    }();
    return *object;
}

void call(const QString &path, const QString &interface, const QString &method, const QVariantList &arguments,
          QObject *context, std::function<void(const QDBusMessage &)> answered) {
    QDBusMessage message = QDBusMessage::createMethodCall(kKWin, path, interface, method);
    message.setArguments(arguments);
    auto *watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(message, kAnswerMs), context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context,
                     [answered = std::move(answered)](QDBusPendingCallWatcher *w) {
                         w->deleteLater();
                         answered(w->reply());
                     });
}

void unload(QObject *context) {
    State &s = state();
    if (s.loaded.isEmpty())
        return;
    call(QStringLiteral("/Scripting"), kScripting, QStringLiteral("unloadScript"), {s.loaded}, context,
         [](const QDBusMessage &) {});
    s.loaded.clear();
}

// Writes a script KWin is to run: once a run for each name, in the program's runtime
// folder, off the window's thread. `written` has its path, empty where it could not be.
void writeScript(const QString &fileName, const QString &text, std::function<void(const QString &)> written) {
    // The program, not a window, hears back: the asking ends however the window fares.
    runInBackground(
        QCoreApplication::instance(),
        [fileName, text] {
            // Qt looks at the folder (its owner, its mode) as it names it.
            const QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
            // One name, written anew by each run: one Quillnest runs in a session.
            const QString path = QDir(folder).filePath(fileName);
            QSaveFile file(path);
            if (folder.isEmpty() || !file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0 || !file.commit())
                return QString();
            // KWin runs as the user; the file is the user's alone all the same.
            QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
            return path;
        },
        std::move(written));
}

// Has KWin load and start the script at `path`; `started` runs once KWin answered, or
// could not be asked.
void loadAndStart(const QString &path, std::function<void(bool)> started) {
    unload(QCoreApplication::instance());
    State &s = state();
    const QString name = QStringLiteral("quillnest-menu-%1-%2").arg(QCoreApplication::applicationPid()).arg(++s.made);
    QObject *program = QCoreApplication::instance();
    call(QStringLiteral("/Scripting"), kScripting, QStringLiteral("loadScript"), {path, name}, program,
         [program, name, started](const QDBusMessage &reply) {
             if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().value(0).toInt() < 0) {
                 started(false);
                 return;
             }
             state().loaded = name;
             // Runs the scripts loaded and not yet running: this one.
             call(QStringLiteral("/Scripting"), kScripting, QStringLiteral("start"), {}, program,
                  [started](const QDBusMessage &reply) { started(reply.type() == QDBusMessage::ReplyMessage); });
         });
}

void loadAndShow(QPointer<QWidget> window, const QString &path, std::function<void()> show) {
    if (!window) {
        state().pending = false;
        return;
    }
    // The window is shown once the script listens for it (or KWin could not be asked).
    loadAndStart(path, [window, show](bool) {
        state().pending = false;
        if (window)
            show();
    });
}
} // namespace

bool KWinMenuPlacement::applies() {
    return Desktop::waylandClient() && Desktop::isKde(qEnvironmentVariable("XDG_CURRENT_DESKTOP"));
}

void KWinMenuPlacement::placeNextAtPointer(QWidget *window, const QString &title, std::function<void()> show) {
    State &s = state();
    // A second click while KWin is asked for the first opens the same menu: one asking.
    if (s.pending)
        return;
    s.pending = true;
    QPointer<QWidget> held(window);
    if (!s.scriptPath.isEmpty()) {
        loadAndShow(held, s.scriptPath, std::move(show));
        return;
    }
    // KWin reads its scripts from files.
    writeScript(QStringLiteral("quillnest-tray-menu.js"), scriptText(QCoreApplication::applicationPid(), title),
                [held, show = std::move(show)](const QString &path) {
                    if (!held || path.isEmpty()) {
                        state().pending = false;
                        if (held)
                            show();
                        return;
                    }
                    state().scriptPath = path;
                    loadAndShow(held, path, show);
                });
}

void KWinMenuPlacement::done() { unload(QCoreApplication::instance()); }

QPoint KWinMenuPlacement::Pointer::placeFor(QSize size) const {
    const QRect room = area.isValid() ? area : QRect(at, size);
    const int x = std::max(room.left(), std::min(at.x(), room.left() + room.width() - size.width()));
    int y = at.y() + size.height() <= room.top() + room.height() ? at.y() : at.y() - size.height();
    y = std::max(room.top(), std::min(y, room.top() + room.height() - size.height()));
    return {x, y};
}

bool KWinMenuPlacement::appliesToX11Program() {
    return Desktop::xwaylandClient() && Desktop::isKde(qEnvironmentVariable("XDG_CURRENT_DESKTOP"));
}

void KWinMenuPlacement::askPointer(QObject *context, std::function<void(std::optional<Pointer>)> at) {
    // One answer, whichever comes first: KWin's, or the wait's end.
    auto once = std::make_shared<std::function<void(std::optional<Pointer>)>>(std::move(at));
    QPointer<QObject> held(context);
    const auto answer = [once, held](std::optional<Pointer> where) {
        if (!*once)
            return;
        const auto tell = std::exchange(*once, nullptr);
        unload(QCoreApplication::instance());
        if (held)
            tell(where);
    };
    PointerAnswer::answer().heard = [answer](Pointer where) { answer(where); };
    QTimer::singleShot(kAnswerMs, QCoreApplication::instance(), [answer] { answer(std::nullopt); });
    const QString busName = QDBusConnection::sessionBus().baseService();
    if (busName.isEmpty()) {
        answer(std::nullopt);
        return;
    }
    writeScript(QStringLiteral("quillnest-pointer.js"), pointerScriptText(busName), [answer](const QString &path) {
        if (path.isEmpty()) {
            answer(std::nullopt);
            return;
        }
        loadAndStart(path, [answer](bool started) {
            if (!started)
                answer(std::nullopt);
        });
    });
}

} // namespace qn

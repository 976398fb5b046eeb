#include "platform/desktop/wayland/KWinMenuPlacement.h"

#include "platform/Background.h"
#include "platform/desktop/Desktop.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>
#include <QWidget>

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

void loadAndShow(QPointer<QWidget> window, const QString &path, std::function<void()> show) {
    State &s = state();
    if (!window) {
        s.pending = false;
        return;
    }
    unload(QCoreApplication::instance());
    const QString name = QStringLiteral("quillnest-menu-%1-%2").arg(QCoreApplication::applicationPid()).arg(++s.made);
    auto showNow = [window, show] {
        state().pending = false;
        if (window)
            show();
    };
    QObject *program = QCoreApplication::instance();
    call(QStringLiteral("/Scripting"), kScripting, QStringLiteral("loadScript"), {path, name}, program,
         [program, name, showNow](const QDBusMessage &reply) {
             if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().value(0).toInt() < 0) {
                 showNow();
                 return;
             }
             state().loaded = name;
             // Runs the scripts loaded and not yet running: this one. The window is shown once
             // the script listens for it.
             call(QStringLiteral("/Scripting"), kScripting, QStringLiteral("start"), {}, program,
                  [showNow](const QDBusMessage &) { showNow(); });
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
    // KWin reads its scripts from files: written once, in the program's runtime folder,
    // off the window's thread.
    const QString text = scriptText(QCoreApplication::applicationPid(), title);
    // The program, not the window, hears back: the asking ends however the window fares.
    runInBackground(
        QCoreApplication::instance(),
        [text] {
            // Qt looks at the folder (its owner, its mode) as it names it.
            const QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
            // One name, written anew by each run: one Quillnest runs in a session.
            const QString path = QDir(folder).filePath(QStringLiteral("quillnest-tray-menu.js"));
            QSaveFile file(path);
            if (folder.isEmpty() || !file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0 || !file.commit())
                return QString();
            // KWin runs as the user; the file is the user's alone all the same.
            QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
            return path;
        },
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

} // namespace qn

#include "platform/LaunchAtLogin.h"

#include "platform/Diagnostics.h"
#include "platform/SafeFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace qn::LaunchAtLogin {

namespace {
QString quotedArgument(const QString &path) {
    // The command line first: the path as one argument in double quotes, inside which
    // the quote, the backtick, the dollar and the backslash are escaped with a
    // backslash; a percent sign would start a field code, so it is doubled.
    QString command;
    for (const QChar c : path) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            command += QLatin1Char('\\');
        else if (c == QLatin1Char('%'))
            command += QLatin1Char('%');
        command += c;
    }
    // Then the value of the key, a string: its own escapes for backslashes and for
    // what would end the line.
    QString value;
    for (const QChar c : command) {
        switch (c.unicode()) {
        case '\\': value += QStringLiteral("\\\\"); break;
        case '\n': value += QStringLiteral("\\n"); break;
        case '\t': value += QStringLiteral("\\t"); break;
        case '\r': value += QStringLiteral("\\r"); break;
        default: value += c;
        }
    }
    return QLatin1Char('"') + value + QLatin1Char('"');
}
} // namespace

QString quotedExec(const QString &path) {
    // GLib (2.74) looks for the program the entry names before it turns "%%" back into
    // "%", finds no such file and drops the whole entry: a path with a percent sign in
    // it is handed to the shell as an argument instead, where it is turned back in time.
    if (path.contains(QLatin1Char('%')))
        return QStringLiteral(R"("/bin/sh" "-c" "exec \\"\\$0\\"" )") + quotedArgument(path);
    return quotedArgument(path);
}

QString entryFileName() { return QStringLiteral("quillnest.desktop"); }

QString entryPath() {
    // GenericConfigLocation honours XDG_CONFIG_HOME.
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return QDir(config).filePath(QStringLiteral("autostart/") + entryFileName());
}

QString entryText(const QString &executable) {
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=Quillnest\n"
                          "Comment=Screenshots and screen recordings from the tray\n"
                          "Exec=%1\n"
                          "Terminal=false\n"
                          "X-GNOME-Autostart-enabled=true\n")
        .arg(quotedExec(executable));
}

bool isEnabled() {
    const QString path = entryPath();
    const QFileInfo info(path);
    if (!info.isFile())
        return false;
    // An entry the user switched off in the desktop's settings stays on disk.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    bool inEntry = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            inEntry = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (!inEntry)
            continue;
        if (line.compare(QLatin1String("Hidden=true"), Qt::CaseInsensitive) == 0 ||
            line.compare(QLatin1String("X-GNOME-Autostart-enabled=false"), Qt::CaseInsensitive) == 0)
            return false;
    }
    return true;
}

bool setEnabled(bool enabled) {
    const QString path = entryPath();
    if (!enabled) {
        if (QFileInfo::exists(path) && !QFile::remove(path)) {
            diagnostics::report(diagnostics::openAtLoginNotRemoved(path));
            return !isEnabled();
        }
        diagnostics::report(diagnostics::openAtLogin(false));
        return true;
    }
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        diagnostics::report(diagnostics::openAtLoginFolderNotMade(QFileInfo(path).absolutePath()));
        return false;
    }
    const QString error =
        safeFile::write(path, entryText(QCoreApplication::applicationFilePath()).toUtf8(), safeFile::Mode::PrivateFile);
    if (!error.isEmpty()) {
        diagnostics::report(diagnostics::openAtLoginNotWritten(path, error));
        return false;
    }
    diagnostics::report(diagnostics::openAtLogin(true));
    return true;
}

} // namespace qn::LaunchAtLogin

#include "platform/files/LaunchAtLogin.h"

#include "launch/ProgramBeside.h"
#include "platform/Diagnostics.h"
#include "platform/files/PathEncoding.h"
#include "platform/files/SafeFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

#include <sys/stat.h>
#include <unistd.h>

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

// A printf format that prints `bytes`: letters, digits and a few signs as they are,
// every other byte as an octal escape, so that neither the entry nor the shell sees
// anything but ASCII that means nothing to them.
QString printfFormat(const QByteArray &bytes) {
    QString format;
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '/' || b == '.' ||
            b == '-' || b == '_' || b == ' ')
            format += QLatin1Char(c);
        else
            format += QStringLiteral("\\%1").arg(b, 3, 8, QLatin1Char('0'));
    }
    return format;
}

// The program's path as the kernel has it, every byte as it is (Qt's own answer is
// empty for a folder whose name is not UTF-8).
QByteArray executablePath() {
    QByteArray path(PATH_MAX, Qt::Uninitialized);
    const ssize_t n = ::readlink("/proc/self/exe", path.data(), static_cast<size_t>(path.size()));
    if (n <= 0 || n >= path.size())
        return QFile::encodeName(QCoreApplication::applicationFilePath());
    path.truncate(n);
    // Replaced while running (an upgrade): the new program is where the old one was.
    // Removed for good, there is no program to start.
    const QByteArray deleted(" (deleted)");
    struct stat info {};
    if (path.endsWith(deleted) && ::stat(path.constData(), &info) != 0) {
        path.chop(deleted.size());
        if (::stat(path.constData(), &info) != 0)
            return {};
    }
    // At login the launcher starts the program, as the user's own launches do.
    return QByteArray::fromStdString(launch::launcherFor(path.toStdString()));
}
} // namespace

QString quotedExec(const QByteArray &path) {
    if (!PathEncoding::isUtf8(path)) {
        // The bytes come back in the shell's printf; the "x" after them keeps a last
        // line break, which a command substitution would take away.
        return QStringLiteral(R"("/bin/sh" "-c" )") +
               quotedArgument(QStringLiteral(R"(p=$(printf "$0"x) && exec "${p%x}")")) + QLatin1Char(' ') +
               quotedArgument(printfFormat(path));
    }
    const QString text = QString::fromUtf8(path);
    // GLib (2.74) looks for the program the entry names before it turns "%%" back into
    // "%", finds no such file and drops the whole entry: a path with a percent sign in
    // it is handed to the shell as an argument instead, where it is turned back in time.
    if (text.contains(QLatin1Char('%')))
        return QStringLiteral(R"("/bin/sh" "-c" "exec \\"\\$0\\"" )") + quotedArgument(text);
    return quotedArgument(text);
}

QString entryFileName() { return QStringLiteral("quillnest.desktop"); }

QString entryPath() {
    // GenericConfigLocation honours XDG_CONFIG_HOME.
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return QDir(config).filePath(QStringLiteral("autostart/") + entryFileName());
}

QString entryText(const QByteArray &executable) {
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
    bool runs = false;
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
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals > 0 && QStringView(line).left(equals).trimmed() == QLatin1String("Exec")) {
            const QStringView value = QStringView(line).mid(equals + 1).trimmed();
            runs = !value.isEmpty() && value != QLatin1String("\"\"");
        }
    }
    return runs;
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
    // Never an entry that runs nothing.
    const QByteArray program = executablePath();
    if (program.isEmpty()) {
        diagnostics::report(diagnostics::openAtLoginProgramNotFound());
        return false;
    }
    const QString error = safeFile::write(path, entryText(program).toUtf8(), safeFile::Mode::PrivateFile);
    if (!error.isEmpty()) {
        diagnostics::report(diagnostics::openAtLoginNotWritten(path, error));
        return false;
    }
    diagnostics::report(diagnostics::openAtLogin(true));
    return true;
}

} // namespace qn::LaunchAtLogin

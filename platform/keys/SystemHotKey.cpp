#include "platform/keys/SystemHotKey.h"

#include "launch/ProgramBeside.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace qn {

namespace {
// Shell words as desktops split a command line: a word of plain characters stands as
// it is, any other is single-quoted (a quote inside closes, escapes and reopens).
QString shellWord(const QString &word) {
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_./+,:=@%-]+$"));
    if (plain.match(word).hasMatch())
        return word;
    QString quoted = word;
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

QString commandFor(const QString &programPath, const QString &pathVariable, const QString &option) {
    const QString suffix = QLatin1Char(' ') + option;
    const QFileInfo program(programPath);
    const QString name = program.fileName();
    const QString real = program.canonicalFilePath();
    // The first program of that name on the PATH is the one a desktop would start.
    for (const QString &folder : pathVariable.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        const QFileInfo candidate(QDir(folder).filePath(name));
        if (!candidate.isFile() || !candidate.isExecutable())
            continue;
        if (!real.isEmpty() && candidate.canonicalFilePath() == real)
            return shellWord(name) + suffix;
        break;
    }
    return shellWord(real.isEmpty() ? program.absoluteFilePath() : real) + suffix;
}
} // namespace

QString SystemHotKey::captureCommand() { return programCommand(QStringLiteral("--capture")); }

QString SystemHotKey::captureCommandFor(const QString &programPath, const QString &pathVariable) {
    return commandFor(programPath, pathVariable, QStringLiteral("--capture"));
}

QString SystemHotKey::programCommand(const QString &option) {
    // The launcher beside this program, which hands a key's command to the running
    // program at once.
    const QString launcher = QFile::decodeName(QByteArray::fromStdString(
        launch::launcherFor(QFile::encodeName(QCoreApplication::applicationFilePath()).toStdString())));
    return commandFor(launcher, qEnvironmentVariable("PATH"), option);
}

} // namespace qn

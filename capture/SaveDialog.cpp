#include "capture/SaveDialog.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

namespace qn::saveDialog {

namespace {

QString filterOf(const FileType &type) {
    QStringList patterns;
    for (const QString &suffix : type.suffixes)
        patterns << QStringLiteral("*.") + suffix;
    return type.label + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
}

// The suffix the filter's first pattern names: "JPEG image (*.jpg *.jpeg)" gives "jpg".
QString suffixOfFilter(const QString &filter) {
    const qsizetype star = filter.indexOf(QStringLiteral("*."));
    if (star < 0)
        return {};
    const qsizetype from = star + 2;
    qsizetype to = from;
    while (to < filter.size() && filter.at(to) != QLatin1Char(' ') && filter.at(to) != QLatin1Char(')'))
        ++to;
    return filter.mid(from, to - from);
}

// Every suffix the dialog's types name, as "png", "jpg", "jpeg".
QStringList suffixesOfFilters(const QStringList &filters) {
    QStringList suffixes;
    for (const QString &filter : filters) {
        qsizetype star = filter.indexOf(QStringLiteral("*."));
        while (star >= 0) {
            const QString suffix = suffixOfFilter(filter.mid(star));
            if (!suffix.isEmpty())
                suffixes << suffix;
            star = filter.indexOf(QStringLiteral("*."), star + 2);
        }
    }
    return suffixes;
}

// The file's content follows its type, so its name must say that type: a name that
// ends in a type the dialog does not offer (shot.bmp) keeps it and gets the chosen
// type's after it (shot.bmp.png); dots left at its end (shot.) give way to it.
QString withOfferedSuffix(const QString &path, const QStringList &filters, const QString &chosenFilter,
                          const QString &fallbackSuffix) {
    if (path.isEmpty() || QFileInfo(path).isDir())
        return path;
    QString name = path;
    const qsizetype nameStart = name.lastIndexOf(QLatin1Char('/')) + 1;
    while (name.size() > nameStart + 1 && name.endsWith(QLatin1Char('.')))
        name.chop(1);
    if (suffixesOfFilters(filters).contains(QFileInfo(name).suffix(), Qt::CaseInsensitive))
        return name;
    if (name.endsWith(QLatin1Char('.')))
        return path; // a name of dots only: nothing of its own to keep
    QString suffix = suffixOfFilter(chosenFilter);
    if (suffix.isEmpty())
        suffix = fallbackSuffix;
    return suffix.isEmpty() ? name : name + QLatin1Char('.') + suffix;
}

// The name is settled before the dialog accepts it, so that the dialog's own question
// whether to replace a file is asked about the file that will be written.
class SaveFileDialog : public QFileDialog {
public:
    using QFileDialog::QFileDialog;

    void accept() override {
        const QString typed = selectedFiles().value(0);
        const QString settled = withOfferedSuffix(typed, nameFilters(), selectedNameFilter(), defaultSuffix());
        if (settled != typed) {
            // The dialog leaves a name field that has the focus as the user typed it.
            QWidget *focused = focusWidget();
            if (focused)
                focused->clearFocus();
            selectFile(settled);
            if (focused)
                focused->setFocus();
        }
        QFileDialog::accept();
    }
};

} // namespace

QFileDialog *make(QWidget *parent, QStandardPaths::StandardLocation folder, const QList<FileType> &types,
                  const QString &fileName) {
    QString start = QStandardPaths::writableLocation(folder);
    if (start.isEmpty() || !QDir(start).exists())
        start = QDir::homePath();
    auto *dialog = new SaveFileDialog(parent, QStringLiteral("Save"), start);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    QStringList filters;
    for (const FileType &type : types)
        filters << filterOf(type);
    dialog->setNameFilters(filters);
    if (!types.isEmpty() && !types.first().suffixes.isEmpty())
        dialog->setDefaultSuffix(types.first().suffixes.first());
    dialog->selectFile(fileName);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowFlag(Qt::WindowStaysOnTopHint);
    if (parent)
        dialog->setWindowModality(Qt::WindowModal);
    QObject::connect(dialog, &QFileDialog::filterSelected, dialog, [dialog](const QString &filter) {
        const QString suffix = suffixOfFilter(filter);
        if (suffix.isEmpty())
            return;
        dialog->setDefaultSuffix(suffix);
        // The proposed name follows the chosen type unless the user typed one of their own.
        const QStringList chosen = dialog->selectedFiles();
        if (!chosen.isEmpty())
            dialog->selectFile(QFileInfo(chosen.first()).completeBaseName() + QLatin1Char('.') + suffix);
    });
    return dialog;
}

QString chosenPath(QFileDialog *dialog) {
    return withOfferedSuffix(dialog->selectedFiles().value(0), dialog->nameFilters(), dialog->selectedNameFilter(),
                             dialog->defaultSuffix());
}

} // namespace qn::saveDialog

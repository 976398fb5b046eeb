#include "capture/SaveDialog.h"

#include "capture/OverlayQuestion.h"
#include "platform/Background.h"
#include "platform/DiagnosticLines.h"
#include "platform/Diagnostics.h"
#include "platform/desktop/Desktop.h"
#include "platform/desktop/OverlayInput.h"
#include "platform/desktop/PortalFileChooser.h"
#include "uikit/TitleBar.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QSignalBlocker>
#include <QWidget>
#include <QWindow>

#include <cerrno>
#include <optional>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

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
// type's after it (shot.bmp.png); dots left at its end (shot.) give way to it. Reads
// nothing on the disk.
QString settledName(const QString &path, const QStringList &filters, const QString &chosenFilter,
                    const QString &fallbackSuffix) {
    if (path.isEmpty())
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

// The same for a path that may be a folder, which keeps its name.
QString withOfferedSuffix(const QString &path, const QStringList &filters, const QString &chosenFilter,
                          const QString &fallbackSuffix) {
    if (path.isEmpty() || QFileInfo(path).isDir())
        return path;
    return settledName(path, filters, chosenFilter, fallbackSuffix);
}

// The home folder of `user` in the system's user database; none for a user it does
// not know (or one without a home). The database may be asked over the network.
std::optional<QString> homeOf(const QString &user) {
    const QByteArray name = user.toLocal8Bit();
    const long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size_t(suggested > 0 ? suggested : 4096));
    for (;;) {
        passwd entry{};
        passwd *found = nullptr;
        const int error = ::getpwnam_r(name.constData(), &entry, buffer.data(), buffer.size(), &found);
        if (error == ERANGE && buffer.size() < (size_t(1) << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (error == EINTR)
            continue;
        if (error != 0 || !found || !found->pw_dir || !*found->pw_dir)
            return std::nullopt;
        return QFile::decodeName(found->pw_dir);
    }
}

QString inFolder(const QString &folder, const QString &text) {
    if (folder.endsWith(QLatin1Char('/')))
        return folder + text;
    return folder + QLatin1Char('/') + text;
}

// The name field's text as a path in the folder the dialog shows, as the dialog itself
// takes it, without the look at the disk its own reading of it makes. "~name…" is
// left as typed: the user database is asked on the look's thread (expandedPath).
QString typedPath(const QString &folder, const QString &text) {
    if (text.isEmpty())
        return {};
    if (text == QLatin1String("~") || text.startsWith(QLatin1String("~/")))
        return QDir::homePath() + text.mid(1);
    if (text.startsWith(QLatin1Char('/')) || text.startsWith(QLatin1Char('~')))
        return text;
    return inFolder(folder, text);
}

// What the dialog found at the name the user gave, read on a thread of the program's.
struct Look {
    QString folder; // the name is a folder: it is opened, not saved to
    QString path;   // else the file to write, its name settled
    safeFile::Agreement there;
};

bool isFolder(const QString &path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

Look lookAt(const QString &folder, const QString &typedText, const QStringList &filters, const QString &chosenFilter,
            const QString &fallbackSuffix) {
    const QString typed = expandedPath(folder, typedText);
    Look look;
    if (isFolder(typed)) {
        look.folder = typed;
        return look;
    }
    look.path = settledName(typed, filters, chosenFilter, fallbackSuffix);
    if (look.path != typed && isFolder(look.path)) {
        look.folder = look.path;
        look.path.clear();
        return look;
    }
    look.there = safeFile::Agreement::at(QFile::encodeName(look.path));
    return look;
}

// Whether what stands at the name is a file the user is asked about: a link that
// leads nowhere is saved through, as to a new file, without a question.
bool asksFirst(const safeFile::Agreement &there) {
    return there.kind == safeFile::Agreement::Kind::File ||
           (there.kind == safeFile::Agreement::Kind::Link && there.target.has_value());
}

// The name is settled, and what stands there read, before the dialog accepts it: the
// question whether to replace a file is asked about the file that will be written,
// as it was when asked, and no step of it reads the disk on the window's thread.
class SaveFileDialog : public QFileDialog {
public:
    using QFileDialog::QFileDialog;

    QString chosen; // once accepted
    safeFile::Agreement agreed{safeFile::Agreement::Kind::Unknown, {}, std::nullopt};

    // The dialog stands in `overlay` (a part of it, not a window of its own): so does
    // its question, centred on `over` too.
    void standIn(QWidget *overlay, const QRect &over) {
        m_overlay = overlay;
        m_over = over;
    }

    void accept() override {
        // A look under way (a slow disk) answers first; a press meanwhile for another
        // name is taken up once it has.
        if (m_looking) {
            m_pressedAgain = true;
            return;
        }
        const QString typed = typedNow();
        const QString folder = directory().absolutePath();
        if (typed.isEmpty())
            return;
        m_looking = true;
        m_pressedAgain = false;
        setCursor(Qt::BusyCursor);
        runLook(
            this,
            [folder, typed, filters = nameFilters(), chosenFilter = selectedNameFilter(), fallback = defaultSuffix()] {
                return lookAt(folder, typed, filters, chosenFilter, fallback);
            },
            [this, folder, typed](const Look &look) {
                m_looking = false;
                unsetCursor();
                // The user gave another name (or went to another folder) meanwhile:
                // what was read is not about it.
                if (typedNow() != typed || directory().absolutePath() != folder) {
                    if (m_pressedAgain)
                        accept();
                    return;
                }
                looked(look);
            });
    }

private:
    QString typedNow() {
        auto *field = findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        return field ? typedPath(directory().absolutePath(), field->text()) : selectedFiles().value(0);
    }

    void looked(const Look &look) {
        if (!look.folder.isEmpty()) {
            setDirectory(look.folder);
            return;
        }
        showName(look.path);
        if (!asksFirst(look.there)) {
            settle(look);
            return;
        }
        auto *question = new QMessageBox(
            QMessageBox::Warning, windowTitle(),
            QStringLiteral("%1 already exists.\nDo you want to replace it?").arg(QFileInfo(look.path).fileName()),
            QMessageBox::Yes | QMessageBox::No, this);
        question->setDefaultButton(QMessageBox::No);
        if (Desktop::windowsDrawTitleBars())
            TitleBar::attachTo(question);
        question->setAttribute(Qt::WA_DeleteOnClose);
        // The file as read when asked is what the user answers about: one written
        // there since, a moment after the answer or while it was being given, is not.
        connect(question, &QMessageBox::buttonClicked, this, [this, question, look](QAbstractButton *button) {
            if (question->standardButton(button) == QMessageBox::Yes)
                settle(look);
        });
        if (m_overlay) {
            overlayQuestion::standOver(question, m_overlay, m_over);
            // A part of the overlay is modal to nothing: the dialog beneath takes no
            // keys nor clicks until the question is answered, and has them back after.
            setEnabled(false);
            connect(question, &QMessageBox::finished, this, [this] {
                setEnabled(true);
                if (auto *field = findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
                    field->setFocus(Qt::OtherFocusReason);
            });
        }
        question->open();
    }

    // The name field shows the name that will be written; quietly, as the dialog's own
    // check of a changed name reads the disk.
    void showName(const QString &path) {
        auto *field = findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        if (!field)
            return;
        const QString text = field->text();
        const QString shown = text.left(text.lastIndexOf(QLatin1Char('/')) + 1) + QFileInfo(path).fileName();
        if (shown == text)
            return;
        const QSignalBlocker quiet(field);
        field->setText(shown);
    }

    void settle(const Look &look) {
        chosen = look.path;
        agreed = look.there;
        // Not QFileDialog's own acceptance, which looks at the disk again (and would
        // ask its own question).
        QDialog::accept();
    }

    bool m_looking = false;
    bool m_pressedAgain = false;
    QWidget *m_overlay = nullptr;
    QRect m_over;
};

// The program's own dialog, its choice told through `choice`, which goes with it.
void openOurs(Choice *choice, QWidget *parent, QStandardPaths::StandardLocation folder, const QList<FileType> &types,
              const QString &fileName, const QRect &over) {
    QFileDialog *dialog = make(parent, folder, types, fileName);
    if (parent) {
        overlayQuestion::standOver(dialog, parent->window(), over);
        if (!dialog->isWindow()) {
            static_cast<SaveFileDialog *>(dialog)->standIn(parent->window(), over);
            // As a part of the overlay it is shown, not activated: the keys go to the
            // name, as they do in a dialog the desktop activates. The name's completions
            // stay in the list: their popup, a window of its own, takes the keyboard only
            // once GNOME has shown it, and the keys typed meanwhile were lost.
            if (auto *field = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))) {
                dialog->setFocusProxy(field);
                field->setCompleter(nullptr);
            }
        }
    }
    choice->setParent(dialog);
    QObject::connect(dialog, &QFileDialog::accepted, choice, [choice, dialog] {
        choice->path = chosenPath(dialog);
        choice->agreed = agreement(dialog);
        if (!choice->path.isEmpty())
            Q_EMIT choice->chosen();
    });
    QObject::connect(dialog, &QFileDialog::rejected, choice, [] { diagnostics::print(diagnostics::saveDialogLeft()); });
    diagnostics::print(diagnostics::saveDialogShown(QStringLiteral("the program's")));
    dialog->open();
}

// The desktop's chooser gave `path` (its `type`-th type chosen, -1 unknown): the name is
// settled to an offered type, and what stands there read, on a thread of the program's.
void settlePortalChoice(Choice *choice, QPointer<QWidget> parent, const QString &path, int type,
                        const QList<FileType> &types, const QRect &over) {
    QStringList filters;
    for (const FileType &t : types)
        filters << filterOf(t);
    const QString chosenFilter = filters.value(type < 0 ? 0 : type);
    const QString fallback =
        types.isEmpty() || types.first().suffixes.isEmpty() ? QString() : types.first().suffixes.first();
    runLook(
        choice,
        [path, filters, chosenFilter, fallback] {
            return lookAt(QFileInfo(path).absolutePath(), path, filters, chosenFilter, fallback);
        },
        [choice, parent, path, over](const Look &look) {
            const auto tell = [choice, look] {
                choice->path = look.path;
                choice->agreed = look.there;
                Q_EMIT choice->chosen();
                choice->deleteLater();
            };
            if (look.path.isEmpty()) {
                choice->deleteLater();
                return;
            }
            // The chooser asked about the name it gave; a name completed here, about which
            // it asked nothing, is asked about now.
            if (look.path == path || !asksFirst(look.there)) {
                tell();
                return;
            }
            auto *question = new QMessageBox(
                QMessageBox::Warning, windowTitleText(),
                QStringLiteral("%1 already exists.\nDo you want to replace it?").arg(QFileInfo(look.path).fileName()),
                QMessageBox::Yes | QMessageBox::No, parent.data());
            question->setDefaultButton(QMessageBox::No);
            if (Desktop::windowsDrawTitleBars())
                TitleBar::attachTo(question);
            question->setAttribute(Qt::WA_DeleteOnClose);
            question->setWindowFlag(Qt::WindowStaysOnTopHint);
            if (parent) {
                question->setWindowModality(Qt::WindowModal);
                overlayQuestion::standOver(question, parent->window(), over);
            }
            QObject::connect(question, &QMessageBox::finished, choice, [choice, question, tell] {
                if (question->standardButton(question->clickedButton()) == QMessageBox::Yes)
                    tell();
                else
                    choice->deleteLater();
            });
            question->open();
        });
}

void askDesktop(Choice *choice, QPointer<QWidget> parent, bool hadParent, QStandardPaths::StandardLocation folder,
                const QList<FileType> &types, const QString &fileName, const QString &start, const QRect &over) {
    PortalFileChooser::Save request{windowTitleText(), start, fileName, {}};
    for (const FileType &type : types)
        request.types << PortalFileChooser::FileType{type.label, type.suffixes};
    // The desktop's dialog is another program's window: the overlay's hold on the devices
    // (an X server's grab) would keep them from it.
    if (parent)
        overlayInput::release();
    auto *chooser = new PortalFileChooser(choice);
    QObject::connect(chooser, &PortalFileChooser::finished, choice,
                     [choice, parent, hadParent, folder, types, fileName,
                      over](const PortalFileChooser::Chosen &chosen) {
                         if (!chosen.answered) {
                             // The desktop's chooser could not serve: the program's own instead.
                             diagnostics::print(diagnostics::saveDialogShown(
                                 QStringLiteral("the desktop's failed (%1)").arg(chosen.error)));
                             if (hadParent && !parent)
                                 choice->deleteLater();
                             else
                                 openOurs(choice, parent, folder, types, fileName, over);
                             return;
                         }
                         if (chosen.path.isEmpty()) {
                             diagnostics::print(diagnostics::saveDialogLeft());
                             choice->deleteLater();
                             return;
                         }
                         settlePortalChoice(choice, parent, chosen.path, chosen.type, types, over);
                     });
    diagnostics::print(diagnostics::saveDialogShown(QStringLiteral("the desktop's")));
    chooser->save(PortalFileChooser::parentHandle(parent ? parent->window()->windowHandle() : nullptr), request);
}

QString startFolder(QStandardPaths::StandardLocation folder) {
    QString start = QStandardPaths::writableLocation(folder);
    if (start.isEmpty() || !QDir(start).exists())
        start = QDir::homePath();
    return start;
}
} // namespace

QString windowTitleText() { return QStringLiteral("Save"); }

Choice *open(QWidget *parent, QStandardPaths::StandardLocation folder, const QList<FileType> &types,
             const QString &fileName, const QRect &over) {
    auto *choice = new Choice;
    const QPointer<QWidget> owner(parent);
    const bool hadParent = parent != nullptr;
    PortalFileChooser::whetherOffered(choice, [choice, owner, hadParent, folder, types, fileName, over](bool offered) {
        if (hadParent && !owner) {
            choice->deleteLater();
            return;
        }
        if (offered)
            askDesktop(choice, owner, hadParent, folder, types, fileName, startFolder(folder), over);
        else
            openOurs(choice, owner, folder, types, fileName, over);
    });
    return choice;
}

QFileDialog *make(QWidget *parent, QStandardPaths::StandardLocation folder, const QList<FileType> &types,
                  const QString &fileName) {
    auto *dialog = new SaveFileDialog(parent, windowTitleText(), startFolder(folder));
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setOption(QFileDialog::DontConfirmOverwrite); // the question is ours
    if (Desktop::windowsDrawTitleBars())
        TitleBar::attachTo(dialog);
    // The dialog's list reads the folder on a thread of Qt's, which the dialog waits for
    // as it goes: a look it took again at a file changed meanwhile (the save itself,
    // on a disk that hangs) would hold the window then. The list is read as the user
    // goes to a folder, not again as files in it change.
    if (auto *list = dialog->findChild<QFileSystemModel *>(QStringLiteral("qt_filesystem_model")))
        list->setOption(QFileSystemModel::DontWatchForChanges);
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

QString expandedPath(const QString &folder, const QString &text) {
    if (text.isEmpty())
        return {};
    if (text.startsWith(QLatin1Char('~'))) {
        const qsizetype slash = text.indexOf(QLatin1Char('/'));
        const QString user = text.mid(1, slash < 0 ? -1 : slash - 1);
        const QString rest = slash < 0 ? QString() : text.mid(slash);
        if (user.isEmpty())
            return QDir::homePath() + rest;
        if (std::optional<QString> home = homeOf(user)) {
            if (home->endsWith(QLatin1Char('/')) && !rest.isEmpty())
                home->chop(1);
            return *home + rest;
        }
        // A user the system does not know: a plain name here, as a shell leaves it.
        return inFolder(folder, text);
    }
    if (text.startsWith(QLatin1Char('/')))
        return text;
    return inFolder(folder, text);
}

QString chosenPath(QFileDialog *dialog) {
    if (const auto *own = dynamic_cast<const SaveFileDialog *>(dialog); own && !own->chosen.isEmpty())
        return own->chosen;
    return withOfferedSuffix(dialog->selectedFiles().value(0), dialog->nameFilters(), dialog->selectedNameFilter(),
                             dialog->defaultSuffix());
}

safeFile::Agreement agreement(QFileDialog *dialog) {
    if (const auto *own = dynamic_cast<const SaveFileDialog *>(dialog); own && !own->chosen.isEmpty())
        return own->agreed;
    return {safeFile::Agreement::Kind::Unknown, {}, std::nullopt};
}

} // namespace qn::saveDialog

#include "capture/SaveDialog.h"

#include "app/state/Helper.h"
#include "app/state/MovieSaves.h"
#include "app/state/RecordingsFolder.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <pwd.h>
#include <thread>
#include <unistd.h>

using namespace qn;

namespace {

const QList<saveDialog::FileType> kImageTypes = {{QStringLiteral("PNG image"), {QStringLiteral("png")}},
                                                 {QStringLiteral("JPEG image"),
                                                  {QStringLiteral("jpg"), QStringLiteral("jpeg")}}};

// The dialog of a user whose home has no folder for pictures (nor anything else).
struct Dialog {
    QTemporaryDir home;
    QByteArray oldHome = qgetenv("HOME");
    std::unique_ptr<QFileDialog> dialog;

    explicit Dialog(const QString &name, const QList<saveDialog::FileType> &types = kImageTypes) {
        qputenv("HOME", QFile::encodeName(home.path()));
        dialog.reset(saveDialog::make(nullptr, QStandardPaths::PicturesLocation, types, name));
        dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    }
    ~Dialog() { qputenv("HOME", oldHome); }

    void type(const QString &name) {
        auto *field = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(field, nullptr);
        field->setText(name);
    }
    // As the user does it: a key on the type list, which is what tells the dialog a
    // type was chosen (choosing it from code does not).
    void chooseType(int index) {
        auto *types = dialog->findChild<QComboBox *>(QStringLiteral("fileTypeCombo"));
        ASSERT_NE(types, nullptr);
        while (types->currentIndex() < index)
            QTest::keyClick(types, Qt::Key_Down);
        while (types->currentIndex() > index)
            QTest::keyClick(types, Qt::Key_Up);
    }
};

} // namespace

TEST(SaveDialog, OpensAtHomeWithTheProposedNameAndTheTypesInOrder) {
    Dialog d(QStringLiteral("Screenshot 2026-01-02 10.11.12.png"));
    EXPECT_EQ(d.dialog->windowTitle(), QStringLiteral("Save"));
    EXPECT_EQ(QDir(d.dialog->directory()).canonicalPath(), QDir(d.home.path()).canonicalPath());
    EXPECT_EQ(d.dialog->nameFilters(),
              (QStringList{QStringLiteral("PNG image (*.png)"), QStringLiteral("JPEG image (*.jpg *.jpeg)")}));
    EXPECT_EQ(QFileInfo(saveDialog::chosenPath(d.dialog.get())).fileName(),
              QStringLiteral("Screenshot 2026-01-02 10.11.12.png"));
    EXPECT_TRUE(d.dialog->testOption(QFileDialog::DontUseNativeDialog));
    EXPECT_TRUE(d.dialog->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    // Its list is not read again behind the user's back (harness: the question on a
    // disk that hangs).
    const auto *list = d.dialog->findChild<QFileSystemModel *>(QStringLiteral("qt_filesystem_model"));
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(list->testOption(QFileSystemModel::DontWatchForChanges));
}

// A name with dots in it ("10.11.12") has no type of its own unless it ends in one:
// the chosen type is what it gets.
TEST(SaveDialog, TheChosenTypeGoesWhereTheNameHasNone) {
    struct Case {
        const char *typed;
        int type;
        const char *chosen;
    };
    const Case cases[] = {
        {"shot", 0, "shot.png"},
        {"shot", 1, "shot.jpg"},
        {"shot.jpeg", 0, "shot.jpeg"},
        {"shot.PNG", 1, "shot.PNG"},
        // Another program's type stays in the name, the content's type follows it.
        {"shot.bmp", 0, "shot.bmp.png"},
        {"shot.webp", 0, "shot.webp.png"},
        {"shot.tif", 0, "shot.tif.png"},
        {"shot.bmp", 1, "shot.bmp.jpg"},
        {"10.11.12", 0, "10.11.12.png"},
        // Dots left at the end are no type.
        {"shot.", 0, "shot.png"},
        {"shot...", 1, "shot.jpg"},
        {"shot.jpg.", 0, "shot.jpg"},
        {".png", 0, ".png"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        Dialog d(QStringLiteral("proposed.png"));
        d.chooseType(c.type);
        d.type(QString::fromUtf8(c.typed));
        EXPECT_EQ(QFileInfo(saveDialog::chosenPath(d.dialog.get())).fileName(), QString::fromUtf8(c.chosen));
    }
}

TEST(SaveDialog, ChoosingAnotherTypeRenamesTheProposal) {
    Dialog d(QStringLiteral("Screenshot 2026-01-02 10.11.12.png"));
    d.chooseType(1);
    EXPECT_EQ(QFileInfo(saveDialog::chosenPath(d.dialog.get())).fileName(),
              QStringLiteral("Screenshot 2026-01-02 10.11.12.jpg"));
    d.chooseType(0);
    EXPECT_EQ(QFileInfo(saveDialog::chosenPath(d.dialog.get())).fileName(),
              QStringLiteral("Screenshot 2026-01-02 10.11.12.png"));
}

// The dialog accepts the name that will be written, so that its question whether to
// replace a file is about that file.
TEST(SaveDialog, AcceptsTheSettledName) {
    Dialog d(QStringLiteral("proposed.png"));
    d.type(QStringLiteral("shot.webp"));
    QMetaObject::invokeMethod(d.dialog.get(), "accept"); // as the Save button does
    // What stands there is read off the window's thread: the answer comes a moment later.
    ASSERT_TRUE(QTest::qWaitFor([&] { return d.dialog->result() == QDialog::Accepted; }, 5000));
    EXPECT_EQ(saveDialog::agreement(d.dialog.get()).kind, safeFile::Agreement::Kind::Nothing);
    EXPECT_EQ(QFileInfo(d.dialog->selectedFiles().value(0)).fileName(), QStringLiteral("shot.webp.png"));
    EXPECT_EQ(QFileInfo(saveDialog::chosenPath(d.dialog.get())).fileName(), QStringLiteral("shot.webp.png"));
}

namespace {

// The home of a user the system knows, and the name of one it does not.
struct KnownUser {
    QString name;
    QString home;
};
KnownUser thisUser() {
    const passwd *me = ::getpwuid(::geteuid());
    return me ? KnownUser{QString::fromLocal8Bit(me->pw_name), QFile::decodeName(me->pw_dir)} : KnownUser{};
}

QString unknownUser() {
    for (int i = 0;; ++i) {
        const QString name = QStringLiteral("qn-nobody-%1").arg(i);
        if (!::getpwnam(name.toLocal8Bit().constData()))
            return name;
    }
}

} // namespace

// A name typed the way a shell reads a word: "~" is the home folder, "~name" that
// user's, and a user the system does not know leaves the word a plain name in the
// folder the dialog shows (a folder may be called "~name"; the shell leaves it so too).
TEST(SaveDialog, ATildeNameIsAHomeAsAShellReadsIt) {
    const KnownUser me = thisUser();
    ASSERT_FALSE(me.name.isEmpty());
    const QString home = QDir::homePath();
    const QString nobody = unknownUser();
    const QString folder = QStringLiteral("/srv/shots");
    const struct {
        QString typed;
        QString folder;
        QString path;
    } cases[] = {
        {QString(), folder, QString()},
        {QStringLiteral("~"), folder, home},
        {QStringLiteral("~/a.png"), folder, home + QStringLiteral("/a.png")},
        {QStringLiteral("~") + me.name, folder, me.home},
        {QStringLiteral("~") + me.name + QStringLiteral("/a.png"), folder, me.home + QStringLiteral("/a.png")},
        {QStringLiteral("~") + me.name + QStringLiteral("/x/../b c.png"), folder,
         me.home + QStringLiteral("/x/../b c.png")},
        {QStringLiteral("~") + nobody + QStringLiteral("/a.png"), folder,
         folder + QStringLiteral("/~") + nobody + QStringLiteral("/a.png")},
        {QStringLiteral("~") + nobody, QStringLiteral("/"), QStringLiteral("/~") + nobody},
        {QStringLiteral("a~b.png"), folder, folder + QStringLiteral("/a~b.png")},
        {QStringLiteral("/tmp/~") + me.name + QStringLiteral(".png"), folder,
         QStringLiteral("/tmp/~") + me.name + QStringLiteral(".png")},
        {QStringLiteral("a.png"), QStringLiteral("/"), QStringLiteral("/a.png")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(saveDialog::expandedPath(c.folder, c.typed), c.path) << c.typed.toStdString();
}

// Typed into the dialog, "~name/…" is read on the look's thread and settles on that
// user's home.
TEST(SaveDialog, AcceptsANameInAnotherUsersHome) {
    const KnownUser me = thisUser();
    ASSERT_FALSE(me.name.isEmpty());
    Dialog d(QStringLiteral("proposed.png"));
    d.type(QStringLiteral("~") + me.name + QStringLiteral("/qn-no-such-folder/shot"));
    QMetaObject::invokeMethod(d.dialog.get(), "accept");
    ASSERT_TRUE(QTest::qWaitFor([&] { return d.dialog->result() == QDialog::Accepted; }, 5000));
    EXPECT_EQ(saveDialog::chosenPath(d.dialog.get()), me.home + QStringLiteral("/qn-no-such-folder/shot.png"));
}

namespace {

QByteArray readFile(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}

bool writeFile(const QString &path, const QByteArray &bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

QMessageBox *questionOf(QFileDialog *dialog) {
    for (QMessageBox *box : dialog->findChildren<QMessageBox *>())
        if (box->isVisible())
            return box;
    return nullptr;
}

} // namespace

// What the user agrees to replace is the file the dialog asked about, as it was read
// when asked: a movie's save replaces that very file, placed as new where it went
// since; a file written there after the question (however soon after the answer) is
// never replaced, and the notice says where the movie is kept.
TEST(SaveDialog, AMovieReplacesOnlyTheFileTheDialogAskedAbout) {
    struct Case {
        const char *what;
        bool link; // the name is a link to "real.mov" beside it
        // Done to the name and the file it names (the same but for a link); none: nothing.
        using Change = std::function<void(const QString &name, const QString &file)>;
        Change beforeAsking;
        Change whileAsked;
        int afterMs; // the wait after the answer, then:
        Change afterAnswer;
        bool replaced;
    };
    const auto rewrite = [](const QString &, const QString &file) {
        ASSERT_TRUE(writeFile(file, "theirs, written then"));
    };
    const auto remove = [](const QString &, const QString &file) { ASSERT_TRUE(QFile::remove(file)); };
    const auto renamedOver = [](const QString &, const QString &path) {
        ASSERT_TRUE(writeFile(path + QStringLiteral(".new"), "theirs, written then"));
        ASSERT_EQ(std::rename(QFile::encodeName(path + QStringLiteral(".new")).constData(),
                              QFile::encodeName(path).constData()),
                  0);
    };
    const auto relinked = [](const QString &path, const QString &) {
        const QString other = QFileInfo(path).absolutePath() + QStringLiteral("/other.mov");
        ASSERT_TRUE(writeFile(other, "theirs, written then"));
        ASSERT_TRUE(QFile::remove(path));
        ASSERT_TRUE(QFile::link(other, path));
    };
    const Case cases[] = {
        {"unchanged", false, {}, {}, 0, {}, true},
        {"rewritten before the question", false, rewrite, {}, 0, {}, true},
        {"rewritten while asked", false, {}, rewrite, 0, {}, false},
        {"rewritten 10 ms after the answer", false, {}, {}, 10, rewrite, false},
        {"rewritten 40 ms after the answer", false, {}, {}, 40, rewrite, false},
        {"another file put there 10 ms after the answer", false, {}, {}, 10, renamedOver, false},
        {"removed after the answer: placed as new", false, {}, {}, 10, remove, true},
        {"a link, unchanged", true, {}, {}, 0, {}, true},
        {"a link whose file is rewritten 10 ms after the answer", true, {}, {}, 10, rewrite, false},
        {"a link pointed elsewhere 10 ms after the answer", true, {}, {}, 10, relinked, false},
    };
    const QString movieName = QStringLiteral("Video 2026-12-01 10.00.00.mov");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir cache;
        QTemporaryDir out;
        const Helper::RecordingsPlace found = Helper::recordingsFolderIn({cache.path()});
        ASSERT_TRUE(found.folder);
        const auto folder = std::make_shared<RecordingsFolder>(found.folder, found.path);
        ASSERT_TRUE(writeFile(found.path + QLatin1Char('/') + movieName, "the movie"));
        ASSERT_TRUE(folder->mark(movieName));
        const QString name = out.filePath(QStringLiteral("my movie.mov"));
        // What the save writes to: the name, or the file its link names.
        const QString file = c.link ? out.filePath(QStringLiteral("real.mov")) : name;
        ASSERT_TRUE(writeFile(file, "the user's old"));
        if (c.link) {
            ASSERT_TRUE(QFile::link(file, name));
        }
        if (c.beforeAsking)
            c.beforeAsking(name, file);

        Dialog d(QStringLiteral("proposed.mov"), {{QStringLiteral("QuickTime movie"), {QStringLiteral("mov")}}});
        MovieSaves saves;
        MovieSaves::Save *save = saves.begin(movieName, 1, d.dialog.get());
        std::function<void(const MovieSaves::Movie &)> finishing;
        std::optional<MovieSaves::Outcome> outcome;
        // As the capture does: the save starts on the answer.
        QObject::connect(d.dialog.get(), &QFileDialog::accepted, [&] {
            saves.saveTo(
                save, saveDialog::chosenPath(d.dialog.get()), saveDialog::agreement(d.dialog.get()), folder,
                [&](std::function<void(const MovieSaves::Movie &)> finished) { finishing = std::move(finished); },
                [&](const MovieSaves::Outcome &o) { outcome = o; });
        });
        d.type(name);
        QMetaObject::invokeMethod(d.dialog.get(), "accept");
        ASSERT_TRUE(QTest::qWaitFor([&] { return questionOf(d.dialog.get()) != nullptr; }, 5000));
        QMessageBox *question = questionOf(d.dialog.get());
        EXPECT_EQ(question->text(), QStringLiteral("my movie.mov already exists.\nDo you want to replace it?"));
        EXPECT_EQ(question->windowTitle(), QStringLiteral("Save"));
        if (c.whileAsked)
            c.whileAsked(name, file);
        question->button(QMessageBox::Yes)->click();
        EXPECT_EQ(d.dialog->result(), QDialog::Accepted);
        std::this_thread::sleep_for(std::chrono::milliseconds(c.afterMs));
        if (c.afterAnswer)
            c.afterAnswer(name, file);
        // The recording's finish, once the save is written down.
        ASSERT_TRUE(QTest::qWaitFor([&] { return bool(finishing); }, 5000));
        finishing({folder, movieName});
        ASSERT_TRUE(QTest::qWaitFor([&] { return outcome.has_value(); }, 10000));
        if (c.replaced) {
            EXPECT_EQ(outcome->error, QString());
            EXPECT_EQ(readFile(file), "the movie");
            EXPECT_EQ(QFileInfo(name).isSymLink(), c.link);
        } else {
            const QString kept = found.path + QLatin1Char('/') + movieName;
            EXPECT_EQ(outcome->notice,
                      QStringLiteral("Could not save the movie to %1: another file is there now. The movie is still "
                                     "kept at %2 (for 14 days).")
                          .arg(name, kept));
            EXPECT_EQ(readFile(kept), "the movie");
            EXPECT_EQ(readFile(name), "theirs, written then");
        }
        // Nothing half-made is left beside it.
        for (const QString &left : QDir(out.path()).entryList(QDir::Files | QDir::Hidden | QDir::System))
            EXPECT_FALSE(left.contains(QStringLiteral(".part"))) << left.toStdString();
    }
}

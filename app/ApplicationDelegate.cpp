#include "app/ApplicationDelegate.h"

#include "app/Analytic.h"
#include "app/ApplicationWiring.h"
#include "app/MainMenu.h"
#include "app/TestSwitches.h"
#include "app/TrayMenu.h"
#include "app/TrayNotification.h"
#include "app/TrayNotificationsManager.h"
#include "app/state/Helper.h"
#include "app/state/Models.h"
#include "app/state/RecordModel.h"
#include "app/state/RecordingsFolder.h"
#include "app/state/SettingsModel.h"
#include "app/state/StartRecovery.h"
#include "capture/DrawCore.h"
#include "capture/WindowsCore.h"
#include "platform/Analytics.h"
#include "platform/Diagnostics.h"
#include "platform/WindowLateness.h"
#include "platform/files/PreferencesStore.h"
#include "platform/movie/MovieWriter.h"
#include "recording/VideoRecorderCore.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QFontMetrics>
#include <QLabel>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <algorithm>
#include <vector>

namespace qn {

ApplicationDelegate::ApplicationDelegate(QObject *parent) : QObject(parent) {}

void ApplicationDelegate::applicationDidFinishLaunching() {
    // An exception that escapes to the event loop ends the process (Qt's own rule),
    // so there is nothing to register for it here.
    // Read once: nothing below app/ looks at the environment for them.
    const TestSwitches switches = TestSwitches::fromEnvironment();
    m_wiring.wireServices(switches);
    // With diagnostics, whenever this thread is kept waiting, a line says for how long.
    new WindowLateness(this);
    Analytics::shared().configure();
    // The first read of the user's name creates the three shared models.
    Analytic::setDefaultParameters();
    MainMenu::shared().build();

    TrayMenu::shared().setup();

    SettingsModel *settings = Models::shared().settingsModel();
    if (settings->needOnboarding())
        WindowsCore::shared().openOnboarding();
    settings->setFirstRun(false);

    // The camera list stays fresh for the whole run (the microphones follow the
    // sound server's own reports: ApplicationWiring).
    QPointer<RecordModel> record = Models::shared().recordModel();
    auto *devices = new QTimer(this);
    devices->setInterval(10'000);
    connect(devices, &QTimer::timeout, this, [record] {
        if (record)
            record->updateVideoDevices();
    });
    devices->start();

    m_wiring.wireRecording(switches);
    recoverMovies();
    m_movieCleaning.start(switches.movieCleaningMs ? std::chrono::milliseconds(*switches.movieCleaningMs)
                                                   : MovieCleaning::kPeriod);

    // The first capture finds its windows made; made once the event loop runs, so
    // the tray is up first. The program has started once they are: a capture asked
    // before would wait behind their making.
    QTimer::singleShot(0, this, [] {
        DrawCore::shared().prepareOverlays();
        diagnostics::report(diagnostics::started());
    });
}

namespace {
// One recovered movie in the notice; `timed`: the cleaning takes it in time, which
// the notice says as every notice of such a movie does.
QString recoveredSentence(const MovieWriter::RecoveredMovie &movie, bool timed) {
    const QString limit = timed ? QLatin1Char(' ') + Helper::unsavedMovieKeptFor() : QString();
    if (movie.ok && movie.error.isEmpty())
        return QStringLiteral("A recording that was cut short is recovered: %1%2").arg(movie.path, limit);
    if (movie.ok)
        return QStringLiteral("A recording that was cut short is kept, playable, at %1%2 (%3)")
            .arg(movie.path, limit, movie.error);
    if (movie.waiting)
        return QStringLiteral("A recording that was cut short is at %1, not made a movie yet: %2. A start that can "
                              "write to that folder makes it one.")
            .arg(movie.path, movie.error);
    const QString which = movie.recording.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(movie.recording);
    // Only a file that is there is named as kept.
    if (!movie.path.isEmpty() && QFileInfo::exists(movie.path))
        return QStringLiteral("A recording that was cut short%1 could not be recovered (%2); it is kept at %3")
            .arg(which, movie.error, movie.path);
    return QStringLiteral("A recording that was cut short%1 could not be recovered (%2); nothing of it is kept.")
        .arg(which, movie.error);
}

// As many sentences as fit `maxLines` lines of `width`; the rest are counted in a
// last one, so that the notice never runs off the screen however many there are.
QStringList recoveredSentences(const std::vector<MovieWriter::RecoveredMovie> &movies, const QStringList &timed,
                               const QString &folder, const QFont &font, int width, int maxLines) {
    QStringList all;
    int lines = 0;
    for (const MovieWriter::RecoveredMovie &movie : movies) {
        all << recoveredSentence(movie, movie.ok && timed.contains(movie.path));
        lines += int(notice::brokenLines(all.last(), font, width).size());
    }
    if (lines <= maxLines)
        return all;
    // What the movies from `first` on came to, in one sentence.
    const auto rest = [&](size_t first) -> QString {
        qsizetype kept = 0, lost = 0, waiting = 0;
        bool allTimed = true;
        for (size_t i = first; i < movies.size(); ++i) {
            ++(movies[i].ok ? kept : movies[i].waiting ? waiting : lost);
            allTimed = allTimed && (!movies[i].ok || timed.contains(movies[i].path));
        }
        QStringList parts;
        if (kept)
            parts << QStringLiteral("%1 more recordings that were cut short are recovered in %2%3")
                         .arg(kept)
                         .arg(folder, allTimed ? QLatin1Char(' ') + Helper::unsavedMovieKeptFor() : QString());
        if (waiting)
            parts << QStringLiteral("%1 more wait in a read-only folder to be made movies").arg(waiting);
        if (lost)
            parts << QStringLiteral("%1 more could not be recovered").arg(lost);
        return parts.join(QStringLiteral("; ")) + QLatin1Char('.');
    };
    QStringList shown;
    int used = 0;
    for (const QString &sentence : all) {
        const int n = int(notice::brokenLines(sentence, font, width).size());
        const int restLines = int(notice::brokenLines(rest(size_t(shown.size()) + 1), font, width).size());
        if (used + n + restLines > maxLines)
            break;
        shown << sentence;
        used += n;
    }
    if (shown.size() < all.size())
        shown << rest(size_t(shown.size()));
    return shown;
}

// What became of a save the user asked for that a kill or a crash cut short.
QString saveOutcomeSentence(const RecordingsFolder::SaveOutcome &save, const QString &moviePath) {
    switch (save.kind) {
    case RecordingsFolder::SaveOutcome::Kind::Saved:
        return QStringLiteral("A save that was cut short is finished: the movie is saved to %1")
            .arg(save.save.shownDestination());
    case RecordingsFolder::SaveOutcome::Kind::NotSaved:
        if (!moviePath.isEmpty())
            return QStringLiteral("A save that was cut short did not happen: the movie is not at %1 (%2); it is kept "
                                  "at %3")
                .arg(save.save.shownDestination(), save.why, moviePath);
        break;
    case RecordingsFolder::SaveOutcome::Kind::Lost: break;
    }
    return QStringLiteral("A save that was cut short did not happen: the movie is not at %1, and %2.")
        .arg(save.save.shownDestination(), save.why.isEmpty() ? QStringLiteral("nothing of it is kept") : save.why);
}

// The same, and where each file of the user's is that the save's placing held under a
// name of its own when it was cut short and that could not go back to its name.
QString saveSentence(const RecordingsFolder::SaveOutcome &save, const QString &moviePath) {
    QString sentence = saveOutcomeSentence(save, moviePath);
    if (!save.kept.isEmpty() && !sentence.endsWith(QLatin1Char('.')))
        sentence += QLatin1Char('.');
    for (const QByteArray &kept : save.kept)
        sentence += QStringLiteral(" The file that stood at %1 is kept at %2.")
                        .arg(save.save.shownDestination(), QFile::decodeName(kept));
    return sentence;
}

} // namespace

// A recording the program could not finish (it was killed, or crashed) is finished
// now; no movie stays behind in the recordings' folders without a word. The look and
// its order are StartRecovery's; here the user is told what it found.
void ApplicationDelegate::recoverMovies() {
    auto *recovery = new StartRecovery(this);
    recovery->start([recovery](const StartRecovery::Look &look) {
        std::vector<MovieWriter::RecoveredMovie> recovered;
        QStringList timed;
        QStringList saves;
        QString folder = look.chosen;
        for (const StartRecovery::Folder &looked : look.folders) {
            for (size_t i = 0; i < looked.saves.size(); ++i)
                saves << saveSentence(looked.saves[i], looked.savedPaths.value(qsizetype(i)));
            // A movie a save was made of is told about by its save alone.
            const auto ofSave = [&](const MovieWriter::RecoveredMovie &movie) {
                return std::any_of(looked.saves.cbegin(), looked.saves.cend(), [&](const auto &save) {
                    return !save.movie.isEmpty() && QFileInfo(movie.path).fileName() == save.movie &&
                           QFileInfo(movie.path).absolutePath() == looked.place.path;
                });
            };
            for (const MovieWriter::RecoveredMovie &movie : looked.recovered) {
                if (ofSave(movie))
                    continue;
                if (recovered.empty())
                    folder = looked.place.path;
                recovered.push_back(movie);
            }
            timed << looked.timed;
            // A movie finished as the program ended, which it never showed: where it is,
            // and for how long the cleaning leaves it.
            for (const QString &path : looked.untold)
                saves << QStringLiteral("A movie finished as Quillnest ended was never shown: it is at %1%2")
                             .arg(path, looked.cleaned ? QLatin1Char(' ') + Helper::unsavedMovieKeptFor() : QString());
        }
        if (recovered.empty() && saves.isEmpty())
            return;
        // One sentence a line, each broken to fit the screen beside the Close button.
        TrayNotificationsManager &notices = TrayNotificationsManager::shared();
        QLabel *separator = notice::separator();
        NoticeButton *close = notices.closeButton();
        const int room =
            std::max(100, notices.widestContent() - separator->sizeHint().width() - close->sizeHint().width());
        const QFont font = separator->font();
        // A line to spare: a label's lines can stand a pixel or two further apart.
        const int maxLines = std::max(3, (notices.tallestContent() - 16) / QFontMetrics(font).lineSpacing() - 1);
        int saveLines = 0;
        for (const QString &sentence : saves)
            saveLines += int(notice::brokenLines(sentence, font, room).size());
        if (!recovered.empty())
            saves << recoveredSentences(recovered, timed, folder, font, room, std::max(1, maxLines - saveLines));
        QWidget *row = notice::row({notice::paragraphs(saves, room), separator, close});
        // A movie never shown is seen once the user closes the notice that names it; the
        // program's own close at its end is no such thing, and the next start names it again.
        if (recovery->waitsForSeen() &&
            std::any_of(look.folders.cbegin(), look.folders.cend(), [](const StartRecovery::Folder &looked) {
                return !looked.untold.isEmpty() || !looked.unseen.isEmpty();
            }))
            QObject::connect(&notices, &TrayNotificationsManager::closedByUser, row,
                             [row, recovery](const QWidget *part) {
                                 if (part == row || row->isAncestorOf(part))
                                     recovery->untoldSeen();
                             });
        notices.show(std::nullopt, false, row);
    });
}

void ApplicationDelegate::anotherLaunchHandedOver() { diagnostics::report(diagnostics::launchHandedOver()); }

void ApplicationDelegate::terminationRequested(int signalNumber) {
    // The first signal ends the program; later ones (a burst from a logout, Ctrl+C
    // pressed again) can arrive while its movie is still being finished, even from
    // inside that finish, which must neither start over nor be cut short.
    if (m_ending)
        return;
    m_ending = true;
    diagnostics::report(diagnostics::endsOnSignal(signalNumber));
    // The movie first: the quit below may be the last thing the session allows.
    if (VideoRecorderCore *recorder = VideoRecorderCore::sharedIfMade())
        recorder->finishNow();
    QCoreApplication::quit();
}

void ApplicationDelegate::applicationWillTerminate() {
    // Quit in the status menu while recording: the movie is finished, not lost.
    if (VideoRecorderCore *recorder = VideoRecorderCore::sharedIfMade()) {
        recorder->finishNow();
        recorder->stopMicrophoneSession();
        recorder->stopCameraSession();
    }
    m_wiring.unwireStatusMenu();
    // The run's notices leave the desktop with it.
    TrayNotificationsManager::shared().endOfRun();
    TrayMenu::shared().teardown();
    // The settings changed last go down before the program does; a disk that does not
    // answer holds the end a few seconds at most, and the user is told.
    PreferencesStore::shared().finish(PreferencesStore::kFinishMs);
}

} // namespace qn

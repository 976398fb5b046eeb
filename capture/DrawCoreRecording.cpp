// The overlay controller's part in screen recording: the recording bar beside the
// crop area, the movie's save path, the strokes drawn over a recording, and keeping
// our own windows out of the movie.
#include "annotation/DrawViewModel.h"
#include "annotation/DrawnFactory.h"
#include "app/state/Helper.h"
#include "app/state/Models.h"
#include "app/state/RecordModel.h"
#include "app/state/RecordingsFolder.h"
#include "capture/CropWindow.h"
#include "capture/DrawCore.h"
#include "capture/DrawView.h"
#include "capture/SaveDialog.h"
#include "capture/StreamWindowHost.h"
#include "editor_ui/ControlsMenu.h"
#include "editor_ui/Panel.h"
#include "platform/Background.h"
#include "platform/Diagnostics.h"
#include "platform/MovieWriter.h"
#include "platform/SafeFile.h"
#include "platform/ScreenGrabber.h"
#include "recording/VideoRecorderCore.h"
#include "recording/VideoRecorderView.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPainterPath>
#include <QScreen>
#include <QStandardPaths>
#include <QWindow>
#include <cstdio>
#include <malloc.h>

namespace qn {

namespace {
// Where the bar goes: beside the tool column's place, or left of it when it would
// reach the screen's right edge; always on the screen.
QRect recordControlsFrame(const QRectF &crop, const QRect &screen, QSize size) {
    const QRectF local(QPointF(0, 0), QSizeF(screen.size()));
    const QPointF column = Helper::controlsMenuPosition(crop, local);
    qreal x = column.x() + ControlsMenu::kWidth + 16;
    qreal y = column.y() + ControlsMenu::kHeight - size.height();
    if (x + size.width() >= local.right() - 10) {
        x = column.x() - 32 - size.width();
        y -= 16;
    }
    x = std::clamp<qreal>(x, 0, std::max<qreal>(0, local.width() - size.width()));
    y = std::clamp<qreal>(y, 0, std::max<qreal>(0, local.height() - size.height()));
    return QRect(QPoint(qRound(x), qRound(y)) + screen.topLeft(), size);
}

QList<QRect> screenRects() {
    QList<QRect> rects;
    for (QScreen *s : QGuiApplication::screens())
        rects.append(s->geometry());
    return rects;
}

QString rectText(const QRect &r) {
    return QStringLiteral("%1,%2,%3,%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// The crop area of the capture on its screen, global; empty without one.
QRect globalCrop(const DrawViewModel &editor) {
    QScreen *screen = editor.cropScreen();
    if (!screen || !editor.hasCroppedArea())
        return {};
    return editor.croppedArea().toAlignedRect().translated(screen->geometry().topLeft());
}

// Asks for the keyboard once the window is on the screen, and again until it has
// it: the window manager refuses a window it has not finished taking in, and says
// nothing when it does.
class ActivateWhenExposed : public QObject {
public:
    explicit ActivateWhenExposed(QWidget *widget) : QObject(widget), m_widget(widget) {
        m_retry.setInterval(100);
        connect(&m_retry, &QTimer::timeout, this, [this] {
            if (!m_widget || m_widget->isActiveWindow() || ++m_tries > 20) {
                m_retry.stop();
                return;
            }
            m_widget->activateWindow();
        });
    }
    bool eventFilter(QObject *watched, QEvent *event) override {
        auto *window = qobject_cast<QWindow *>(watched);
        if (event->type() == QEvent::Expose && window && window->isExposed() && m_widget && !m_retry.isActive()) {
            m_widget->activateWindow();
            m_retry.start();
        }
        return false;
    }

private:
    QPointer<QWidget> m_widget;
    QTimer m_retry;
    int m_tries = 0;
};

// What lies under a closed window shows again only when its owner repaints it;
// frames read before then may still hold the question.
constexpr int kResumeAfterQuestionMs = 250;
} // namespace

std::optional<QRect> DrawCore::recordedArea() {
    if (!Models::shared().recordModel()->isRecording())
        return std::nullopt;
    const QRect crop = globalCrop(*Models::shared().drawViewModel());
    return crop.isEmpty() ? std::nullopt : std::optional<QRect>(crop);
}

void DrawCore::placeRecordControls() {
    QWidget *panel = m_recordControlsWindow;
    QScreen *screen = model().cropScreen();
    if (!panel || !screen)
        return;
    // The bar is kept out of the crop area before the recording starts too, so that
    // it does not jump away from the pointer at the first click.
    const QRect wanted = panel->geometry();
    const QRect frame =
        Helper::outsideRecorded(wanted, globalCrop(model()), screen->geometry(), screenRects()).value_or(wanted);
    if (!panel->isVisible()) {
        // Kept above the full-screen overlay of its screen by belonging to it, as the
        // overlay's dialogs do. Not changed once shown: that would hide the bar, and
        // its hiding stops the capture devices.
        QScreen *target = QGuiApplication::screenAt(frame.center());
        CropWindow *window = m_windows.value(target ? target : screen);
        if (!window)
            window = m_windows.value(screen);
        if (window && panel->parentWidget() != window)
            panel->setParent(window, panel->windowFlags());
    }
    panel->setGeometry(frame);
    if (panel->isVisible())
        panel->raise();
    // What the bar opens beside itself (its tools palette) keeps out of the movie too.
    if (auto *bar = panel->findChild<VideoRecorderView *>())
        bar->setRecordedArea(globalCrop(model()));
    diagnostics::report(diagnostics::recordingControlsPlaced(rectText(frame)));
}

bool DrawCore::keepQuestionOutOfMovie(QWidget *question) {
    QScreen *screen = model().cropScreen();
    const QRect crop = globalCrop(model());
    QWidget *parent = question->parentWidget();
    if (!screen || crop.isEmpty() || !parent)
        return false;
    question->adjustSize();
    // Room around it: the window manager's frame, and a message box that settles
    // its size only as it is shown.
    const QSize room = question->size() + QSize(48, 48);
    const QRect over = parent->geometry();
    const QRect wanted(over.center() - QPoint(room.width() / 2, room.height() / 2), room);
    if (const auto place = Helper::outsideRecorded(wanted, crop, screen->geometry(), screenRects())) {
        QRect frame(place->topLeft() + QPoint(24, 24), question->size());
        // Beside the bar rather than over it, where its screen has room.
        const QRect bar = m_recordControlsWindow ? m_recordControlsWindow->geometry() : QRect();
        const QScreen *target = QGuiApplication::screenAt(frame.center());
        if (target && bar.intersects(place->adjusted(-8, -8, 8, 8))) {
            const QRect area = target->geometry();
            const QRect right(bar.right() + 1 + 32, frame.y(), frame.width(), frame.height());
            const QRect left(bar.left() - 32 - frame.width(), frame.y(), frame.width(), frame.height());
            const QRect below(frame.x(), bar.bottom() + 1 + 32, frame.width(), frame.height());
            for (const QRect &r : {right, left, below})
                if (area.contains(r) && !r.intersects(crop)) {
                    frame = r;
                    break;
                }
        }
        // Its parent stays the overlay that has the keyboard, wherever it stands: the
        // window manager gives the focus to the dialog of the focused window.
        question->move(frame.topLeft());
        // On another screen than the pointer the window manager leaves the keyboard
        // where it was; the question asks for it, so Esc and Return answer it.
        if (target != QGuiApplication::screenAt(over.center())) {
            question->winId();
            if (QWindow *handle = question->windowHandle())
                handle->installEventFilter(new ActivateWhenExposed(question));
        }
        diagnostics::report(diagnostics::closeQuestionPlaced(rectText(frame), false));
        return false;
    }
    // Nowhere outside (one screen, cropped whole): the question would be recorded,
    // so no frames are taken while it is open.
    RecordModel *record = Models::shared().recordModel();
    if (!record->isRecording() || record->isPaused()) {
        diagnostics::report(diagnostics::closeQuestionPlaced(rectText(QRect(over.center(), QSize(1, 1))), false));
        return false;
    }
    VideoRecorderCore::shared().pause();
    diagnostics::report(diagnostics::closeQuestionPlaced(rectText(QRect(over.center(), QSize(1, 1))), true));
    return true;
}

void DrawCore::resumeAfterQuestion() {
    QTimer::singleShot(kResumeAfterQuestionMs, this, [this] {
        RecordModel *record = Models::shared().recordModel();
        // The recording may have ended meanwhile (the stream failing, the overlay closed).
        if (!isOpen() || !record->isRecording() || !record->isPaused())
            return;
        VideoRecorderView::Recorder::shared().playStartSound();
        record->setIsPaused(false);
        diagnostics::report(diagnostics::closeQuestionResumed());
    });
}

QWidget *DrawCore::recordControlsWindow() const { return m_recordControlsWindow; }

void DrawCore::showRecordControls() {
    if (m_recordControlsWindow) {
        m_recordControlsWindow->raise();
        return;
    }
    // A recording that cannot start, or that stops by itself (the disk filling up, the
    // stream failing), would otherwise just leave the bar idle again: the user is told
    // why in a notice.
    connect(&VideoRecorderCore::shared(), &VideoRecorderCore::recordingFailed, this, &DrawCore::tellRecordingFailed,
            Qt::UniqueConnection);
    QScreen *screen = model().cropScreen();
    if (!screen)
        return;
    const QSize size(VideoRecorderView::kWidth, VideoRecorderView::kHeight);
    auto *panel = new Panel(recordControlsFrame(model().croppedArea(), screen->geometry(), size));
    panel->setObjectName(QStringLiteral("recordControls"));
    panel->setWindowTitle(QStringLiteral("Quillnest recording"));
    auto *bar = new VideoRecorderView(Models::shared().recordModel(), Models::shared().settingsModel(),
                                      VideoRecorderView::Recorder::shared(), panel);
    connect(bar, &VideoRecorderView::recordingAboutToStart, this, [this] {
        if (m_streamWindows)
            m_streamWindows->prepareForRecording();
        parkSnapshotForRecording();
    });
    bar->move(0, 0);
    // Without a compositing manager a window cannot be see-through: the panel is
    // shaped to the bar's rounded outline instead.
    QPainterPath outline;
    outline.addRoundedRect(QRectF(0, 0, size.width(), size.height()), 16, 16);
    panel->setMask(QRegion(outline.toFillPolygon().toPolygon()));
    m_recordControlsWindow = panel;
    placeRecordControls();
    // A crop area moved over the bar after it was shown: out of the movie again as
    // the recording starts.
    connect(Models::shared().recordModel(), &RecordModel::isRecordingChanged, panel, [this] {
        if (Models::shared().recordModel()->isRecording())
            placeRecordControls();
    });
    panel->show();
    panel->raise();
    diagnostics::report(diagnostics::recordingControlsShown());
}

void DrawCore::tellRecordingFailed(const QString &message) {
    m_outputs.showNotice(message);
    // A start that failed never changes the recording state.
    unparkSnapshot();
}

void DrawCore::parkSnapshotForRecording() {
    QScreen *screen = model().cropScreen();
    if (!screen)
        return;
    RecordModel *record = Models::shared().recordModel();
    connect(record, &RecordModel::isRecordingChanged, this, &DrawCore::unparkSnapshot, Qt::UniqueConnection);
    connect(record, &RecordModel::isPausedChanged, this, &DrawCore::followPauseWhileParked, Qt::UniqueConnection);
    // Another tool puts the overlay back over the screen, recording or not.
    connect(&model(), &DrawViewModel::toolChanged, this, &DrawCore::bringSnapshotBackForTool, Qt::UniqueConnection);
    if (m_snapshotsSmallQuality.remove(screen))
        Q_EMIT snapshotsSmallQualityChanged();
    if (m_parkedSnapshot.isNull() && globalCrop(model()).contains(screen->geometry())) {
        ensureOpaque(screen);
        PackedPicture packed = PackedPicture::pack(m_snapshots.value(screen));
        // A picture that cannot be packed stays as it is.
        if (!packed.isNull()) {
            const qsizetype packedBytes = packed.packedBytes();
            m_parkedSnapshot = std::move(packed);
            m_parkedScreen = screen;
            m_parkedWindow = m_windows.value(screen);
            m_parkedGeneration = m_generation;
            m_snapshots.remove(screen);
            if (m_parkedWindow) {
                m_parkedWindow->view()->refreshSnapshot();
                m_parkedWindow->setDormant(true);
            }
            releaseParkedMemory();
            diagnostics::report(diagnostics::frozenPictureParked(packedBytes));
        }
    }
    // Before the recording's own buffers are made, so that they take the place freed.
    malloc_trim(0);
}

void DrawCore::releaseParkedMemory() {
    // The grab's shared memory goes back once nothing holds the picture; a pass on
    // the thread pool that has just finished with it may let go of it a moment later.
    releaseScreenGrabMemory();
    QTimer::singleShot(250, this, [this, generation = m_parkedGeneration] {
        if (!m_parkedSnapshot.isNull() && generation == m_parkedGeneration)
            releaseScreenGrabMemory();
    });
}

void DrawCore::followPauseWhileParked() {
    // While paused the action bar stands in the overlay window, over the live screen:
    // the window needs its frame to show it.
    if (!m_parkedSnapshot.isNull() && m_parkedWindow)
        m_parkedWindow->setDormant(!Models::shared().recordModel()->isPaused());
}

void DrawCore::bringSnapshotBackForTool() {
    if (!m_parkedSnapshot.isNull() && model().tool() != Tool::Video)
        bringSnapshotBack();
}

void DrawCore::unparkSnapshot() {
    if (m_parkedSnapshot.isNull() || Models::shared().recordModel()->isRecording())
        return;
    // Once the end of the recording has run its course: a save closes the capture
    // right after, and then nothing is left to show the picture.
    const int generation = m_parkedGeneration;
    QTimer::singleShot(0, this, [this, generation] {
        if (m_parkedGeneration == generation && !Models::shared().recordModel()->isRecording())
            bringSnapshotBack();
    });
}

void DrawCore::bringSnapshotBack() {
    if (m_parkedSnapshot.isNull())
        return;
    const PackedPicture packed = std::exchange(m_parkedSnapshot, PackedPicture());
    QScreen *screen = m_parkedScreen;
    const QPointer<CropWindow> window = m_parkedWindow;
    m_parkedScreen.clear();
    m_parkedWindow.clear();
    // The capture it belongs to has closed: nothing is left to show the picture, and
    // its window, hidden, waits for the next capture with its frame given back.
    const bool open = screen && isOpen() && m_parkedGeneration == m_generation && m_windows.value(screen) == window;
    const QImage frozen = open ? packed.unpack() : QImage();
    if (!frozen.isNull()) {
        m_snapshots.insert(screen, frozen);
        if (window)
            window->view()->refreshSnapshot();
    }
    if (window)
        window->setDormant(false);
    if (frozen.isNull())
        return;
    startLowQualityCopy(screen);
    diagnostics::report(diagnostics::frozenPictureRestored());
}

void DrawCore::closeRecordControls() {
    QPointer<QWidget> panel = m_recordControlsWindow;
    m_recordControlsWindow.clear();
    if (!panel)
        return;
    if (auto *p = qobject_cast<Panel *>(panel.data()))
        p->close([panel] {
            if (panel)
                panel->deleteLater();
        });
    else
        panel->deleteLater();
    diagnostics::report(diagnostics::recordingControlsClosed());
}

// One save under way. Its holder is the dialog at first (cancelled, the save goes with
// it), then, once the user chose where, DrawCore until the copy has ended.
class DrawCore::MovieSave : public QObject {
public:
    MovieSave(const QString &recording, int generation, QObject *holder)
        : QObject(holder), recording(recording), generation(generation) {}
    const QString recording; // the movie as the capture knew it when the dialog opened
    const int generation;    // the capture it is saved from
    QString destination;     // where the user chose
    // The save as written down in the movie's folder, for the next start should this
    // run end before the copy is whole; no record when it could not be written.
    std::shared_ptr<RecordingsFolder> recordFolder;
    RecordingsFolder::Save written;
    // What is copied: the movie as it was finished, in the folder that holds it.
    std::shared_ptr<RecordingsFolder> folder;
    QString movie;
};

struct DrawCore::MovieCopy {
    QString error;
    bool overRecording = false;
    QString keptAt; // where the movie is when the copy failed; empty when nowhere
};

namespace {
struct WrittenDown {
    RecordingsFolder::Save save;
    QString error;
};

} // namespace

void DrawCore::saveVideoAction() {
    finishEditing();
    CropWindow *window = m_windows.value(model().cropScreen());
    const auto url = VideoRecorderCore::shared().url();
    if (!window || !url) {
        diagnostics::report(diagnostics::noRecordingToSave());
        return;
    }
    QFileDialog *dialog =
        saveDialog::make(window, QStandardPaths::MoviesLocation,
                         {{QStringLiteral("QuickTime movie"), {QStringLiteral("mov")}}}, QFileInfo(*url).fileName());
    MovieSave *save = beginMovieSave(*url, dialog);
    connect(dialog, &QFileDialog::accepted, save,
            [this, dialog, save] { saveMovieTo(save, saveDialog::chosenPath(dialog)); });
    dialog->open();
}

DrawCore::MovieSave *DrawCore::beginMovieSave(const QString &recording, QObject *holder) {
    auto *save = new MovieSave(recording, m_generation, holder);
    ++m_movieSaves;
    connect(save, &QObject::destroyed, this, &DrawCore::movieSaveEnded);
    return save;
}

void DrawCore::movieSaveEnded() {
    --m_movieSaves;
    removeSavedMovies();
}

void DrawCore::saveMovieTo(MovieSave *save, const QString &destination) {
    if (destination.isEmpty())
        return;
    save->destination = destination;
    // The dialog closes now; the save goes on.
    save->setParent(this);
    diagnostics::report(diagnostics::finishingMovie(destination));
    // Written down before the recording ends and the capture closes: from here on, a
    // run cut short leaves the save for the next start to finish or to tell about.
    RecordingsFolder::Save entry;
    entry.movie = QFileInfo(save->recording).fileName();
    entry.recording = recordingNameFor(entry.movie);
    entry.destination = destination;
    const std::shared_ptr<RecordingsFolder> folder =
        save->generation == m_generation ? VideoRecorderCore::shared().movieFolder() : nullptr;
    runInBackground(
        save,
        [folder, entry]() mutable {
            WrittenDown down;
            // The dialog asked before replacing what is there: the next start may
            // replace only that.
            entry.replace = QFileInfo::exists(entry.destination);
            down.save = entry;
            if (!folder) {
                down.error = QStringLiteral("the movie's folder is not known");
                return down;
            }
            down.save.record = folder->beginSave(entry, &down.error);
            return down;
        },
        [this, save, folder](const WrittenDown &down) {
            save->recordFolder = folder;
            save->written = down.save;
            diagnostics::report(down.save.record.isEmpty()
                                    ? diagnostics::movieSaveNotWrittenDown(save->destination, down.error)
                                    : diagnostics::movieSaveWrittenDown(save->destination));
            VideoRecorderCore::stopRecording([this, save = QPointer<MovieSave>(save)] {
                if (save)
                    copyFinishedMovie(save);
            });
        });
}

void DrawCore::copyFinishedMovie(MovieSave *save) {
    // A capture opened since has a recorder and an overlay of its own, which this save
    // leaves alone.
    const bool ownCapture = save->generation == m_generation;
    // The finish may have had to give the movie another name (someone took its own
    // during the recording) or another folder: what is copied is what was finished.
    save->movie = QFileInfo(ownCapture ? VideoRecorderCore::shared().url().value_or(save->recording) : save->recording)
                      .fileName();
    save->folder = ownCapture ? VideoRecorderCore::shared().movieFolder() : save->recordFolder;
    // The movie is finished: the capture has done its part and goes now, not after
    // the copy, so that it is never left showing a recording to start.
    if (ownCapture && isOpen()) {
        closeOverlay(false, true);
        model().reset();
    }
    // The copy of a long recording takes seconds: off the window's thread.
    runInBackground(
        save,
        // The movie `name` copied where the user chose to save it; any thread. The save's
        // record follows the movie when its finish gave it another name or folder, and ends
        // once the copy is whole.
        [recordFolder = save->recordFolder, written = save->written, folder = save->folder, name = save->movie,
         destination = save->destination]() mutable {
            MovieCopy copy;
            if (!folder) {
                copy.error = QStringLiteral("%1 could not be read: its folder is gone").arg(name);
                return copy;
            }
            if (!written.record.isEmpty() && (folder != recordFolder || written.movie != name)) {
                RecordingsFolder::Save moved = written;
                moved.movie = name;
                if (const QString record = folder->beginSave(moved); !record.isEmpty()) {
                    recordFolder->endSave(written.record);
                    recordFolder = folder;
                    written.record = record;
                }
            }
            // The user confirmed replacing a file that is there; a link they chose is
            // followed, and the recording itself is never touched.
            copy.error = folder->copyOut(name, destination, [&](const QString &part) {
                // Someone reading along (a terminal) learns what a copy cut short would leave,
                // where the file system cannot keep it unnamed.
                diagnostics::report(diagnostics::copyingMovie(destination, part));
            });
            // Saved over the recording itself (the dialog went to the recordings' folder):
            // that file is the user's movie now, which the cleaning never takes.
            const QString movie = folder->pathOf(name);
            copy.overRecording =
                !movie.isEmpty() && QFileInfo(destination).canonicalFilePath() == QFileInfo(movie).canonicalFilePath();
            if (copy.overRecording && copy.error.isEmpty())
                folder->forget(name);
            if (copy.error.isEmpty()) {
                if (recordFolder)
                    recordFolder->endSave(written.record);
            } else {
                copy.keptAt = movie;
            }
            return copy;
        },
        [this, save](const MovieCopy &copy) { movieCopied(save, copy); });
}

void DrawCore::movieCopied(MovieSave *save, const MovieCopy &copy) {
    if (!copy.error.isEmpty()) {
        diagnostics::report(diagnostics::movieSaveFailed(save->destination, copy.error));
        // The movie stays in the recordings' folder, and the user is told where, as
        // that folder holds it now; one that went with its folder is said lost.
        m_outputs.showNotice(
            copy.keptAt.isEmpty()
                ? QStringLiteral(
                      "Could not save the movie to %1: %2. The movie is lost: its folder no longer holds it.")
                      .arg(save->destination, copy.error)
                : QStringLiteral("Could not save the movie to %1: %2. The movie is still kept at %3 (for %4 days).")
                      .arg(save->destination, copy.error, copy.keptAt)
                      .arg(Helper::kUnsavedMovieDays));
        // Told: the save is over.
        if (save->recordFolder && !save->written.record.isEmpty())
            runInBackground(
                this, [folder = save->recordFolder, record = save->written.record] { return folder->endSave(record); },
                [](bool) {});
    } else {
        diagnostics::report(diagnostics::savedMovie(save->destination));
        const bool known = std::any_of(m_savedMovies.cbegin(), m_savedMovies.cend(), [&](const SavedMovie &m) {
            return m.folder == save->folder && m.name == save->movie;
        });
        if (!copy.overRecording && save->folder && !known)
            m_savedMovies.push_back({save->folder, save->movie, save->generation});
    }
    // Not at once: this runs inside the copy's watcher, which the save holds.
    save->deleteLater();
}

// A saved movie's recording stays while a save under way may copy it (a second save
// from the same capture) and while its capture is open; then it goes, as the user
// has the movie where they chose.
void DrawCore::removeSavedMovies() {
    if (m_movieSaves > 0)
        return;
    std::vector<SavedMovie> movies;
    for (auto it = m_savedMovies.begin(); it != m_savedMovies.end();) {
        if (isOpen() && it->generation == m_generation) {
            ++it;
            continue;
        }
        movies.push_back(*it);
        it = m_savedMovies.erase(it);
    }
    if (movies.empty())
        return;
    struct Removal {
        QString path;
        QString error;
    };
    runInBackground(
        this,
        [movies] {
            std::vector<Removal> done;
            for (const SavedMovie &movie : movies) {
                const QString path = movie.folder->pathOf(movie.name);
                done.push_back({path.isEmpty() ? movie.name : path, movie.folder->remove(movie.name)});
            }
            return done;
        },
        [](const std::vector<Removal> &done) {
            for (const Removal &r : done)
                diagnostics::report(r.error.isEmpty() ? diagnostics::recordingOfSavedMovieRemoved(r.path)
                                                      : diagnostics::recordingOfSavedMovieKept(r.path, r.error));
        });
}

void DrawCore::recordingDrawChanged(const QList<QPointF> &points, QPointF start, QPointF current) {
    RecordModel *record = Models::shared().recordModel();
    if (start == current || !record->drawingMode())
        return;
    QScreen *screen = model().cropScreen();
    const std::optional<QRectF> frame =
        screen ? std::optional<QRectF>(QRectF(QPointF(0, 0), QSizeF(screen->geometry().size()))) : std::nullopt;
    DrawnPtr made =
        DrawnFactory::makeTool(start, current, points, record->tool(), true, std::nullopt, model().color(), frame);
    record->setDrawingTool(made);
}

void DrawCore::recordingDrawEnded() {
    RecordModel *record = Models::shared().recordModel();
    if (const DrawnPtr drawing = record->drawingTool()) {
        QList<DrawnPtr> list = record->drawedTools();
        list.append(drawing);
        record->setDrawedTools(list);
    }
    record->setDrawingTool(nullptr);
}

} // namespace qn

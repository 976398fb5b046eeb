// The overlay controller's life cycle: a capture's opening (every screen frozen,
// an overlay window on each), its input holding, its closing and the memory it
// keeps between captures.
#include "capture/DrawCore.h"

#include "annotation/DrawViewModel.h"
#include "app/state/Helper.h"
#include "app/state/Models.h"
#include "app/state/RecordModel.h"
#include "capture/CropWindow.h"
#include "capture/DrawView.h"
#include "capture/LargeBufferCache.h"
#include "capture/OverlayNotices.h"
#include "capture/OverlayQuestion.h"
#include "capture/StreamWindowHost.h"
#include "capture/WindowsCore.h"
#include "platform/Diagnostics.h"
#include "platform/desktop/OverlayInput.h"
#include "platform/desktop/WindowSystemWarmUp.h"
#include "platform/screen/ScreenPictures.h"
#include "recording/VideoRecorderCore.h"

#include <QApplication>
#include <QMessageBox>
#include <QMetaMethod>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <cstdio>
#include <malloc.h>
#include <utility>

namespace qn {

DrawCore &DrawCore::shared() {
    static DrawCore core;
    return core;
}

DrawCore::DrawCore(QObject *parent) : QObject(parent) {
    // A tool chosen anywhere (bar, shortcut, a reset) shows its cursor at once, also
    // when it is chosen again.
    connect(&model(), &DrawViewModel::toolChanged, this, [this] { model().setCursor(toolCursor()); });
    // Menus and dialogs take the devices for themselves and give them back to no one:
    // the overlay takes them again when one of our windows gets the focus back.
    connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow *window) {
        if (window && isOpen())
            holdInput();
    });
    connect(Models::shared().recordModel(), &RecordModel::isRecordingChanged, this, [this] {
        if (Models::shared().recordModel()->isRecording()) {
            overlayInput::release();
        } else if (isOpen()) {
            overlayInput::holdPointer();
            holdInput();
        }
    });
    m_releaseMemory.setSingleShot(true);
    m_releaseMemory.setInterval(kKeepMemoryAfterCapture);
    connect(&m_releaseMemory, &QTimer::timeout, this, &DrawCore::releaseOverlayMemory);
}

void DrawCore::holdInput(bool pointerToo) {
    if (!isOpen() || Models::shared().recordModel()->isRecording())
        return;
    if (pointerToo && !overlayInput::holdingPointer()) {
        overlayInput::holdPointer();
        diagnostics::report(diagnostics::pointerHeldLate(overlayInput::holdingPointer()));
    }
    // No hold while one of our popups or dialogs has the devices.
    if (QApplication::activePopupWidget() || QApplication::activeModalWidget())
        return;
    CropWindow *window = m_windows.value(mouseScreen());
    if (!window)
        for (const auto &w : m_windows)
            if (w)
                window = w;
    if (window && window->windowHandle())
        overlayInput::holdKeyboard(window->windowHandle());
}

void DrawCore::catchUpPointer(QPoint global) {
    for (const auto &window : m_windows) {
        if (!window || !window->overlayScreen())
            continue;
        const QPointF local = QPointF(global - window->overlayScreen()->geometry().topLeft());
        if (window->view()->catchUpPointer(local))
            return;
    }
}

void DrawCore::releaseOverlayMemory() {
    if (isOpen())
        return;
    for (const auto &window : std::as_const(m_parkedWindows))
        if (window)
            window->releaseFrame();
    releaseScreenGrabMemory();
    LargeBufferCache::shared().release();
    malloc_trim(0);
    diagnostics::report(diagnostics::overlayMemoryReleased());
}

DrawViewModel &DrawCore::model() const { return *Models::shared().drawViewModel(); }

QMap<QScreen *, CropWindow *> DrawCore::windows() const {
    QMap<QScreen *, CropWindow *> out;
    for (auto it = m_windows.cbegin(); it != m_windows.cend(); ++it)
        if (it.value())
            out.insert(it.key(), it.value());
    return out;
}

QScreen *DrawCore::mouseScreen() const { return QGuiApplication::screenAt(QCursor::pos()); }

// ---------------------------------------------------------------- life cycle

void DrawCore::saveDialogOpened(saveDialog::Choice *choice) {
    m_saveDialog = choice;
    // The answer has closed the capture (a save) or left it open (cancelled, where
    // the asked capture is the open one): a capture asked meanwhile opens once the
    // dialog has gone.
    connect(choice, &QObject::destroyed, this, [this] {
        if (std::exchange(m_captureAfterQuestion, false) && !isOpen() && !m_closeAlertShown)
            QTimer::singleShot(0, this, &DrawCore::createDrawController);
    });
}

void DrawCore::createDrawController() {
    if (isOpen()) {
        // The user may be about to close this one with the question: the next opens then.
        if (m_closeAlertShown && !std::exchange(m_captureAfterQuestion, true))
            diagnostics::print(diagnostics::captureAfterQuestion());
        else if (m_saveDialog && !std::exchange(m_captureAfterQuestion, true))
            diagnostics::print(diagnostics::captureAfterSaveDialog());
        return;
    }
    if (m_picturesAsked) {
        // The capture on its way opens for this one too, unless it waits on a question
        // the desktop asks the user: then the user learns at once what holds it.
        const QString waiting = ScreenPictureSource::current().waitingOn();
        if (waiting.isEmpty()) {
            diagnostics::print(diagnostics::captureOnItsWay());
            return;
        }
        diagnostics::print(diagnostics::captureWaitsOnDesktop(waiting));
        Q_EMIT OverlayNotices::shared().textNoticeRequested(waiting, false);
        return;
    }
    // What the first overlay's window needs of the window system is made while the
    // screens' pictures are on their way, off the window's thread.
    windowSystem::warmUp();
    // A pass still writing into the last pictures ends first.
    for (QScreen *screen : QGuiApplication::screens())
        ensureOpaque(screen);
    // Read at once from an X server; asked of the desktop elsewhere, and then the
    // capture opens when its answer comes (a hot key pressed meanwhile asks nothing
    // more).
    m_picturesAsked = true;
    // While the pictures are on their way, the kept windows of a first capture make their
    // frames (once the window system is ready: making one asks it).
    windowSystem::afterWarmUp(this, [this] {
        if (!m_picturesAsked || isOpen())
            return;
        for (const QPointer<CropWindow> &window : std::as_const(m_parkedWindows))
            if (window)
                window->prepareFrame();
    });
    const int request = ++m_picturesRequest;
    m_picturesWaiting = true;
    if (isSignalConnected(QMetaMethod::fromSignal(&DrawCore::picturesWanted)))
        Q_EMIT picturesWanted(request);
    else
        takePicturesNow(request);
}

void DrawCore::takePicturesNow(int request) {
    if (request != m_picturesRequest || !m_picturesWaiting)
        return;
    m_picturesWaiting = false;
    // What floats of ours leaves the screen before its pictures are taken, which wait until
    // the screen beneath it is drawn again; a recording's own windows (its controls, its
    // notices) stay.
    if (Models::shared().recordModel()->isRecording())
        takePictures();
    else
        m_floatingAside.setAsideBeforePictures({m_recordControlsWindow.data()}, this, [this] { takePictures(); });
}

void DrawCore::takePictures() {
    ScreenPictureSource::current().take(this, [this](ScreenPictures taken) {
        Q_EMIT picturesTaken(taken.unavailable.isEmpty());
        if (!taken.unavailable.isEmpty()) {
            m_picturesAsked = false;
            m_floatingAside.bringBack();
            // Never a black or empty picture offered as the screen: the user learns why
            // there is none.
            diagnostics::print(diagnostics::noScreenPicture(taken.unavailable));
            Q_EMIT picturesUnavailable(taken.unavailable);
            return;
        }
        // A picture that came before the window system was made ready maps its
        // overlay once that is done, rather than wait for it on the window's thread.
        windowSystem::afterWarmUp(this, [this, taken = std::move(taken)]() mutable {
            m_picturesAsked = false;
            openOverlays(std::move(taken));
        });
    });
}

void DrawCore::openOverlays(ScreenPictures taken) {
    if (isOpen())
        return;
    m_releaseMemory.stop();
    ++m_generation;
    m_movieSaves.setOpenCapture(m_generation);
    m_pointerScreen = nullptr;
    // The toolkit merges queued pointer moves into the last one, also across a key
    // event between them: a Space pressed mid-drag would then see the pointer's later
    // place. While a capture is open every move is handled, in order with the keys.
    m_compressedMoves = QCoreApplication::testAttribute(Qt::AA_CompressHighFrequencyEvents);
    QCoreApplication::setAttribute(Qt::AA_CompressHighFrequencyEvents, false);
    // Before any overlay maps and takes the keyboard: the capture's names come from
    // the program the user was in.
    Helper::rememberActiveProgram();
    model().setScreenshotName(Helper::screenshotFileName());
    QScreen *underMouse = mouseScreen();
    const QList<QScreen *> screens = QGuiApplication::screens();
    // Every screen was frozen before any overlay maps, so no overlay is in a picture.
    for (QScreen *screen : screens) {
        const QImage image = taken.pictures.value(screen);
        if (image.isNull())
            m_snapshots.remove(screen);
        else
            m_snapshots.insert(screen, image);
        if (taken.opaqueLater.contains(screen))
            m_opaquePending.insert(screen);
    }
    Q_EMIT snapshotsChanged();
    // One shown while the pictures were on their way would stand above the overlay.
    if (!Models::shared().recordModel()->isRecording())
        m_floatingAside.setAside({m_recordControlsWindow.data()});
    for (QScreen *screen : screens)
        createCropWindow(screen, underMouse);
    if (!Models::shared().recordModel()->isRecording()) {
        overlayInput::holdPointer();
        holdInput();
    }
    // Listed once the overlays are up (they are left out of the list anyway), so the
    // frozen screens appear without waiting for the window manager's answers.
    const int generation = m_generation;
    WindowsCore::shared().windowsOnDisplaysLater(screens, this,
                                                 [this, generation](QHash<QScreen *, QList<Window>> found) {
                                                     if (generation != m_generation || !isOpen())
                                                         return;
                                                     QList<int> counts;
                                                     for (QScreen *screen : QGuiApplication::screens()) {
                                                         m_hightlightWindows.insert(screen, found.value(screen));
                                                         counts << int(found.value(screen).size());
                                                     }
                                                     Q_EMIT hightlightWindowsChanged();
                                                     diagnostics::print(diagnostics::snapWindows(counts));
                                                 });
    // The video tool's windows follow the overlay from its first capture on.
    if (!m_streamWindows)
        m_streamWindows = new StreamWindowHost(*this, this);
    Q_EMIT overlayOpened();
    diagnostics::report(diagnostics::overlayOpened(screens.size()));
}

void DrawCore::prepareOverlays() {
    if (isOpen())
        return;
    for (QScreen *screen : QGuiApplication::screens()) {
        CropWindow *parked = m_parkedWindows.value(screen);
        if (parked && parked->geometry() == screen->geometry())
            continue;
        if (parked)
            parked->deleteLater();
        auto *window = new CropWindow(*this, screen);
        window->prepare();
        m_parkedWindows.insert(screen, window);
    }
    // What the preparing used and let go is handed back, not kept while idle.
    malloc_trim(0);
    // So is what reads the desktop's pictures, off the window's thread.
    ScreenPictureSource::current().prepare();
}

void DrawCore::createCropWindow(QScreen *screen, QScreen *underMouse) {
    if (CropWindow *old = m_windows.value(screen)) {
        old->close();
        old->deleteLater();
    }
    // A window kept from the last capture opens far faster than a new one: its
    // native window and its backing store already exist.
    CropWindow *window = m_parkedWindows.take(screen);
    if (window && (window->overlayScreen() != screen || window->geometry() != screen->geometry())) {
        window->deleteLater();
        window = nullptr;
    }
    if (!window)
        window = new CropWindow(*this, screen);
    m_windows.insert(screen, window);
    window->restoreFullScreen();
    // The snapshot goes into the frame while the server and the window manager map it.
    window->view()->prefillFrame();
    window->show();
    if (screen == underMouse) {
        window->takeFocus();
        m_launchActivation.activateWhenShown(window->windowHandle());
    } else {
        window->raise();
    }
}

void DrawCore::requestClose(bool ask) {
    if (m_closeAlertShown)
        return;
    // A movie still being written is work that a close would end; one this capture did
    // not record (an earlier one's, finishing for its save) is not.
    const bool recording = m_recordingCapture == m_generation &&
                           (Models::shared().recordModel()->isRecording() || VideoRecorderCore::shared().isWriting());
    UndoManager *undo = model().undoManager();
    if (!ask || (!undo->canUndo() && !undo->canRedo() && !recording)) {
        closeOverlay(true, true);
        return;
    }
    QWidget *parent = dialogParent(mouseScreen());
    if (!parent)
        return;
    m_closeAlertShown = true;
    auto *box = new QMessageBox(QMessageBox::Information, QStringLiteral("Quillnest"), QStringLiteral("Are you sure?"),
                                QMessageBox::NoButton, parent);
    box->setInformativeText(QStringLiteral("Everything you\u2019ve done will be lost."));
    QPushButton *ok = box->addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    QPushButton *cancel = box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    box->setDefaultButton(ok);
    box->setWindowModality(Qt::WindowModal);
    box->setWindowFlag(Qt::WindowStaysOnTopHint);
    box->setAttribute(Qt::WA_DeleteOnClose);
    const bool pausedForQuestion = recording && keepQuestionOutOfMovie(box);
    if (!recording)
        overlayQuestion::standOver(box, parent,
                                   model().cropScreen() == parent->screen() ? model().croppedArea().toRect() : QRect());
    connect(box, &QMessageBox::finished, this, [this, box, ok, pausedForQuestion] {
        m_closeAlertShown = false;
        const bool askedAgain = std::exchange(m_captureAfterQuestion, false);
        if (box->clickedButton() == ok) {
            closeOverlay(true, true);
            if (askedAgain)
                QTimer::singleShot(0, this, &DrawCore::createDrawController);
        } else if (pausedForQuestion) {
            resumeAfterQuestion();
        }
    });
    box->open();
    // Laid out by now: the box settles its size as it is shown.
    const auto local = [box](const QWidget *button) {
        const QRect r(button->mapTo(box, QPoint(0, 0)), button->size());
        return QStringLiteral("%1,%2,%3,%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
    };
    diagnostics::print(diagnostics::closeQuestionButtons(local(ok), local(cancel)));
}

QWidget *DrawCore::overlayWindow(QScreen *screen) const { return m_windows.value(screen); }

QWidget *DrawCore::dialogParent(QScreen *screen) const {
    if (CropWindow *w = m_windows.value(screen))
        return w;
    if (CropWindow *w = m_windows.value(model().cropScreen()))
        return w;
    for (const auto &w : m_windows)
        if (w)
            return w;
    return nullptr;
}

void DrawCore::closeOverlay(bool resetModel, bool clearState) {
    const bool wasOpen = isOpen();
    overlayInput::release();
    if (wasOpen)
        QCoreApplication::setAttribute(Qt::AA_CompressHighFrequencyEvents, m_compressedMoves);
    parkWindows();
    m_floatingAside.bringBack();
    closeRecordControls();
    dropWindowsOfGoneScreens();
    if (clearState)
        forgetCapture();
    if (resetModel)
        model().reset();
    // Closing ends a recording: the movie is finished and stays in the recordings' folder.
    VideoRecorderCore::stopRecording();
    if (wasOpen) {
        // A capture frees tens of megabytes of pictures at once; hand them back to
        // the system once the windows are gone, so a tray program stays small.
        QTimer::singleShot(100, this, [] { malloc_trim(0); });
        // The hidden windows' frame buffers and the screens' shared memory (a whole
        // screen each) are kept a while longer: fresh memory costs the next capture
        // more than everything else it does, and captures often come in a row.
        m_releaseMemory.start();
        Q_EMIT overlayClosed();
        diagnostics::report(diagnostics::overlayClosed());
    }
    // The movies saved from it need their recordings no longer.
    m_movieSaves.setOpenCapture(std::nullopt);
}

void DrawCore::parkWindows() {
    const QList<QScreen *> screens = QGuiApplication::screens();
    for (auto it = m_windows.cbegin(); it != m_windows.cend(); ++it) {
        CropWindow *window = it.value();
        if (!window)
            continue;
        window->hide();
        // Kept hidden for the next capture while its screen is still there.
        if (screens.contains(it.key()) && window->overlayScreen() == it.key() && !m_parkedWindows.value(it.key()))
            m_parkedWindows.insert(it.key(), window);
        else
            window->deleteLater();
    }
    m_windows.clear();
}

void DrawCore::dropWindowsOfGoneScreens() {
    const QList<QScreen *> screens = QGuiApplication::screens();
    for (auto it = m_parkedWindows.begin(); it != m_parkedWindows.end();) {
        if (!it.value() || !screens.contains(it.key())) {
            if (it.value())
                it.value()->deleteLater();
            it = m_parkedWindows.erase(it);
        } else {
            ++it;
        }
    }
}

void DrawCore::forgetCapture() {
    // The pass holds its picture, so its memory outlives the pass; none is waited for.
    m_opaquePending.clear();
    m_opaquePasses.clear();
    m_hightlightWindows.clear();
    Q_EMIT hightlightWindowsChanged();
    m_snapshots.clear();
    Q_EMIT snapshotsChanged();
    m_snapshotsSmallQuality.clear();
    Q_EMIT snapshotsSmallQualityChanged();
    m_closeAlertShown = false;
    m_skipToolCreation = false;
    m_moveRecorded = false;
    m_geometry.endDrag();
    // A drag cut short by the close must not pin a cursor in the next capture.
    model().setCacheCursor(std::nullopt);
    model().setIsDrawing(false);
}

} // namespace qn

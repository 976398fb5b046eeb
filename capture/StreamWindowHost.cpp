#include "capture/StreamWindowHost.h"

#include "annotation/DrawViewModel.h"
#include "app/state/Models.h"
#include "app/state/RecordModel.h"
#include "app/state/SettingsModel.h"
#include "capture/CropWindow.h"
#include "capture/DrawCore.h"
#include "capture/DrawView.h"
#include "capture/OverlayChrome.h"
#include "capture/RecordingPassThrough.h"
#include "editor_ui/BottomMenu.h"
#include "editor_ui/ControlsMenu.h"
#include "editor_ui/DrawPanels.h"
#include "editor_ui/MVPopover.h"
#include "platform/Diagnostics.h"
#include "platform/desktop/InputShape.h"
#include "platform/desktop/SeeThroughWindow.h"
#include "recording/RecorderSettings.h"
#include "recording/StreamView.h"
#include "recording/VideoRecorderCore.h"
#include "recording/VideoRecorderOptions.h"

#include <QApplication>
#include <QScreen>
#include <QTimer>
#include <QWindow>

namespace qn {

namespace {
DrawViewModel &editor() { return *Models::shared().drawViewModel(); }
RecordModel &record() { return *Models::shared().recordModel(); }

QString rectText(const QRect &r) {
    if (r.isEmpty())
        return QStringLiteral("none");
    return QStringLiteral("%1,%2,%3,%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

ColorScheme overlayScheme(const QWidget *view) {
    switch (Models::shared().settingsModel()->appearance()) {
    case Appearance::Light: return ColorScheme::Light;
    case Appearance::Dark: return ColorScheme::Dark;
    case Appearance::None: break;
    }
    return environmentColorScheme(view);
}

// The panel's switches start and stop the shared recorder's capture sessions.
RecorderSettings *makeRecorderSettings() {
    auto *settings = new RecorderSettings(&record(), Models::shared().settingsModel());
    const auto startCamera = [] {
        if (const auto error = VideoRecorderCore::shared().startCameraSession())
            diagnostics::report(diagnostics::failure(videoRecordingErrorMessage(*error)));
    };
    QObject::connect(settings, &RecorderSettings::cameraSwitched, settings, [startCamera](bool on) {
        if (on) {
            startCamera();
            return;
        }
        VideoRecorderCore::shared().stopCameraSession();
        record().setCameraStreaming(false);
    });
    QObject::connect(settings, &RecorderSettings::microphoneSwitched, settings, [](bool on) {
        if (on)
            (void)VideoRecorderCore::shared().startMicrophoneSession();
        else
            VideoRecorderCore::shared().stopMicrophoneSession();
    });
    return settings;
}
} // namespace

StreamWindowHost::StreamWindowHost(DrawCore &core, QObject *parent) : QObject(parent), m_core(core) {
    DrawViewModel *m = &editor();
    RecordModel *r = &record();
    connect(&core, &DrawCore::overlayOpened, this, &StreamWindowHost::sync);
    connect(&core, &DrawCore::overlayClosed, this, &StreamWindowHost::sync);
    connect(m, &DrawViewModel::toolChanged, this, &StreamWindowHost::sync);
    connect(m, &DrawViewModel::croppedAreaChanged, this, &StreamWindowHost::sync);
    connect(m, &DrawViewModel::cropScreenChanged, this, &StreamWindowHost::sync);
    connect(r, &RecordModel::isRecordingChanged, this, &StreamWindowHost::sync);
    connect(r, &RecordModel::isPausedChanged, this, &StreamWindowHost::sync);
    // Started or failed to: the card follows the recording state again.
    const auto settled = [this] {
        m_starting = false;
        sync();
    };
    connect(r, &RecordModel::isRecordingChanged, this, settled);
    connect(&VideoRecorderCore::shared(), &VideoRecorderCore::recordingFailed, this, settled);

    // While a recording runs unpaused the overlay lets the mouse through to the
    // windows beneath.
    QPointer<StreamWindowHost> self(this);
    new RecordingPassThrough(
        r,
        [&c = core]() -> QWidget * {
            QScreen *screen = editor().cropScreen();
            return c.isOpen() && screen ? c.windows().value(screen) : nullptr;
        },
        [self](QWidget *overlay, bool ignoresMouse) {
            if (!overlay)
                return;
            // An input shape of its own, not Qt's flag: a window flagged transparent
            // for input loses its keys too, and the overlay must keep Esc.
            setInputPassThrough(overlay, ignoresMouse);
            diagnostics::print(diagnostics::overlayMouse(ignoresMouse));
            if (self)
                self->raiseAboveOverlay();
        },
        this);
    // Which device each capture session runs on, for tests and diagnostics.
    connect(r, &RecordModel::microphoneStreamingChanged, this, [r] {
        const auto device = r->selectedAudioDevice();
        diagnostics::print(diagnostics::microphoneSession(r->microphoneStreaming(), device ? device->name : QString()));
    });
    connect(r, &RecordModel::cameraStreamingChanged, this, [r] {
        const auto device = r->selectedVideoDevice();
        diagnostics::print(diagnostics::cameraSession(r->cameraStreaming(), device ? device->name : QString()));
    });
    connect(&VideoRecorderCore::shared(), &VideoRecorderCore::cameraFrameChanged, this, [this](const QImage &frame) {
        if (m_stream)
            m_stream->setCameraFrame(frame);
    });
}

QRegion StreamWindowHost::overlayMask(const QRect &window, const QRect &hole, const QRect &card,
                                      const QList<QRect> &chrome) {
    if (hole.isEmpty())
        return {};
    QRegion shape = QRegion(window).subtracted(QRegion(hole));
    if (!card.isEmpty())
        shape += card;
    for (const QRect &r : chrome)
        shape += r;
    // Qt takes an empty mask for "no mask", which would put the whole overlay back
    // over a crop area that fills the screen: the movie would then hold the overlay's
    // still picture, and the stream would see no change to read. A region beside the
    // window is still a mask and shows nothing.
    if (shape.isEmpty())
        shape = QRegion(window.left() - 1, window.top() - 1, 1, 1);
    return shape;
}

bool StreamWindowHost::eventFilter(QObject *watched, QEvent *event) {
    // After the window's own handling, which learns where it stands.
    if (watched == m_movesFrom && event->type() == QEvent::Resize)
        QTimer::singleShot(0, this, &StreamWindowHost::sync);
    if (m_parts.contains(watched)) {
        switch (event->type()) {
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::Move:
        case QEvent::Resize: QTimer::singleShot(0, this, &StreamWindowHost::sync); break;
        default: break;
        }
    }
    return false;
}

void StreamWindowHost::showPart(QWidget *part) {
    m_parts.removeAll(nullptr);
    if (!part || m_parts.contains(part))
        return;
    m_parts.append(part);
    part->installEventFilter(this);
    sync();
}

void StreamWindowHost::prepareForRecording() {
    m_starting = true;
    sync();
    // Painted now, before the recording asks the desktop for its pictures: what the start
    // takes away (the options card, the action bar, the tool column) is gone from the
    // desktop's first picture, however busy the machine (a painting left to the next turn
    // of the loop came after the sharing's first pictures there).
    if (m_masked && m_masked->isVisible())
        m_masked->repaint();
}

StreamView *StreamWindowHost::streamView() const { return m_stream; }
QWidget *StreamWindowHost::optionsCard() const { return m_options; }

void StreamWindowHost::raiseAboveOverlay() {
    if (m_stream && m_stream->isVisible())
        SeeThroughWindow::raise(m_stream);
}

void StreamWindowHost::clear() {
    m_starting = false;
    if (m_startingShownBy)
        m_startingShownBy->setRecordingStarting(false);
    m_startingShownBy.clear();
    if (m_masked) {
        m_masked->clearMask();
        m_masked->setShownOnScreen({});
        setInputPassThrough(m_masked, false);
        // The next capture opens full-screen again (a closed overlay is only hidden).
        if (SeeThroughWindow::set(m_masked, false))
            diagnostics::print(diagnostics::overlaySeeThrough(false));
    }
    m_masked.clear();
    // Deleted later: this can run from inside one of their own signals.
    for (QWidget *w : {m_options.data(), static_cast<QWidget *>(m_stream.data())}) {
        if (w) {
            w->hide();
            w->deleteLater();
        }
    }
    m_options.clear();
    m_stream.clear();
    if (!m_hole.isEmpty())
        diagnostics::print(diagnostics::overlayHole(QStringLiteral("none"), QStringLiteral("none")));
    m_hole = QRect();
    m_shapeCard = QRect();
    m_takesMouse.clear();
    m_origin = QPoint();
    m_screen.clear();
}

void StreamWindowHost::sync() {
    DrawCore &core = m_core;
    DrawViewModel &m = editor();
    QScreen *screen = m.cropScreen();
    CropWindow *window = core.isOpen() && screen ? core.windows().value(screen) : nullptr;
    if (!window || m.tool() != Tool::Video) {
        clear();
        return;
    }
    if (m_masked && m_masked != window)
        clear();

    if (QWidget *controls = m_core.recordControlsWindow(); controls && controls != m_keysFrom) {
        m_keysFrom = controls;
        controls->installEventFilter(new KeysToOverlay(
            [&c = m_core]() -> QWidget * {
                QScreen *s = editor().cropScreen();
                return c.isOpen() && s ? c.windows().value(s) : nullptr;
            },
            controls));
    }

    const bool recording = record().isRecording();
    if (recording != m_recording) {
        m_recording = recording;
        // The overlay dims less while recording, everywhere at once.
        if (window->view())
            window->view()->update();
    }
    if (!recording && !m_starting && !m_options && window->view()) {
        auto *wrapper =
            new VideoRecorderOprionsWrapper(&m, overlayScheme(window->view()), makeRecorderSettings, window->view());
        connect(wrapper, &VideoRecorderOprionsWrapper::placed, this, &StreamWindowHost::sync);
        // The settings stay clear of the action bar and the tool column where they can,
        // as of the recording bar.
        if (MVPopover *popover = wrapper->card()->settingsPopover())
            popover->setAvoided([view = QPointer<DrawView>(window->view())] {
                QList<QRect> bars;
                OverlayChrome *chrome = view ? view->findChild<OverlayChrome *>() : nullptr;
                if (DrawPanels *panels = chrome ? chrome->panels() : nullptr)
                    for (QWidget *bar :
                         {static_cast<QWidget *>(panels->bottomMenu()), static_cast<QWidget *>(panels->controlsMenu())})
                        if (bar && bar->isVisible())
                            bars.append(QRect(bar->mapToGlobal(QPoint(0, 0)), bar->size()));
                return bars;
            });
        m_options = wrapper;
        wrapper->show();
        wrapper->raise();
    } else if ((recording || m_starting) && m_options) {
        m_options->hide();
        m_options->deleteLater();
        m_options.clear();
    }

    // The hole: the crop rectangle shows the live desktop and passes clicks to it,
    // except where the options card stands, and where the action bar or the tool
    // column had to be placed inside a large crop area: they stay usable whenever
    // nothing is being recorded (while a recording runs the bar is see-through and
    // the column is gone, so the whole area is recorded).
    const QRect hole = m.hasCroppedArea() ? m.croppedArea().toAlignedRect() : QRect();
    QRect card = (m_options && m_options->isVisible()) ? m_options->geometry() : QRect();
    QList<QRect> chrome;
    if (OverlayChrome *overlayChrome = window->view() ? window->view()->findChild<OverlayChrome *>() : nullptr) {
        if (m_startingShownBy && m_startingShownBy != overlayChrome)
            m_startingShownBy->setRecordingStarting(false);
        m_startingShownBy = overlayChrome;
        overlayChrome->setRecordingStarting(m_starting);
        if (DrawPanels *panels = overlayChrome->panels()) {
            if (m_laidOut != panels) {
                m_laidOut = panels;
                connect(panels, &DrawPanels::laidOut, this, &StreamWindowHost::sync, Qt::UniqueConnection);
            }
            const bool running = (record().isRecording() && !record().isPaused()) || m_starting;
            for (QWidget *bar :
                 {static_cast<QWidget *>(panels->bottomMenu()), static_cast<QWidget *>(panels->controlsMenu())})
                if (bar && bar->isVisible() && !running && bar->geometry().intersects(hole))
                    chrome.append(bar->geometry());
        }
    }
    // What follows is in the screen's coordinates, as the view draws; the window's own are
    // that much off where the desktop put the see-through window below its panels.
    const QPoint origin = SeeThroughWindow::origin(window);
    // The recording bar where it is a part of the overlay: shown wherever it stands.
    if (QWidget *controls = m_core.recordControlsWindow();
        controls && !controls->isWindow() && controls->parentWidget() == window && controls->isVisible() &&
        controls->geometry().translated(origin).intersects(hole)) {
        // To its rounded outline: the corners beside it show the desktop, not the
        // overlay's picture (black once a whole-screen recording has packed it away).
        const QRegion outline = controls->mask().isEmpty() ? QRegion(controls->rect()) : controls->mask();
        for (const QRect &r : outline.translated(controls->pos() + origin))
            chrome.append(r);
    }
    m_parts.removeAll(nullptr);
    for (const QPointer<QWidget> &part : std::as_const(m_parts))
        if (!part->isWindow() && part->parentWidget() == window && part->isVisible())
            chrome.append(part->geometry().translated(origin));
    // From the first crop area on, the live desktop shows through the hole, and is what
    // a recording reads; this stays so for the video tool while the crop is drawn
    // again. Where the window must be mapped again for it, that happens now, before a
    // recording can start: the bar mapped again with it would stop its capture devices.
    // The window takes its hole again below.
    if (!hole.isEmpty() || recording || m_starting) {
        if (SeeThroughWindow::set(window, true)) {
            m_masked.clear();
            diagnostics::print(diagnostics::overlaySeeThrough(true));
        }
        // The bar is shown right after the crop area is set, as its own window: it
        // becomes a part of the overlay once it is there.
        if (SeeThroughWindow::isSet(window))
            QTimer::singleShot(0, this, [this, w = QPointer<CropWindow>(window)] {
                if (w && SeeThroughWindow::adopt(w, m_core.recordControlsWindow())) {
                    m_core.placeRecordControls();
                    sync();
                }
            });
    }
    // Where the overlay must be mapped again to show the desktop, the window with the
    // strokes and the bubble is a part of it, made once it is so: a window of its own
    // would be placed by the desktop, not over the area.
    const bool seeThrough = SeeThroughWindow::isSet(window);
    if ((!m_stream || m_screen != screen) && (seeThrough || !SeeThroughWindow::applies())) {
        // Only one "Stream window" ever exists.
        if (m_stream) {
            m_stream->hide();
            m_stream->deleteLater();
        }
        m_stream = new StreamView(screen, &record(), &m);
        // The strokes drawn over the recording become the overlay's stroke records.
        connect(m_stream, &StreamView::strokeChanged, &core, &DrawCore::recordingDrawChanged);
        connect(m_stream, &StreamView::strokeEnded, &core, &DrawCore::recordingDrawEnded);
        m_screen = screen;
        if (seeThrough && SeeThroughWindow::embed(window, m_stream)) {
            m_stream->setInputHost(window);
            // The part of the overlay that takes the mouse follows the bubble and drawing.
            connect(m_stream, &StreamView::shapeChanged, this, &StreamWindowHost::sync);
            connect(&record(), &RecordModel::drawingModeChanged, m_stream, [this] { sync(); });
        }
        diagnostics::print(diagnostics::streamWindow(rectText(screen->geometry())));
    }

    // A part of the overlay takes the mouse where the desktop still shows: over the
    // area while drawing, and on the camera bubble.
    QList<QRect> takesMouse;
    if (seeThrough && m_stream && !m_stream->isWindow()) {
        if (record().drawingMode() && !hole.isEmpty())
            takesMouse.append(hole);
        if (m_stream->bubbleShown())
            takesMouse.append(m_stream->bubbleRect().toAlignedRect().translated(m_stream->pos() + origin));
    }
    // The desktop's size for the window, which tells where it stands, may come after the
    // hole was cut: cut again then.
    if (m_movesFrom != window) {
        if (m_movesFrom)
            m_movesFrom->removeEventFilter(this);
        m_movesFrom = window;
        window->installEventFilter(this);
    }
    if (hole != m_hole || card != m_shapeCard || chrome != m_shapeChrome || m_masked != window ||
        takesMouse != m_takesMouse || origin != m_origin) {
        m_origin = origin;
        m_hole = hole;
        m_shapeCard = card;
        m_shapeChrome = chrome;
        m_takesMouse = takesMouse;
        m_masked = window;
        const QRegion shownOnScreen = overlayMask(QRect(origin, window->size()), hole, card, chrome);
        const QRegion shown = shownOnScreen.translated(-origin);
        QRegion mask = shown;
        for (const QRect &r : takesMouse)
            mask += r.translated(-origin);
        // Kept in the screen's coordinates: the window may be moved before this runs again.
        window->setShownOnScreen(seeThrough ? shownOnScreen : QRegion());
        if (mask.isEmpty())
            window->clearMask();
        else
            window->setMask(mask);
        // A see-through window's picture is cleared where it is painted again, and
        // painted only where it shows: what it showed where the hole now is (the
        // options card) goes.
        if (seeThrough && !shown.isEmpty())
            window->update(QRegion(window->rect()).subtracted(shown));
        const QPoint onScreens = screen->geometry().topLeft();
        diagnostics::print(
            diagnostics::overlayHole(rectText(hole.translated(onScreens)), rectText(card.translated(onScreens))));
        raiseAboveOverlay();
    }
}

} // namespace qn

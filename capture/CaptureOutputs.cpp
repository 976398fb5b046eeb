#include "capture/CaptureOutputs.h"

#include "annotation/DrawViewModel.h"
#include "annotation/PointTool.h"
#include "app/state/Models.h"
#include "app/state/SettingsModel.h"
#include "app/state/SoundsCore.h"
#include "capture/ImageEncoding.h"
#include "capture/OverlayNotices.h"
#include "capture/PngWriter.h"
#include "capture/SaveDialog.h"
#include "capture/SnapshotView.h"
#include "capture/SnapshotWithCommentsView.h"
#include "cloud/APICore.h"
#include "platform/Analytics.h"
#include "platform/Background.h"
#include "platform/Diagnostics.h"
#include "platform/ThreadHandOff.h"
#include "platform/desktop/ClipboardOwner.h"
#include "platform/desktop/Desktop.h"
#include "platform/files/SafeFile.h"
#include "platform/ocr/Ocr.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QStandardPaths>
#include <QTimer>
#include <functional>
#include <malloc.h>
#include <mutex>
#include <optional>
#include <utility>

namespace qn {

namespace {
// Both copy events start with the Cyrillic letter "с" (U+0441), as the analytics
// account has always received them.
const QString kCopyEvent = QString::fromUtf8("\xd1\x81opy_to_\xd1\x81lipboard");
const QString kCopyTextEvent = QString::fromUtf8("\xd1\x81opy_to_\xd1\x81lipboard_as_text");
const QString kSaveEvent = QStringLiteral("save_to_mac");

// Writes the bytes to `path` through a temporary file that replaces it only when
// complete, so a full disk never leaves half a file. Returns the error, or empty.
QString writeAtomically(const QString &path, const QByteArray &bytes, bool privateFile) {
    if (bytes.isEmpty())
        return QStringLiteral("the image could not be encoded");
    return safeFile::write(path, bytes, privateFile ? safeFile::Mode::PrivateFile : safeFile::Mode::UserFile);
}

// The copy a later save offers is written on a thread of the program's own, never the
// window's nor the pool painting shares (its sync can wait on a slow disk); a failure
// is told, the capture itself goes on. One write at a time: copies made while one is
// under way leave only the newest waiting, which goes next, so a write an older copy
// started late (a disk that hangs, then answers) never replaces a newer one, and a
// stuck disk holds one thread here, not one per copy.
void keepAsLastScreenshot(const QByteArray &png, const QString &path) {
    struct Writes {
        std::mutex mutex;
        bool writing = false;
        std::optional<std::pair<QByteArray, QString>> next;
    };
    static Writes writes;
    {
        const std::lock_guard lock(writes.mutex);
        writes.next.emplace(png, path);
        if (writes.writing)
            return;
        writes.writing = true;
    }
    background::start(threadHandOff::handedTask([] {
        for (;;) {
            std::pair<QByteArray, QString> write;
            {
                const std::lock_guard lock(writes.mutex);
                if (!writes.next) {
                    writes.writing = false;
                    return;
                }
                write = std::move(*writes.next);
                writes.next.reset();
            }
            if (!writeAtomically(write.second, write.first, true).isEmpty())
                diagnostics::report(diagnostics::lastScreenshotNotWritten());
        }
    }));
}

// Pictures are offered as PNG first; the bytes follow the type the name ends with.
saveDialog::Choice *openSaveDialog(QWidget *parent, const QString &name, const QRect &over = {}) {
    return saveDialog::open(parent, QStandardPaths::PicturesLocation,
                            {{QStringLiteral("PNG image"), {QStringLiteral("png")}},
                             {QStringLiteral("JPEG image"), {QStringLiteral("jpg"), QStringLiteral("jpeg")}}},
                            name + QStringLiteral(".png"), over);
}
} // namespace

CaptureOutputs::CaptureOutputs(Capture &capture, QObject *parent) : QObject(parent), m_capture(capture) {}

// ---------------------------------------------------------------- rendering

QImage CaptureOutputs::renderImage(QScreen *, const QImage &snapshot, const QImage &small, const QList<DrawnPtr> &tools,
                                   const QRectF &crop) const {
    SnapshotView view{snapshot, small, tools, model().whiteboard(), crop, false, false};
    const QImage picture = view.render(Models::shared().settingsModel());
    QList<PointTool> points;
    for (const DrawnPtr &tool : tools)
        if (const auto *point = dynamic_cast<const PointTool *>(tool.get()))
            points.append(*point);
    if (picture.isNull() || points.isEmpty())
        return picture;
    const SettingsModel *settings = Models::shared().settingsModel();
    SnapshotWithCommentsView sheet;
    sheet.image = picture;
    sheet.tools = points;
    sheet.appearance = settings->appearance();
    sheet.localWatermark = settings->localWatermark();
    sheet.logo = settings->logo();
    return sheet.render();
}

QImage CaptureOutputs::renderPlainImage(QScreen *, const QImage &snapshot, const QImage &small) const {
    SnapshotView view{snapshot, small, model().drawedTools(), model().whiteboard(), model().croppedArea(), true, false};
    return view.render(Models::shared().settingsModel());
}

QImage CaptureOutputs::renderTextImage(const QImage &snapshot, const QRectF &crop) const {
    SnapshotView view{snapshot, QImage(), model().drawedTools(), model().whiteboard(), crop, true, true};
    return view.render(nullptr);
}

QString CaptureOutputs::lastScreenshotPath() {
    QString folder = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    if (folder.isEmpty())
        folder = QDir::homePath() + QStringLiteral("/.cache/Quillnest");
    safeFile::ensurePrivateFolder(folder);
    return folder + QStringLiteral("/last-screenshot.png");
}

// ---------------------------------------------------------------- outputs

void CaptureOutputs::showNotice(const QString &text) { overlayNotices::showText(text, true); }

void CaptureOutputs::showBriefly(const QString &text) { overlayNotices::showText(text, false); }

void CaptureOutputs::announceCopied(const QString &notice) {
    const SettingsModel &settings = *Models::shared().settingsModel();
    if (!settings.muted())
        SoundsCore::playScreenshotSound();
    if (settings.showNotifications())
        showBriefly(notice);
}

bool CaptureOutputs::refuseEmptyCrop() {
    QScreen *screen = model().cropScreen();
    const QImage snapshot = m_capture.snapshot(screen);
    if (!screen || snapshot.isNull() || !m_capture.isOpen())
        return false;
    const QRect pixels = imageEncoding::pixelRect(model().croppedArea(), snapshot.devicePixelRatio());
    if (!pixels.intersected(snapshot.rect()).isEmpty())
        return false;
    diagnostics::report(diagnostics::nothingToOutput());
    showBriefly(QStringLiteral("The selected area is empty. Drag out a bigger one."));
    // Handles of an empty crop sit on one point; with nothing drawn yet, the next drag
    // starts a new crop instead.
    if (model().drawedTools().isEmpty()) {
        model().setCroppedArea(QRectF());
        model().setCropScreen(nullptr);
    }
    return true;
}

std::optional<CaptureOutputs::OutputSource> CaptureOutputs::takeOutputSource(bool close) {
    m_capture.finishEditing();
    if (refuseEmptyCrop())
        return std::nullopt;
    QScreen *screen = model().cropScreen();
    OutputSource source{screen, m_capture.snapshot(screen), m_capture.smallSnapshot(screen), model().croppedArea()};
    if (!screen || source.snapshot.isNull()) {
        m_capture.closeOverlay(true, true);
        return std::nullopt;
    }
    if (close)
        m_capture.closeOverlay(false, true);
    return source;
}

void CaptureOutputs::copyAction() {
    if (m_copying)
        return;
    // Where the desktop takes a copy only from the program with the keyboard, the
    // overlay keeps it until the picture is offered: once it closes, another window
    // gets the keyboard back, and the offer would be cancelled.
    const bool keepOpen = Desktop::selectionNeedsFocus();
    const auto source = takeOutputSource(!keepOpen);
    if (!source)
        return;
    const std::optional<int> keptOpen = keepOpen ? std::optional<int>(m_capture.generation()) : std::nullopt;
    m_copying = keepOpen;
    QTimer::singleShot(0, this, [this, s = *source, keptOpen] {
        Analytics::shared().logEvent(kCopyEvent);
        const QImage image = renderImage(s.screen, s.snapshot, s.small, model().drawedTools(), s.crop);
        if (!keptOpen)
            model().reset();
        if (image.isNull()) {
            diagnostics::report(diagnostics::nothingToCopy());
            closeKeptOverlay(keptOpen);
            return;
        }
        // The file itself is put together here, on the main thread, whose heap hands
        // back what it no longer holds when trimmed; the worker threads' heaps may not.
        // Compressed among the computing work: saves a hung disk holds never hold a copy.
        runComputation(
            this, [image] { return PngPieces::compress(image); },
            [this, keptOpen](const PngPieces &pieces) { finishCopy(pieces.join(), keptOpen); });
    });
}

void CaptureOutputs::closeKeptOverlay(std::optional<int> keptOpen) {
    if (!keptOpen)
        return;
    m_copying = false;
    // Closed by the user meanwhile, or another capture opened since: not ours to close.
    if (!m_capture.isOpen() || m_capture.generation() != *keptOpen)
        return;
    m_capture.closeOverlay(false, true);
    model().reset();
}

void CaptureOutputs::finishCopy(const QByteArray &png, std::optional<int> keptOpen) {
    if (png.isEmpty()) {
        diagnostics::report(diagnostics::notEncoded());
        closeKeptOverlay(keptOpen);
        return;
    }
    const QPointer<CaptureOutputs> self(this);
    ClipboardOwner::shared().setPng(png, [self, size = png.size()](ClipboardOwner::Outcome outcome) {
        if (self)
            self->tellClipboardOutcome(outcome == ClipboardOwner::Outcome::Refused, QStringLiteral("png"),
                                       QStringLiteral("The screenshot could not be put on the clipboard."),
                                       QStringLiteral("Screenshot copied to Clipboard!"),
                                       [size] { diagnostics::report(diagnostics::copiedPng(size)); });
    });
    // Only once the selection is offered.
    closeKeptOverlay(keptOpen);
    keepAsLastScreenshot(png, lastScreenshotPath());
    // The rendered picture and the encoder's buffers are gone by now; only the PNG the
    // clipboard offers is kept. What the allocator still holds of them goes back.
    QTimer::singleShot(0, this, [] { malloc_trim(0); });
}

void CaptureOutputs::tellClipboardOutcome(bool refused, const QString &kind, const QString &refusedNotice,
                                          const QString &copied, const std::function<void()> &reportCopied) {
    if (refused) {
        diagnostics::report(diagnostics::clipboardRefused(kind));
        showNotice(refusedNotice);
        return;
    }
    announceCopied(copied);
    reportCopied();
}

void CaptureOutputs::copyAsTextAction() {
    m_capture.finishEditing();
    if (m_readingText || m_copying || refuseEmptyCrop())
        return;
    QScreen *screen = model().cropScreen();
    const QImage snapshot = m_capture.snapshot(screen);
    if (!screen || snapshot.isNull()) {
        m_capture.closeOverlay(true, true);
        return;
    }
    // The capture stays open while the text is read: when there is none, the user is
    // told and can pick another area.
    const QImage image = renderTextImage(snapshot, model().croppedArea());
    if (image.isNull()) {
        refuseEmptyCrop();
        return;
    }
    m_readingText = true;
    const int generation = m_capture.generation();
    diagnostics::report(diagnostics::readingText());
    runComputation(
        this, [image] { return recognizeText(image); },
        [this, generation](const QString &text) { finishCopyAsText(text, generation); });
}

void CaptureOutputs::finishCopyAsText(const QString &text, int generation) {
    m_readingText = false;
    // Closed or copied otherwise while the text was read: the user has moved on, and
    // a late text must not replace what they copied since.
    if (!m_capture.isOpen() || generation != m_capture.generation()) {
        diagnostics::report(diagnostics::textReadTooLate());
        return;
    }
    if (text.isEmpty()) {
        // The clipboard keeps what it held: nothing was found to replace it.
        diagnostics::report(diagnostics::noTextFound());
        showBriefly(QStringLiteral("No text found in the selected area."));
        return;
    }
    // Offered while the overlay still has the keyboard (see copyAction), then closed.
    const QPointer<CaptureOutputs> self(this);
    ClipboardOwner::shared().setText(text, [self, size = text.size()](ClipboardOwner::Outcome outcome) {
        if (self)
            self->tellClipboardOutcome(outcome == ClipboardOwner::Outcome::Refused, QStringLiteral("text"),
                                       QStringLiteral("The text could not be put on the clipboard."),
                                       QStringLiteral("Text copied to Clipboard!"),
                                       [size] { diagnostics::report(diagnostics::copiedText(size)); });
    });
    m_capture.closeOverlay(false, true);
    model().reset();
    Analytics::shared().logEvent(kCopyTextEvent);
}

void CaptureOutputs::saveImageAction() {
    m_capture.finishEditing();
    if (refuseEmptyCrop())
        return;
    // The crop screen's picture, wherever the pointer is when saving.
    QScreen *screen = model().cropScreen();
    QWidget *window = m_capture.overlayWindow(screen);
    const QImage snapshot = m_capture.snapshot(screen);
    if (!screen || !window || snapshot.isNull()) {
        m_capture.closeOverlay(true, true);
        return;
    }
    if (m_capture.saveDialogOpen()) {
        diagnostics::print(diagnostics::saveDialogAlreadyOpen());
        return;
    }
    saveDialog::Choice *choice = openSaveDialog(window, model().screenshotName(), model().croppedArea().toRect());
    m_capture.saveDialogOpened(choice);
    QPointer<QScreen> target(screen);
    // The desktop's own dialog leaves the overlay open beneath it: the capture may have
    // closed (and another opened) by the time the user answers. The picture is then the
    // one this capture held as the dialog opened.
    const int generation = m_capture.generation();
    const QImage small = m_capture.smallSnapshot(screen);
    const QList<DrawnPtr> tools = model().drawedTools();
    const QRectF crop = model().croppedArea();
    connect(choice, &saveDialog::Choice::chosen, this,
            [this, choice, target, snapshot, generation, small, tools, crop] {
                const QString path = choice->path;
                const safeFile::Agreement agreed = choice->agreed;
                const bool same = generation == m_capture.generation() && m_capture.isOpen();
                const QImage image = same ? renderImage(target, snapshot, m_capture.smallSnapshot(target),
                                                        model().drawedTools(), model().croppedArea())
                                          : renderImage(target, snapshot, small, tools, crop);
                if (same) {
                    m_capture.closeOverlay(false, true);
                    model().reset();
                }
                if (image.isNull()) {
                    diagnostics::report(diagnostics::nothingToSave());
                    return;
                }
                writeImageFile(path, agreed, image, imageEncoding::isJpegFileName(path));
            });
}

void CaptureOutputs::writeImageFile(const QString &path, const safeFile::Agreement &agreed, const QImage &image,
                                    bool jpeg) {
    runInBackground(
        this,
        [image, path, agreed, jpeg] {
            const QByteArray bytes = jpeg ? imageEncoding::jpegData(image) : imageEncoding::pngData(image);
            if (bytes.isEmpty())
                return QStringLiteral("the image could not be encoded");
            // Only the file the dialog asked about is replaced: one written there since
            // is left, and the picture is offered for saving elsewhere.
            safeFile::Writer writer(safeFile::SystemPath{QFile::encodeName(path)}, safeFile::Mode::UserFile);
            writer.write(bytes);
            return writer.commitAgreed(agreed) == safeFile::Placed::Done ? QString() : writer.error();
        },
        [this, path, image](const QString &error) {
            if (error.isEmpty()) {
                Analytics::shared().logEvent(kSaveEvent);
                diagnostics::report(diagnostics::saved(path));
                return;
            }
            // The capture is not lost: the notice offers it for saving elsewhere. Its
            // text is short, so that the system's reason shows whole.
            diagnostics::report(diagnostics::saveFailed(path, error));
            overlayNotices::showError(imageEncoding::pngData(image), QStringLiteral("Not saved: ") + error);
        });
}

void CaptureOutputs::saveImageData(const QByteArray &pngData) {
    saveDialog::Choice *choice = openSaveDialog(nullptr, model().screenshotName());
    connect(choice, &saveDialog::Choice::chosen, this, [this, choice, pngData] {
        const QString path = choice->path;
        if (path.isEmpty())
            return;
        QImage image;
        image.loadFromData(pngData, "PNG");
        if (image.isNull()) {
            diagnostics::report(diagnostics::imageToSaveUnreadable());
            return;
        }
        writeImageFile(path, choice->agreed, image, imageEncoding::isJpegFileName(path));
    });
}

void CaptureOutputs::uploadAction() {
    const auto source = takeOutputSource();
    if (!source)
        return;
    QTimer::singleShot(0, this, [this, s = *source] { uploadImage(s); });
}

void CaptureOutputs::uploadImage(const OutputSource &s) {
    const QList<DrawnPtr> tools = model().drawedTools();
    // The cloud's picture carries no comments column: the points travel as data.
    const QImage image = renderPlainImage(s.screen, s.snapshot, s.small);
    if (image.isNull()) {
        diagnostics::report(diagnostics::nothingToUpload());
    } else {
        APICore &api = APICore::shared();
        const bool signedIn = Models::shared().settingsModel()->signedIn();
        if (signedIn && api.isServiceReachable()) {
            const qreal scale = s.screen ? s.screen->devicePixelRatio() : image.devicePixelRatio();
            QPointer<CaptureOutputs> self(this);
            api.uploadImage(image, std::nullopt, std::nullopt, scale, s.crop, commentPointsOf(tools),
                            [self, s, tools](APICore::UploadResult result) {
                                if (!self)
                                    return;
                                if (result.ok()) {
                                    const auto &draft = result.value();
                                    diagnostics::report(diagnostics::uploaded());
                                    overlayNotices::showUploaded(draft ? draft->draft_url : std::nullopt);
                                    return;
                                }
                                diagnostics::print(diagnostics::uploadFailed());
                                self->uploadFailed(s, tools, result.error().description(),
                                                   result.error().isQlntError());
                            });
            diagnostics::report(diagnostics::uploadStarted());
        } else {
            keepForSaving(s, signedIn);
        }
    }
    model().reset();
}

void CaptureOutputs::keepForSaving(const OutputSource &s, bool signedIn) {
    const QImage image = renderImage(s.screen, s.snapshot, s.small, model().drawedTools(), s.crop);
    const QByteArray png = imageEncoding::pngData(image);
    if (png.isEmpty()) {
        diagnostics::report(diagnostics::notEncoded());
        return;
    }
    keepAsLastScreenshot(png, lastScreenshotPath());
    diagnostics::print(
        diagnostics::uploadNotStarted(signedIn ? QStringLiteral("offline") : QStringLiteral("signed out")));
    if (!signedIn) {
        overlayNotices::showSignInRequired(png);
        return;
    }
    // Offline: the capture is offered for saving even when the network has come back
    // in the meantime, so that it is never dropped without a word.
    overlayNotices::showNoInternet(png);
}

void CaptureOutputs::uploadFailed(const OutputSource &s, const QList<DrawnPtr> &tools, const QString &error,
                                  bool ownError) {
    if (!ownError)
        diagnostics::report(diagnostics::failure(error));
    // The capture as it was uploaded, drawn objects included, offered for saving.
    const QByteArray png = imageEncoding::pngData(renderImage(s.screen, s.snapshot, s.small, tools, s.crop));
    overlayNotices::showError(png.isEmpty() ? std::nullopt : std::optional<QByteArray>(png), error);
}

} // namespace qn

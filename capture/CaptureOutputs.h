#pragma once
#include "annotation/BaseTool.h"
#include "platform/files/SafeFile.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QScreen>
#include <QString>
#include <functional>
#include <optional>

class QWidget;

namespace qn {

class DrawViewModel;
namespace saveDialog {
class Choice;
}

// What a capture gives out: the exported picture, the clipboard copy, the copy as
// text, the saved file, the upload, and the capture kept for saving when an upload
// cannot go. It works from the open capture through `Capture` and closes it when an
// output takes it away; encoding, text recognition and file writes run on the
// thread pool and come back here.
class CaptureOutputs : public QObject {
    Q_OBJECT
public:
    // The open capture as the outputs see it.
    class Capture {
    public:
        virtual ~Capture() = default;
        virtual DrawViewModel &model() const = 0;
        virtual bool isOpen() const = 0;
        // The frozen screen and its low-quality copy (null when there is none).
        virtual QImage snapshot(QScreen *screen) const = 0;
        virtual QImage smallSnapshot(QScreen *screen) const = 0;
        // The overlay window of `screen`, which dialogs belong to; null without one.
        virtual QWidget *overlayWindow(QScreen *screen) const = 0;
        // Ends the edit under way, so that the drawn objects are complete.
        virtual void finishEditing() = 0;
        virtual void closeOverlay(bool resetModel, bool clearState) = 0;
        // Which capture is open; background work of an earlier one is dropped.
        virtual int generation() const = 0;
        // The one save dialog of the capture: while it is open no other opens (the
        // desktop's chooser is no modal window of ours, so the overlay still takes
        // Ctrl+S), and a capture asked meanwhile waits on its answer.
        virtual bool saveDialogOpen() const = 0;
        virtual void saveDialogOpened(saveDialog::Choice *choice) = 0;
    };

    explicit CaptureOutputs(Capture &capture, QObject *parent = nullptr);

    void copyAction();
    void copyAsTextAction();
    void saveImageAction();
    // Hands the capture to the cloud service (signed in) or offers it for saving.
    void uploadAction();
    // Offers already-rendered PNG data through a save dialog.
    void saveImageData(const QByteArray &pngData);

    // The exported picture of a crop: the snapshot with the drawn objects and the
    // local watermark. `renderPlainImage` is the cloud's picture, `renderTextImage`
    // the one read for its text.
    QImage renderImage(QScreen *screen, const QImage &snapshot, const QImage &small, const QList<DrawnPtr> &tools,
                       const QRectF &crop) const;
    QImage renderPlainImage(QScreen *screen, const QImage &snapshot, const QImage &small) const;
    QImage renderTextImage(const QImage &snapshot, const QRectF &crop) const;

    // Where the last copied capture is kept (per user, readable only by them).
    static QString lastScreenshotPath();

    // An output asked for on a crop with no pixels: says so and keeps the capture open.
    bool refuseEmptyCrop();
    // A notice beside the tray that stays, with its Close button, until the user closes
    // it: what went wrong (a recording refused or cut short, a movie not saved) and why.
    void showNotice(const QString &text);
    // A notice that goes by itself: a confirmation or a hint.
    void showBriefly(const QString &text);

private:
    DrawViewModel &model() const { return m_capture.model(); }
    // `keptOpen`: the capture the overlay was kept open for until the picture is
    // offered, closed here.
    void finishCopy(const QByteArray &png, std::optional<int> keptOpen);
    void closeKeptOverlay(std::optional<int> keptOpen);
    // The text read from the capture `generation` opened as.
    void finishCopyAsText(const QString &text, int generation);
    // Replaces only `agreed`, what the dialog asked about (safeFile::Writer::commitAgreed).
    void writeImageFile(const QString &path, const safeFile::Agreement &agreed, const QImage &image, bool jpeg);
    // A copy is confirmed by the screenshot sound and, when the user wants them, a notice.
    void announceCopied(const QString &notice);
    // Tells the fate of a clipboard write of `kind` ("png", "text") once the desktop has
    // taken or refused it: `copied` and `reportCopied` only when it kept it.
    void tellClipboardOutcome(bool refused, const QString &kind, const QString &refusedNotice, const QString &copied,
                              const std::function<void()> &reportCopied);
    // What an output works from, taken before the overlay closes (the editor state
    // is kept until the output has rendered).
    struct OutputSource {
        QPointer<QScreen> screen;
        QImage snapshot;
        QImage small;
        QRectF crop;
    };
    // Finishes the edit and closes the overlay; none when the crop is empty (the
    // capture stays open, with a notice) or there is nothing to output (it closes).
    std::optional<OutputSource> takeOutputSource(bool close = true);
    // The upload of a closed capture, and what becomes of it when it cannot go.
    void uploadImage(const OutputSource &source);
    void keepForSaving(const OutputSource &source, bool signedIn);
    void uploadFailed(const OutputSource &source, const QList<DrawnPtr> &tools, const QString &error, bool ownError);

    Capture &m_capture;
    bool m_readingText = false; // "Copy as Text" is reading the crop
    bool m_copying = false;     // a copy keeps the overlay open until its picture is offered
};

} // namespace qn

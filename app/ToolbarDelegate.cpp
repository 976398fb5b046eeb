/*
 * Turns a file dropped on the widget it filters into an upload. On drop, uploadFile probes and
 * reads the file in the background. Back on the GUI thread it reports non-images and oversized
 * files, and hands the decoded image or a GIF's raw bytes to the cloud API. Results go through the
 * Effects callbacks, which by default show tray notices; a failed upload shows its error with the
 * image as PNG.
 */
#include "app/ToolbarDelegate.h"

#include "app/TrayNotificationsManager.h"
#include "cloud/APICore.h"
#include "platform/Background.h"
#include "platform/Diagnostics.h"

#include <QBuffer>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QMimeData>
#include <QPointer>
#include <QScreen>

namespace qn {

// The default effects go to the shared tray notices; setEffects replaces them, and an empty
// callback is skipped wherever it is used.
ToolbarDelegate::ToolbarDelegate(APICore &api, QObject *parent) : QObject(parent), m_api(api) {
    m_effects.showUploaded = [](const std::optional<QString> &draftUrl) {
        TrayNotificationsManager::shared().showUploaded(draftUrl);
    };
    m_effects.showError = [](const QByteArray &pngData, const QString &description) {
        TrayNotificationsManager::shared().showError(pngData.isEmpty() ? std::nullopt : std::optional(pngData),
                                                     description);
    };
}

std::optional<QString> ToolbarDelegate::droppedFile(const QMimeData *data) {
    if (!data || !data->hasUrls())
        return std::nullopt;
    // The first local file wins: a drag holding a web link and a file uploads the file.
    for (const QUrl &url : data->urls())
        if (url.isLocalFile())
            return url.toLocalFile();
    return std::nullopt;
}

ToolbarDelegate::Probe ToolbarDelegate::probe(const QString &path) {
    Probe out;
    // Only regular files: a FIFO or a device would block or never end.
    const QFileInfo info(path);
    if (!info.isFile() || !info.isReadable())
        return out;
    out.bytes = info.size();
    // The header says whether it is an image and how large, without decoding it.
    QImageReader reader(path);
    reader.setAutoTransform(true);
    out.size = reader.size();
    if (!reader.canRead() || !out.size.isValid()) {
        out.kind = Probe::Kind::NotAnImage;
        out.why = reader.errorString();
        return out;
    }
    // Size is only checked once the header reads as an image, so 150 MB of text reports
    // NotAnImage, not TooLarge.
    out.kind = out.bytes > kMaxFileBytes ? Probe::Kind::TooLarge : Probe::Kind::Image;
    return out;
}

namespace {
// What a dropped file becomes off the window's thread: a GIF travels as its own bytes,
// any other image as the decoded picture (sent as JPEG).
struct DroppedImage {
    ToolbarDelegate::Probe probe;
    QImage image;
    std::optional<QByteArray> gif;
    QString error;
};

DroppedImage readDropped(const QString &path, bool gif) {
    DroppedImage out;
    out.probe = ToolbarDelegate::probe(path);
    // Only images within the limit are read; other kinds return with just the probe filled.
    if (out.probe.kind != ToolbarDelegate::Probe::Kind::Image)
        return out;
    if (gif) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            out.error = file.errorString();
            return out;
        }
        QByteArray bytes = file.readAll();
        // readAll can stop short on a read error, and a partial GIF is not sent.
        if (file.error() != QFileDevice::NoError) {
            out.error = file.errorString();
            return out;
        }
        out.gif = std::move(bytes);
        return out;
    }
    QImageReader reader(path);
    reader.setAutoTransform(true);
    out.image = reader.read();
    // Decoding failed: the reader's text becomes the error shown to the user.
    if (out.image.isNull())
        out.error = reader.errorString();
    return out;
}

QByteArray pngOf(const QImage &image) {
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    // A null image or a failed save leaves the array empty, which callers read as no picture.
    if (image.isNull() || !image.save(&buffer, "PNG"))
        png.clear();
    return png;
}
} // namespace

void ToolbarDelegate::uploadFile(const QString &path) {
    const QFileInfo info(path);
    // Only the name's suffix picks the GIF path; a GIF with another suffix is decoded like any
    // image.
    const bool gif = info.suffix().compare(QLatin1String("gif"), Qt::CaseInsensitive) == 0;
    const QString name = info.fileName();
    const QScreen *screen = QGuiApplication::primaryScreen();
    // The scale is read here on the GUI thread and carried into the result handler; without a
    // screen it is 1.
    const qreal scale = screen ? screen->devicePixelRatio() : 1.0;

    // Looking at the file may wait on its disk, and reading and decoding a large one
    // takes seconds.
    runInBackground(
        this, [path, gif] { return readDropped(path, gif); },
        [this, path, name, scale](const DroppedImage &dropped) {
            // Each refused kind ends here with a report, and only TooLarge also shows a notice;
            // other refusals stay quiet for the user.
            switch (dropped.probe.kind) {
            case Probe::Kind::Unreadable: diagnostics::report(diagnostics::droppedFileUnreadable(path)); return;
            case Probe::Kind::NotAnImage:
                diagnostics::report(diagnostics::droppedFileNotImage(path, dropped.probe.why));
                return;
            case Probe::Kind::TooLarge:
                diagnostics::report(diagnostics::droppedFileTooLarge(path, dropped.probe.bytes));
                // With kMaxFileBytes at 100 * 1024 * 1024, the notice reads "File too large: over
                // 100 MB".
                if (m_effects.showError)
                    // Short enough for the notice to show whole.
                    m_effects.showError(
                        {}, QStringLiteral("File too large: over %1 MB").arg(kMaxFileBytes / (1024 * 1024)));
                return;
            case Probe::Kind::Image: break;
            }
            if (!dropped.error.isEmpty()) {
                diagnostics::report(diagnostics::droppedFileNotUploaded(path, dropped.error));
                if (m_effects.showError)
                    m_effects.showError({}, QStringLiteral("Could not read the file: ") + dropped.error);
                return;
            }
            upload(path, dropped.image, dropped.gif, name, scale, dropped.probe.size);
        });
}

void ToolbarDelegate::upload(const QString &path, const QImage &image, const std::optional<QByteArray> &gif,
                             const QString &name, qreal scale, const QSize &size) {
    // A GIF is not decoded for its upload: only its size goes with it.
    const QImage sized = gif ? QImage() : image;
    // The API call may finish after this delegate is gone; the guarded pointer then makes the
    // callback do nothing.
    QPointer<ToolbarDelegate> self(this);
    auto done = [self, path, image](APICore::UploadResult result) {
        if (!self)
            return;
        if (result.ok()) {
            const auto &draft = result.value();
            if (self->m_effects.showUploaded)
                self->m_effects.showUploaded(draft ? draft->draft_url : std::nullopt);
            return;
        }
        // image is null for a GIF, so showFailure decodes it from path.
        self->showFailure(path, image, result.error().description());
    };
    if (gif)
        m_api.uploadData(*gif, QStringLiteral("data:image/gif;base64,"), QSizeF(size), name, std::move(done));
    else
        m_api.uploadImage(sized, std::nullopt, name, scale, QRectF(), {}, std::move(done));
}

void ToolbarDelegate::showFailure(const QString &path, const QImage &image, const QString &description) {
    // The notice offers the dropped image for saving, so nothing is lost; a GIF was sent
    // as its bytes and is decoded only now, off the window's thread like its first read.
    runInBackground(
        this,
        [path, image] {
            QImage picture = image;
            // A GIF arrives null and is decoded from its file; if that fails too, pngOf returns
            // empty and the notice has no picture.
            if (picture.isNull()) {
                QImageReader reader(path);
                reader.setAutoTransform(true);
                picture = reader.read();
            }
            return pngOf(picture);
        },
        [this, description](const QByteArray &png) {
            if (m_effects.showError)
                m_effects.showError(png, description);
        });
}

bool ToolbarDelegate::eventFilter(QObject *watched, QEvent *event) {
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto *drag = static_cast<QDropEvent *>(event);
        // Accepting DragEnter and each DragMove keeps the copy cursor over the widget; a drag
        // without a local file is ignored.
        if (droppedFile(drag->mimeData())) {
            drag->setDropAction(Qt::CopyAction);
            drag->accept();
        } else {
            drag->ignore();
        }
        // Returning true stops drag events at the filter, so the watched widget never sees them.
        return true;
    }
    case QEvent::Drop: {
        auto *drop = static_cast<QDropEvent *>(event);
        if (const auto file = droppedFile(drop->mimeData())) {
            drop->setDropAction(Qt::CopyAction);
            drop->accept();
            uploadFile(*file);
        }
        return true;
    }
    default: return QObject::eventFilter(watched, event);
    }
}

} // namespace qn

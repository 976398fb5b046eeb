#pragma once
#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

class QMimeData;

namespace qn {

class APICore;

// Uploads an image file dropped on the tray icon, as a capture's upload does but
// without comment points and without a crop area. Install it as an event filter on
// a widget that can take drops: it accepts drags of local files and uploads the
// first one on drop. Files that are not readable images are ignored quietly.
class ToolbarDelegate : public QObject {
    Q_OBJECT
public:
    struct Effects {
        std::function<void(const std::optional<QString> &draftUrl)> showUploaded;
        std::function<void(const QByteArray &pngData, const QString &description)> showError;
    };

    explicit ToolbarDelegate(APICore &api, QObject *parent = nullptr);

    void setEffects(Effects effects) { m_effects = std::move(effects); }
    Effects &effects() { return m_effects; }

    // The local file a drag carries, if any (remote and non-file URLs never count).
    static std::optional<QString> droppedFile(const QMimeData *data);
    // Files above this size are refused with a notice: they would take minutes to send
    // and memory the size of the file.
    static constexpr qint64 kMaxFileBytes = 100 * 1024 * 1024;

    // What a dropped file is, told from its header alone. It looks at the disk: never on
    // the window's thread.
    struct Probe {
        enum class Kind { Image, Unreadable, NotAnImage, TooLarge };
        Kind kind = Kind::Unreadable;
        QSize size;
        qint64 bytes = 0;
        QString why;
    };
    static Probe probe(const QString &path);

    // Uploads the file, looked at and read off the window's thread; one that is not a
    // readable image is ignored (with a line on standard output).
    void uploadFile(const QString &path);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void upload(const QString &path, const QImage &image, const std::optional<QByteArray> &gif, const QString &name,
                qreal scale, const QSize &size);
    void showFailure(const QString &path, const QImage &image, const QString &description);

    APICore &m_api;
    Effects m_effects;
};

} // namespace qn

#include "platform/screen/wayland/PortalScreenPictures.h"

#include "platform/Background.h"
#include "platform/DiagnosticLines.h"
#include "platform/Diagnostics.h"
#include "platform/desktop/PortalRequest.h"
#include "platform/screen/ReadyPictureMemory.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImageReader>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QUrl>
#include <chrono>
#include <optional>

namespace qn {

namespace {
qint64 nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

const QString kPermissionStore = QStringLiteral("org.freedesktop.impl.portal.PermissionStore");
const QString kPermissionStorePath = QStringLiteral("/org/freedesktop/impl/portal/PermissionStore");
// Where the desktop's portal keeps its answer to "may this program take screenshots?".
const QString kScreenshotTable = QStringLiteral("screenshot");

// The user asked and said no, or the desktop would not: no picture, and why.
QString notGiven(const PortalAnswer &answer, int answerTimeoutMs) {
    switch (answer.outcome) {
    case PortalAnswer::Outcome::Cancelled: return screenshotQuestionDeclined();
    case PortalAnswer::Outcome::Ended:
        return QStringLiteral(
            "Quillnest can't see the screen: the desktop's portal ended the request without a picture.");
    case PortalAnswer::Outcome::BackendGone:
        return QStringLiteral("Quillnest can't see the screen: the desktop's portal (%1) stopped before it answered; "
                              "it may have crashed. Take the capture again.")
            .arg(answer.gone);
    case PortalAnswer::Outcome::Failed:
        if (answer.unanswered)
            return QStringLiteral("Quillnest can't see the screen: the desktop's question whether Quillnest may take "
                                  "pictures of the screen went unanswered for %1 seconds. Take the capture again to "
                                  "be asked again.")
                .arg(answerTimeoutMs / 1000);
        return QStringLiteral("Quillnest can't see the screen: %1.").arg(answer.error);
    case PortalAnswer::Outcome::Granted: break;
    }
    return {};
}

// Of the applications the store holds an answer for, the one that is this program: a
// program run outside a sandbox has no application id there (an empty one), or one
// made of its desktop entry's name.
std::optional<QString> deniedApplication(const QMap<QString, QStringList> &permissions) {
    for (auto it = permissions.cbegin(); it != permissions.cend(); ++it) {
        const bool ours = it.key().isEmpty() || it.key().contains(QLatin1String("quillnest"), Qt::CaseInsensitive);
        if (ours && it.value().contains(QLatin1String("no")))
            return it.key();
    }
    return std::nullopt;
}

// Asks the desktop's permission store whether it keeps a "no" to screenshots for this
// program; `done` gets the denial's words, or `otherwise` when it keeps none (or
// cannot be asked).
void explainEnd(const PortalScreenPicturesOptions &options, QObject *context, const QString &otherwise,
                std::function<void(QString)> done) {
    QDBusMessage lookup =
        QDBusMessage::createMethodCall(options.permissionStore.isEmpty() ? kPermissionStore : options.permissionStore,
                                       kPermissionStorePath, kPermissionStore, QStringLiteral("Lookup"));
    lookup << kScreenshotTable << kScreenshotTable;
    auto *watcher = new QDBusPendingCallWatcher(options.bus.asyncCall(lookup, 3'000), context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context,
                     [otherwise, done](QDBusPendingCallWatcher *w) {
                         w->deleteLater();
                         const QDBusMessage reply = w->reply();
                         if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty() ||
                             !reply.arguments().at(0).canConvert<QDBusArgument>()) {
                             done(otherwise);
                             return;
                         }
                         const auto permissions =
                             qdbus_cast<QMap<QString, QStringList>>(reply.arguments().at(0).value<QDBusArgument>());
                         const auto denied = deniedApplication(permissions);
                         done(denied ? storedScreenshotDenial(*denied) : otherwise);
                     });
}

// The desktop's picture in the file the portal wrote. A PNG (what portals write) goes to
// Qt's own reader of PNG alone: a reader left to find the format, or even told it, first
// asks every image plugin whether the file is theirs, which loads them all (TIFF's and
// WebP's libraries among them) at the first capture. Anything else is left to find. The
// pixels go into `memory`'s image where it has one of the picture's size and depth.
QImage readDesktopPicture(const QString &path, ReadyPictureMemory &memory) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    static const QByteArray kPngSignature("\x89PNG\r\n\x1a\n", 8);
    QImageReader reader(&file);
    if (file.peek(kPngSignature.size()) == kPngSignature) {
        reader.setFormat("png");
        reader.setAutoDetectImageFormat(false);
    }
    QImage image;
    const QImage::Format format = reader.imageFormat();
    if (format == QImage::Format_RGB32 || format == QImage::Format_ARGB32 ||
        format == QImage::Format_ARGB32_Premultiplied) {
        // The reader fills an image of the right size and format rather than making one.
        image = memory.take(reader.size());
        image.reinterpretAsFormat(format);
    }
    if (!reader.read(&image))
        return {};
    return image;
}
} // namespace

QString screenshotQuestionDeclined() {
    return QStringLiteral("Quillnest may not take pictures of the screen: the desktop's question was declined.");
}

QString storedScreenshotDenial(const QString &appId) {
    // A program outside a sandbox cannot be reset with the sandbox's own tools, nor
    // does every desktop's settings list it: the store itself forgets the answer.
    const QString app = appId.isEmpty() ? QStringLiteral("''") : QStringLiteral("'%1'").arg(appId);
    return QStringLiteral(
               "Quillnest may not take pictures of the screen: the desktop keeps the answer \u201cDeny\u201d from when "
               "it asked whether Quillnest may take screenshots, and does not ask again. To be asked again, run "
               "this in a terminal, then take the capture again: "
               "busctl --user call %1 %2 %1 DeletePermission sss screenshot screenshot %3")
        .arg(kPermissionStore, kPermissionStorePath, app);
}

QImage screenPartOfDesktop(QImage desktop, const QRect &desktopBounds, const QRect &screenGeometry,
                           qreal devicePixelRatio) {
    if (desktop.isNull() || desktopBounds.isEmpty())
        return {};
    // The desktop's picture has its own scale (the largest of its outputs' as a rule).
    const qreal sx = qreal(desktop.width()) / desktopBounds.width();
    const qreal sy = qreal(desktop.height()) / desktopBounds.height();
    const QRect source(qRound((screenGeometry.x() - desktopBounds.x()) * sx),
                       qRound((screenGeometry.y() - desktopBounds.y()) * sy), qRound(screenGeometry.width() * sx),
                       qRound(screenGeometry.height() * sy));
    const QSize target = devicePixelSize(screenGeometry.size(), devicePixelRatio);
    // A screen-sized copy costs as much as the desktop's picture is big; the sole screen
    // of a desktop needs none.
    QImage part = source == desktop.rect() ? std::move(desktop) : desktop.copy(source);
    if (part.size() != target)
        part = part.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    part.convertTo(QImage::Format_RGB32);
    part.setDevicePixelRatio(devicePixelRatio);
    return part;
}

PortalScreenPictures::PortalScreenPictures(PortalScreenPicturesOptions options) : m_options(std::move(options)) {}

QString PortalScreenPictures::waitingOn() const {
    if (*m_askedAt == 0 || nowMs() - *m_askedAt < m_options.questionAfterMs)
        return {};
    return QStringLiteral("The desktop is asking whether Quillnest may take a picture of the screen: answer its "
                          "question, and the capture opens.");
}

void PortalScreenPictures::take(QObject *context, std::function<void(ScreenPictures)> done) {
    auto *request = new PortalRequest(m_options.bus, context);
    if (!m_options.service.isEmpty())
        request->setService(m_options.service);
    *m_askedAt = nowMs();
    // The desktop's picture of every screen, at the largest scale, as portals write it;
    // its memory is made ready while the desktop answers.
    QRect desktop;
    qreal scale = 1;
    for (QScreen *screen : QGuiApplication::screens()) {
        desktop = desktop.united(screen->geometry());
        scale = std::max(scale, screen->devicePixelRatio());
    }
    auto memory = ReadyPictureMemory::prepare({devicePixelSize(desktop.size(), scale)});
    const PortalScreenPicturesOptions options = m_options;
    QObject::connect(request, &PortalRequest::finished, context,
                     [context, done, options, askedAt = m_askedAt, memory](const PortalAnswer &answer) {
                         *askedAt = 0;
                         if (!answer.granted()) {
                             const QString why = notGiven(answer, options.answerTimeoutMs);
                             auto give = [done](const QString &words) {
                                 ScreenPictures none;
                                 none.unavailable = words;
                                 done(std::move(none));
                             };
                             // The desktop says a denial it keeps as it says its own failures.
                             if (answer.outcome == PortalAnswer::Outcome::Ended)
                                 explainEnd(options, context, why, give);
                             else
                                 give(why);
                             return;
                         }
                         const QUrl uri(answer.results.value(QStringLiteral("uri")).toString());
                         if (!uri.isLocalFile()) {
                             ScreenPictures none;
                             none.unavailable = QStringLiteral(
                                 "Quillnest can't see the screen: the desktop's portal gave no picture.");
                             done(std::move(none));
                             return;
                         }
                         const QString path = uri.toLocalFile();
                         // Where each screen is, read here; its part is cut and converted with
                         // the reading, off the window's thread: a screen-sized picture's copy
                         // and conversion held the window for a tenth of a second and more.
                         struct Place {
                             QRect geometry;
                             qreal devicePixelRatio;
                         };
                         QList<Place> places;
                         QList<QPointer<QScreen>> asked;
                         QRect bounds;
                         const QList<QScreen *> screens = QGuiApplication::screens();
                         for (QScreen *screen : screens) {
                             places.append({screen->geometry(), screen->devicePixelRatio()});
                             asked.append(screen);
                             bounds = bounds.united(screen->geometry());
                         }
                         struct Cut {
                             QSize desktopSize;
                             QList<QImage> parts; // in the order of `places`
                             qint64 readMs = 0;
                         };
                         // Reading a file waits on the disk: off the window's thread.
                         runInBackground(
                             context,
                             [path, places, bounds, memory] {
                                 QElapsedTimer reading;
                                 reading.start();
                                 QImage desktop = readDesktopPicture(path, *memory);
                                 // The portal made the file for this request alone; it is not the user's.
                                 QFile::remove(path);
                                 Cut cut{desktop.size(), {}};
                                 if (desktop.isNull())
                                     return cut;
                                 for (qsizetype i = 0; i < places.size(); ++i) {
                                     // The last screen takes the picture itself (a sole one needs no copy).
                                     QImage from = i + 1 == places.size() ? std::move(desktop) : desktop;
                                     cut.parts.append(screenPartOfDesktop(std::move(from), bounds, places[i].geometry,
                                                                          places[i].devicePixelRatio));
                                 }
                                 cut.readMs = reading.elapsed();
                                 return cut;
                             },
                             [done, asked](const Cut &cut) {
                                 ScreenPictures taken;
                                 if (cut.desktopSize.isEmpty()) {
                                     taken.unavailable = QStringLiteral(
                                         "Quillnest can't see the screen: the desktop's picture could not be read.");
                                     done(std::move(taken));
                                     return;
                                 }
                                 // A screen gone meanwhile has no part; one that came is not in the picture.
                                 for (qsizetype i = 0; i < asked.size(); ++i)
                                     if (asked[i])
                                         taken.pictures.insert(asked[i], cut.parts[i]);
                                 diagnostics::print(diagnostics::screenPictureFromPortal(cut.desktopSize, cut.readMs));
                                 done(std::move(taken));
                             });
                     });
    diagnostics::print(diagnostics::screenPictureAsked());
    request->start(QStringLiteral("org.freedesktop.portal.Screenshot"), QStringLiteral("Screenshot"), {QString()},
                   {{QStringLiteral("interactive"), false}}, m_options.answerTimeoutMs);
}

} // namespace qn

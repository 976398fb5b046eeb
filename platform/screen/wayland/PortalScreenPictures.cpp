#include "platform/screen/wayland/PortalScreenPictures.h"

#include "platform/Background.h"
#include "platform/DiagnosticLines.h"
#include "platform/Diagnostics.h"
#include "platform/desktop/PortalRequest.h"

#include <QDBusConnection>
#include <QFile>
#include <QGuiApplication>
#include <QImageReader>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QUrl>

namespace qn {

namespace {
// The user asked and said no, or the desktop would not: no picture, and why.
QString notGiven(const PortalAnswer &answer) {
    switch (answer.outcome) {
    case PortalAnswer::Outcome::Cancelled:
        return QStringLiteral("Quillnest may not take pictures of the screen: the desktop's question was declined.");
    case PortalAnswer::Outcome::Refused:
        return QStringLiteral("Quillnest may not take pictures of the screen: the desktop refused.");
    case PortalAnswer::Outcome::Failed: return QStringLiteral("Quillnest can't see the screen: %1.").arg(answer.error);
    case PortalAnswer::Outcome::Granted: break;
    }
    return {};
}

// The desktop answers at the pace of its user: the first time it may ask, and the
// user may take a while.
constexpr int kAnswerMs = 120000;
} // namespace

QImage screenPartOfDesktop(const QImage &desktop, const QRect &desktopBounds, const QRect &screenGeometry,
                           qreal devicePixelRatio) {
    if (desktop.isNull() || desktopBounds.isEmpty())
        return {};
    // The desktop's picture has its own scale (the largest of its outputs' as a rule).
    const qreal sx = qreal(desktop.width()) / desktopBounds.width();
    const qreal sy = qreal(desktop.height()) / desktopBounds.height();
    const QRect source(qRound((screenGeometry.x() - desktopBounds.x()) * sx),
                       qRound((screenGeometry.y() - desktopBounds.y()) * sy), qRound(screenGeometry.width() * sx),
                       qRound(screenGeometry.height() * sy));
    const QSize target(qRound(screenGeometry.width() * devicePixelRatio),
                       qRound(screenGeometry.height() * devicePixelRatio));
    QImage part = desktop.copy(source);
    if (part.size() != target)
        part = part.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    part = part.convertToFormat(QImage::Format_RGB32);
    part.setDevicePixelRatio(devicePixelRatio);
    return part;
}

void PortalScreenPictures::take(QObject *context, std::function<void(ScreenPictures)> done) {
    auto *request = new PortalRequest(QDBusConnection::sessionBus(), context);
    QObject::connect(request, &PortalRequest::finished, context, [context, done](const PortalAnswer &answer) {
        if (!answer.granted()) {
            ScreenPictures none;
            none.unavailable = notGiven(answer);
            done(std::move(none));
            return;
        }
        const QUrl uri(answer.results.value(QStringLiteral("uri")).toString());
        if (!uri.isLocalFile()) {
            ScreenPictures none;
            none.unavailable = QStringLiteral("Quillnest can't see the screen: the desktop's portal gave no picture.");
            done(std::move(none));
            return;
        }
        const QString path = uri.toLocalFile();
        // Reading a file waits on the disk: off the window's thread.
        runInBackground(
            context,
            [path] {
                QImageReader reader(path);
                QImage image = reader.read();
                // The portal made the file for this request alone; it is not the user's.
                QFile::remove(path);
                return image;
            },
            [done](const QImage &desktop) {
                ScreenPictures taken;
                if (desktop.isNull()) {
                    taken.unavailable =
                        QStringLiteral("Quillnest can't see the screen: the desktop's picture could not be read.");
                    done(std::move(taken));
                    return;
                }
                QRect bounds;
                const QList<QScreen *> screens = QGuiApplication::screens();
                for (QScreen *screen : screens)
                    bounds = bounds.united(screen->geometry());
                for (QScreen *screen : screens)
                    taken.pictures.insert(screen, screenPartOfDesktop(desktop, bounds, screen->geometry(),
                                                                      screen->devicePixelRatio()));
                diagnostics::print(diagnostics::screenPictureFromPortal(desktop.size()));
                done(std::move(taken));
            });
    });
    request->start(QStringLiteral("org.freedesktop.portal.Screenshot"), QStringLiteral("Screenshot"), {QString()},
                   {{QStringLiteral("interactive"), false}}, kAnswerMs);
}

} // namespace qn

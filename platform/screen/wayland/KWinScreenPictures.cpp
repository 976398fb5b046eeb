#include "platform/screen/wayland/KWinScreenPictures.h"

#include "platform/Background.h"
#include "platform/DiagnosticLines.h"
#include "platform/Diagnostics.h"
#include "platform/UniqueFd.h"
#include "platform/screen/ReadyPictureMemory.h"
#include "platform/screen/wayland/PortalScreenPictures.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusUnixFileDescriptor>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QScreen>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <vector>

namespace qn {

namespace {
const QString kPath = QStringLiteral("/org/kde/KWin/ScreenShot2");
const QString kInterface = QStringLiteral("org.kde.KWin.ScreenShot2");
const QString kNotAuthorized = QStringLiteral("org.kde.KWin.ScreenShot2.Error.NoAuthorized");
const QString kInvalidScreen = QStringLiteral("org.kde.KWin.ScreenShot2.Error.InvalidScreen");
// Larger than any screen made: a size past it is a misread answer, not a picture to allocate.
constexpr int kLargestSide = 32'768;

// Formats whose pixels carry no colour table: KWin sends none.
bool readableFormat(QImage::Format format) {
    return format > QImage::Format_Indexed8 && format < QImage::NImageFormats && format != QImage::Format_Alpha8 &&
           format != QImage::Format_Grayscale8 && format != QImage::Format_Grayscale16;
}

uint number(const QVariant &value, bool *ok) {
    // KWin sends its numbers as unsigned 32-bit; a test or a later KWin may send others.
    return value.toUInt(ok);
}

// Whether KWin's pixels are the overlay's own four bytes a pixel, blue first, with alpha (or
// its room) on top: a screen is opaque, so each is the screen's colour once its alpha is set,
// and the pixels are read straight into the picture.
bool screenFormat(const KWinPictureLayout &layout) {
    return (layout.format == QImage::Format_RGB32 || layout.format == QImage::Format_ARGB32 ||
            layout.format == QImage::Format_ARGB32_Premultiplied) &&
           layout.stride == qsizetype(layout.size.width()) * 4;
}

// Reads `size` bytes from `fd` into `into` until `deadline`, handing each piece read to
// `took(from, to)`; how many came (fewer where KWin closed its end first or the time ran out:
// `why` says which).
template <typename Took>
qsizetype readPixels(int fd, char *into, qsizetype size, std::chrono::steady_clock::time_point deadline, QString *why,
                     Took took) {
    qsizetype got = 0;
    while (got < size) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) {
            *why = QStringLiteral("KWin wrote %1 of the picture's %2 bytes in time").arg(got).arg(size);
            return got;
        }
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, int(left));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            continue; // the deadline above says it
        const ssize_t n = ::read(fd, into + got, size_t(size - got));
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0) {
            *why = QStringLiteral("KWin closed the picture after %1 of its %2 bytes").arg(got).arg(size);
            return got;
        }
        took(got, got + n);
        got += n;
    }
    return got;
}

// The opaque picture of KWin's pixels in the overlay's format, read into it as they come:
// each piece has its alpha set while it is still in the cache, and nothing is converted or
// copied after. The bytes' order is the machine's, as KWin's QImage wrote them.
QImage readScreenFormat(int fd, const KWinPictureLayout &layout, std::chrono::steady_clock::time_point deadline,
                        QString *why, ReadyPictureMemory *memory) {
    QImage image = memory ? memory->take(layout.size) : QImage();
    if (image.isNull())
        image = QImage(layout.size, QImage::Format_RGB32);
    if (image.isNull() || image.sizeInBytes() != layout.bytes()) {
        *why = QStringLiteral("no memory for a picture of %1x%2").arg(layout.size.width()).arg(layout.size.height());
        return {};
    }
    auto *pixels = reinterpret_cast<quint32 *>(image.bits());
    qsizetype opaque = 0; // pixels whose alpha is set
    const qsizetype got = readPixels(fd, reinterpret_cast<char *>(image.bits()), layout.bytes(), deadline, why,
                                     [&](qsizetype, qsizetype to) {
                                         for (const qsizetype whole = to / 4; opaque < whole; ++opaque)
                                             pixels[opaque] |= 0xff000000u;
                                     });
    if (got < layout.bytes())
        return {};
    return image;
}

// A picture of KWin's at the screen's own pixels (`target`; empty: as it came) and scale.
QImage fittedToScreen(QImage image, const QSize &target, qreal devicePixelRatio) {
    if (!target.isEmpty() && image.size() != target)
        image = image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    image.setDevicePixelRatio(devicePixelRatio);
    return image;
}

// Sets the pipe's room to `bytes` where the system lets it (a megabyte for a user unless the
// system says otherwise): KWin's writing thread then wakes the reader a few times a picture
// rather than once every 64 kB.
void widenPipe(int fd, qsizetype bytes) {
    int room = int(std::min<qsizetype>(bytes, 1 << 20));
    while (room >= (64 << 10) && ::fcntl(fd, F_SETPIPE_SZ, room) < 0)
        room /= 2;
}

// One screen of the program as a capture starts.
struct Spot {
    QPointer<QScreen> screen;
    QString name;
    QRect geometry;
    qreal scale = 1;
};

std::vector<Spot> screensNow() {
    std::vector<Spot> spots;
    for (QScreen *screen : QGuiApplication::screens())
        spots.push_back({screen, screen->name(), screen->geometry(), screen->devicePixelRatio()});
    return spots;
}

// How a picture KWin was asked for went.
enum class Outcome { Taken, Refused, Absent, UnknownScreen, Failed };

struct Piece {
    Outcome outcome = Outcome::Taken;
    QString why;
    QList<QImage> images; // one a spot it covers
};

Outcome outcomeOf(const QDBusError &error) {
    const QString name = error.name();
    if (name == kNotAuthorized)
        return Outcome::Refused;
    if (name == kInvalidScreen)
        return Outcome::UnknownScreen;
    switch (error.type()) {
    case QDBusError::ServiceUnknown:
    case QDBusError::UnknownObject:
    case QDBusError::UnknownInterface:
    case QDBusError::UnknownMethod: return Outcome::Absent;
    default: return Outcome::Failed;
    }
}
} // namespace

QString kwinMissingEntryWords(const QString &programFolder) {
    // The launcher stands beside the program as the build makes them; the entry names it.
    const QString launcher = QDir(programFolder).filePath(QStringLiteral("quillnest"));
    return QStringLiteral("Quillnest can't take pictures of the screen: KDE Plasma gives them only to programs "
                          "its desktop entries name, and Quillnest's desktop entry is missing. To add it, run "
                          "scripts/desktop-entry.sh %1 in Quillnest's source folder (scripts/run.sh adds it as it "
                          "starts Quillnest), then take the capture again.")
        .arg(launcher);
}

std::optional<KWinPictureLayout> kwinPictureLayout(const QVariantMap &answer, QString *why) {
    auto fail = [why](const QString &words) -> std::optional<KWinPictureLayout> {
        if (why)
            *why = words;
        return std::nullopt;
    };
    if (answer.contains(QStringLiteral("type")) &&
        answer.value(QStringLiteral("type")).toString() != QLatin1String("raw"))
        return fail(QStringLiteral("KWin's picture is of type %1, not raw pixels")
                        .arg(answer.value(QStringLiteral("type")).toString()));
    bool okW = false, okH = false, okS = false, okF = false;
    const uint width = number(answer.value(QStringLiteral("width")), &okW);
    const uint height = number(answer.value(QStringLiteral("height")), &okH);
    const uint stride = number(answer.value(QStringLiteral("stride")), &okS);
    const uint format = number(answer.value(QStringLiteral("format")), &okF);
    if (!okW || !okH || !okS || !okF)
        return fail(QStringLiteral("KWin's answer lacks the picture's width, height, stride or format"));
    if (width == 0 || height == 0 || width > kLargestSide || height > kLargestSide)
        return fail(QStringLiteral("KWin's picture is %1x%2").arg(width).arg(height));
    const auto qformat = QImage::Format(format);
    if (!readableFormat(qformat))
        return fail(QStringLiteral("KWin's picture has the pixel format %1").arg(format));
    const qsizetype rowBytes = (qsizetype(width) * QImage::toPixelFormat(qformat).bitsPerPixel() + 7) / 8;
    if (qsizetype(stride) < rowBytes)
        return fail(QStringLiteral("KWin's picture has %1 bytes a row for %2 pixels").arg(stride).arg(width));
    KWinPictureLayout layout;
    layout.size = QSize(int(width), int(height));
    layout.stride = stride;
    layout.format = qformat;
    const QVariant scale = answer.value(QStringLiteral("scale"));
    if (scale.isValid() && scale.toDouble() > 0)
        layout.scale = scale.toDouble();
    return layout;
}

QImage kwinScreenImage(const QByteArray &pixels, const KWinPictureLayout &layout, const QSize &target,
                       qreal devicePixelRatio) {
    if (pixels.size() < layout.bytes() || layout.size.isEmpty())
        return {};
    // A view of KWin's bytes, rows padded as it says; the conversion is the one copy made.
    const QImage view(reinterpret_cast<const uchar *>(pixels.constData()), layout.size.width(), layout.size.height(),
                      layout.stride, layout.format);
    // Already the overlay's format, a conversion would hand back the view itself, on bytes
    // that go with `pixels`.
    QImage image = layout.format == QImage::Format_RGB32 ? view.copy() : view.convertToFormat(QImage::Format_RGB32);
    if (image.isNull())
        return {};
    return fittedToScreen(std::move(image), target, devicePixelRatio);
}

QImage kwinPictureFromPipe(int fd, const KWinPictureLayout &layout, std::chrono::steady_clock::time_point deadline,
                           QString *why, ReadyPictureMemory *memory) {
    if (screenFormat(layout))
        return readScreenFormat(fd, layout, deadline, why, memory);
    QByteArray pixels(layout.bytes(), Qt::Uninitialized);
    pixels.truncate(readPixels(fd, pixels.data(), layout.bytes(), deadline, why, [](qsizetype, qsizetype) {}));
    if (pixels.size() < layout.bytes())
        return {};
    QImage image = kwinScreenImage(pixels, layout, layout.size, 1);
    if (image.isNull())
        *why = QStringLiteral("KWin's pixels could not be made a picture");
    return image;
}

class KWinScreenPictures::Core : public QObject {
public:
    Core(std::unique_ptr<ScreenPictureSource> fallback, KWinScreenPicturesOptions options)
        : m_fallback(std::move(fallback)), m_options(std::move(options)) {}

    State state() const { return m_state; }
    ScreenPictureSource &fallback() { return *m_fallback; }

    void take(QObject *context, std::function<void(ScreenPictures)> done) {
        // Only a KWin left for good is not asked. One that refused is asked again at every
        // capture: the desktop entry it looks for may have been written since, and KWin reads
        // it then, with no restart of either program.
        if (m_state == State::SetAside) {
            m_fallback->take(context, std::move(done));
            return;
        }
        auto capture = std::make_shared<Capture>();
        capture->context = context;
        capture->done = std::move(done);
        capture->spots = screensNow();
        capture->since.start();
        bool named = true;
        for (const Spot &spot : capture->spots)
            named = named && !spot.name.isEmpty();
        if (capture->spots.empty()) {
            fallBack(capture, QStringLiteral("the program sees no screen"));
            return;
        }
        if (m_byWorkspace || !named)
            askWorkspace(capture);
        else
            askScreens(capture);
    }

private:
    struct Capture {
        QPointer<QObject> context;
        std::function<void(ScreenPictures)> done;
        std::vector<Spot> spots;
        std::vector<QImage> images;
        int pending = 0;
        bool finished = false;
        bool byWorkspace = false;
        QElapsedTimer since;
    };

    // Where each screen is, for the work on the program's own threads.
    struct Place {
        QRect geometry;
        qreal scale = 1;
    };

    // Each screen by its name, at its own scale: no picture is scaled where screens' scales differ.
    void askScreens(const std::shared_ptr<Capture> &capture) {
        capture->images.assign(capture->spots.size(), QImage());
        capture->pending = int(capture->spots.size());
        for (size_t i = 0; i < capture->spots.size(); ++i) {
            const Spot &spot = capture->spots[i];
            ask(capture, QStringLiteral("CaptureScreen"), {spot.name}, {{spot.geometry, spot.scale}}, {}, {i});
        }
    }

    // The whole desktop in one picture, cut into each screen's part: for screens KWin
    // does not know by the names the program has for them.
    void askWorkspace(const std::shared_ptr<Capture> &capture) {
        capture->byWorkspace = true;
        capture->images.assign(capture->spots.size(), QImage());
        capture->pending = 1;
        std::vector<Place> places;
        std::vector<size_t> indices;
        QRect bounds;
        for (size_t i = 0; i < capture->spots.size(); ++i) {
            places.push_back({capture->spots[i].geometry, capture->spots[i].scale});
            indices.push_back(i);
            bounds = bounds.united(capture->spots[i].geometry);
        }
        ask(capture, QStringLiteral("CaptureWorkspace"), {}, places, bounds, indices);
    }

    // The bytes KWin's picture of `places` (or of `bounds`, at the largest scale) takes, four a
    // pixel.
    static qsizetype expectedBytes(const std::vector<Place> &places, QRect bounds) {
        const QSize size = expectedSize(places, bounds);
        return qsizetype(size.width()) * size.height() * 4;
    }

    // The pixels KWin's picture of `places` (or of `bounds`, at the largest scale) has.
    static QSize expectedSize(const std::vector<Place> &places, QRect bounds) {
        qreal scale = 1;
        QRect area = bounds;
        for (const Place &place : places) {
            scale = std::max(scale, place.scale);
            if (bounds.isEmpty())
                area = place.geometry;
        }
        return devicePixelSize(area.size(), scale);
    }

    // Sends one call with the pipe's end KWin writes to, and reads its pixels once it
    // answered. `bounds` is the desktop the picture shows where it is cut into `places`
    // (empty: the picture is the one place's).
    void ask(const std::shared_ptr<Capture> &capture, const QString &method, const QVariantList &first,
             std::vector<Place> places, QRect bounds, std::vector<size_t> indices) {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0) {
            pieceDone(capture, indices,
                      {Outcome::Failed, QStringLiteral("no pipe: %1").arg(qt_error_string(errno)), {}});
            return;
        }
        auto readEnd = std::make_shared<UniqueFd>(ends[0]);
        widenPipe(ends[0], expectedBytes(places, bounds));
        // KWin takes a while to answer: the picture's memory is made ready meanwhile.
        auto memory = ReadyPictureMemory::prepare({expectedSize(places, bounds)});
        QDBusMessage call = QDBusMessage::createMethodCall(m_options.service, kPath, kInterface, method);
        QVariantList arguments = first;
        // The picture as the screen shows it, at its own pixels, without the pointer (the
        // overlay draws its own).
        arguments << QVariantMap{{QStringLiteral("include-cursor"), false},
                                 {QStringLiteral("native-resolution"), true}};
        {
            // The message holds a copy of the writing end until it is sent; KWin's copy is
            // then the only one, so that its end is the pipe's end.
            UniqueFd writeEnd(ends[1]);
            arguments << QVariant::fromValue(QDBusUnixFileDescriptor(writeEnd.get()));
        }
        call.setArguments(arguments);
        auto *watcher = new QDBusPendingCallWatcher(m_options.bus.asyncCall(call, m_options.answerTimeoutMs), this);
        call = QDBusMessage();
        arguments.clear();
        connect(watcher, &QDBusPendingCallWatcher::finished, this,
                [this, capture, readEnd, memory, places = std::move(places), bounds,
                 indices](QDBusPendingCallWatcher *w) {
                    w->deleteLater();
                    if (capture->finished)
                        return;
                    const QDBusMessage reply = w->reply();
                    if (reply.type() != QDBusMessage::ReplyMessage) {
                        const QDBusError error(reply);
                        pieceDone(capture, indices,
                                  {outcomeOf(error), QStringLiteral("%1: %2").arg(error.name(), error.message()), {}});
                        return;
                    }
                    QVariantMap answer;
                    if (!reply.arguments().isEmpty())
                        answer = qdbus_cast<QVariantMap>(reply.arguments().constFirst());
                    QString why;
                    const auto layout = kwinPictureLayout(answer, &why);
                    if (!layout) {
                        pieceDone(capture, indices, {Outcome::Failed, why, {}});
                        return;
                    }
                    read(capture, std::move(*readEnd), *layout, memory, places, bounds, indices);
                });
    }

    // The pixels are read and made the screens' pictures on the program's own threads:
    // a pipe may wait on KWin, and a screen's conversion takes milliseconds.
    void read(const std::shared_ptr<Capture> &capture, UniqueFd fd, const KWinPictureLayout &layout,
              const std::shared_ptr<ReadyPictureMemory> &memory, const std::vector<Place> &places, QRect bounds,
              const std::vector<size_t> &indices) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_options.answerTimeoutMs);
        auto held = std::make_shared<UniqueFd>(std::move(fd));
        runInBackground(
            this,
            [held, layout, memory, places, bounds, deadline] {
                Piece piece;
                const UniqueFd fd = std::move(*held);
                QImage read = kwinPictureFromPipe(fd.get(), layout, deadline, &piece.why, memory.get());
                if (read.isNull()) {
                    piece.outcome = Outcome::Failed;
                    return piece;
                }
                if (bounds.isEmpty()) {
                    const Place &place = places.front();
                    piece.images.append(fittedToScreen(std::move(read),
                                                       devicePixelSize(place.geometry.size(), place.scale),
                                                       place.scale));
                } else {
                    for (const Place &place : places)
                        piece.images.append(screenPartOfDesktop(read, bounds, place.geometry, place.scale));
                }
                for (const QImage &image : piece.images)
                    if (image.isNull()) {
                        piece.outcome = Outcome::Failed;
                        piece.why = QStringLiteral("KWin's pixels could not be made a picture");
                    }
                return piece;
            },
            [this, capture, indices](Piece piece) { pieceDone(capture, indices, std::move(piece)); });
    }

    void pieceDone(const std::shared_ptr<Capture> &capture, const std::vector<size_t> &indices, Piece piece) {
        if (capture->finished)
            return;
        switch (piece.outcome) {
        case Outcome::Taken:
            for (size_t k = 0; k < indices.size(); ++k)
                capture->images[indices[k]] = piece.images.value(qsizetype(k));
            if (--capture->pending == 0)
                deliver(capture);
            return;
        case Outcome::UnknownScreen:
            if (!capture->byWorkspace) {
                // KWin's names for the screens are not the program's: the whole desktop, cut.
                capture->finished = true;
                m_byWorkspace = true;
                auto again = std::make_shared<Capture>();
                again->context = capture->context;
                again->done = capture->done;
                again->spots = capture->spots;
                again->since = capture->since;
                diagnostics::print(diagnostics::kwinScreenshotsSetAside(
                    QStringLiteral("KWin knows no screen by the program's names; it is asked for the whole desktop"),
                    false));
                askWorkspace(again);
                return;
            }
            break;
        case Outcome::Refused:
            refused(capture, QStringLiteral("KWin does not let %1 take screenshots: no desktop entry of this "
                                            "executable names org.kde.KWin.ScreenShot2 "
                                            "(X-KDE-DBUS-Restricted-Interfaces); %2")
                                 .arg(QCoreApplication::applicationFilePath(), piece.why));
            return;
        case Outcome::Absent:
            setAside(capture, QStringLiteral("KWin's screenshots are not there: ") + piece.why);
            return;
        case Outcome::Failed: break;
        }
        if (++m_failures >= m_options.failuresToSetAside) {
            setAside(capture, QStringLiteral("%1 failures in a row, the last: %2").arg(m_failures).arg(piece.why));
            return;
        }
        diagnostics::print(diagnostics::kwinScreenshotsSetAside(piece.why, false));
        fallBack(capture, piece.why);
    }

    void deliver(const std::shared_ptr<Capture> &capture) {
        capture->finished = true;
        m_failures = 0;
        m_state = State::Trying;
        if (!capture->context)
            return;
        ScreenPictures taken;
        // A screen gone meanwhile has no picture; one that came is not in these.
        for (size_t i = 0; i < capture->spots.size(); ++i)
            if (capture->spots[i].screen)
                taken.pictures.insert(capture->spots[i].screen, capture->images[i]);
        diagnostics::print(diagnostics::screenPictureFromKWin(capture->images.front().size(),
                                                              int(capture->images.size()),
                                                              int(capture->since.elapsed())));
        capture->done(std::move(taken));
    }

    // KDE's portal asks no question for a screenshot: it asks KWin, and where KWin gives
    // nothing it answers "cancelled" at once. The user then reads what went wrong with KWin,
    // not of a question that was never shown.
    void fallBack(const std::shared_ptr<Capture> &capture, const QString &why) {
        capture->finished = true;
        if (!capture->context)
            return;
        m_fallback->take(capture->context, [done = capture->done, why](ScreenPictures taken) {
            if (taken.pictures.isEmpty() && taken.unavailable == screenshotQuestionDeclined())
                taken.unavailable = QStringLiteral("Quillnest can't see the screen: KWin gave no picture of it (%1), "
                                                   "nor did the desktop's portal. Take the capture again.")
                                        .arg(why);
            done(std::move(taken));
        });
    }

    // KWin wants a desktop entry that names the program: the portal gives this capture's
    // picture, and where it gives none either (KDE's own backend asks KWin too, and answers
    // at once with nothing), the user learns what is missing and how to mend it, not the
    // portal's words of a question that was never shown. Said once until KWin gives again.
    void refused(const std::shared_ptr<Capture> &capture, const QString &why) {
        if (m_state != State::Refused) {
            m_state = State::Refused;
            diagnostics::print(diagnostics::kwinScreenshotsSetAside(why, false));
        }
        capture->finished = true;
        if (!capture->context)
            return;
        m_fallback->take(capture->context, [done = capture->done](ScreenPictures taken) {
            if (taken.pictures.isEmpty())
                taken.unavailable = kwinMissingEntryWords(QCoreApplication::applicationDirPath());
            done(std::move(taken));
        });
    }

    // From now on the fallback alone; said once.
    void setAside(const std::shared_ptr<Capture> &capture, const QString &why) {
        if (m_state != State::SetAside) {
            m_state = State::SetAside;
            diagnostics::print(diagnostics::kwinScreenshotsSetAside(why, true));
        }
        fallBack(capture, why);
    }

    std::unique_ptr<ScreenPictureSource> m_fallback;
    KWinScreenPicturesOptions m_options;
    State m_state = State::Trying;
    int m_failures = 0;
    bool m_byWorkspace = false;
};

KWinScreenPictures::KWinScreenPictures(std::unique_ptr<ScreenPictureSource> fallback, KWinScreenPicturesOptions options)
    : m_core(new Core(std::move(fallback), std::move(options))) {
    // Goes with the application at the latest: its calls belong to the bus connection,
    // which does not outlive it.
    if (QCoreApplication *app = QCoreApplication::instance())
        m_core->setParent(app);
}

KWinScreenPictures::~KWinScreenPictures() { delete m_core.data(); }

void KWinScreenPictures::take(QObject *context, std::function<void(ScreenPictures)> done) {
    if (m_core)
        m_core->take(context, std::move(done));
}

QString KWinScreenPictures::waitingOn() const { return m_core ? m_core->fallback().waitingOn() : QString(); }

KWinScreenPictures::State KWinScreenPictures::state() const { return m_core ? m_core->state() : State::SetAside; }

} // namespace qn

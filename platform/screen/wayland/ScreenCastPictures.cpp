#include "platform/screen/wayland/ScreenCastPictures.h"

#include "platform/Background.h"
#include "platform/DiagnosticLines.h"
#include "platform/Diagnostics.h"
#include "platform/desktop/PortalRequest.h"
#include "platform/files/PreferencesStore.h"
#include "platform/screen/ReadyPictureMemory.h"
#include "platform/screen/ScreenStream.h"
#include "platform/screen/wayland/PipeWireVideoReader.h"
#include "platform/screen/wayland/PortalScreenPictures.h"
#include "platform/screen/wayland/ScreenCastFrames.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QScreen>

#include <fcntl.h>

#include <mutex>

namespace qn {

std::optional<std::vector<size_t>> streamsForScreens(const std::vector<ScreenCastStreamInfo> &streams,
                                                     const std::vector<QRect> &screens) {
    if (streams.empty() || screens.empty())
        return std::nullopt;
    // The desktop's positions may be in its own coordinates: one of each needs none.
    if (streams.size() == 1 && screens.size() == 1)
        return std::vector<size_t>{0};
    std::vector<size_t> chosen;
    for (const QRect &screen : screens) {
        size_t found = streams.size();
        for (size_t i = 0; i < streams.size(); ++i)
            if (streams[i].position && *streams[i].position == screen.topLeft())
                found = i;
        if (found == streams.size())
            return std::nullopt;
        chosen.push_back(found);
    }
    return chosen;
}

namespace {

// One screen of the program as a capture starts: where it is and at what scale.
struct Spot {
    QPointer<QScreen> screen;
    QRect geometry;
    qreal scale = 1;
};

// The session's streams, read on the program's own threads one capture at a time.
struct Streams {
    std::mutex mutex;
    std::vector<ScreenCastStreamInfo> infos;
    std::vector<std::unique_ptr<PipeWireVideoReader>> readers;
};

struct Grab {
    enum class Outcome { Pictures, Uncovered, Late, Ended } outcome = Outcome::Pictures;
    std::vector<QImage> pictures; // one a spot
    int wokenMs = 0;
    QString why;
};

QSize devicePixels(const Spot &spot) { return devicePixelSize(spot.geometry.size(), spot.scale); }

std::shared_ptr<ReadyPictureMemory> memoryFor(const std::vector<Spot> &spots) {
    std::vector<QSize> sizes;
    for (const Spot &spot : spots)
        sizes.push_back(devicePixels(spot));
    return ReadyPictureMemory::prepare(sizes);
}

// The picture a stream holds as the screen's image: its own pixels where the sizes
// agree, scaled to the screen's device pixels where the desktop shares another scale.
QImage screenImage(const screencast::SourcePicture &picture, const Spot &spot, ReadyPictureMemory &memory) {
    QImage image = memory.take(picture.size);
    if (image.isNull())
        image = QImage(picture.size, QImage::Format_RGB32);
    if (image.isNull() || !screencast::convertArea(picture, QRect(QPoint(0, 0), picture.size), image.bits(),
                                                   int(image.bytesPerLine()), picture.size))
        return {};
    const QSize target = devicePixels(spot);
    if (image.size() != target && !target.isEmpty())
        image = image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    image.setDevicePixelRatio(spot.scale);
    return image;
}

// The picture each spot's stream sends next, made by the desktop no earlier than
// `sinceUs` (a picture queued before the streams rested is not the screen now), until
// `deadlineUs`. Under the streams' lock.
void takeEach(Streams &streams, const std::vector<size_t> &chosen, const std::vector<Spot> &spots, int64_t sinceUs,
              int64_t deadlineUs, ReadyPictureMemory &memory, Grab &grab) {
    grab.pictures.assign(spots.size(), QImage());
    for (size_t i = 0; i < spots.size(); ++i) {
        PipeWireVideoReader &reader = *streams.readers[chosen[i]];
        while (grab.pictures[i].isNull()) {
            const int64_t left = (deadlineUs - monotonicMicros()) / 1000;
            if (left <= 0 || !reader.waitForPicture(int(left)))
                break;
            reader.takeNewest([&](const screencast::SourcePicture &picture, int64_t) {
                if (picture.madeUs == 0 || picture.madeUs >= sinceUs)
                    grab.pictures[i] = screenImage(picture, spots[i], memory);
            });
        }
        if (grab.pictures[i].isNull())
            break;
    }
}

// How the grab ended, once the pictures were waited for.
void judge(Streams &streams, const std::vector<size_t> &chosen, Grab &grab) {
    for (size_t index : chosen)
        if (streams.readers[index]->ended()) {
            grab.outcome = Grab::Outcome::Ended;
            grab.why = QStringLiteral("the desktop ended the screen sharing");
            return;
        }
    for (const QImage &picture : grab.pictures)
        if (picture.isNull()) {
            grab.outcome = Grab::Outcome::Late;
            grab.why = QStringLiteral("no picture came %1 ms after the screen sharing woke").arg(grab.wokenMs);
            return;
        }
}

std::optional<std::vector<size_t>> chosenFor(const Streams &streams, const std::vector<Spot> &spots, Grab &grab) {
    std::vector<QRect> geometries;
    for (const Spot &spot : spots)
        geometries.push_back(spot.geometry);
    auto chosen = streamsForScreens(streams.infos, geometries);
    if (!chosen) {
        grab.outcome = Grab::Outcome::Uncovered;
        grab.why = QStringLiteral("the desktop shares not every screen");
    }
    return chosen;
}

// Wakes every stream the spots need, takes the first whole picture each sends after
// that, and lets them rest again.
Grab grabFrom(Streams &streams, const std::vector<Spot> &spots, int wakeTimeoutMs, ReadyPictureMemory &memory) {
    std::lock_guard lock(streams.mutex);
    Grab grab;
    for (const auto &reader : streams.readers)
        if (reader->ended()) {
            grab.outcome = Grab::Outcome::Ended;
            grab.why = QStringLiteral("the desktop ended the screen sharing");
            return grab;
        }
    const auto chosen = chosenFor(streams, spots, grab);
    if (!chosen)
        return grab;
    const int64_t woken = monotonicMicros();
    for (size_t index : *chosen)
        streams.readers[index]->setActive(true);
    takeEach(streams, *chosen, spots, woken, woken + int64_t(wakeTimeoutMs) * 1000, memory, grab);
    grab.wokenMs = int((monotonicMicros() - woken) / 1000);
    for (size_t index : *chosen)
        streams.readers[index]->setActive(false);
    judge(streams, *chosen, grab);
    return grab;
}

std::vector<Spot> screensNow() {
    std::vector<Spot> spots;
    for (QScreen *screen : QGuiApplication::screens())
        spots.push_back({screen, screen->geometry(), screen->devicePixelRatio()});
    return spots;
}

} // namespace

class ScreenCastPictures::Core : public QObject {
public:
    Core(std::unique_ptr<ScreenPictureSource> fallback, ScreenCastPicturesOptions options)
        : m_fallback(std::move(fallback)), m_options(std::move(options)) {}

    ~Core() override {
        if (m_session)
            m_session->close();
    }

    State state() const { return m_state; }

    void take(QObject *context, std::function<void(ScreenPictures)> done) {
        switch (m_state) {
        case State::SetAside: m_fallback->take(context, std::move(done)); return;
        case State::Kept: grab(context, std::move(done)); return;
        case State::Asking:
            if (m_behind)
                m_fallback->take(context, std::move(done));
            else
                m_waiting.push_back({context, std::move(done)});
            return;
        case State::Unasked:
            // The last session gave nothing: this capture does not wait on it again.
            m_behind = m_options.loadGaveNone && m_options.loadGaveNone();
            if (m_behind) {
                diagnostics::print(
                    diagnostics::screenCastPicturesSetAside(QStringLiteral("the last session gave no picture"), false));
                m_fallback->take(context, std::move(done));
            } else {
                m_waiting.push_back({context, std::move(done)});
                // The session's set-up and its first picture take a while: long enough to
                // make the picture's memory ready.
                m_firstMemory = memoryFor(screensNow());
            }
            ask();
            return;
        }
    }

    QString waitingOn() const {
        // Only a session asked without the user's earlier choice shows a question.
        if (m_state == State::Asking && !m_behind && !m_withToken && m_askedAt.isValid() &&
            m_askedAt.elapsed() >= m_options.questionAfterMs)
            return QStringLiteral("The desktop is asking whether Quillnest may share the screen: answer its "
                                  "question, and the capture opens.");
        return m_fallback->waitingOn();
    }

private:
    struct Waiting {
        QPointer<QObject> context;
        std::function<void(ScreenPictures)> done;
    };

    void ask() {
        m_state = State::Asking;
        m_session = new ScreenCastSession(m_options.bus, this);
        if (!m_options.service.isEmpty())
            m_session->setService(m_options.service);
        connect(m_session, &ScreenCastSession::opened, this, &Core::opened);
        connect(m_session, &ScreenCastSession::failed, this,
                [this](ScreenCastSession::Failure, const QString &why) { setAside(why); });
        connect(m_session, &ScreenCastSession::closedByDesktop, this,
                [this] { setAside(QStringLiteral("the desktop ended the screen sharing")); });
        ScreenCastSession::Options options;
        options.allScreens = true;
        if (m_options.loadToken)
            options.restoreToken = m_options.loadToken();
        m_withToken = !options.restoreToken.isEmpty();
        m_askedAt.start();
        m_session->open(options);
    }

    void opened() {
        if (m_options.keepToken && !m_session->restoreToken().isEmpty())
            m_options.keepToken(m_session->restoreToken());
        m_streams = std::make_shared<Streams>();
        m_streams->infos = m_session->streams();
        m_fds.clear();
        m_fds.push_back(m_session->takePipeWireFd());
        moreRemotes();
    }

    // Each stream is read over a connection of its own: the desktop opens one more for
    // each stream past the first.
    void moreRemotes() {
        if (m_fds.size() >= m_streams->infos.size()) {
            openReaders();
            return;
        }
        QDBusMessage call =
            QDBusMessage::createMethodCall(m_session->service(), QString::fromLatin1(PortalRequest::kPath),
                                           QStringLiteral("org.freedesktop.portal.ScreenCast"),
                                           QStringLiteral("OpenPipeWireRemote"));
        call << QVariant::fromValue(QDBusObjectPath(m_session->sessionHandle())) << QVariantMap();
        auto *watcher = new QDBusPendingCallWatcher(m_options.bus.asyncCall(call, 25'000), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
            w->deleteLater();
            if (m_state != State::Asking)
                return;
            const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *w;
            UniqueFd fd(reply.isError() || !reply.value().isValid()
                            ? -1
                            : fcntl(reply.value().fileDescriptor(), F_DUPFD_CLOEXEC, 3));
            if (!fd) {
                setAside(QStringLiteral("no PipeWire connection for every screen"));
                return;
            }
            m_fds.push_back(std::move(fd));
            moreRemotes();
        });
    }

    // Connects to every stream and waits for its first pictures, on the program's own
    // threads; those pictures serve the captures that waited for the desktop.
    void openReaders() {
        std::vector<int> fds;
        for (UniqueFd &fd : m_fds)
            fds.push_back(fd.release());
        m_fds.clear();
        struct Opened {
            QString error;
            bool noPicture = false; // the streams were there and showed nothing
            Grab first;
        };
        const std::vector<Spot> spots = screensNow();
        auto memory = m_firstMemory ? std::move(m_firstMemory) : memoryFor(spots);
        m_firstMemory.reset();
        runInBackground(
            this,
            [streams = m_streams, fds, timeout = m_options.firstPictureTimeoutMs, spots, memory] {
                Opened opened;
                std::lock_guard lock(streams->mutex);
                for (size_t i = 0; i < fds.size(); ++i) {
                    auto reader = std::make_unique<PipeWireVideoReader>();
                    QString error;
                    if (!opened.error.isEmpty() || !reader->open(fds[i], streams->infos[i].node, {}, timeout, &error)) {
                        if (opened.error.isEmpty()) {
                            opened.error = error;
                            opened.noPicture = reader->sentNoPicture();
                        } else if (fds[i] >= 0)
                            ::close(fds[i]);
                        continue;
                    }
                    streams->readers.push_back(std::move(reader));
                }
                // The first pictures came after the streams were connected: they serve
                // the captures that waited. Then nobody reads until the next capture.
                if (opened.error.isEmpty()) {
                    if (const auto chosen = chosenFor(*streams, spots, opened.first)) {
                        const int64_t now = monotonicMicros();
                        takeEach(*streams, *chosen, spots, 0, now + int64_t(timeout) * 1000, *memory, opened.first);
                        judge(*streams, *chosen, opened.first);
                    }
                    for (auto &reader : streams->readers)
                        reader->setActive(false);
                }
                return opened;
            },
            [this, spots](Opened opened) {
                if (m_state != State::Asking)
                    return;
                // A sharing that runs but shows nothing (as KDE's did on a desktop without
                // a screen to copy) would make each start's first capture wait for it.
                const bool gaveNone =
                    opened.noPicture || (opened.error.isEmpty() && opened.first.outcome == Grab::Outcome::Late);
                if (m_options.keepGaveNone && (gaveNone || opened.error.isEmpty()))
                    m_options.keepGaveNone(gaveNone);
                if (!opened.error.isEmpty()) {
                    setAside(opened.error);
                    return;
                }
                if (gaveNone) {
                    setAside(QStringLiteral("the screen sharing gave no picture"));
                    return;
                }
                m_state = State::Kept;
                std::vector<Waiting> waiting = std::move(m_waiting);
                m_waiting.clear();
                for (Waiting &w : waiting) {
                    if (!w.context)
                        continue;
                    if (opened.first.outcome == Grab::Outcome::Pictures)
                        deliver(spots, w.done, opened.first);
                    else
                        grab(w.context, std::move(w.done));
                }
            });
    }

    void deliver(const std::vector<Spot> &spots, const std::function<void(ScreenPictures)> &done, const Grab &grab) {
        ScreenPictures taken;
        for (size_t i = 0; i < spots.size(); ++i)
            if (spots[i].screen)
                taken.pictures.insert(spots[i].screen, grab.pictures[i]);
        diagnostics::print(diagnostics::screenPictureFromScreenCast(grab.pictures.front().size(),
                                                                    int(grab.pictures.size()), grab.wokenMs));
        done(std::move(taken));
    }

    // The Screenshot portal is asked only once the streams gave nothing: its copy of the
    // screen would take the change a woken stream waits for (both are the desktop's
    // copies for the same program), and the desktop writes its pictures to one file,
    // which two requests at once would share.
    void grab(QObject *context, std::function<void(ScreenPictures)> done) {
        const std::vector<Spot> spots = screensNow();
        runInBackground(
            this,
            [streams = m_streams, spots, wake = m_options.wakeTimeoutMs, memory = memoryFor(spots)] {
                return grabFrom(*streams, spots, wake, *memory);
            },
            [this, ctx = QPointer<QObject>(context), spots, done](Grab grab) {
                if (!ctx)
                    return;
                if (grab.outcome == Grab::Outcome::Pictures) {
                    deliver(spots, done, grab);
                    return;
                }
                if (grab.outcome == Grab::Outcome::Ended)
                    setAside(grab.why);
                else
                    diagnostics::print(diagnostics::screenCastPicturesSetAside(grab.why, false));
                m_fallback->take(ctx, done);
            });
    }

    // From now on the Screenshot portal: the captures that waited go there at once.
    void setAside(const QString &why) {
        if (m_state == State::SetAside)
            return;
        m_state = State::SetAside;
        diagnostics::print(diagnostics::screenCastPicturesSetAside(why, true));
        if (m_session) {
            m_session->close();
            m_session->deleteLater();
            m_session = nullptr;
        }
        m_fds.clear();
        m_firstMemory.reset();
        // The readers' threads end on the program's own threads: a stream may be in the
        // middle of a capture's wake-up.
        if (m_streams)
            runInBackground(
                this,
                [streams = std::move(m_streams)] {
                    std::lock_guard lock(streams->mutex);
                    for (auto &reader : streams->readers)
                        reader->close();
                },
                [] {});
        std::vector<Waiting> waiting = std::move(m_waiting);
        m_waiting.clear();
        for (Waiting &w : waiting)
            if (w.context)
                m_fallback->take(w.context, std::move(w.done));
    }

    std::unique_ptr<ScreenPictureSource> m_fallback;
    ScreenCastPicturesOptions m_options;
    State m_state = State::Unasked;
    ScreenCastSession *m_session = nullptr;
    std::vector<Waiting> m_waiting;
    std::vector<UniqueFd> m_fds;
    std::shared_ptr<Streams> m_streams;
    std::shared_ptr<ReadyPictureMemory> m_firstMemory; // for the captures that wait on the session
    // Asked for behind the captures, which take the fallback meanwhile.
    bool m_behind = false;
    bool m_withToken = false;
    QElapsedTimer m_askedAt;
};

ScreenCastPictures::ScreenCastPictures(std::unique_ptr<ScreenPictureSource> fallback, ScreenCastPicturesOptions options)
    : m_core(new Core(std::move(fallback), std::move(options))) {
    // Goes with the application at the latest: its session belongs to the bus
    // connection, which does not outlive it.
    if (QCoreApplication *app = QCoreApplication::instance())
        m_core->setParent(app);
}

ScreenCastPictures::~ScreenCastPictures() { delete m_core.data(); }

void ScreenCastPictures::take(QObject *context, std::function<void(ScreenPictures)> done) {
    if (!m_core)
        return;
    m_core->take(context, std::move(done));
}

void ScreenCastPictures::prepare() {
    if (!m_core || m_core->state() != State::Unasked)
        return;
    runInBackground(
        m_core.data(),
        [] {
            QElapsedTimer took;
            took.start();
            PipeWireVideoReader::prepare();
            return took.elapsed();
        },
        [](qint64 ms) { diagnostics::print(diagnostics::screenPicturesPrepared(ms)); });
}

QString ScreenCastPictures::waitingOn() const { return m_core ? m_core->waitingOn() : QString(); }

ScreenCastPictures::State ScreenCastPictures::state() const { return m_core ? m_core->state() : State::SetAside; }

std::unique_ptr<ScreenPictureSource> createScreenCastPictures() {
    ScreenCastPicturesOptions options;
    options.loadToken = [] {
        return PreferencesStore::shared().text(QString::fromLatin1(kScreenCastPictureTokenKey)).value_or(QString());
    };
    options.keepToken = [](const QString &token) {
        PreferencesStore::shared().setText(QString::fromLatin1(kScreenCastPictureTokenKey), token);
    };
    options.loadGaveNone = [] {
        return PreferencesStore::shared()
            .boolValue(QString::fromLatin1(kScreenCastPicturesGaveNoneKey))
            .value_or(false);
    };
    options.keepGaveNone = [](bool gaveNone) {
        PreferencesStore::shared().setBool(QString::fromLatin1(kScreenCastPicturesGaveNoneKey), gaveNone);
    };
    return std::make_unique<ScreenCastPictures>(std::make_unique<PortalScreenPictures>(), std::move(options));
}

} // namespace qn

#include "platform/screen/wayland/WaylandScreenStream.h"

#include "platform/desktop/Desktop.h"
#include "platform/files/PreferencesStore.h"
#include "platform/screen/wayland/PipeWireVideoReader.h"
#include "platform/screen/wayland/ScreenCastSession.h"
#include "platform/screen/wayland/ScreenSharingTrouble.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMutex>
#include <QPointer>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace qn {

namespace {

// One picture of the pool, in the writer's BGRA; lent to the consumer while held.
struct Picture {
    std::vector<uint8_t> pixels;
    std::atomic<bool> held{false};
};

struct Pool {
    std::vector<std::unique_ptr<Picture>> pictures;
    Picture *free() const {
        for (const auto &p : pictures)
            if (!p->held)
                return p.get();
        return nullptr;
    }
};

struct LentPicture final : FrameBuffer {
    Picture *owner = nullptr;
    std::shared_ptr<Pool> keepAlive;
    ~LentPicture() override { owner->held = false; }
};

// As many pictures as the consumer may hold, within about 50 MB, at least one.
int pictureCount(int queueDepth, QSize size) {
    constexpr size_t kBudget = size_t(50) << 20;
    const size_t bytes = std::max<size_t>(size_t(size.width()) * size_t(size.height()) * 4, 1);
    return std::clamp(std::min(queueDepth, int(std::min<size_t>(kBudget / bytes, 64))), 1, 6);
}

class WaylandScreenStream final : public ScreenStream {
public:
    explicit WaylandScreenStream(WaylandStreamOptions options) : m_options(std::move(options)) {}
    ~WaylandScreenStream() override { stop(); }

    bool start(const Config &config, FrameHandler onFrame, StopHandler onStop, QString *error) override;
    void stop() override;
    int64_t lostFrames() const override { return m_lost; }
    bool waitsOnDesktop() const override { return true; }

private:
    // Asks the desktop for the screen; on this thread, with its own event loop while
    // the desktop answers.
    bool openSession(QString *error);
    bool pickStream(const std::vector<ScreenCastStreamInfo> &streams, ScreenCastStreamInfo *chosen, QString *error);
    // The desktop's choice failed the recording: the next start asks the user again
    // rather than have the desktop repeat it, and `error` says what to choose.
    void choiceFailed(ScreenSharingTrouble trouble, QString *error);
    void run();
    bool waitForTick(int64_t &next, int64_t interval, int64_t *now);
    void closeSession();

    WaylandStreamOptions m_options;
    Config m_config;
    FrameHandler m_onFrame;
    StopHandler m_onStop;
    std::unique_ptr<PipeWireVideoReader> m_reader;
    std::shared_ptr<Pool> m_pool;
    // Lives on the application's thread once open; only ever deleted later there.
    ScreenCastSession *m_session = nullptr;
    QString m_sessionHandle;
    std::thread m_thread;
    // What the pacing thread wakes for; shared with the desktop's end signal, which
    // may come on the application's thread while the stream goes.
    struct Wake {
        std::mutex mutex;
        std::condition_variable cv;
        bool stopRequested = false;
        QString endedWhy;
        void end(const QString &why) {
            {
                std::lock_guard lock(mutex);
                if (endedWhy.isEmpty())
                    endedWhy = why.isEmpty() ? QStringLiteral("the desktop ended the screen sharing.") : why;
            }
            cv.notify_all();
        }
    };
    std::shared_ptr<Wake> m_wake = std::make_shared<Wake>();
    std::atomic<int64_t> m_lost{0};
    int64_t m_lastTime = 0;
};

bool WaylandScreenStream::openSession(QString *error) {
    QEventLoop loop;
    auto *session = new ScreenCastSession(m_options.bus);
    if (!m_options.service.isEmpty())
        session->setService(m_options.service);
    bool ok = false;
    QString why;
    QObject::connect(session, &ScreenCastSession::opened, &loop, [&] {
        ok = true;
        loop.quit();
    });
    QObject::connect(session, &ScreenCastSession::failed, &loop,
                     [&](ScreenCastSession::Failure kind, const QString &text) {
                         if (kind == ScreenCastSession::Failure::ChoiceNotShared)
                             choiceFailed(ScreenSharingTrouble::ChoiceNotShared, &why);
                         else
                             why = kind == ScreenCastSession::Failure::Refused
                                       ? QStringLiteral("The desktop did not let Quillnest record the screen.")
                                       : text.left(1).toUpper() + text.mid(1) + QLatin1Char('.');
                         loop.quit();
                     });
    ScreenCastSession::Options options;
    if (m_options.loadToken)
        options.restoreToken = m_options.loadToken();
    session->open(options);
    loop.exec();
    if (!ok) {
        delete session;
        *error = why;
        return false;
    }
    if (m_options.keepToken && !session->restoreToken().isEmpty())
        m_options.keepToken(session->restoreToken());
    m_sessionHandle = session->sessionHandle();

    ScreenCastStreamInfo chosen;
    if (!pickStream(session->streams(), &chosen, error)) {
        session->close();
        delete session;
        return false;
    }
    if (chosen.sourceType == ScreenCastStreamInfo::kVirtualOutput) {
        session->close();
        delete session;
        choiceFailed(ScreenSharingTrouble::VirtualOutput, error);
        return false;
    }
    UniqueFd fd = session->takePipeWireFd();
    // The desktop's end of the session is heard on the application's thread from now
    // on: this thread runs no event loop once the start returns.
    QObject::connect(
        session, &ScreenCastSession::closedByDesktop, session,
        [wake = m_wake] { wake->end(QStringLiteral("the desktop ended the screen sharing.")); }, Qt::DirectConnection);
    if (QCoreApplication *app = QCoreApplication::instance(); app && app->thread() != QThread::currentThread())
        session->moveToThread(app->thread());
    m_session = session;

    m_reader = std::make_unique<PipeWireVideoReader>();
    if (!m_reader->open(
            fd.release(), chosen.node, [wake = m_wake](const QString &e) { wake->end(e); },
            m_options.firstPictureTimeoutMs, error)) {
        const bool noPicture = m_reader->sentNoPicture();
        m_reader.reset();
        closeSession();
        if (noPicture)
            choiceFailed(ScreenSharingTrouble::NoPicture, error);
        return false;
    }
    return true;
}

void WaylandScreenStream::choiceFailed(ScreenSharingTrouble trouble, QString *error) {
    if (m_options.keepToken)
        m_options.keepToken(QString());
    *error = screenSharingTroubleText(trouble, Desktop::isKde(m_options.currentDesktop),
                                      (m_options.firstPictureTimeoutMs + 999) / 1000);
}

namespace {
// Whether the desktop's stream `s` shows `screen` (in the layout's pixels). The wlroots
// portal before 0.7.1 (Debian 12's) says every output stands at the layout's origin: a
// stream said to be there is taken for a screen elsewhere only when it has that
// screen's size, so that a second output of another size is recorded, and the first
// output is never read for it.
bool showsScreen(const ScreenCastStreamInfo &s, const QRect &screen) {
    if (!s.position || *s.position == screen.topLeft())
        return true;
    return s.position->isNull() && s.size && *s.size == screen.size();
}
} // namespace

bool WaylandScreenStream::pickStream(const std::vector<ScreenCastStreamInfo> &streams, ScreenCastStreamInfo *chosen,
                                     QString *error) {
    if (m_config.screenPixels.isEmpty() || streams.size() == 1) {
        const ScreenCastStreamInfo &only = streams.front();
        if (!m_config.screenPixels.isEmpty() && !showsScreen(only, m_config.screenPixels)) {
            *error = QStringLiteral("The desktop shared another screen than the one being recorded.");
            return false;
        }
        *chosen = only;
        return true;
    }
    for (const ScreenCastStreamInfo &s : streams)
        if (s.position && *s.position == m_config.screenPixels.topLeft()) {
            *chosen = s;
            return true;
        }
    *error = QStringLiteral("The desktop shared another screen than the one being recorded.");
    return false;
}

bool WaylandScreenStream::start(const Config &config, FrameHandler onFrame, StopHandler onStop, QString *error) {
    stop();
    m_config = config;
    m_onFrame = std::move(onFrame);
    m_onStop = std::move(onStop);
    m_wake = std::make_shared<Wake>();
    m_lost = 0;
    m_lastTime = 0;
    QString failure;
    if (config.sourceRect.isEmpty()) {
        failure = QStringLiteral("Can't find screen.");
    } else if (openSession(&failure)) {
        m_pool = std::make_shared<Pool>();
        const int count = pictureCount(config.queueDepth, config.sourceRect.size());
        for (int i = 0; i < count; ++i) {
            auto picture = std::make_unique<Picture>();
            picture->pixels.resize(size_t(config.sourceRect.width()) * size_t(config.sourceRect.height()) * 4);
            m_pool->pictures.push_back(std::move(picture));
        }
        m_thread = std::thread([this] { run(); });
        return true;
    }
    if (error)
        *error = failure;
    return false;
}

bool WaylandScreenStream::waitForTick(int64_t &next, int64_t interval, int64_t *now) {
    {
        Wake &w = *m_wake;
        std::unique_lock lock(w.mutex);
        const int64_t wait = next - monotonicMicros();
        if (wait > 0)
            w.cv.wait_for(lock, std::chrono::microseconds(wait),
                          [&w] { return w.stopRequested || !w.endedWhy.isEmpty(); });
        if (w.stopRequested || !w.endedWhy.isEmpty())
            return false;
    }
    *now = monotonicMicros();
    next += interval;
    if (next < *now)
        next = *now + interval;
    return true;
}

void WaylandScreenStream::run() {
    const int64_t interval = 1'000'000 / std::max(1, m_config.maxFps);
    int64_t next = monotonicMicros();
    int64_t now = 0;
    const QSize outSize = m_config.sourceRect.size();
    const QRect area = m_config.screenPixels.isEmpty()
                           ? m_config.sourceRect
                           : m_config.sourceRect.translated(-m_config.screenPixels.topLeft());
    const QSize screenSize = m_config.screenPixels.size();
    QString failure;
    int unreadableInARow = 0;
    int64_t unreadableBefore = 0;
    while (waitForTick(next, interval, &now)) {
        Picture *free = m_pool->free();
        if (!free) {
            // Every picture is with the consumer; the newest stays with the reader and
            // is read at the next tick.
            ++m_lost;
            continue;
        }
        bool converted = false;
        bool outside = false;
        int64_t arrival = now;
        const bool fresh = m_reader->takeNewest([&](const screencast::SourcePicture &picture, int64_t arrivedUs) {
            arrival = arrivedUs;
            const QRect from = screenSize.isEmpty() ? area : screencast::areaInPicture(area, screenSize, picture.size);
            if (from.isEmpty()) {
                outside = true;
                return;
            }
            converted = screencast::convertArea(picture, from, free->pixels.data(), outSize.width() * 4, outSize);
        });
        ScreenFrame frame;
        if (outside) {
            failure = QStringLiteral("the desktop's picture of the screen does not hold the recorded area.");
            break;
        }
        if (fresh && converted) {
            unreadableInARow = 0;
            free->held = true;
            auto lent = std::make_shared<LentPicture>();
            lent->owner = free;
            lent->keepAlive = m_pool;
            lent->data = free->pixels.data();
            lent->width = outSize.width();
            lent->height = outSize.height();
            lent->stride = outSize.width() * 4;
            frame.status = ScreenFrame::Status::Complete;
            frame.buffer = std::move(lent);
            // The picture's time is when it came, never before one handed on already.
            frame.captureTimeUs = std::clamp(arrival, m_lastTime + 1, now);
        } else {
            // A desktop whose pictures cannot be read again and again makes no
            // recording (the movie would stand still from the start).
            const int64_t unreadable = m_reader->unreadable();
            if (unreadable != unreadableBefore || (fresh && !converted)) {
                unreadableBefore = unreadable;
                if (++unreadableInARow > 30) {
                    failure = QStringLiteral("the desktop's pictures of the screen cannot be read.");
                    break;
                }
            }
            frame.status = ScreenFrame::Status::Idle;
            frame.captureTimeUs = std::max(now, m_lastTime + 1);
        }
        m_lastTime = frame.captureTimeUs;
        m_onFrame(frame);
    }
    {
        std::lock_guard lock(m_wake->mutex);
        if (failure.isEmpty())
            failure = m_wake->endedWhy;
        if (m_wake->stopRequested)
            failure.clear();
    }
    if (!failure.isEmpty() && m_onStop)
        m_onStop(failure);
}

void WaylandScreenStream::closeSession() {
    ScreenCastSession::closeOnDesktop(m_options.bus,
                                      m_options.service.isEmpty() ? QStringLiteral("org.freedesktop.portal.Desktop")
                                                                  : m_options.service,
                                      m_sessionHandle);
    m_sessionHandle.clear();
    if (m_session) {
        // Deleted on its own thread; an end it tells meanwhile reaches only the wake
        // state it shares, which this stream no longer reads.
        m_session->deleteLater();
        m_session = nullptr;
    }
}

void WaylandScreenStream::stop() {
    {
        std::lock_guard lock(m_wake->mutex);
        m_wake->stopRequested = true;
    }
    m_wake->cv.notify_all();
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id())
        m_thread.join();
    // The reader's thread is gone before the session closes: the desktop's end of the
    // sharing is then no news to anyone.
    if (m_reader) {
        m_reader->close();
        m_reader.reset();
    }
    closeSession();
}

} // namespace

std::unique_ptr<ScreenStream> createWaylandScreenStream(WaylandStreamOptions options) {
    return std::make_unique<WaylandScreenStream>(std::move(options));
}

std::function<std::unique_ptr<ScreenStream>()> waylandScreenStreamFactory(PreferencesStore &store) {
    struct Token {
        QMutex mutex;
        QString value;
    };
    auto token = std::make_shared<Token>();
    token->value = store.text(QString::fromLatin1(kScreenCastRestoreTokenKey)).value_or(QString());
    QPointer<PreferencesStore> kept(&store);
    return [token, kept]() -> std::unique_ptr<ScreenStream> {
        WaylandStreamOptions options;
        options.loadToken = [token] {
            QMutexLocker lock(&token->mutex);
            return token->value;
        };
        options.keepToken = [token, kept](const QString &value) {
            {
                QMutexLocker lock(&token->mutex);
                if (token->value == value)
                    return;
                token->value = value;
            }
            if (kept)
                QMetaObject::invokeMethod(
                    kept.data(),
                    [kept, value] {
                        if (kept)
                            kept->setText(QString::fromLatin1(kScreenCastRestoreTokenKey), value);
                    },
                    Qt::QueuedConnection);
        };
        return createWaylandScreenStream(std::move(options));
    };
}

} // namespace qn

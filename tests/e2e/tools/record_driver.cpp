// Drives the recorder without the overlay: records a rectangle of the primary
// screen into a movie, taking commands on standard input (start, pause, resume,
// mute, unmute, fail, stop, quit) and printing what happened, one line each.
// The engine's end-to-end test and the recording benchmark use it.
#include "app/state/Models.h"
#include "app/state/RecordModel.h"
#include "platform/screen/ScreenStream.h"
#include "platform/screen/wayland/WaylandScreenStream.h"
#include "platform/sound/SoundSources.h"
#include "recording/VideoRecorderCore.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QGuiApplication>
#include <QScreen>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <mutex>
#include <sys/resource.h>
#include <unistd.h>

using namespace qn;

namespace {
// Flushes after every line because standard output on a pipe is block-buffered, and the test reads
// each reply as soon as it is printed.
void say(const QString &line) {
    std::printf("%s\n", line.toLocal8Bit().constData());
    std::fflush(stdout);
}

// Complete frames since the last "start" command. It is atomic because the frame handler bumps it
// while "stats" reads it on the GUI thread.
std::atomic<int64_t> delivered{0};
// The screen through the desktop's ScreenCast portal (a Wayland desktop), not X11.
bool throughDesktop = false;
struct FailableStream;
// Points at the newest stream made by the factory. It is written only on the GUI thread and read
// there by the "fail" command.
FailableStream *live = nullptr; // GUI thread

// The live stream, with a way to make it stop as if the screen had gone.
struct FailableStream final : ScreenStream {
    // The backend is picked when the stream is built, so throughDesktop must already be set by
    // then; main sets it before any recording can start.
    std::unique_ptr<ScreenStream> inner =
        throughDesktop ? createWaylandScreenStream(WaylandStreamOptions{}) : ScreenStream::createX11();
    std::mutex mutex;
    // Kept so fail() can call the recorder's stop handler later. The mutex guards it between
    // start() and fail().
    StopHandler onStop;
    // Clearing is queued to the GUI thread, where live is owned. The lambda only compares the
    // pointer and never dereferences it, and a newer stream stored in live meanwhile is left
    // alone.
    ~FailableStream() override {
        inner->stop();
        QMetaObject::invokeMethod(qApp, [self = this] {
            if (live == self)
                live = nullptr;
        });
    }
    // A copy of the stop handler is saved in onStop, and the original is moved on to the inner
    // stream, so both can reach the recorder.
    bool start(const Config &config, FrameHandler onFrame, StopHandler stop, QString *error) override {
        {
            std::lock_guard lock(mutex);
            onStop = stop;
        }
        return inner->start(
            config,
            [this, onFrame](const ScreenFrame &f) {
                // Only complete frames count toward "delivered"; other statuses are still
                // forwarded to the recorder.
                if (f.status == ScreenFrame::Status::Complete)
                    ++delivered;
                onFrame(f);
            },
            std::move(stop), error);
    }
    void stop() override { inner->stop(); }
    int64_t lostFrames() const override { return inner->lostFrames(); }
    // Simulates losing the screen by stopping the inner stream and then telling the recorder it
    // stopped, with the reason "forced". If start() never ran, the handler is empty and only the
    // stop happens.
    void fail() {
        inner->stop();
        StopHandler handler;
        {
            std::lock_guard lock(mutex);
            handler = onStop;
        }
        // The handler runs after the lock is released, so code it calls can reach start() on this
        // stream without blocking on the mutex.
        if (handler)
            handler(QStringLiteral("forced"));
    }
};

// User plus system CPU time of the whole process. For example, 1 s 500000 µs user plus 0 s 700000
// µs system gives 1 + 1.2 = 2.2 seconds.
double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}
} // namespace

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOption(
        {QStringLiteral("rect"), QStringLiteral("x,y,w,h in points of the primary screen"), QStringLiteral("rect")});
    parser.addOption({QStringLiteral("out"), QStringLiteral("movie file"), QStringLiteral("path")});
    parser.addOption({QStringLiteral("mic"), QStringLiteral("use the first microphone")});
    parser.addOption(
        {QStringLiteral("desktop-stream"), QStringLiteral("read the screen through the desktop's ScreenCast portal")});
    parser.addOption({QStringLiteral("screen"), QStringLiteral("index of the screen (default: the primary one)"),
                      QStringLiteral("index")});
    parser.process(app);
    // A missing --rect yields an empty string, which splits into one element, so it is rejected by
    // the size check.
    const QStringList r = parser.value(QStringLiteral("rect")).split(QLatin1Char(','));
    if (r.size() != 4) {
        say(QStringLiteral("usage: --rect x,y,w,h [--out path] [--mic]"));
        return 2;
    }
    const QRectF crop(r[0].toDouble(), r[1].toDouble(), r[2].toDouble(), r[3].toDouble());
    throughDesktop = parser.isSet(QStringLiteral("desktop-stream"));
    QScreen *screen = QGuiApplication::primaryScreen();
    if (parser.isSet(QStringLiteral("screen"))) {
        // A non-numeric index becomes 0 through toInt(), which selects the first screen.
        const int index = parser.value(QStringLiteral("screen")).toInt();
        const auto screens = QGuiApplication::screens();
        if (index < 0 || index >= screens.size()) {
            say(QStringLiteral("no screen %1 of %2").arg(index).arg(screens.size()));
            return 2;
        }
        screen = screens[index];
    }

    VideoRecorderCore &core = VideoRecorderCore::shared();
    RecordModel *model = Models::shared().recordModel();
    core.setSoundsEnabled(false);
    if (parser.isSet(QStringLiteral("out")))
        core.setMovieFileOverride(parser.value(QStringLiteral("out")));
    // The pointer is kept on the window's thread, where the factory may run or not.
    core.setScreenStreamFactory([] {
        auto stream = std::make_unique<FailableStream>();
        // When the factory runs off the GUI thread, the blocking call waits until the GUI thread
        // has stored the pointer, so live is set before the stream is returned.
        if (QThread::currentThread() == qApp->thread())
            live = stream.get();
        else
            QMetaObject::invokeMethod(
                qApp, [p = stream.get()] { live = p; }, Qt::BlockingQueuedConnection);
        return stream;
    });
    // On quit the recorder is finished at once, so the movie is closed before the program exits.
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &core, [&core] { core.finishNow(); });

    // Prints "recording" or "idle" on each change of the model's recording state.
    QObject::connect(model, &RecordModel::isRecordingChanged, &app,
                     [model] { say(model->isRecording() ? QStringLiteral("recording") : QStringLiteral("idle")); });
    QObject::connect(&core, &VideoRecorderCore::recordingFinished, &app,
                     [](const QString &path) { say(QStringLiteral("finished ") + path); });
    QObject::connect(&core, &VideoRecorderCore::recordingFailed, &app,
                     [](const QString &message) { say(QStringLiteral("failed ") + message); });

    if (parser.isSet(QStringLiteral("mic"))) {
        // The microphones come as the program's come: from the sound server's watch.
        auto *sources = new SoundSourceWatch(&app);
        QObject::connect(sources, &SoundSourceWatch::sourcesChanged, model, &RecordModel::takeMicrophones);
        QObject::connect(model, &RecordModel::selectedAudioDeviceChanged, &app, [model, &core] {
            // Starts a session only when a device is selected and none is running or starting, so
            // repeated selection changes don't open a second session.
            if (!model->selectedAudioDevice() || core.microphoneSessionRunning() || core.microphoneSessionStarting())
                return;
            if (const auto error = core.startMicrophoneSession())
                say(QStringLiteral("microphone error ") + videoRecordingErrorMessage(*error));
        });
        // Said once the session runs: the sound is on its way from then on.
        QObject::connect(model, &RecordModel::microphoneStreamingChanged, &app, [model] {
            if (model->microphoneStreaming() && model->selectedAudioDevice())
                say(QStringLiteral("microphone ") + model->selectedAudioDevice()->name);
        });
        QObject::connect(&core, &VideoRecorderCore::microphoneNotStarted, &app,
                         [](const QString &, const QString &why) { say(QStringLiteral("microphone error ") + why); });
    }

    double cpuAtStart = 0;
    qint64 wallAtStart = 0;
    auto *input = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, &app);
    // The state captured by reference lives in main, which outlives app.exec(), so the lambda can
    // safely reach it.
    QObject::connect(input, &QSocketNotifier::activated, &app, [&] {
        char buffer[256];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer - 1);
        // On end of input or a read error, the notifier is turned off so it stops firing. The
        // program keeps running until "quit" or the app quits.
        if (n <= 0) {
            input->setEnabled(false);
            return;
        }
        buffer[n] = 0;
        // One read may hold several commands; they are run in order, and blank lines are skipped.
        for (const QString &command : QString::fromLocal8Bit(buffer).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            const QString c = command.trimmed();
            if (c == QLatin1String("start")) {
                // Resets the baselines that "stats" measures from, so each recording is measured
                // on its own.
                cpuAtStart = cpuSeconds();
                wallAtStart = monotonicMicros();
                delivered = 0;
                core.start(screen, crop);
            } else if (c == QLatin1String("pause")) {
                core.pause();
                say(QStringLiteral("paused ") + QString::number(model->recordTime(), 'f', 3));
            } else if (c == QLatin1String("resume")) {
                // Resuming goes through the model, while pausing goes through the core.
                model->setIsPaused(false);
                say(QStringLiteral("resumed ") + QString::number(model->recordTime(), 'f', 3));
            } else if (c == QLatin1String("mute") || c == QLatin1String("unmute")) {
                // Each change is told with the recorded time at which it took effect.
                model->setMuteMicrophone(c == QLatin1String("mute"));
                // The reply is the command plus "d" and the time, for example "muted 3.250".
                say(c + QStringLiteral("d ") + QString::number(model->recordTime(), 'f', 3));
            } else if (c == QLatin1String("fail")) {
                // Does nothing when no stream has been made yet.
                if (live)
                    live->fail();
            } else if (c == QLatin1String("stats")) {
                // Before any "start", the baselines are 0, so seconds counts from the monotonic
                // clock's zero and cpu counts from the start of the process.
                const double wall = double(monotonicMicros() - wallAtStart) / 1e6;
                say(QStringLiteral("stats delivered=%1 lost=%2 seconds=%3 cpu=%4 time=%5 level=%6")
                        .arg(delivered.load())
                        .arg(core.lostFrames())
                        .arg(wall, 0, 'f', 3)
                        .arg(cpuSeconds() - cpuAtStart, 0, 'f', 3)
                        .arg(model->recordTime(), 0, 'f', 3)
                        .arg(double(model->powerMetter()), 0, 'f', 3));
            } else if (c == QLatin1String("stop")) {
                // "stopped" is printed by the callback once the stop has run.
                VideoRecorderCore::stopRecording([] { say(QStringLiteral("stopped")); });
            } else if (c == QLatin1String("quit")) {
                QCoreApplication::quit();
            }
        }
    });
    // Printed only after every connection is made, so a driver that waits for "ready" cannot send
    // a command too early.
    say(QStringLiteral("ready"));
    return app.exec();
}

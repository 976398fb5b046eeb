#pragma once
#include "platform/sound/SoundSources.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QTest>
#include <csignal>

// A sound server of the test's own (PULSE_SERVER=address() points the program's
// clients at it): a 440 Hz tone played into a null sink, offered as the microphone
// "sine_input" through a remap of the sink's monitor.
class PrivateSoundServer {
public:
    explicit PrivateSoundServer(const QString &folder) : m_folder(folder) {}
    ~PrivateSoundServer() {
        resume();
        end(SIGKILL);
    }

    QString address() const { return QStringLiteral("unix:") + m_folder + QStringLiteral("/native"); }

    bool start() {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), m_folder);
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_folder);
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(
            QStringLiteral("pulseaudio"),
            {QStringLiteral("-n"), QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"),
             QStringLiteral("--log-level=error"),
             QStringLiteral("--load=module-native-protocol-unix auth-anonymous=1 socket=%1/native").arg(m_folder),
             QStringLiteral("--load=module-null-sink sink_name=null"),
             QStringLiteral("--load=module-sine sink=null frequency=440"),
             QStringLiteral("--load=module-remap-source master=null.monitor source_name=sine_input "
                            "source_properties=device.description=Sine")});
        if (!m_process.waitForStarted(10'000))
            return false;
        // Ready once the program's own watch lists its microphone.
        qn::SoundSourceWatch watch;
        return QTest::qWaitFor([&] { return !watch.sources().isEmpty(); }, 20'000);
    }

    void end(int signal) {
        if (m_process.state() == QProcess::NotRunning)
            return;
        ::kill(pid_t(m_process.processId()), signal);
        m_process.waitForFinished(20'000);
    }

    // Stops and goes on, as a hung server (or one swapped out) does. True once every
    // thread of it has stopped.
    bool stall() {
        const auto pid = pid_t(m_process.processId());
        if (pid <= 0 || ::kill(pid, SIGSTOP) != 0)
            return false;
        return QTest::qWaitFor(
            [pid] {
                QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
                for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
                    QFile stat(tasks.filePath(task + QStringLiteral("/stat")));
                    if (!stat.open(QIODevice::ReadOnly))
                        return false;
                    // The state follows the name in parentheses.
                    const QByteArray line = stat.readAll();
                    const qsizetype close = line.lastIndexOf(')');
                    if (close < 0 || line.mid(close + 2, 1) != "T")
                        return false;
                }
                return true;
            },
            5'000);
    }
    void resume() {
        // With no process the id is 0, and kill(0) would wake every process of the
        // group: under ctest, the servers other tests hold stopped.
        if (m_process.state() != QProcess::NotRunning)
            ::kill(pid_t(m_process.processId()), SIGCONT);
    }

    // How many streams play on the server now.
    int sinkInputs() const {
        QProcess pactl;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PULSE_SERVER"), address());
        pactl.setProcessEnvironment(env);
        pactl.start(QStringLiteral("pactl"),
                    {QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sink-inputs")});
        if (!pactl.waitForFinished(10'000) || pactl.exitCode() != 0)
            return -1;
        return int(
            QString::fromUtf8(pactl.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts).size());
    }

    bool unloadRemapSource() {
        QProcess pactl;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PULSE_SERVER"), address());
        pactl.setProcessEnvironment(env);
        pactl.start(QStringLiteral("pactl"), {QStringLiteral("unload-module"), QStringLiteral("module-remap-source")});
        return pactl.waitForFinished(10'000) && pactl.exitCode() == 0;
    }

private:
    QString m_folder;
    QProcess m_process;
};

#pragma once
#include <QObject>
#include <QString>
#include <QTimer>
#include <memory>
#include <vector>

namespace qn {

struct SoundSource {
    QString id; // the sound server's name for it
    QString description;
};

// The sound server's microphones, its default one first; sinks' monitors are not
// microphones and are left out. Empty without a server. Blocks for at most a few
// seconds when a server hangs.
std::vector<SoundSource> listSoundSources();

// Tells when the sound server's microphones may have changed: one came or went, the
// server went away, or a server came (back). Keeps a connection open while there is
// a server and looks for one every second while there is none. GUI thread.
class SoundSourceWatch : public QObject {
    Q_OBJECT
public:
    explicit SoundSourceWatch(QObject *parent = nullptr);
    ~SoundSourceWatch() override;

Q_SIGNALS:
    // Bursts of server events come out as one.
    void sourcesChanged();

private:
    struct Connection;
    void connectToServer();
    void sourcesSeenToChange();
    void serverGone();

    std::unique_ptr<Connection> m_connection;
    QTimer m_retry;
    QTimer m_settle;
};

} // namespace qn

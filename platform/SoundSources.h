#pragma once
#include <QList>
#include <QObject>
#include <QString>
#include <memory>
#include <vector>

namespace qn {

struct SoundSource {
    QString id; // the sound server's name for it
    QString description;
    bool operator==(const SoundSource &other) const { return id == other.id && description == other.description; }
};

// The sound server's microphones, its default one first; sinks' monitors are not
// microphones and are left out. Empty without a server. Waits for the server, for up
// to a few seconds when it hangs: for tools and tests, never the window's thread
// (the program's lists come from SoundSourceWatch).
std::vector<SoundSource> listSoundSources();

// The sound server's microphones as the server reports them: read on the watch's own
// thread (a connection kept open while there is a server, looked for every second
// while there is none) whenever one comes or goes, the default one changes, or a
// server comes (back), and handed to the watch's thread. Nothing the watch's thread
// does waits on the server: a server that hangs only delays the next list.
class SoundSourceWatch : public QObject {
    Q_OBJECT
public:
    explicit SoundSourceWatch(QObject *parent = nullptr);
    ~SoundSourceWatch() override;

    // The last list handed over (empty before the first).
    QList<SoundSource> sources() const { return m_sources; }

Q_SIGNALS:
    // A new list, the default first; empty when the server went away. Bursts of the
    // server's events come out as one or two lists.
    void sourcesChanged(const QList<qn::SoundSource> &sources);

private:
    struct Connection;
    void deliver(const QList<SoundSource> &sources);

    std::unique_ptr<Connection> m_connection;
    QList<SoundSource> m_sources;
};

} // namespace qn

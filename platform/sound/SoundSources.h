#pragma once
#include <QList>
#include <QObject>
#include <QString>
#include <memory>

namespace qn {

struct SoundSource {
    QString id; // the sound server's name for it
    QString description;
    bool operator==(const SoundSource &other) const { return id == other.id && description == other.description; }
};

// The sound server's microphones as the server reports them, its default one first
// (sinks' monitors are no microphones): read on the sound server connection's thread
// (PulseConnection.h) whenever one comes or goes, the default one changes, or a server
// comes (back), and handed to the watch's thread, which is the application's. Nothing
// the watch's thread does waits on the server or that thread: a server that hangs only
// delays the next list.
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

    std::shared_ptr<Connection> m_connection;
    QList<SoundSource> m_sources;
};

} // namespace qn

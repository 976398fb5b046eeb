#pragma once
#include <QDBusConnection>
#include <QObject>

#include <functional>

class QDBusServiceWatcher;

namespace qn {

// Whether a tray runs that shows the program's icon, known without the window's thread
// ever waiting for it: the bus is asked and watched, and the last answer is kept. A tray
// is a StatusNotifier host the watcher on the bus knows of or, on X11, a tray that embeds
// icons (XEmbed), as Qt picks one. The embedding tray is asked whenever the bus tells of
// no host: at the start, and as hosts and the watcher go.
class TrayPresence : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool known READ known NOTIFY knownChanged)
    Q_PROPERTY(bool available READ available NOTIFY availableChanged)
public:
    // Asks `bus` and watches it. `embedderRuns`, where given, tells whether a tray that
    // embeds icons runs; it may wait on the X server, so it runs on the program's threads.
    explicit TrayPresence(const QDBusConnection &bus, std::function<bool()> embedderRuns = {},
                          QObject *parent = nullptr);

    // The one the program goes by: the session bus, and the embedding tray on X11. Made at
    // the first call, which starts the asking.
    static TrayPresence &shared();

    // The first answer came.
    bool known() const { return m_known; }
    // A tray runs, as last heard; false before the first answer.
    bool available() const { return m_notifierHost || m_embedder; }

Q_SIGNALS:
    void knownChanged();
    void availableChanged();

private Q_SLOTS:
    void hostRegistered();
    void hostUnregistered();

private:
    void askBus();
    // The bus knows no host: the embedding tray, where there is one, tells.
    void noHost();
    void settle(bool notifierHost, bool embedder, bool known);

    QDBusConnection m_bus;
    std::function<bool()> m_embedderRuns;
    QDBusServiceWatcher *m_watcherOwner;
    // Only the latest question's answer counts: an older one may tell of a watcher gone since.
    quint64 m_busAsked = 0;
    quint64 m_embedderAsked = 0;
    bool m_notifierHost = false;
    bool m_embedder = false;
    bool m_known = false;
};

} // namespace qn

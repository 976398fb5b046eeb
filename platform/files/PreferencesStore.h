#pragma once
#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>

namespace qn {

// The user's preferences: an INI file under ~/.config (QSettings), keys as the
// program names them. Reads are typed: a value of another kind counts as absent,
// so a hand-edited or corrupt file costs only the keys that are wrong.
//
// A value set takes effect at once for every read; the file is written on a thread of
// the store's own, since each write syncs the file (and QSettings' lock file) and a
// hung disk can hold a sync for as long as it likes: the window's thread never waits
// for one. One write is under way at a time; values set meanwhile wait, the newest of
// each key winning, and go down together in the next. Each write is whole or not at
// all (QSettings replaces the file through a new one), and merges into what the file
// holds then, so another session writing other keys of the same file keeps them, and
// its values are read here after the next write, as they always were.
//
// The file holds the cloud access token, so it is kept like ~/.netrc: the file is
// the owner's alone (0600) in a folder of the owner's alone (0700), and a file or
// folder left open by an earlier version is closed when the store opens it.
class PreferencesStore : public QObject {
    Q_OBJECT
public:
    // The process-wide store of the running program.
    static PreferencesStore &shared();

    // A store on an explicit file (tests). A folder the store creates is private; an
    // existing one is closed to others only when `ownFolder` says it is ours alone.
    explicit PreferencesStore(const QString &filePath, bool ownFolder = false);
    // The same, with `beforeWrite` run on the write thread before each write (tests hold
    // a write there, as a hung disk would).
    PreferencesStore(const QString &filePath, bool ownFolder, std::function<void()> beforeWrite);
    // Writes what still waits, as finish() does.
    ~PreferencesStore() override;

    std::optional<bool> boolValue(const QString &key) const;
    std::optional<QString> text(const QString &key) const;
    std::optional<QByteArray> data(const QString &key) const;
    bool contains(const QString &key) const;

    void setBool(const QString &key, bool value);
    void setText(const QString &key, const QString &value);
    void setData(const QString &key, const QByteArray &value);
    void remove(const QString &key);

    QString filePath() const;

    // Waits until every value set so far has been written (or failed to be), at most
    // `msecs` (-1: without end); false when time ran out. Never on the window's thread
    // while the program runs: for tests and the program's end.
    bool waitForWrites(int msecs = -1);

    // The program's end: what still waits is written, waiting at most `msecs`; when it
    // could not be, a line says so on the standard output, and the write goes on for
    // as long as the process lives. A write that fails now is told there alone
    // (writeFailed is not emitted), and later sets are kept in memory only. The shared
    // store's comes as the application goes, if no one asked for it earlier.
    void finish(int msecs);

    // How long the program's end waits for the last write.
    static constexpr int kFinishMs = 3000;

    // Reports a stored value that could not be used (standard output).
    static void reportUnusable(const QString &key, const QString &why);

    // Whether the last finished write reached the file.
    bool writable() const { return !m_writeFailed; }
Q_SIGNALS:
    // Once per store, on the first write that does not reach the file (a read-only
    // file or folder, a full disk), with the reason; a line goes to the standard
    // output as well. The values stay in effect until the program ends.
    void writeFailed(const QString &reason);

private:
    struct Writer;
    struct Written;
    void set(const QString &key, const std::optional<QVariant> &value);
    // Takes in what the writes done since the last call left.
    void takeWritten();

    QString m_filePath;
    // What reads see: the file as the last write left it, with every value set since.
    QVariantMap m_values;
    // The number of the newest set of each key not known written yet.
    QHash<QString, quint64> m_setAt;
    quint64 m_sets = 0;
    std::shared_ptr<Writer> m_writer;
    bool m_finished = false;
    bool m_writeFailed = false;
    bool m_writeFailureReported = false;
};

} // namespace qn

#pragma once
#include "platform/UniqueFd.h"

#include <QDBusConnection>
#include <QObject>
#include <QPoint>
#include <QSize>
#include <QString>
#include <QVariant>
#include <cstdint>
#include <optional>
#include <vector>

namespace qn {

struct PortalAnswer;

// One screen the desktop shares: its PipeWire node, and where it lies on the
// desktop (in the desktop's own coordinates) when the desktop says so.
struct ScreenCastStreamInfo {
    uint32_t node = 0;
    std::optional<QPoint> position;
    std::optional<QSize> size;
    // What the desktop shares by it, as the portal numbers it (a monitor, a window, a
    // virtual output), when it says so.
    std::optional<uint> sourceType;
    static constexpr uint kVirtualOutput = 4;
};

// Reads the `streams` of a ScreenCast Start answer (a(ua{sv})). Nothing, with
// `error`, when the answer has another shape or no stream.
std::optional<std::vector<ScreenCastStreamInfo>> parseScreenCastStreams(const QVariant &streams, QString *error);

// A session of the desktop's ScreenCast portal: CreateSession, SelectSources (one
// monitor, the pointer left out as on X11, the choice kept by the desktop so that
// the user is asked once), Start, and the PipeWire connection to the shared screen.
// Everything is asked without waiting, from the event loop of the object's thread;
// the outcome comes once, through opened() or failed().
class ScreenCastSession : public QObject {
    Q_OBJECT
public:
    struct Options {
        QString restoreToken; // the desktop's token of an earlier choice; empty: ask
        // Every screen the desktop lets the user share at once, rather than one.
        bool allScreens = false;
        int createTimeoutMs = 25'000;
        // The user may take a while over the desktop's question.
        int chooseTimeoutMs = 180'000;
    };

    // How a session failed: the user said no, there is no way to ask, the desktop's
    // portal failed (it ended the request on its own, or its backend went), or it ended
    // the start once the choice was made (what was chosen could not be shared).
    enum class Failure { Refused, Unavailable, Failed, ChoiceNotShared };
    Q_ENUM(Failure)

    explicit ScreenCastSession(const QDBusConnection &bus, QObject *parent = nullptr);
    ~ScreenCastSession() override;

    // Where the portal lives (tests point elsewhere).
    void setService(const QString &service) { m_service = service; }

    void open(const Options &options);
    // Ends the session on the desktop's side (harmless when none is open). Thread-safe:
    // only a message is sent.
    static void closeOnDesktop(QDBusConnection bus, const QString &service, const QString &sessionHandle);
    void close();

    // After opened(): the shared screens, the connection to their PipeWire daemon (the
    // caller takes it) and the desktop's token for the next session (empty when the
    // desktop keeps none).
    const std::vector<ScreenCastStreamInfo> &streams() const { return m_streams; }
    UniqueFd takePipeWireFd() { return std::move(m_pipeWireFd); }
    QString restoreToken() const { return m_restoreToken; }
    QString sessionHandle() const { return m_session; }
    QString service() const { return m_service; }
    QDBusConnection bus() const { return m_bus; }

Q_SIGNALS:
    void opened();
    void failed(qn::ScreenCastSession::Failure kind, const QString &why);
    // The desktop ended an open session (the user stopped the sharing, the desktop went).
    void closedByDesktop();

private Q_SLOTS:
    void desktopClosed();

private:
    void ask(const QString &method, const QVariantList &arguments, const QVariantMap &options, int timeoutMs,
             void (ScreenCastSession::*next)(const PortalAnswer &));
    void created(const PortalAnswer &answer);
    void selected(const PortalAnswer &answer);
    void started(const PortalAnswer &answer);
    void openRemote();
    // False (and failed() emitted) unless the answer granted what was asked.
    // `when` says, in the user's words, where in the asking it stands; `ended`: the
    // kind of a request the portal ended.
    bool check(const PortalAnswer &answer, const QString &when, Failure ended = Failure::Failed);
    void fail(Failure kind, const QString &why);

    QDBusConnection m_bus;
    QString m_service;
    Options m_options;
    QString m_session;
    std::vector<ScreenCastStreamInfo> m_streams;
    UniqueFd m_pipeWireFd;
    QString m_restoreToken;
    bool m_done = false;
    bool m_listening = false;
};

} // namespace qn

#pragma once
#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class QMimeData;

namespace qn {

// Owns CLIPBOARD with a PNG from an X connection and thread of its own, so a paste
// of a 13 MB screen picture (read in many increments) never waits for, or holds up,
// the GUI thread. Anything Qt's clipboard sets later (a text, a link) takes the
// selection over as usual and the picture is dropped.
//
// Without an X11 display, or when the selection cannot be taken with the time of the
// user's last key or click, the picture goes through QClipboard as before.
//
// An X11 program of a Wayland desktop (Xwayland) reaches the desktop's own programs
// only through the desktop's bridge, which takes the X11 selection or not (KWin takes
// it only while an X11 window is active): there texts go through our own connection
// too, and a write is taken once the bridge asks for it.
//
// Every write is told what became of it. A Wayland compositor answers a selection
// later than it is set, and may cancel it (mutter does, for a client that no longer
// has the keyboard): the write waits for the desktop's answer, through Qt's clipboard,
// which tells both an offer of the selection back and a cancelled source as a change.
class ClipboardOwner {
public:
    enum class Outcome {
        Taken,
        // The desktop cancelled or refused the selection: the clipboard holds
        // something else.
        Refused,
        // A later write of ours came before the desktop answered this one.
        Replaced,
    };
    using Verdict = std::function<void(Outcome)>;

    static ClipboardOwner &shared();
    ~ClipboardOwner();

    // The verdict comes later, never inside the call.
    void setPng(const QByteArray &png, Verdict verdict = {});
    void setText(const QString &text, Verdict verdict = {});

    // Whether this object's own connection holds CLIPBOARD with a picture now.
    bool holdsPicture() const;

    // The largest property written in one piece; larger pictures go in increments.
    static constexpr int kLargestPiece = 1 << 20;

    // How long a write on Wayland waits for the desktop's answer. The desktop offers an
    // accepted selection back only to the program with the keyboard: with it, no answer by
    // then is a selection dropped; without it, one nothing cancelled.
    static constexpr int kAnswerWaitMs = 2500;
    // Whether writes wait for the desktop's answer: on Wayland unless set here (tests
    // stand in for a desktop that answers later).
    static void setAnswerAwaited(std::optional<bool> awaited);

private:
    ClipboardOwner();
    // Takes the selection from our own X connection; false where it goes through Qt.
    bool takeOnX11(bool picture, const QByteArray &png, const QString &text, Verdict &verdict);
    // The desktop's bridge asked for the ownership `serial`: it takes it.
    void bridgeAsked(quint64 serial);
    void handOverToQt();
    void setThroughQt(QMimeData *mime, Verdict verdict);
    // Hands `mime` to Qt's clipboard, and lets go of what an earlier hand-over left with
    // us (see m_keptForQt).
    void giveQt(QMimeData *mime);
    // Called as the clipboard (0) or the selection (1) changes: what Qt no longer serves
    // there is let go of, what it serves now is kept.
    void dropWhatQtLetGo(int mode);
    void settle(Outcome outcome);

    struct Pending;
    std::unique_ptr<Pending> m_pending;

    struct Server;
    std::unique_ptr<Server> m_server;
    quint64 m_serial = 0;
    // Qt's Wayland clipboard before 6.5.2 serves the data it is handed but never deletes
    // it, neither when a later copy replaces it nor when the desktop cancels it: a
    // screen picture's PNG per copy, for as long as the tray program runs. There the
    // data handed last stays ours, and goes once Qt no longer serves it. The same holds
    // for the selection a text field sets as text is selected in it.
    QMimeData *m_keptForQt[2] = {nullptr, nullptr};
    bool m_keepsForQt = false;
};

} // namespace qn

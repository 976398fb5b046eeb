#pragma once
#include "platform/screen/ScreenPictures.h"
#include "platform/screen/wayland/ScreenCastSession.h"

#include <QDBusConnection>
#include <QPointer>
#include <QRect>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace qn {

class PreferencesStore;

struct ScreenCastPicturesOptions {
    QDBusConnection bus = QDBusConnection::sessionBus();
    QString service; // empty: the desktop's portal
    // The desktop's token of the user's earlier choice, read when the session opens,
    // and kept when the desktop hands out a new one (on the window's thread).
    std::function<QString()> loadToken;
    std::function<void(const QString &)> keepToken;
    // Whether the desktop's last session gave no picture at all (a desktop whose
    // sharing runs but shows nothing), and keeping that for the next start.
    std::function<bool()> loadGaveNone;
    std::function<void(bool)> keepGaveNone;
    // The first pictures once the desktop said yes.
    int firstPictureTimeoutMs = 5'000;
    // A session asked for this long without an earlier choice has shown the desktop's
    // question.
    int questionAfterMs = 1'000;
    // How long a woken stream is waited for before the Screenshot portal is asked. A
    // desktop may send a woken stream a picture only once the screen changed (as it
    // does when the last capture's overlay went). Under sway the picture came about
    // 100 ms after the wake on an idle machine, and 0.6 to 2.2 s after it (median 1 s,
    // 25 captures) with the machine's 8 cores loaded about 50: a late picture is the
    // load's, not a sharing gone, and the Screenshot portal, slower still there, may
    // ask the user a question of its own. So it is asked only when twice that passed.
    int wakeTimeoutMs = 4'000;
};

// The frozen pictures from a ScreenCast session of the desktop, kept once the user (or
// the desktop's remembered choice) allowed it: every screen the desktop shares, each
// at its place and scale. Between captures its PipeWire streams rest, so the desktop
// copies no screen for an idle tray program; a capture wakes them and takes the first
// whole picture each makes after that. A desktop may send a woken stream nothing while
// the screen stays as it was (wlroots' copies wait for a change): a capture whose
// streams send nothing in time, or whose screens the session does not cover, takes its
// picture from `fallback` (the Screenshot portal).
//
// Where the desktop refuses, has no ScreenCast, or ends the session, the pictures come
// from `fallback` alone from then on. The user hears of none of this: the fallback's own
// refusal is the notice. Where the session's first pictures never came, that is kept:
// the next start's captures take `fallback` at once while the session is asked for
// again behind them, and take it over if it gives pictures this time.
class ScreenCastPictures : public ScreenPictureSource {
public:
    enum class State { Unasked, Asking, Kept, SetAside };

    ScreenCastPictures(std::unique_ptr<ScreenPictureSource> fallback, ScreenCastPicturesOptions options);
    ~ScreenCastPictures() override;

    void take(QObject *context, std::function<void(ScreenPictures)> done) override;
    QString name() const override { return QStringLiteral("the desktop's screen sharing"); }
    QString waitingOn() const override;
    bool desktopAsks() const override { return true; }
    // The PipeWire reader's loop and context, made before any session is asked for.
    void prepare() override;

    State state() const;

    class Core;

private:
    QPointer<Core> m_core;
};

// The preference that holds the desktop's token of the pictures' session (apart from
// the recording's: each session's token is good for one later session only).
inline constexpr auto kScreenCastPictureTokenKey = "ScreenCastPictureRestoreToken";
// The preference that says the last session gave no picture.
inline constexpr auto kScreenCastPicturesGaveNoneKey = "ScreenCastPicturesGaveNone";

// The source the program uses on a Wayland desktop: the Screenshot portal behind it,
// the token in the shared preferences (read only when first asked).
std::unique_ptr<ScreenPictureSource> createScreenCastPictures();

// For each screen (its geometry in the program's coordinates), the index of the shared
// stream that shows it: one screen and one stream belong together; otherwise a stream
// shows the screen at its position. Nothing when some screen has no stream.
std::optional<std::vector<size_t>> streamsForScreens(const std::vector<ScreenCastStreamInfo> &streams,
                                                     const std::vector<QRect> &screens);

} // namespace qn

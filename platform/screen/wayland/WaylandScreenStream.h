#pragma once
#include "platform/screen/ScreenStream.h"

#include <QDBusConnection>
#include <QString>
#include <QtGlobal>
#include <functional>
#include <memory>

namespace qn {

class PreferencesStore;

// The recording's screen on a Wayland desktop: the desktop's ScreenCast portal
// shares the screen, its PipeWire stream is read, and each tick hands on the newest
// picture cut to the recording's area (or an idle tick when none came).
struct WaylandStreamOptions {
    QDBusConnection bus = QDBusConnection::sessionBus();
    QString service; // empty: the desktop's portal
    // The desktop's token of the user's earlier choice: read at each start, kept
    // when the desktop gives a new one (any thread; the program's own posts the write
    // to the preferences' thread).
    std::function<QString()> loadToken;
    std::function<void(const QString &)> keepToken;
    int firstPictureTimeoutMs = 10'000;
    // The session's desktop (XDG_CURRENT_DESKTOP): what the user is told to choose
    // names its own choices.
    QString currentDesktop = qEnvironmentVariable("XDG_CURRENT_DESKTOP");
};

std::unique_ptr<ScreenStream> createWaylandScreenStream(WaylandStreamOptions options);

// The preference that holds the desktop's token.
inline constexpr auto kScreenCastRestoreTokenKey = "ScreenCastRestoreToken";

// The recorder's stream factory on a Wayland desktop: the session bus, the token in
// `store` (read now, on the store's thread; written there when it changes).
std::function<std::unique_ptr<ScreenStream>()> waylandScreenStreamFactory(PreferencesStore &store);

} // namespace qn

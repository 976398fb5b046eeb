#include "platform/desktop/Desktop.h"

#include "platform/DiagnosticLines.h"
#include "platform/Diagnostics.h"
#include "platform/desktop/DisplaySession.h"
#include "platform/desktop/ScreenBeneath.h"
#include "platform/desktop/WindowPlacement.h"
#include "platform/desktop/x11/X11Desktop.h"
#include "platform/desktop/x11/X11ScreenBeneath.h"
#include "platform/files/PreferencesStore.h"
#include "platform/keys/ShortcutRegistry.h"
#include "platform/keys/XwaylandHotKey.h"
#include "platform/keys/wayland/WaylandShortcutHotKey.h"
#include "platform/keys/x11/GlobalHotKey.h"
#include "platform/screen/ScreenPictures.h"
#include "platform/screen/ScreenStream.h"
#include "platform/screen/wayland/KWinScreenPictures.h"
#include "platform/screen/wayland/PortalScreenPictures.h"
#include "platform/screen/wayland/ScreenCastPictures.h"
#include "platform/screen/wayland/WaylandScreenStream.h"
#include "platform/screen/x11/X11ScreenPictures.h"

#include <QGuiApplication>
#include <QStringList>

#include <algorithm>

namespace qn {

namespace {
bool g_framesKept = true;
bool g_drawsBeneathFullScreen = true;
bool g_xwayland = false;
bool g_onWaylandDesktop = false;

// On Xwayland the desktop's portal is the only way to the screen, and a user who started
// an X11 program does not expect to need one: where it cannot be reached, the notice
// also says why the X server is no way round.
class XwaylandScreenPictures : public ScreenPictureSource {
public:
    explicit XwaylandScreenPictures(std::unique_ptr<ScreenPictureSource> portal) : m_portal(std::move(portal)) {}
    void prepare() override { m_portal->prepare(); }

    void take(QObject *context, std::function<void(ScreenPictures)> done) override {
        m_portal->take(context, [done = std::move(done)](ScreenPictures taken) {
            if (taken.pictures.isEmpty() && !taken.unavailable.isEmpty())
                taken.unavailable += QStringLiteral(" On a Wayland desktop, an X11 program sees only a black screen.");
            done(std::move(taken));
        });
    }
    QString name() const override { return m_portal->name(); }
    bool desktopAsks() const override { return m_portal->desktopAsks(); }

private:
    std::unique_ptr<ScreenPictureSource> m_portal;
};

std::unique_ptr<ScreenPictureSource> forXwayland(bool xwayland, std::unique_ptr<ScreenPictureSource> portal) {
    if (!xwayland)
        return portal;
    return std::make_unique<XwaylandScreenPictures>(std::move(portal));
}
} // namespace

bool Desktop::waylandClient() { return QGuiApplication::platformName().startsWith(QLatin1String("wayland")); }

bool Desktop::selectionNeedsFocus() { return waylandClient() || g_xwayland; }

bool Desktop::selectionBridged() { return g_xwayland; }

bool Desktop::xwaylandClient() { return g_xwayland; }

bool Desktop::windowsDrawTitleBars() { return displaySession::windowsDrawTitleBars(); }

bool Desktop::framesKeptOutsidePaint() { return g_framesKept; }

bool Desktop::stateChangesWaitForFrame() { return !g_framesKept; }

bool Desktop::translucentWindowsBlend() { return !g_framesKept || X11Desktop::compositingActive(); }

bool Desktop::compositingManagerRuns() { return X11Desktop::compositingActive(); }

bool Desktop::drawsBeneathFullScreen() { return g_drawsBeneathFullScreen; }

bool Desktop::drawsBeneathFullScreen(bool waylandClient, const QString &currentDesktop, bool swaySocket) {
    if (!waylandClient)
        return true;
    // Sway's control socket says sway whatever the session calls its desktop.
    if (swaySocket)
        return false;
    // KWin (KDE Plasma) composes a translucent full-screen window over the windows beneath
    // it. Mutter (GNOME) does not: xdg-shell lets a desktop put a black background under a
    // full-screen surface that is not opaque, and mutter puts one under every full-screen
    // window that no opaque surface covers, so a hole there shows black, and the screen
    // sharing reads black.
    return isKde(currentDesktop);
}

bool Desktop::isKde(const QString &currentDesktop) {
    // The session's name of its desktop is a list.
    const QStringList names = currentDesktop.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    return std::any_of(names.begin(), names.end(), [](const QString &name) {
        return name.compare(QLatin1String("KDE"), Qt::CaseInsensitive) == 0;
    });
}

bool Desktop::floatingWindowsStayAboveFullScreen() { return !waylandClient(); }

bool Desktop::placesWindowsOverTheirParent() {
    return placesWindowsOverTheirParent(waylandClient(), qEnvironmentVariable("XDG_CURRENT_DESKTOP"));
}

bool Desktop::placesWindowsOverTheirParent(bool waylandClient, const QString &currentDesktop) {
    if (!waylandClient)
        return true;
    const QStringList names = currentDesktop.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    return std::none_of(names.begin(), names.end(), [](const QString &name) {
        return name.compare(QLatin1String("GNOME"), Qt::CaseInsensitive) == 0;
    });
}

Desktop::ScreenQuestion Desktop::screenQuestion() {
    if (!g_onWaylandDesktop)
        return ScreenQuestion::None;
    // A Wayland desktop shares a recording's screen through its portal, which asks first;
    // the pictures may come from a source that asks nothing.
    return ScreenPictureSource::current().desktopAsks() ? ScreenQuestion::BeforeFirstUse
                                                        : ScreenQuestion::BeforeRecording;
}

std::optional<QString> Desktop::activeWindowClass() { return X11Desktop::activeWindowClass(); }

void Desktop::choose() {
    const QString platform = QGuiApplication::platformName();
    const bool wayland = waylandClient();
    g_framesKept = !wayland;
    g_drawsBeneathFullScreen = drawsBeneathFullScreen(wayland, qEnvironmentVariable("XDG_CURRENT_DESKTOP"),
                                                      !placement::controlSocket(nullptr).isEmpty());
    // An X11 program on a Wayland desktop (Xwayland) reads a black root: the desktop's
    // portal is the one that has the picture there too. The X server says what it is,
    // however the program was started (an X11-only launcher, ssh -X, a session script
    // may set DISPLAY alone).
    const bool xwayland = !wayland && X11Desktop::servedByXwayland();
    g_xwayland = xwayland;
    if (xwayland)
        diagnostics::report(diagnostics::xwaylandServer());
    const bool onWaylandDesktop = wayland || xwayland;
    g_onWaylandDesktop = onWaylandDesktop;
    // The program's own windows that leave the screen before its pictures are taken are
    // X windows on any X server, Xwayland's too.
    if (!wayland)
        ScreenBeneath::use(std::make_unique<X11ScreenBeneath>());
    // Where it works, a screen sharing kept from the first capture on paints the
    // overlay sooner than the Screenshot portal, which stays behind it;
    // QUILLNEST_SCREEN_PICTURES=screenshot asks only that portal (measured beside it).
    // On KDE Plasma, KWin gives its own screenshots to a program its desktop entry vouches
    // for, with no question and no file between them; the Screenshot portal stays behind it.
    if (onWaylandDesktop && qEnvironmentVariable("QUILLNEST_SCREEN_PICTURES") == QLatin1String("screenshot"))
        ScreenPictureSource::use(forXwayland(xwayland, std::make_unique<PortalScreenPictures>()));
    else if (onWaylandDesktop && isKde(qEnvironmentVariable("XDG_CURRENT_DESKTOP")))
        ScreenPictureSource::use(
            forXwayland(xwayland, std::make_unique<KWinScreenPictures>(std::make_unique<PortalScreenPictures>())));
    else if (onWaylandDesktop)
        ScreenPictureSource::use(forXwayland(xwayland, createScreenCastPictures()));
    else
        ScreenPictureSource::use(std::make_unique<X11ScreenPictures>());
    diagnostics::report(diagnostics::desktopChosen(platform, ScreenPictureSource::current().name()));
    // The recording's screen likewise; the user's choice in the desktop's question is
    // remembered in the preferences.
    if (onWaylandDesktop)
        ScreenStream::useForDesktop(waylandScreenStreamFactory(PreferencesStore::shared()));
    // An X11 client of a Wayland desktop (Xwayland) gets the keys of X11 windows alone:
    // the desktop binds the hot keys there too, and where it binds none, the X server's
    // grab stands in for what it is worth, said as such.
    if (wayland)
        ShortcutRegistry::setHotKeyMaker([](const QString &name) -> SystemHotKey * {
            return new WaylandShortcutHotKey(name, ShortcutRegistry::description(name));
        });
    else if (xwayland || (qEnvironmentVariable("XDG_SESSION_TYPE") == QLatin1String("wayland") &&
                          !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")))
        ShortcutRegistry::setHotKeyMaker([](const QString &name) -> SystemHotKey * {
            return new XwaylandHotKey(new WaylandShortcutHotKey(name, ShortcutRegistry::description(name)),
                                      new GlobalHotKey());
        });
    // Sway tells its windows' places through its control socket; other Wayland
    // desktops tell programs none.
    QString notSway;
    if (wayland && placement::controlSocket(&notSway).isEmpty())
        diagnostics::report(diagnostics::stepsAside(QStringLiteral("Snapping to windows"),
                                                    QStringLiteral("the desktop tells programs no window places")));
}

} // namespace qn

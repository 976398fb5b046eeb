#pragma once
#include "platform/desktop/DesktopNotifications.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSet>
#include <QSize>
#include <QString>
#include <QStringList>
#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

class QTimer;
class QWidget;

namespace qn {

class NoticeButton;
class TrayNotification;

// Notices hang under the tray icon where the program can place them there, else go through
// the desktop's own notification service.
class TrayNotificationsManager : public QObject {
    Q_OBJECT
public:
    static TrayNotificationsManager &shared();

    // Shows `content` (a row of texts and buttons; ownership passes) under the tray
    // icon; hides it after 5 s when asked (a passing word).
    // While the tray is still taking the icon in (at start), the notice waits until it
    // has, for at most kPlacingWaitMs, so that it never points at a place the icon
    // is not.
    // A notice that is not hidden after 5 s tells of a fault or of something the user
    // made: it stays until the user closes it, and no later notice takes its place. Under
    // the icon the notices stand one under the other, the oldest nearest the icon; a passing
    // word takes the place of the passing word before it.
    // A notice `about` something (a movie, by its name) takes the place of the earlier one
    // about the same thing, wherever it stands: what it says is newer (the movie's place once
    // it is finished, not the recording's while it was made).
    void show(const std::optional<QString> &emoji, bool autoHide, QWidget *content, const QString &about = {});
    // A notice the program gives at every start (how to reach it without a tray, the hot
    // key's): it takes the place of its copy from this start or an earlier one, and of
    // nothing else.
    void showAtStart(const std::optional<QString> &emoji, bool autoHide, QWidget *content, const QString &about = {});
    // Closes every notice `about` something (shown or waiting), as when what it tells no
    // longer holds; whether there was one.
    bool closeNoticesAbout(const QString &about);
    // A button that closes the notice it is part of (not another shown meanwhile).
    NoticeButton *closeButton(const QString &title = QStringLiteral("Close"));
    // Hides every notice shown, and drops those that wait for the icon.
    void hide();
    // Withdraws the notice shown before a capture's picture is taken, so that it is no
    // part of it; `proceed` runs once it is off the screen (at once when none is shown).
    void withdrawForCapture(std::function<void()> proceed);
    // The capture's pictures are in hand (or will not come): a notice given while they were
    // taken, which waited so as to be no part of them, is shown now (where the desktop's
    // service would keep it out of sight behind the overlay, once the overlay shows).
    // Without an overlay to come, the notices set aside for the pictures come back now.
    void picturesTaken(bool overlayComes = true);
    // The capture's overlay shows. Where the desktop's service shows the notices, those given
    // from now on stand inside it, where the user looks, until it closes.
    void captureOpened();
    // The overlay closed: the notices shown in it, and those withdrawn from the desktop for
    // its pictures, that must stay go to the desktop's service.
    void captureClosed();
    // A recording is about to start, has started or has ended: the notices standing move
    // out of the area it records, or leave the screen where there is no room outside it
    // (those that must stay are said again once the capture closes).
    void keepOutOfRecording();
    // The run ends: its notices leave the desktop with it (what must outlive it is said
    // again at the next start).
    void endOfRun();
    // Whether a bubble of ours is withdrawn too (tests; else where the program cannot
    // place it under its icon: a Wayland client).
    void setWithdrawWidgetsForCapture(bool withdraw) { m_withdrawWidgets = withdraw; }

    // Where notices go: through `service` (not owned; null: under the tray icon). Chosen
    // by the desktop at the first notice unless set before.
    void useDesktopNotifications(DesktopNotifications *service);
    // The desktop notice a notice's content makes: its texts read as shown (a button
    // between two texts is part of the sentence), a short first sentence the summary, and
    // every button an action.
    static DesktopNotifications::Notice desktopNotice(const std::optional<QString> &emoji, bool autoHide,
                                                      const QWidget *content);

    // The ready-made notices. Error texts are cut to 35 characters + "...".
    void showError(const std::optional<QByteArray> &pngData, const QString &errorDescription);
    void showSigningIn();
    void showSignedIn(const QString &name);
    QWidget *showSignInRequired(const QByteArray &pngData);
    void showUploaded(const std::optional<QString> &linkPath);
    QWidget *showNoInternet(const QByteArray &pngData);
    void showErrorInfo(const QString &errorDescription);

    // The widest a notice's content can be and still fit the screen its notices go
    // on, with the bubble's margins and the distance kept from the screen's edges.
    int widestContent() const;
    // The same for its height.
    int tallestContent() const;

    // The window of the notice shown last under the icon, if any (tests, placement).
    QWidget *currentWindow() const;
    // The windows of the notices under the icon, the oldest (nearest the icon) first.
    QList<QWidget *> shownWindows() const;

    // The error notice's text: at most 35 user-perceived characters, "..." after a
    // cut, then one blank.
    static QString errorMessageText(const QString &description);

    struct Placement {
        QPoint topLeft;
        qreal tipX = 0;
        bool tipPointsDown = false;
    };
    // Centred under the tray icon (above it when the icon sits in the lower half of
    // the screen), kept inside the screen's available area; at its top right when
    // the tray gives no icon geometry.
    static Placement placement(QSize size, const QRect &icon, const QRect &available);
    // Notices of `sizes` standing together, the first nearest the icon: each under the one
    // before (above it when the icon is low), a gap between; one that would leave the
    // available area starts a column of its own beside them, nearer the screen's middle.
    static std::vector<Placement> stackPlacement(const std::vector<QSize> &sizes, const QRect &icon,
                                                 const QRect &available);
    static constexpr int kStackGap = 6;

    static constexpr int kAutoHideMs = 5000;
    static constexpr int kPlacingWaitMs = 10000;
    // How long a capture waits at most for a withdrawn notice to leave the screen, and
    // the time given after for the desktop to draw the screen without it.
    static constexpr int kWithdrawWaitMs = 1500;
    static constexpr int kWithdrawSettleMs = 150;
    // How long a notice held for a capture's pictures waits for its overlay to show.
    static constexpr int kOverlayWaitMs = 3000;

    // How long a notice stays: passing, until the user closes it, or until the next start's copy.
    enum class Lasting { Passing, UntilClosed, StartCopy };
    // Whether a notice given now, lasting `next`, takes the place of one lasting `was`: a
    // passing word the passing word's, a start's copy its earlier copy's; one that stays
    // until closed takes none's.
    static bool replaces(Lasting next, Lasting was) { return next != Lasting::UntilClosed && was == next; }

Q_SIGNALS:
    // The user closed a notice: its Close button (under the icon, or the desktop's button
    // for it), or the desktop's own close of it. `part` is its content or a widget in it,
    // there until the event loop runs again. Not a notice the program closed (the run's end).
    void closedByUser(const QWidget *part);

private:
    void give(const std::optional<QString> &emoji, bool autoHide, QWidget *content, Lasting lasting);
    explicit TrayNotificationsManager(QObject *parent = nullptr);
    void placeOnDesktop(QWidget *window, const QRect &frame);
    void dropWaiting();
    void showWaitingWhenPlaced();
    void present(const std::optional<QString> &emoji, bool autoHide, QWidget *content, Lasting lasting);
    // `inCapture`: as a part of the open capture's overlay (false when it cannot be).
    bool presentWidget(const std::optional<QString> &emoji, bool autoHide, QWidget *content, Lasting lasting,
                       bool inCapture = false);
    void presentOnDesktop(const std::optional<QString> &emoji, bool autoHide, QWidget *content, Lasting lasting);
    // Whether a notice given now stands inside the open capture.
    bool inCapture() const;
    // Closes the notice whose content holds `piece`.
    void closeHolding(QWidget *piece);
    void closeDesktopNotice();
    DesktopNotifications *desktopService();
    // What the service says of the notices it shows: once, as it is chosen.
    void listenTo(DesktopNotifications *service);
    // Where notices go: the available area of the tray icon's screen.
    QRect noticeArea() const;

    // A notice of ours on the screen: under the tray icon, or inside the open capture.
    struct Bubble {
        QPointer<TrayNotification> window;
        QPointer<QWidget> content;
        std::optional<QString> emoji;
        bool autoHide = false;
        Lasting lasting = Lasting::Passing;
        bool inCapture = false;
        // What it says, on one line.
        QString said;
        // Where it stands (the screens' coordinates); empty until placed.
        QRect frame;
    };
    // Oldest first: the first nearest the icon.
    std::vector<Bubble> m_bubbles;
    // Places every notice in its turn: those after one that went close up.
    void arrangeBubbles();
    // Where notices of `sizes` stand together, the first nearest the icon, out of a recorded
    // area where there is room; `shifted`: moved away from the icon for that.
    struct Arrangement {
        std::vector<Placement> places;
        std::vector<QRect> frames;
        bool shifted = false;
    };
    Arrangement arrangement(const std::vector<QSize> &sizes) const;
    // Takes the notice out of the screen and the stack; its content goes with its window
    // unless taken before.
    void closeBubble(std::size_t index);
    void closeBubbleOf(const QWidget *window);
    void closeBubbles();
    // Closes the notices a notice given now, lasting `next`, takes the place of.
    void closeReplacedBubbles(Lasting next);

    // A notice given that is shown later (once the icon is placed, or a capture's pictures
    // are taken).
    struct Waiting {
        std::optional<QString> emoji;
        bool autoHide = false;
        QPointer<QWidget> content;
        bool withContent = false;
        Lasting lasting = Lasting::Passing;
        // Shown before it was set aside: the user has read it.
        bool seen = true;
    };
    static Waiting waitingOf(const std::optional<QString> &emoji, bool autoHide, QWidget *content, Lasting lasting);
    // The notices that wait for the tray to place the icon, in the order given.
    std::vector<Waiting> m_waiting;
    QTimer *m_placing = nullptr;
    QElapsedTimer m_placingSince;

    // The notice shown through the desktop's service, its content kept for its buttons.
    struct OnDesktop {
        quint64 serial = 0;
        std::optional<QString> emoji;
        bool autoHide = false;
        QPointer<QWidget> content;
        Lasting lasting = Lasting::Passing;
    };
    std::optional<OnDesktop> m_onDesktop;
    // Notices that stay on the desktop beside the one shown last: their contents are kept
    // for their buttons.
    std::vector<OnDesktop> m_standing;
    // The notice shown last leaves its place: it stays on the desktop unless it passes or
    // `next` takes its place.
    void standAside(Lasting next);
    OnDesktop *desktopNotice(quint64 serial);
    void forgetDesktopNotice(quint64 serial);
    QPointer<DesktopNotifications> m_desktop;
    bool m_desktopChosen = false;

    // While a capture's pictures are taken, the notices given meanwhile.
    bool m_picturing = false;
    std::vector<Waiting> m_afterPictures;
    // Shows the notices that waited in `waited`, those whose content is still there, in
    // their order, and empties it.
    void showWaited(std::vector<Waiting> &waited);
    // Drops the notices that waited in `waited`, with their content; only those a notice
    // lasting `next` takes the place of, when given.
    void dropWaited(std::vector<Waiting> &waited, std::optional<Lasting> next = std::nullopt);

    // Where the desktop's service shows notices: those that stay, withdrawn for a capture's
    // pictures or replaced inside it, said on the desktop again once it closes.
    std::vector<Waiting> m_backAfterCapture;
    void bringBackAfterCapture();
    // The open capture records its area (or is about to): a notice given there is no part of the
    // movie. Not once it closed, while its movie is finished.
    bool m_recordingInCapture = false;
    // Takes a notice that stays out of its bubble, to be said again after the capture; `seen`:
    // the user has read it (one never shown is said aloud then).
    void keepForAfterCapture(Bubble &bubble, bool seen = true);
    // A notice held for a capture's pictures waits for its overlay.
    QTimer *m_overlayWait = nullptr;
    // The desktop's notices withdrawn for a capture, not gone yet.
    QSet<quint64> m_withdrawing;
    // The desktop's notices a capture waits for to go into its list by themselves.
    QSet<quint64> m_goingIntoList;
    // A notice was taken off the screen for the capture under way (not only into the list).
    bool m_withdrewFromScreen = false;

    // Captures waiting for the withdrawn desktop notice to be gone.
    std::vector<std::function<void()>> m_afterWithdraw;
    std::optional<bool> m_withdrawWidgets;
    // Notices set aside for a capture are being said again (quietly, where the desktop can).
    bool m_sayingAgain = false;
    QTimer *m_withdrawDeadline = nullptr;
    // What a killed run left on the desktop has just been closed for a capture.
    bool m_earlierWent = false;
    QElapsedTimer m_withdrawSince;
    void proceedAfterWithdraw();
};

// True when the network can be reached (unknown counts as reachable).
bool isConnectedToNetwork();

} // namespace qn

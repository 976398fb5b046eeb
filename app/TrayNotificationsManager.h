#pragma once
#include "platform/desktop/DesktopNotifications.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

class QTimer;
class QWidget;

namespace qn {

class NoticeButton;
class TrayNotification;

// One notice at a time: hanging under the tray icon where the program can place it
// there, else through the desktop's own notification service.
class TrayNotificationsManager : public QObject {
    Q_OBJECT
public:
    static TrayNotificationsManager &shared();

    // How much a notice matters beside the one shown: a passing word never takes the
    // place of an error before the user had the time to read it.
    enum class Weight { Info, Error };

    // Shows `content` (a row of texts and buttons; ownership passes) under the tray
    // icon, replacing any notification shown or waiting; hides it after 5 s when asked.
    // While the tray is still taking the icon in (at start), the notice waits until it
    // has, for at most kPlacingWaitMs, so that it never points at a place the icon
    // is not.
    // An Info notice given while an error has been shown for less than kErrorHoldMs
    // waits until then (a later one takes its place), so that a late start notice or a
    // passing word never hides an error the user has not read.
    // A notice that is not hidden after 5 s tells of a fault or of something the user
    // made: on the desktop's service it stays beside the others until the user closes it.
    void show(const std::optional<QString> &emoji, bool autoHide, QWidget *content, Weight weight = Weight::Info);
    // A notice the program gives at every start (how to reach it without a tray, the hot
    // key's): on the desktop's service it takes the place of its copy from an earlier start,
    // and of nothing else.
    void showAtStart(const std::optional<QString> &emoji, bool autoHide, QWidget *content);
    // A button that closes the notice it is part of (not another shown meanwhile).
    NoticeButton *closeButton(const QString &title = QStringLiteral("Close"));
    // Hides the notification shown, and drops one that waits for the icon or for an
    // error's time.
    void hide();
    // Withdraws the notice shown before a capture's picture is taken, so that it is no
    // part of it; `proceed` runs once it is off the screen (at once when none is shown).
    void withdrawForCapture(std::function<void()> proceed);
    // The capture's pictures are in hand (or will not come): a notice given while they were
    // taken, which waited so as to be no part of them, is shown now (where the desktop's
    // service would keep it out of sight behind the overlay, once the overlay shows).
    void picturesTaken();
    // The capture's overlay shows. Where the desktop's service shows the notices, those given
    // from now on stand inside it, where the user looks, until it closes.
    void captureOpened();
    // The overlay closed: the notices shown in it, and those withdrawn from the desktop for
    // its pictures, that must stay go to the desktop's service.
    void captureClosed();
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

    // The window of the notification shown now, if any (tests, placement).
    QWidget *currentWindow() const;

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

    static constexpr int kAutoHideMs = 5000;
    static constexpr int kPlacingWaitMs = 10000;
    // The least time an error is shown before a passing word may take its place.
    static constexpr int kErrorHoldMs = 5000;
    // How long a capture waits at most for a withdrawn notice to leave the screen, and
    // the time given after for the desktop to draw the screen without it.
    static constexpr int kWithdrawWaitMs = 1500;
    static constexpr int kWithdrawSettleMs = 150;
    // How long a notice held for a capture's pictures waits for its overlay to show.
    static constexpr int kOverlayWaitMs = 3000;

    // How long a notice stays: passing, until the user closes it, or until the next start's copy.
    enum class Lasting { Passing, UntilClosed, StartCopy };

private:
    void give(const std::optional<QString> &emoji, bool autoHide, QWidget *content, Weight weight, Lasting lasting);
    explicit TrayNotificationsManager(QObject *parent = nullptr);
    void placeOnDesktop(QWidget *window, const QRect &frame);
    void closeWindow();
    void dropWaiting();
    void showWaitingWhenPlaced();
    void present(const std::optional<QString> &emoji, bool autoHide, QWidget *content, Weight weight, Lasting lasting);
    // `inCapture`: as a part of the open capture's overlay (false when it cannot be).
    bool presentWidget(const std::optional<QString> &emoji, bool autoHide, QWidget *content, bool inCapture = false);
    void presentOnDesktop(const std::optional<QString> &emoji, bool autoHide, QWidget *content, Lasting lasting);
    // Whether a notice given now stands inside the open capture.
    bool inCapture() const;
    // The notice that stands in the capture is replaced: kept for the desktop when it must stay.
    void keepReplacedInCapture();
    // Takes the content out of the notice's window, which then goes without it.
    QWidget *takeWindowContent();
    // Closes the notice whose content holds `piece`.
    void closeHolding(QWidget *piece);
    void closeDesktopNotice();
    void dropHeld();
    void showHeld();
    bool errorShown() const;
    DesktopNotifications *desktopService();
    // What the service says of the notices it shows: once, as it is chosen.
    void listenTo(DesktopNotifications *service);
    // Where notices go: the available area of the tray icon's screen.
    QRect noticeArea() const;

    QPointer<TrayNotification> m_window;
    QTimer *m_worker = nullptr;

    // A notice given that is shown later (once the icon is placed, an error's time is up, or
    // a capture's pictures are taken).
    struct Waiting {
        std::optional<QString> emoji;
        bool autoHide = false;
        QPointer<QWidget> content;
        bool withContent = false;
        Weight weight = Weight::Info;
        Lasting lasting = Lasting::Passing;
    };
    static Waiting waitingOf(const std::optional<QString> &emoji, bool autoHide, QWidget *content, Weight weight,
                             Lasting lasting);
    // The notice that waits for the tray to place the icon.
    std::optional<Waiting> m_waiting;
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

    // What is shown, by weight, and since when.
    Weight m_shownWeight = Weight::Info;
    QElapsedTimer m_shownSince;
    // The passing notice that waits for an error's time to be up.
    std::optional<Waiting> m_held;
    QTimer *m_holding = nullptr;
    // While a capture's pictures are taken, the notice given meanwhile (the last one).
    bool m_picturing = false;
    std::optional<Waiting> m_afterPictures;
    // Shows the notice that waited in `slot`, if its content is still there, and empties it.
    void showWaited(std::optional<Waiting> &slot);
    // Drops the notice that waited in `slot`, with its content.
    void dropWaited(std::optional<Waiting> &slot);

    // The widget notice's content, its kind, and whether it stands inside the capture.
    QPointer<QWidget> m_windowContent;
    Lasting m_windowLasting = Lasting::Passing;
    bool m_windowAutoHide = false;
    std::optional<QString> m_windowEmoji;
    bool m_windowInCapture = false;
    // Where the desktop's service shows notices: those that stay, withdrawn for a capture's
    // pictures or replaced inside it, said on the desktop again once it closes.
    std::vector<Waiting> m_backAfterCapture;
    void bringBackAfterCapture();
    // A notice held for a capture's pictures waits for its overlay.
    QTimer *m_overlayWait = nullptr;
    // The desktop's notices withdrawn for a capture, not gone yet.
    QSet<quint64> m_withdrawing;

    // Captures waiting for the withdrawn desktop notice to be gone.
    std::vector<std::function<void()>> m_afterWithdraw;
    std::optional<bool> m_withdrawWidgets;
    // Notices set aside for a capture are being said again (quietly, where the desktop can).
    bool m_sayingAgain = false;
    QTimer *m_withdrawDeadline = nullptr;
    QElapsedTimer m_withdrawSince;
    void proceedAfterWithdraw();
};

// True when the network can be reached (unknown counts as reachable).
bool isConnectedToNetwork();

} // namespace qn

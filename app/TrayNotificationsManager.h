#pragma once
#include "platform/desktop/DesktopNotifications.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

class QTimer;
class QWidget;

namespace qn {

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
    void show(const std::optional<QString> &emoji, bool autoHide, QWidget *content, Weight weight = Weight::Info);
    // Hides the notification shown, and drops one that waits for the icon or for an
    // error's time.
    void hide();
    // Withdraws the notice shown before a capture's picture is taken, so that it is no
    // part of it; `proceed` runs once it is off the screen (at once when none is shown).
    void withdrawForCapture(std::function<void()> proceed);
    // The capture's pictures are in hand (or will not come): a notice given while they were
    // taken, which waited so as to be no part of them, is shown now.
    void picturesTaken();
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

private:
    explicit TrayNotificationsManager(QObject *parent = nullptr);
    void placeOnDesktop(QWidget *window, const QRect &frame);
    void closeWindow();
    void dropWaiting();
    void showWaitingWhenPlaced();
    void present(const std::optional<QString> &emoji, bool autoHide, QWidget *content, Weight weight);
    void presentWidget(const std::optional<QString> &emoji, bool autoHide, QWidget *content);
    void presentOnDesktop(const std::optional<QString> &emoji, bool autoHide, QWidget *content);
    void closeDesktopNotice();
    // Forgets the desktop's notice shown, which the next one replaces there.
    void retireDesktopNotice();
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
    };
    static Waiting waitingOf(const std::optional<QString> &emoji, bool autoHide, QWidget *content, Weight weight);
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
    };
    std::optional<OnDesktop> m_onDesktop;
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

    // Captures waiting for the withdrawn desktop notice to be gone.
    std::vector<std::function<void()>> m_afterWithdraw;
    std::optional<bool> m_withdrawWidgets;
    QTimer *m_withdrawDeadline = nullptr;
    QElapsedTimer m_withdrawSince;
    void proceedAfterWithdraw();
};

// True when the network can be reached (unknown counts as reachable).
bool isConnectedToNetwork();

} // namespace qn

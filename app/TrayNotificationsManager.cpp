#include "app/TrayNotificationsManager.h"

#include "app/TrayMenu.h"
#include "app/TrayNotification.h"
#include "app/state/Defines.h"
#include "app/state/Helper.h"
#include "app/state/Models.h"
#include "app/state/SettingsModel.h"
#include "capture/DrawCore.h"
#include "platform/Diagnostics.h"
#include "platform/desktop/StatusItem.h"
#include "platform/desktop/UrlOpener.h"
#include "platform/net/Reachability.h"

#include <QAbstractButton>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTextBoundaryFinder>
#include <QTextDocument>
#include <QTimer>
#include <QUrl>

namespace qn {

namespace {
const QString kSaveToComputer = QStringLiteral("Save to your Computer");
}

TrayNotificationsManager &TrayNotificationsManager::shared() {
    static TrayNotificationsManager manager;
    return manager;
}

TrayNotificationsManager::TrayNotificationsManager(QObject *parent)
    : QObject(parent), m_worker(new QTimer(this)), m_placing(new QTimer(this)) {
    m_worker->setSingleShot(true);
    m_worker->setInterval(kAutoHideMs);
    connect(m_worker, &QTimer::timeout, this, &TrayNotificationsManager::closeWindow);
    // The tray says nothing to the program when it has taken the icon in: asked often
    // while a notice waits, never otherwise.
    m_placing->setInterval(20);
    connect(m_placing, &QTimer::timeout, this, &TrayNotificationsManager::showWaitingWhenPlaced);
}

namespace {
// Notices keep a little distance from the screen's edges.
constexpr int kEdge = 8;
} // namespace

TrayNotificationsManager::Placement TrayNotificationsManager::placement(QSize size, const QRect &icon,
                                                                        const QRect &available) {
    const int w = size.width(), h = size.height();
    const int right = available.x() + available.width();
    Placement p;
    if (!icon.isValid()) {
        p.topLeft = {right - w - kEdge, available.y() + kEdge};
        p.tipX = w * 0.5;
        return p;
    }
    const qreal centre = icon.x() + icon.width() * 0.5;
    const int x =
        qBound(available.left() + kEdge, qRound(centre - w * 0.5), qMax(available.left() + kEdge, right - w - kEdge));
    p.tipPointsDown = icon.center().y() > available.center().y();
    const int y = p.tipPointsDown ? icon.y() - 6 - h : icon.y() + icon.height() + 6;
    p.topLeft = {x, y};
    // The tip stays over the icon, but on the straight part of the edge.
    p.tipX = qBound<qreal>(8 + 4.5, centre - x, qMax<qreal>(8 + 4.5, w - 8 - 4.5));
    return p;
}

QRect TrayNotificationsManager::noticeArea() const {
    const StatusItem *item = StatusItem::main();
    const QRect icon = item ? item->geometry() : QRect();
    QScreen *screen = icon.isValid() ? QGuiApplication::screenAt(icon.center()) : nullptr;
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect(0, 0, 1920, 1080);
}

int TrayNotificationsManager::widestContent() const {
    return noticeArea().width() - 2 * kEdge - TrayNotification::kSideMargins;
}

int TrayNotificationsManager::tallestContent() const {
    // A notice hangs from the tray icon: the icon's own height and the gap to it are
    // taken from the screen's as well.
    constexpr int kIconRoom = 32;
    return noticeArea().height() - 2 * kEdge - TrayNotification::kTip - kIconRoom;
}

void TrayNotificationsManager::show(const std::optional<QString> &emoji, bool autoHide, QWidget *content) {
    m_worker->stop();
    closeWindow();
    dropWaiting();
    // Every notice comes this way, so none can point at the screen's corner while the
    // tray is still placing the icon (a start notice, given before the event loop ran).
    if (StatusItem::iconBeingPlaced()) {
        m_waiting = Waiting{emoji, autoHide, content, content != nullptr};
        if (!m_placing->isActive()) {
            m_placingSince.start();
            m_placing->start();
        }
        return;
    }
    present(emoji, autoHide, content);
}

void TrayNotificationsManager::showWaitingWhenPlaced() {
    if (StatusItem::iconBeingPlaced() && m_placingSince.elapsed() < kPlacingWaitMs)
        return;
    m_placing->stop();
    if (!m_waiting)
        return;
    const Waiting waiting = *m_waiting;
    m_waiting.reset();
    // Content deleted by its maker meanwhile: nothing is left to say.
    if (!waiting.withContent || waiting.content)
        present(waiting.emoji, waiting.autoHide, waiting.content);
}

void TrayNotificationsManager::dropWaiting() {
    if (m_waiting && m_waiting->content)
        m_waiting->content->deleteLater();
    m_waiting.reset();
    m_placing->stop();
}

void TrayNotificationsManager::present(const std::optional<QString> &emoji, bool autoHide, QWidget *content) {
    const QString text = notice::textOf(content);
    auto *window = new TrayNotification(emoji, content);
    window->fitWithin(noticeArea().width() - 2 * kEdge);

    const StatusItem *item = StatusItem::main();
    const QRect icon = item ? item->geometry() : QRect();
    const QRect available = noticeArea();
    const Placement p = placement(window->size(), icon, available);
    QRect frame(p.topLeft, window->size());
    // A notice given while a movie is recorded stays out of it where it can.
    if (const auto recorded = DrawCore::recordedArea()) {
        QScreen *cropScreen = QGuiApplication::screenAt(recorded->center());
        QList<QRect> screens;
        for (QScreen *s : QGuiApplication::screens())
            screens.append(s->availableGeometry());
        const auto outside = Helper::outsideRecorded(frame, *recorded,
                                                     cropScreen ? cropScreen->availableGeometry() : available, screens);
        if (outside && *outside != frame) {
            frame = *outside;
            // Away from the icon, the tip would point at nothing: it stays centred.
            window->setTip(frame.width() * 0.5, false);
        } else {
            window->setTip(p.tipX, p.tipPointsDown);
        }
    } else {
        window->setTip(p.tipX, p.tipPointsDown);
    }
    window->move(frame.topLeft());
    window->show();
    window->raise();
    m_window = window;
    // What the notice says as one line: its own line breaks read as blanks.
    diagnostics::print(diagnostics::notice(QString(text).replace(QLatin1Char('\n'), QLatin1Char(' '))));
    // Each text and button as shown, where it is.
    if (diagnostics::enabled())
        for (const QWidget *piece : window->findChildren<QWidget *>()) {
            const QRect at(frame.topLeft() + piece->mapTo(window, QPoint(0, 0)), piece->size());
            if (const auto *button = qobject_cast<const QAbstractButton *>(piece)) {
                diagnostics::print(diagnostics::noticeLabel(QStringLiteral("button"), at, button->text()));
                continue;
            }
            const auto *label = qobject_cast<const QLabel *>(piece);
            if (!label)
                continue;
            const bool rich = label->textFormat() == Qt::RichText ||
                              (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
            QString shown = label->text();
            if (rich) {
                QTextDocument document;
                document.setHtml(shown);
                shown = document.toPlainText();
            }
            diagnostics::print(
                diagnostics::noticeLabel(rich ? QStringLiteral("rich") : QStringLiteral("plain"), at, shown));
        }
    // Last of the notice's own lines: whoever has it has the pieces before it.
    diagnostics::print(diagnostics::noticePlaced(
        QStringLiteral("%1,%2,%3,%4").arg(frame.x()).arg(frame.y()).arg(frame.width()).arg(frame.height())));
    if (emoji)
        diagnostics::print(diagnostics::noticeEmoji(*emoji));

    if (autoHide)
        m_worker->start();
}

void TrayNotificationsManager::closeWindow() {
    if (!m_window)
        return;
    TrayNotification *window = m_window;
    m_window.clear();
    window->hide();
    window->deleteLater();
    diagnostics::print(diagnostics::noticeHidden());
}

void TrayNotificationsManager::hide() {
    m_worker->stop();
    closeWindow();
    dropWaiting();
}

QWidget *TrayNotificationsManager::currentWindow() const { return m_window; }

QString TrayNotificationsManager::errorMessageText(const QString &description) {
    constexpr int kLimit = 35;
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, description);
    int count = 0;
    qsizetype cut = -1;
    while (graphemes.toNextBoundary() != -1) {
        ++count;
        if (count == kLimit)
            cut = graphemes.position();
    }
    if (count > kLimit)
        return description.left(cut) + QStringLiteral("... ");
    return description + QLatin1Char(' ');
}

void TrayNotificationsManager::showError(const std::optional<QByteArray> &pngData, const QString &errorDescription) {
    auto *message = notice::text(errorMessageText(errorDescription));
    auto *info = notice::button(QStringLiteral("Info"), [this, errorDescription] { showErrorInfo(errorDescription); });
    QWidget *row;
    if (pngData) {
        const QByteArray data = *pngData;
        row = notice::row({message, info, notice::separator(),
                           notice::button(kSaveToComputer, [data] { DrawCore::shared().saveImageData(data); }),
                           notice::separator(), notice::button(QStringLiteral("Close"), [this] { hide(); })});
    } else {
        row = notice::row(
            {message, info, notice::separator(), notice::button(QStringLiteral("Ok."), [this] { hide(); })});
    }
    show(QStringLiteral("\U0001F97A"), false, row);
}

void TrayNotificationsManager::showSigningIn() {
    show(QStringLiteral("\U0001F349"), true,
         notice::row({notice::text(QStringLiteral("Signing in through the browser"))}));
}

void TrayNotificationsManager::showSignedIn(const QString &name) {
    show(QStringLiteral("\U0001F60B"), true,
         notice::row(
             {notice::text(QStringLiteral("Hey, ") + name + QStringLiteral(". You are successfully Signed in!"))}));
}

QWidget *TrayNotificationsManager::showSignInRequired(const QByteArray &pngData) {
    return notice::row({notice::text(QStringLiteral("You have to ")),
                        notice::button(QStringLiteral("Sign in"), [] { TrayMenu::shared().loginAction(); }),
                        notice::text(QStringLiteral(" first. ")),
                        notice::button(kSaveToComputer, [pngData] { DrawCore::shared().saveImageData(pngData); }),
                        notice::separator(), notice::button(QStringLiteral("Close"), [this] { hide(); })});
}

void TrayNotificationsManager::showUploaded(const std::optional<QString> &linkPath) {
    if (!Models::shared().settingsModel()->showNotifications())
        return;
    QWidget *row;
    if (linkPath) {
        const auto address = Defines::serviceAddress(*linkPath);
        row = notice::row(
            {notice::text(QStringLiteral("Uploaded!")), notice::button(QStringLiteral(" Open in browser"), [address] {
                 if (address)
                     UrlOpener::openWebPage(*address);
             })});
    } else {
        row = notice::row({notice::text(QStringLiteral("Uploaded!"))});
    }
    show(std::nullopt, true, row);
}

QWidget *TrayNotificationsManager::showNoInternet(const QByteArray &pngData) {
    return notice::row({notice::text(QStringLiteral("Check the Internet connection! ")),
                        notice::button(kSaveToComputer, [pngData] { DrawCore::shared().saveImageData(pngData); }),
                        notice::separator(), notice::button(QStringLiteral("Close"), [this] { hide(); })});
}

void TrayNotificationsManager::showErrorInfo(const QString &errorDescription) {
    QMessageBox box;
    box.setIcon(QMessageBox::Information);
    box.setWindowTitle(QStringLiteral("Quillnest"));
    box.setText(QStringLiteral("Info"));
    box.setInformativeText(
        errorDescription +
        QStringLiteral("\n\nIf the error continues to occur in the future, please contact support."));
    QPushButton *support = box.addButton(QStringLiteral("Support"), QMessageBox::AcceptRole);
    box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    box.setDefaultButton(support);
    // The description comes from the cloud or the system: shown as the text it is.
    for (QLabel *label : box.findChildren<QLabel *>())
        label->setTextFormat(Qt::PlainText);
    box.exec();
    if (box.clickedButton() == support)
        UrlOpener::open(QStringLiteral("mailto:") + Defines::supportMail());
}

bool isConnectedToNetwork() { return Reachability::isReachable(); }

} // namespace qn

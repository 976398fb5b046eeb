#include "app/TrayNotificationsManager.h"

#include "app/TrayMenu.h"
#include "app/TrayNotification.h"
#include "app/state/Defines.h"
#include "app/state/Helper.h"
#include "app/state/Models.h"
#include "app/state/SettingsModel.h"
#include "capture/DrawCore.h"
#include "capture/NoticeInOverlay.h"
#include "launch/InstancePlace.h"
#include "platform/Diagnostics.h"
#include "platform/desktop/Desktop.h"
#include "platform/desktop/SeeThroughWindow.h"
#include "platform/desktop/StatusItem.h"
#include "platform/desktop/UrlOpener.h"
#include "platform/desktop/WindowPlacement.h"
#include "platform/net/Reachability.h"
#include "platform/screen/ScreenPictures.h"
#include "uikit/TitleBar.h"

#include <QAbstractButton>
#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QStandardPaths>
#include <QTextBoundaryFinder>
#include <QTextDocument>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <utility>

namespace qn {

namespace {
const QString kSaveToComputer = QStringLiteral("Save to your Computer");

// A notice's words on one line, for the program's own lines.
QString oneLine(QWidget *content) {
    return QString(notice::textOf(content)).replace(QLatin1Char('\n'), QLatin1Char(' '));
}
} // namespace

TrayNotificationsManager &TrayNotificationsManager::shared() {
    static TrayNotificationsManager manager;
    return manager;
}

TrayNotificationsManager::TrayNotificationsManager(QObject *parent)
    : QObject(parent), m_placing(new QTimer(this)), m_overlayWait(new QTimer(this)),
      m_withdrawDeadline(new QTimer(this)) {
    m_overlayWait->setSingleShot(true);
    m_overlayWait->setInterval(kOverlayWaitMs);
    // No overlay showed after the pictures (none could be taken): what waited is said on the
    // desktop.
    connect(m_overlayWait, &QTimer::timeout, this, [this] {
        showWaited(m_afterPictures);
        if (!DrawCore::shared().isOpen())
            bringBackAfterCapture();
    });
    m_withdrawDeadline->setSingleShot(true);
    connect(m_withdrawDeadline, &QTimer::timeout, this, &TrayNotificationsManager::proceedAfterWithdraw);
    // The tray says nothing to the program when it has taken the icon in: asked often
    // while a notice waits, never otherwise.
    m_placing->setInterval(20);
    connect(m_placing, &QTimer::timeout, this, &TrayNotificationsManager::showWaitingWhenPlaced);
}

namespace {
// Notices keep a little distance from the screen's edges.
constexpr int kEdge = 8;
// A loaded desktop maps a new window late.
constexpr std::chrono::seconds kMapWithin{5};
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

std::vector<TrayNotificationsManager::Placement>
TrayNotificationsManager::stackPlacement(const std::vector<QSize> &sizes, const QRect &icon, const QRect &available) {
    std::vector<Placement> out;
    const int top = available.y() + kEdge, bottom = available.y() + available.height() - kEdge;
    // The column's edge nearer the screen's middle, and the free edge of its last notice.
    int columnLeft = 0, columnRight = 0, free = 0;
    bool firstColumn = true;
    for (const QSize size : sizes) {
        Placement p = placement(size, icon, available);
        if (out.empty()) {
            columnLeft = p.topLeft.x();
            columnRight = p.topLeft.x() + size.width();
        } else {
            const int y = p.tipPointsDown ? free - kStackGap - size.height() : free + kStackGap;
            const bool fits = p.tipPointsDown ? y >= top : y + size.height() <= bottom;
            if (fits) {
                if (!firstColumn)
                    p.topLeft.setX(std::max(available.x() + kEdge, columnRight - size.width()));
                p.topLeft.setY(y);
            } else {
                // A column of its own beside the last, from the same height as the first.
                firstColumn = false;
                columnRight = columnLeft - kStackGap;
                p.topLeft.setX(std::max(available.x() + kEdge, columnRight - size.width()));
                columnLeft = p.topLeft.x();
            }
            if (!firstColumn) {
                // Away from the icon, the tip would point at nothing: it stays in the middle.
                p.tipX = size.width() * 0.5;
            }
        }
        columnLeft = std::min(columnLeft, p.topLeft.x());
        free = p.tipPointsDown ? p.topLeft.y() : p.topLeft.y() + size.height();
        out.push_back(p);
    }
    return out;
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

namespace {
const char *const kAbout = "noticeAbout";
// The service's reason for a notice the user closed (its close, a click on it).
constexpr uint kDismissedByUser = 2;

QString aboutOf(const QWidget *content) { return content ? content->property(kAbout).toString() : QString(); }
} // namespace

void TrayNotificationsManager::show(const std::optional<QString> &emoji, bool autoHide, QWidget *content,
                                    const QString &about) {
    if (content && !about.isEmpty())
        content->setProperty(kAbout, about);
    give(emoji, autoHide, content, autoHide ? Lasting::Passing : Lasting::UntilClosed);
}

bool TrayNotificationsManager::closeNoticesAbout(const QString &about) {
    const auto same = [&about](const QWidget *content) { return content && aboutOf(content) == about; };
    bool closed = false;
    for (std::size_t i = m_bubbles.size(); i-- > 0;)
        if (same(m_bubbles[i].content)) {
            closeBubble(i);
            closed = true;
        }
    if (closed)
        arrangeBubbles();
    for (std::vector<Waiting> *waited : {&m_waiting, &m_afterPictures, &m_backAfterCapture})
        for (auto it = waited->begin(); it != waited->end();) {
            if (same(it->content)) {
                it->content->deleteLater();
                it = waited->erase(it);
                closed = true;
            } else {
                ++it;
            }
        }
    QList<quint64> onDesktop;
    if (m_onDesktop && same(m_onDesktop->content))
        onDesktop << m_onDesktop->serial;
    for (const OnDesktop &standing : m_standing)
        if (same(standing.content))
            onDesktop << standing.serial;
    for (const quint64 serial : onDesktop) {
        const QString said = oneLine(desktopNotice(serial)->content);
        if (m_desktop)
            m_desktop->close(serial);
        forgetDesktopNotice(serial);
        diagnostics::print(diagnostics::noticeHidden(said));
    }
    return closed || !onDesktop.isEmpty();
}

void TrayNotificationsManager::showAtStart(const std::optional<QString> &emoji, bool autoHide, QWidget *content,
                                           const QString &about) {
    if (content && !about.isEmpty())
        content->setProperty(kAbout, about);
    give(emoji, autoHide, content, Lasting::StartCopy);
}

NoticeButton *TrayNotificationsManager::closeButton(const QString &title) {
    auto *button = new NoticeButton(title);
    QPointer<NoticeButton> self(button);
    // After the click has been handled: the notice goes with the button.
    connect(button, &QAbstractButton::clicked, this,
            [this, self] { QTimer::singleShot(0, this, [this, self] { closeHolding(self); }); });
    return button;
}

void TrayNotificationsManager::closeHolding(QWidget *piece) {
    // Gone already (the desktop closes its notice as its button is pressed).
    if (!piece)
        return;
    Q_EMIT closedByUser(piece);
    const auto holds = [piece](const QWidget *content) {
        return content && (content == piece || content->isAncestorOf(piece));
    };
    for (const Bubble &bubble : m_bubbles)
        if (bubble.window && bubble.window->isAncestorOf(piece)) {
            closeBubbleOf(bubble.window);
            return;
        }
    if (m_onDesktop && holds(m_onDesktop->content)) {
        closeDesktopNotice();
        return;
    }
    for (const OnDesktop &standing : m_standing)
        if (holds(standing.content)) {
            const quint64 serial = standing.serial;
            if (m_desktop)
                m_desktop->close(serial);
            forgetDesktopNotice(serial);
            return;
        }
}

void TrayNotificationsManager::give(const std::optional<QString> &emoji, bool autoHide, QWidget *content,
                                    Lasting lasting) {
    // A notice is never part of a capture's picture: one given while the pictures are
    // taken waits until they are in hand. Not while the desktop asks the user a question
    // first: what the user must know then is said at once.
    if (m_picturing && ScreenPictureSource::current().waitingOn().isEmpty()) {
        dropWaited(m_afterPictures, lasting);
        m_afterPictures.push_back(waitingOf(emoji, autoHide, content, lasting));
        diagnostics::print(diagnostics::noticeHeldForPictures(oneLine(content)));
        return;
    }
    // Each notice is shown once, as it is given: one it takes the place of goes, and every
    // other stays where it stands.
    if (const QString about = aboutOf(content); !about.isEmpty())
        closeNoticesAbout(about);
    closeReplacedBubbles(lasting);
    dropWaited(m_waiting, lasting);
    // The desktop's notice is replaced in its place by the next, unless that one waits. One
    // given in the capture takes no place on the desktop.
    if (StatusItem::iconBeingPlaced())
        closeDesktopNotice();
    else
        standAside(desktopService() && !inCapture() ? lasting : Lasting::UntilClosed);
    // Every notice comes this way, so none can point at the screen's corner while the
    // tray is still placing the icon (a start notice, given before the event loop ran).
    if (StatusItem::iconBeingPlaced()) {
        m_waiting.push_back(waitingOf(emoji, autoHide, content, lasting));
        if (!m_placing->isActive()) {
            m_placingSince.start();
            m_placing->start();
        }
        return;
    }
    present(emoji, autoHide, content, lasting);
}

TrayNotificationsManager::Waiting TrayNotificationsManager::waitingOf(const std::optional<QString> &emoji,
                                                                      bool autoHide, QWidget *content,
                                                                      Lasting lasting) {
    return {emoji, autoHide, content, content != nullptr, lasting, true};
}

void TrayNotificationsManager::showWaited(std::vector<Waiting> &waited) {
    const std::vector<Waiting> all = std::exchange(waited, {});
    for (const Waiting &one : all) {
        // Content deleted by its maker meanwhile: nothing is left to say.
        if (one.withContent && !one.content)
            continue;
        give(one.emoji, one.autoHide, one.content, one.lasting);
    }
}

void TrayNotificationsManager::picturesTaken(bool overlayComes) {
    m_picturing = false;
    // Where the desktop's service shows notices, one said now would stand behind the overlay
    // about to show: it waits for the overlay, and stands in it.
    if (m_desktop && overlayComes) {
        m_overlayWait->start();
        return;
    }
    showWaited(m_afterPictures);
    if (!overlayComes)
        bringBackAfterCapture();
}

void TrayNotificationsManager::captureOpened() {
    if (!m_overlayWait->isActive())
        return;
    m_overlayWait->stop();
    showWaited(m_afterPictures);
}

void TrayNotificationsManager::captureClosed() {
    m_overlayWait->stop();
    m_recordingInCapture = false;
    bool closed = false;
    for (std::size_t i = 0; i < m_bubbles.size();) {
        Bubble &bubble = m_bubbles[i];
        if (!bubble.inCapture) {
            ++i;
            continue;
        }
        // What must stay, and the user has not closed yet, is said where the desktop says
        // notices; a passing word was seen where it was given, and goes with the capture.
        keepForAfterCapture(bubble);
        if (bubble.window) {
            bubble.window->hide();
            bubble.window->deleteLater();
        }
        diagnostics::print(diagnostics::noticeHidden(bubble.said));
        m_bubbles.erase(m_bubbles.begin() + std::ptrdiff_t(i));
        closed = true;
    }
    if (closed)
        arrangeBubbles();
    bringBackAfterCapture();
}

void TrayNotificationsManager::keepForAfterCapture(Bubble &bubble, bool seen) {
    if (bubble.lasting == Lasting::Passing || !bubble.content || !bubble.window ||
        !bubble.window->isAncestorOf(bubble.content))
        return;
    QWidget *content = bubble.content;
    bubble.content.clear();
    if (bubble.window->layout())
        bubble.window->layout()->removeWidget(content);
    content->hide();
    content->setParent(nullptr);
    Waiting kept = waitingOf(bubble.emoji, bubble.autoHide, content, bubble.lasting);
    kept.seen = seen;
    m_backAfterCapture.push_back(kept);
}

void TrayNotificationsManager::bringBackAfterCapture() {
    std::vector<Waiting> back = std::move(m_backAfterCapture);
    m_backAfterCapture.clear();
    for (const Waiting &waited : back) {
        if (waited.withContent && !waited.content)
            continue;
        // Our own notice under the icon again, where the desktop could not be trusted to keep
        // it out of the pictures.
        if (!desktopService()) {
            present(waited.emoji, waited.autoHide, waited.content, waited.lasting);
            continue;
        }
        standAside(waited.lasting);
        // The user has read it: where the desktop can, it goes back to its list without
        // showing on the screen again, and the next capture need not set it aside.
        m_sayingAgain = waited.seen;
        present(waited.emoji, waited.autoHide, waited.content, waited.lasting);
        m_sayingAgain = false;
    }
}

void TrayNotificationsManager::keepOutOfRecording() {
    arrangeBubbles();
    const std::optional<QRect> recorded = DrawCore::recordedArea();
    m_recordingInCapture = recorded.has_value();
    if (!recorded)
        return;
    bool closed = false;
    for (std::size_t i = m_bubbles.size(); i-- > 0;) {
        if (!m_bubbles[i].frame.intersects(*recorded))
            continue;
        keepForAfterCapture(m_bubbles[i]);
        closeBubble(i);
        closed = true;
    }
    if (closed)
        arrangeBubbles();
}

bool TrayNotificationsManager::inCapture() const { return m_desktop && !m_picturing && noticeInOverlay::canTake(); }

void TrayNotificationsManager::endOfRun() {
    m_overlayWait->stop();
    closeBubbles();
    dropWaiting();
    dropWaited(m_afterPictures);
    for (Waiting &waited : m_backAfterCapture)
        if (waited.content)
            waited.content->deleteLater();
    m_backAfterCapture.clear();
    if (m_desktop)
        m_desktop->closeAll();
    // The desktop's answers would come after the run: what its notices held goes now.
    if (m_onDesktop && m_onDesktop->content)
        m_onDesktop->content->deleteLater();
    m_onDesktop.reset();
    for (const OnDesktop &standing : m_standing)
        if (standing.content)
            standing.content->deleteLater();
    m_standing.clear();
}

void TrayNotificationsManager::dropWaited(std::vector<Waiting> &waited, std::optional<Lasting> next) {
    for (auto it = waited.begin(); it != waited.end();) {
        if (next && !replaces(*next, it->lasting)) {
            ++it;
            continue;
        }
        if (it->content)
            it->content->deleteLater();
        it = waited.erase(it);
    }
}

void TrayNotificationsManager::showWaitingWhenPlaced() {
    if (StatusItem::iconBeingPlaced() && m_placingSince.elapsed() < kPlacingWaitMs)
        return;
    m_placing->stop();
    const std::vector<Waiting> waiting = std::exchange(m_waiting, {});
    for (const Waiting &one : waiting) {
        // Content deleted by its maker meanwhile: nothing is left to say.
        if (one.withContent && !one.content)
            continue;
        // On the desktop each one that waited leaves its place to the next as it would have.
        standAside(desktopService() && !inCapture() ? one.lasting : Lasting::UntilClosed);
        present(one.emoji, one.autoHide, one.content, one.lasting);
    }
}

void TrayNotificationsManager::dropWaiting() {
    dropWaited(m_waiting);
    m_placing->stop();
}

void TrayNotificationsManager::useDesktopNotifications(DesktopNotifications *service) {
    m_desktopChosen = true;
    if (m_desktop == service)
        return;
    if (m_desktop)
        disconnect(m_desktop, nullptr, this, nullptr);
    m_desktop = service;
    listenTo(service);
}

DesktopNotifications *TrayNotificationsManager::desktopService() {
    if (!m_desktopChosen) {
        m_desktopChosen = true;
        if (DesktopNotifications::preferred()) {
            // The notices remember their numbers for the desktop session: a run that was
            // killed leaves them, which the next start closes. One file per session, named
            // as the running program's lock is: the user's other sessions, running their own
            // program, keep their own notices and their own numbers.
            const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
            const std::vector<std::string> bases =
                launch::instanceBases(QString(runtime + QStringLiteral("/Quillnest")).toStdString());
            m_desktop =
                new DesktopNotifications(QDBusConnection::sessionBus(),
                                         runtime.isEmpty() || bases.empty() ? QString()
                                                                            : QString::fromStdString(bases.front()) +
                                                                                  QStringLiteral(".desktop-notices"),
                                         this);
        }
        listenTo(m_desktop);
    }
    return m_desktop;
}

void TrayNotificationsManager::present(const std::optional<QString> &emoji, bool autoHide, QWidget *content,
                                       Lasting lasting) {
    if (!desktopService()) {
        presentWidget(emoji, autoHide, content, lasting);
        return;
    }
    // The desktop would keep its notice out of sight behind the overlay.
    if (inCapture() && presentWidget(emoji, autoHide, content, lasting, true))
        return;
    presentOnDesktop(emoji, autoHide, content, lasting);
}

DesktopNotifications::Notice TrayNotificationsManager::desktopNotice(const std::optional<QString> &emoji, bool autoHide,
                                                                     const QWidget *content) {
    DesktopNotifications::Notice out;
    // The pieces in the order they are shown; "|" between buttons says nothing.
    QList<const QWidget *> pieces;
    if (content && content->layout()) {
        for (int i = 0; i < content->layout()->count(); ++i)
            if (const QWidget *piece = content->layout()->itemAt(i)->widget())
                pieces << piece;
    } else if (content) {
        pieces << content;
    }
    qsizetype lastText = -1;
    for (qsizetype i = 0; i < pieces.size(); ++i)
        if (qobject_cast<const QLabel *>(pieces.at(i)) && !notice::textOf(pieces.at(i)).trimmed().isEmpty() &&
            notice::textOf(pieces.at(i)).trimmed() != QLatin1String("|"))
            lastText = i;
    QString text;
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        const QWidget *piece = pieces.at(i);
        const QString said = notice::textOf(piece);
        if (const auto *button = qobject_cast<const QAbstractButton *>(piece)) {
            out.buttons << button->text().trimmed();
            if (i < lastText)
                text += said;
        } else if (said.trimmed() != QLatin1String("|")) {
            text += said;
        }
    }
    text = text.simplified();
    // A short first sentence stands as the title, what follows as the body. A desktop cuts a
    // longer title to one line (GNOME's banner at about 45 characters): the program's name
    // is the title then, and the whole text the body, which the banner shows on lines.
    constexpr int kTitleChars = 45;
    static const QRegularExpression sentenceEnd(QStringLiteral("[.!?:](?= )"));
    const QRegularExpressionMatch end = sentenceEnd.match(text);
    const qsizetype titleEnd = end.hasMatch() ? end.capturedEnd() : text.size();
    if (titleEnd <= kTitleChars) {
        out.summary = text.left(titleEnd);
        out.body = text.mid(titleEnd).trimmed();
    } else {
        out.summary = DesktopNotifications::appName();
        out.body = text;
    }
    if (emoji)
        out.summary = *emoji + QLatin1Char(' ') + out.summary;
    if (autoHide)
        out.expireMs = kAutoHideMs;
    else
        out.kept = true;
    return out;
}

void TrayNotificationsManager::listenTo(DesktopNotifications *service) {
    if (!service)
        return;
    connect(service, &DesktopNotifications::shown, this, [this](quint64 serial, uint id) {
        const OnDesktop *shown = desktopNotice(serial);
        if (!shown)
            return;
        diagnostics::print(diagnostics::notice(oneLine(shown->content)));
        diagnostics::print(diagnostics::noticeOnDesktop(id));
        if (shown->emoji)
            diagnostics::print(diagnostics::noticeEmoji(*shown->emoji));
    });
    connect(service, &DesktopNotifications::failed, this, [this](quint64 serial, const QString &why) {
        if (!m_onDesktop || m_onDesktop->serial != serial) {
            forgetDesktopNotice(serial);
            return;
        }
        diagnostics::report(diagnostics::noticeNotOnDesktop(why));
        const OnDesktop was = *m_onDesktop;
        m_onDesktop.reset();
        // Said under the tray icon, as where the desktop has no such service.
        presentWidget(was.emoji, was.autoHide, was.content, was.lasting);
    });
    connect(service, &DesktopNotifications::buttonInvoked, this, [this](quint64 serial, int index) {
        const OnDesktop *pressed = desktopNotice(serial);
        if (!pressed || !pressed->content)
            return;
        QList<QAbstractButton *> buttons;
        const QWidget *content = pressed->content;
        if (auto *button = qobject_cast<QAbstractButton *>(pressed->content.data()))
            buttons << button;
        else if (content->layout())
            for (int i = 0; i < content->layout()->count(); ++i)
                if (auto *b = qobject_cast<QAbstractButton *>(content->layout()->itemAt(i)->widget()))
                    buttons << b;
        if (index < buttons.size())
            buttons.at(index)->click();
    });
    connect(service, &DesktopNotifications::listed, this, [this](quint64 serial) {
        if (m_goingIntoList.remove(serial) && m_goingIntoList.isEmpty() && m_withdrawing.isEmpty())
            proceedAfterWithdraw();
    });
    connect(service, &DesktopNotifications::closed, this, [this](quint64 serial, uint reason) {
        const bool wasGoing = m_goingIntoList.remove(serial);
        if (m_withdrawing.remove(serial) || wasGoing) {
            if (m_withdrawing.isEmpty() && m_goingIntoList.isEmpty())
                proceedAfterWithdraw();
            if (!wasGoing)
                return;
        }
        const OnDesktop *gone = desktopNotice(serial);
        if (!gone)
            return;
        const QString said = oneLine(gone->content);
        if (reason == kDismissedByUser && gone->content)
            Q_EMIT closedByUser(gone->content);
        forgetDesktopNotice(serial);
        diagnostics::print(diagnostics::noticeHidden(said));
    });
}

TrayNotificationsManager::OnDesktop *TrayNotificationsManager::desktopNotice(quint64 serial) {
    if (m_onDesktop && m_onDesktop->serial == serial)
        return &*m_onDesktop;
    for (OnDesktop &standing : m_standing)
        if (standing.serial == serial)
            return &standing;
    return nullptr;
}

void TrayNotificationsManager::forgetDesktopNotice(quint64 serial) {
    if (m_onDesktop && m_onDesktop->serial == serial) {
        if (m_onDesktop->content)
            m_onDesktop->content->deleteLater();
        m_onDesktop.reset();
        return;
    }
    for (auto it = m_standing.begin(); it != m_standing.end(); ++it)
        if (it->serial == serial) {
            if (it->content)
                it->content->deleteLater();
            m_standing.erase(it);
            return;
        }
}

void TrayNotificationsManager::standAside(Lasting next) {
    // What the desktop's service replaces with the next notice: the passing word before a
    // passing word, the start's copy before its next copy.
    const auto replacedBy = [next](Lasting was) { return next != Lasting::UntilClosed && was == next; };
    for (auto it = m_standing.begin(); it != m_standing.end();) {
        if (replacedBy(it->lasting)) {
            if (it->content)
                it->content->deleteLater();
            it = m_standing.erase(it);
        } else {
            ++it;
        }
    }
    if (!m_onDesktop)
        return;
    const OnDesktop was = *m_onDesktop;
    m_onDesktop.reset();
    if (replacedBy(was.lasting)) {
        if (was.content)
            was.content->deleteLater();
        return;
    }
    m_standing.push_back(was);
}

void TrayNotificationsManager::presentOnDesktop(const std::optional<QString> &emoji, bool autoHide, QWidget *content,
                                                Lasting lasting) {
    DesktopNotifications::Notice notice = desktopNotice(emoji, autoHide, content);
    static const QImage icon = QIcon(QStringLiteral(":/icons/default@tray-logo.svg")).pixmap(64, 64).toImage();
    notice.icon = icon;
    // A start's notice that tells of a fault stays as well, until its next copy takes its place.
    notice.kept = lasting != Lasting::Passing && !autoHide;
    if (lasting == Lasting::StartCopy)
        notice.startCopy = QStringLiteral("start");
    notice.quiet = m_sayingAgain;
    // Kept, never shown (it has no window of its own until a bubble takes it): its buttons
    // run their actions when the desktop's are pressed.
    m_onDesktop = OnDesktop{0, emoji, autoHide, content, lasting};
    m_onDesktop->serial = m_desktop->show(notice);
}

void TrayNotificationsManager::closeDesktopNotice() {
    if (!m_onDesktop)
        return;
    const OnDesktop was = *m_onDesktop;
    // Taken out of its place now: what the service says of it later is of no matter.
    m_onDesktop.reset();
    if (m_desktop)
        m_desktop->close(was.serial);
    const QString said = oneLine(was.content);
    if (was.content)
        was.content->deleteLater();
    diagnostics::print(diagnostics::noticeHidden(said));
}

void TrayNotificationsManager::withdrawForCapture(std::function<void()> proceed) {
    m_picturing = true;
    // What a run that was killed left on the desktop goes first, so that the first capture
    // freezes none of it.
    if (DesktopNotifications *service = desktopService(); service && !service->earlierNoticesGone()) {
        connect(
            service, &DesktopNotifications::earlierNoticesWent, this,
            [this, proceed = std::move(proceed)](bool closedAny) mutable {
                // Nothing closed (the usual start): nothing to wait out of the pictures.
                m_earlierWent = closedAny;
                withdrawForCapture(std::move(proceed));
            },
            Qt::SingleShotConnection);
        return;
    }
    // The desktop draws the screen without it at its next frames.
    const bool earlierWent = std::exchange(m_earlierWent, false);
    // On an X server the bubble hangs under the tray icon, and the capture sets it aside
    // before its pictures and while its overlay is up: it stays, and comes back after.
    if (!m_withdrawWidgets)
        m_withdrawWidgets = Desktop::waylandClient();
    const bool widget = !m_bubbles.empty() && *m_withdrawWidgets;
    // Every notice of ours the desktop may show: any would be a part of the pictures.
    QList<quint64> onDesktop;
    if (m_desktop) {
        if (m_onDesktop && m_desktop->isOnScreen(m_onDesktop->serial))
            onDesktop << m_onDesktop->serial;
        for (const OnDesktop &standing : m_standing)
            if (m_desktop->isOnScreen(standing.serial))
                onDesktop << standing.serial;
    }
    if (!widget && onDesktop.isEmpty() && !earlierWent) {
        proceed();
        return;
    }
    m_afterWithdraw.push_back(std::move(proceed));
    if (m_afterWithdraw.size() > 1)
        return;
    m_withdrawSince.start();
    m_withdrewFromScreen = false;
    diagnostics::print(diagnostics::noticeWithdrawn());
    if (widget) {
        // A notice that stays comes back once the capture is over.
        for (Bubble &bubble : m_bubbles)
            keepForAfterCapture(bubble);
        closeBubbles();
    }
    if (!onDesktop.isEmpty()) {
        for (const quint64 serial : onDesktop) {
            // A notice said again goes into the desktop's list by itself in a moment, where it
            // stays: the pictures wait for that alone.
            if (m_desktop->isGoingIntoList(serial)) {
                m_goingIntoList.insert(serial);
                continue;
            }
            m_withdrewFromScreen = true;
            OnDesktop *was = desktopNotice(serial);
            diagnostics::print(diagnostics::noticeSetAside(notice::textOf(was->content)));
            // What must stay is said again once the capture closes; a passing word is gone.
            if (was->lasting != Lasting::Passing && was->content) {
                m_backAfterCapture.push_back(waitingOf(was->emoji, was->autoHide, was->content, was->lasting));
                was->content.clear();
            }
            forgetDesktopNotice(serial);
            m_withdrawing.insert(serial);
            m_desktop->close(serial);
        }
        // Gone once the desktop says so, or after a while whatever it says.
        m_withdrawDeadline->start(kWithdrawWaitMs);
    } else {
        // The desktop draws the screen without it at its next frame.
        m_withdrawDeadline->start(kWithdrawSettleMs);
    }
}

void TrayNotificationsManager::proceedAfterWithdraw() {
    if (m_afterWithdraw.empty())
        return;
    // The desktop's notice closed: its popup leaves the desktop's frames only after it says
    // so (KWin fades a notice out, Plasma's popup is still in its next picture). One that went
    // into the list by itself expired before it was ever drawn.
    if (m_withdrawDeadline->isActive() && m_withdrewFromScreen && m_withdrawDeadline->interval() != kWithdrawSettleMs) {
        m_withdrawDeadline->start(kWithdrawSettleMs);
        return;
    }
    m_withdrawDeadline->stop();
    m_goingIntoList.clear();
    auto waiting = std::move(m_afterWithdraw);
    m_afterWithdraw.clear();
    for (auto &proceed : waiting)
        proceed();
}

bool TrayNotificationsManager::presentWidget(const std::optional<QString> &emoji, bool autoHide, QWidget *content,
                                             Lasting lasting, bool inCapture) {
    if (inCapture && !noticeInOverlay::canTake())
        return false;
    const QString text = notice::textOf(content);
    auto *window = new TrayNotification(emoji, content);
    // Content that comes back from an earlier window (a notice that stood in a capture)
    // left it hidden: it is sized and shown with this one.
    if (content)
        content->show();
    window->fitWithin(noticeArea().width() - 2 * kEdge);
    Bubble bubble{window,
                  content,
                  emoji,
                  autoHide,
                  lasting,
                  inCapture,
                  QString(text).replace(QLatin1Char('\n'), QLatin1Char(' ')),
                  QRect()};
    // Where a recording leaves no room outside its area (the whole screen recorded), a notice
    // given now would be a part of the movie: it is not shown. As for those the recording took
    // off the screen, one that stays is said once the capture closes (the user has not read it
    // yet), and a passing word is gone. Once the capture has closed, what comes while its movie is
    // finished is shown where it stands.
    if (const auto recorded = DrawCore::recordedArea(); recorded && m_recordingInCapture) {
        std::vector<QSize> sizes;
        for (const Bubble &standing : m_bubbles)
            if (standing.window)
                sizes.push_back(standing.window->size());
        sizes.push_back(window->size());
        if (arrangement(sizes).frames.back().intersects(*recorded)) {
            keepForAfterCapture(bubble, false);
            window->deleteLater();
            diagnostics::print(diagnostics::noticeKeptFromRecording(bubble.said));
            return true;
        }
    }
    m_bubbles.push_back(bubble);
    // Placed after those standing: they stay where the user reads them.
    arrangeBubbles();
    const QRect frame = m_bubbles.back().frame;
    if (inCapture) {
        noticeInOverlay::take(window, frame);
        diagnostics::print(diagnostics::noticeInCapture());
    } else {
        window->move(frame.topLeft());
        window->show();
        window->raise();
        placeOnDesktop(window, frame);
    }
    // What the notice says as one line: its own line breaks read as blanks.
    diagnostics::print(diagnostics::notice(m_bubbles.back().said));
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

    // A passing word goes after its time, with its window (whatever stands beside it then).
    if (autoHide) {
        const QPointer<TrayNotification> passing(window);
        QTimer::singleShot(kAutoHideMs, window, [this, passing] { closeBubbleOf(passing); });
    }
    return true;
}

TrayNotificationsManager::Arrangement TrayNotificationsManager::arrangement(const std::vector<QSize> &sizes) const {
    Arrangement out;
    if (sizes.empty())
        return out;
    const StatusItem *item = StatusItem::main();
    const QRect icon = item ? item->geometry() : QRect();
    const QRect available = noticeArea();
    out.places = stackPlacement(sizes, icon, available);
    QRect block;
    for (std::size_t i = 0; i < out.places.size(); ++i)
        block |= QRect(out.places[i].topLeft, sizes[i]);
    // Notices given while a movie is recorded stay out of it where they can, together.
    QPoint shift;
    if (const auto recorded = DrawCore::recordedArea()) {
        QScreen *cropScreen = QGuiApplication::screenAt(recorded->center());
        QList<QRect> screens;
        for (QScreen *s : QGuiApplication::screens())
            screens.append(s->availableGeometry());
        const QRect cropArea = cropScreen ? cropScreen->availableGeometry() : available;
        // Clear of the recording's bar beside the area too where there is room: a notice over
        // it would take the clicks meant for its buttons.
        const QWidget *bar = DrawCore::shared().recordControlsWindow();
        const QRect barFrame =
            bar && bar->isVisible() ? QRect(SeeThroughWindow::mapToScreens(bar, QPoint(0, 0)), bar->size()) : QRect();
        auto outside = Helper::outsideRecorded(block, recorded->united(barFrame), cropArea, screens);
        if (!outside || outside->intersects(*recorded))
            outside = Helper::outsideRecorded(block, *recorded, cropArea, screens);
        if (outside)
            shift = outside->topLeft() - block.topLeft();
    }
    out.shifted = !shift.isNull();
    for (std::size_t i = 0; i < out.places.size(); ++i)
        out.frames.emplace_back(out.places[i].topLeft + shift, sizes[i]);
    return out;
}

void TrayNotificationsManager::arrangeBubbles() {
    // Gone without the manager (deleted by their content's maker): out of the stack.
    m_bubbles.erase(std::remove_if(m_bubbles.begin(), m_bubbles.end(), [](const Bubble &b) { return !b.window; }),
                    m_bubbles.end());
    if (m_bubbles.empty())
        return;
    std::vector<QSize> sizes;
    for (const Bubble &bubble : m_bubbles)
        sizes.push_back(bubble.window->size());
    const Arrangement arranged = arrangement(sizes);
    for (std::size_t i = 0; i < m_bubbles.size(); ++i) {
        Bubble &bubble = m_bubbles[i];
        const QRect frame = arranged.frames[i];
        // Away from the icon, the tip would point at nothing: it stays centred.
        if (arranged.shifted)
            bubble.window->setTip(frame.width() * 0.5, false);
        else
            bubble.window->setTip(arranged.places[i].tipX, arranged.places[i].tipPointsDown);
        const bool moved = bubble.frame.isValid() && bubble.frame != frame;
        bubble.frame = frame;
        if (!moved)
            continue;
        if (bubble.inCapture) {
            noticeInOverlay::place(bubble.window, frame);
        } else {
            bubble.window->move(frame.topLeft());
            placeOnDesktop(bubble.window, frame);
        }
        diagnostics::print(diagnostics::noticeMoved(frame, bubble.said));
    }
}

void TrayNotificationsManager::closeBubble(std::size_t index) {
    if (index >= m_bubbles.size())
        return;
    const Bubble bubble = m_bubbles[index];
    m_bubbles.erase(m_bubbles.begin() + std::ptrdiff_t(index));
    if (bubble.window) {
        bubble.window->hide();
        bubble.window->deleteLater();
    }
    diagnostics::print(diagnostics::noticeHidden(bubble.said));
}

void TrayNotificationsManager::closeBubbleOf(const QWidget *window) {
    if (!window)
        return;
    for (std::size_t i = 0; i < m_bubbles.size(); ++i)
        if (m_bubbles[i].window == window) {
            closeBubble(i);
            // Those after it close up.
            arrangeBubbles();
            return;
        }
}

void TrayNotificationsManager::closeBubbles() {
    while (!m_bubbles.empty())
        closeBubble(m_bubbles.size() - 1);
}

void TrayNotificationsManager::closeReplacedBubbles(Lasting next) {
    bool closed = false;
    for (std::size_t i = m_bubbles.size(); i-- > 0;)
        if (replaces(next, m_bubbles[i].lasting)) {
            closeBubble(i);
            closed = true;
        }
    if (closed)
        arrangeBubbles();
}

void TrayNotificationsManager::placeOnDesktop(QWidget *window, const QRect &frame) {
    // Sway floats a new window in the middle of the output, over the user's work, whatever
    // place the program gave it; it moves a window when asked, once the window has mapped.
    if (!Desktop::waylandClient())
        return;
    const QString socket = qn::placement::controlSocket(nullptr);
    if (socket.isEmpty())
        return;
    QScreen *screen = QGuiApplication::screenAt(frame.center());
    const qn::placement::Request request{QCoreApplication::applicationPid(), window->windowTitle(), frame,
                                         screen ? screen->name() : QString(), true};
    qn::placement::placeWhenMapped(window, socket, request, kMapWithin, [](const qn::placement::Outcome &outcome) {
        if (outcome.placed)
            diagnostics::print(diagnostics::noticeMovedByDesktop(outcome.rect, outcome.output));
        else
            diagnostics::report(diagnostics::noticeNotMovedByDesktop(outcome.why));
    });
}

void TrayNotificationsManager::hide() {
    closeBubbles();
    closeDesktopNotice();
    dropWaiting();
    dropWaited(m_afterPictures);
}

QWidget *TrayNotificationsManager::currentWindow() const {
    for (auto it = m_bubbles.rbegin(); it != m_bubbles.rend(); ++it)
        if (it->window)
            return it->window;
    return nullptr;
}

QList<QWidget *> TrayNotificationsManager::shownWindows() const {
    QList<QWidget *> windows;
    for (const Bubble &bubble : m_bubbles)
        if (bubble.window)
            windows << bubble.window;
    return windows;
}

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
                           notice::separator(), closeButton()});
    } else {
        row = notice::row({message, info, notice::separator(), closeButton(QStringLiteral("Ok."))});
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
                        notice::separator(), closeButton()});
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
                        notice::separator(), closeButton()});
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
    if (Desktop::windowsDrawTitleBars())
        TitleBar::attachTo(&box);
    // The description comes from the cloud or the system: shown as the text it is.
    for (QLabel *label : box.findChildren<QLabel *>())
        label->setTextFormat(Qt::PlainText);
    box.exec();
    if (box.clickedButton() == support)
        UrlOpener::open(QStringLiteral("mailto:") + Defines::supportMail());
}

bool isConnectedToNetwork() { return Reachability::isReachable(); }

} // namespace qn

#include "app/TrayNotification.h"
#include "app/TrayNotificationsManager.h"

#include "app/state/Models.h"
#include "app/state/SettingsModel.h"
#include "tests/app/SandboxHome.h"
#include "tests/platform/desktop/FakeNotifications.h"
#include "tests/support/DrawnLetters.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace qn;

TEST(TrayNotificationText, ErrorMessagesAreCutAfter35Characters) {
    const QString c35(35, QLatin1Char('x'));
    struct Case {
        QString description;
        QString expected;
    };
    const QString emoji = QStringLiteral("\U0001F97A");
    const QString eAcute = QStringLiteral("e\u0301"); // e + combining acute: one character
    const Case cases[] = {
        {QString(), QStringLiteral(" ")},
        {QStringLiteral("Load Projects: nope"), QStringLiteral("Load Projects: nope ")},
        {c35, c35 + QStringLiteral(" ")},
        {c35 + QStringLiteral("y"), c35 + QStringLiteral("... ")},
        {QString(34, QLatin1Char('x')) + emoji, QString(34, QLatin1Char('x')) + emoji + QStringLiteral(" ")},
        {QString(34, QLatin1Char('x')) + emoji + emoji, QString(34, QLatin1Char('x')) + emoji + QStringLiteral("... ")},
        {eAcute.repeated(36), eAcute.repeated(35) + QStringLiteral("... ")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TrayNotificationsManager::errorMessageText(c.description), c.expected) << qPrintable(c.description);
}

TEST(TrayNotificationText, ReadsTheRowAsShown) {
    QWidget *row = notice::row({notice::text(QStringLiteral("Uploaded!")),
                                notice::button(QStringLiteral(" Open in browser"), [] {}), notice::separator(),
                                notice::button(QStringLiteral("Close"), [] {})});
    EXPECT_EQ(notice::textOf(row), QStringLiteral("Uploaded! Open in browser  |  Close"));
    delete row;
}

// A notice wider than its screen would leave its end (and its Close button) off it:
// its widest text is broken into lines instead, and it still says the same.
TEST(TrayNotificationView, AWideNoticeIsBrokenIntoLinesToFit) {
    const QString path = QStringLiteral("/home/someone/.cache/Quillnest/Recordings/") + QString(120, QLatin1Char('x')) +
                         QStringLiteral(".mov");
    const QString said = QStringLiteral("There was no room to finish the movie; it is kept, playable, at ") + path;
    struct Case {
        int maxWidth;
        bool breaks;
    };
    for (const Case c : {Case{600, true}, Case{1000, true}, Case{5000, false}}) {
        SCOPED_TRACE(c.maxWidth);
        QLabel *text = notice::text(said);
        TrayNotification view(std::nullopt,
                              notice::row({text, notice::separator(), notice::button(QStringLiteral("Close"), [] {})}));
        view.fitWithin(c.maxWidth);
        EXPECT_LE(view.width(), c.maxWidth);
        EXPECT_EQ(view.height() > 46, c.breaks);
        EXPECT_EQ(text->text().contains(QLatin1Char('\n')), c.breaks);
        // Every character is still shown, and the notice reads as before.
        EXPECT_EQ(QString(text->text()).remove(QLatin1Char('\n')).remove(QLatin1Char(' ')),
                  QString(said).remove(QLatin1Char(' ')));
        EXPECT_EQ(notice::textOf(view.findChild<QWidget *>()), said + QStringLiteral("  |  Close"));
    }
}

// Whatever label a notice is given, what it says is shown as it is (a folder named
// like markup reads as that name) and fits, its own line breaks kept.
TEST(TrayNotificationView, EveryTextIsShownAsItIsAndFits) {
    const QString folder =
        QStringLiteral("/home/someone/a long folder/<b>BOLD</b> &amp; <i>it</i>/") + QString(60, QLatin1Char('y'));
    const QString said = QStringLiteral("Could not save the movie: No space left on device\nIt is kept in ") + folder;
    struct Case {
        const char *what;
        std::function<QLabel *()> make;
    };
    const Case cases[] = {
        {"a label of its own", [&] { return new QLabel(said); }},
        {"a rich label",
         [&] {
             auto *label = new QLabel(said);
             label->setTextFormat(Qt::RichText);
             return label;
         }},
        {"the notices' text", [&] { return notice::text(said); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QLabel *text = c.make();
        TrayNotification view(std::nullopt,
                              notice::row({text, notice::separator(), notice::button(QStringLiteral("Close"), [] {})}));
        view.fitWithin(700);
        EXPECT_LE(view.width(), 700);
        EXPECT_EQ(text->textFormat(), Qt::PlainText);
        const QStringList shown = text->text().split(QLatin1Char('\n'));
        EXPECT_GE(shown.size(), 3);
        EXPECT_EQ(shown.first(), QStringLiteral("Could not save the movie: No space left on device"));
        EXPECT_EQ(QString(text->text()).remove(QLatin1Char('\n')).remove(QLatin1Char(' ')),
                  QString(said).remove(QLatin1Char('\n')).remove(QLatin1Char(' ')));
    }
    // Built from a single label, as the overlay once gave it.
    auto *alone = new QLabel(QStringLiteral("<b>BOLD</b>"));
    TrayNotification view(std::nullopt, alone);
    EXPECT_EQ(alone->textFormat(), Qt::PlainText);
}

TEST(TrayNotificationText, NamesInTheTextAreDrawnLetterForLetter) {
    const std::unique_ptr<QLabel> text(notice::text(QString()));
    EXPECT_TRUE(test::drawnLetterForLetter(text->font(),
                                           QStringLiteral("The movie is at /home/ann/notice-1024x768/a->b 12:30.mov")));
}

// A break takes the place of one blank; every other blank of a name stays.
TEST(TrayNotificationText, BlanksStayAsManyAsTheNameHas) {
    const std::unique_ptr<QLabel> probe(notice::text(QString()));
    const QString said = QStringLiteral("The movie is at /home/ann/two  blanks/three   blanks/ end ");
    for (const int width : {2000, 150, 110}) {
        SCOPED_TRACE(width);
        const QStringList lines = notice::brokenLines(said, probe->font(), width);
        EXPECT_EQ(lines.size() > 1, width < 2000);
        EXPECT_EQ(lines.join(QLatin1Char(' ')).toStdString(), said.toStdString());
    }
}

TEST(TrayNotificationText, TheTextsOwnLineBreaksStay) {
    const std::unique_ptr<QLabel> probe(notice::text(QString()));
    EXPECT_EQ(notice::brokenLines(QStringLiteral("one\ntwo three\n\nfour"), probe->font(), 1000),
              (QStringList{QStringLiteral("one"), QStringLiteral("two three"), QString(), QStringLiteral("four")}));
}

TEST(TrayNotificationView, BubbleIs46HighWithTheTipInTheMiddle) {
    for (const bool withEmoji : {false, true}) {
        auto *content = notice::row({notice::text(QStringLiteral("Signing in through the browser"))});
        const int contentWidth = content->sizeHint().width();
        TrayNotification view(withEmoji ? std::optional<QString>(QStringLiteral("\U0001F349")) : std::nullopt, content);
        view.adjustSize();
        EXPECT_EQ(view.height(), 46);
        if (!withEmoji)
            EXPECT_EQ(view.width(), contentWidth + 28);
        else
            EXPECT_GT(view.width(), contentWidth + 28 + 8);
        EXPECT_DOUBLE_EQ(view.tipX(), view.width() * 0.5);
        // The content row sits under the tip, 40 high.
        EXPECT_EQ(content->geometry().top(), 6);
        EXPECT_EQ(content->height(), 40);
    }
}

TEST(TrayNotificationView, BubbleOutline) {
    const QPainterPath up = TrayNotification::bubblePath(QSizeF(200, 46), 100, false);
    EXPECT_TRUE(up.contains(QPointF(100, 2)));    // inside the tip
    EXPECT_FALSE(up.contains(QPointF(90, 2)));    // beside it
    EXPECT_TRUE(up.contains(QPointF(10, 40)));    // the body
    EXPECT_FALSE(up.contains(QPointF(0.5, 6.5))); // a rounded corner
    EXPECT_DOUBLE_EQ(up.boundingRect().top(), 0);
    const QPainterPath down = TrayNotification::bubblePath(QSizeF(200, 46), 150, true);
    EXPECT_TRUE(down.contains(QPointF(150, 44)));
    EXPECT_FALSE(down.contains(QPointF(100, 44)));
}

TEST(TrayNotificationPlacement, UnderTheIconAndOnTheScreen) {
    const QRect screen(0, 0, 1920, 1080);
    struct Case {
        QSize size;
        QRect icon;
        QPoint topLeft;
        qreal tipX;
        bool down;
        const char *what;
    };
    const Case cases[] = {
        {{300, 46}, {1000, 0, 24, 24}, {862, 30}, 150, false, "centred under the icon"},
        {{300, 46}, {1896, 1, 22, 22}, {1612, 29}, 287.5, false, "kept on screen at the right, tip over the icon"},
        {{300, 46}, {2, 1, 22, 22}, {8, 29}, 12.5, false, "kept on screen at the left, tip on the straight edge"},
        {{300, 46}, {1000, 1056, 24, 24}, {862, 1004}, 150, true, "tray at the bottom: above, tip down"},
        {{300, 46}, QRect(), {1612, 8}, 150, false, "no icon geometry: top right"},
    };
    for (const Case &c : cases) {
        const auto p = TrayNotificationsManager::placement(c.size, c.icon, screen);
        EXPECT_EQ(p.topLeft, c.topLeft) << c.what;
        EXPECT_DOUBLE_EQ(p.tipX, c.tipX) << c.what;
        EXPECT_EQ(p.tipPointsDown, c.down) << c.what;
    }
}

TEST(TrayNotificationsManager, OneAtATimeAndHideOnRequest) {
    TrayNotificationsManager &m = TrayNotificationsManager::shared();
    m.show(std::nullopt, true, notice::row({notice::text(QStringLiteral("first"))}));
    QPointer<QWidget> first = m.currentWindow();
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(first->height(), 46);

    m.show(std::nullopt, false, notice::row({notice::text(QStringLiteral("second"))}));
    QPointer<QWidget> second = m.currentWindow();
    EXPECT_NE(second, first);
    EXPECT_TRUE(first.isNull() || !first->isVisible());
    QTest::qWait(5300); // the first one's 5 s hide must not close the second
    EXPECT_TRUE(second && second->isVisible());

    m.hide();
    EXPECT_EQ(m.currentWindow(), nullptr);
}

TEST(TrayNotificationsManager, UploadedOnlyWhenNotificationsAreOn) {
    TrayNotificationsManager &m = TrayNotificationsManager::shared();
    m.hide();
    Models::shared().settingsModel()->setShowNotifications(false);
    m.showUploaded(QStringLiteral("/d/1"));
    EXPECT_EQ(m.currentWindow(), nullptr);
    m.showSignedIn(QStringLiteral("Ann"));
    ASSERT_NE(m.currentWindow(), nullptr);
    EXPECT_EQ(notice::textOf(m.currentWindow()), QStringLiteral("\U0001F60BHey, Ann. You are successfully Signed in!"));
    Models::shared().settingsModel()->setShowNotifications(true);
    m.showUploaded(std::nullopt);
    EXPECT_EQ(notice::textOf(m.currentWindow()), QStringLiteral("Uploaded!"));
    m.showError(QByteArray("png"), QStringLiteral("Create Task: quota"));
    EXPECT_EQ(notice::textOf(m.currentWindow()),
              QStringLiteral("\U0001F97ACreate Task: quota Info  |  Save to your Computer  |  Close"));
    m.showError(std::nullopt, QStringLiteral("Create Task: quota"));
    EXPECT_EQ(notice::textOf(m.currentWindow()), QStringLiteral("\U0001F97ACreate Task: quota Info  |  Ok."));
    m.hide();
}

// What a notice's row says to the desktop's notification service: its sentence as the
// user reads it (a button inside the sentence stays in it), the first sentence as the
// title, every button an action, and a passing notice's time.
TEST(TrayNotificationsManager, TheDesktopNoticeSaysWhatTheRowSays) {
    struct Case {
        const char *what;
        std::optional<QString> emoji;
        bool autoHide;
        std::function<QWidget *()> row;
        QString summary;
        QString body;
        QStringList buttons;
    };
    const QString longText = QStringLiteral("Your desktop did not bind Alt+Shift+S. Bind it in the desktop's keyboard "
                                            "settings to the command \u201cquillnest --capture\u201d.");
    const Case cases[] = {
        {"a passing word",
         std::nullopt,
         true,
         [] { return notice::row({notice::text(QStringLiteral("Screenshot copied to Clipboard!"))}); },
         QStringLiteral("Screenshot copied to Clipboard!"),
         QString(),
         {}},
        {"a text and a button after it",
         std::nullopt,
         true,
         [] {
             return notice::row({notice::text(QStringLiteral("Uploaded!")),
                                 notice::button(QStringLiteral(" Open in browser"), [] {})});
         },
         QStringLiteral("Uploaded!"),
         QString(),
         {QStringLiteral("Open in browser")}},
        {"an error with its buttons, an emoji before it",
         QStringLiteral("\U0001F97A"),
         false,
         [] {
             return notice::row({notice::text(QStringLiteral("Create Task: quota ")),
                                 notice::button(QStringLiteral("Info"), [] {}), notice::separator(),
                                 notice::button(QStringLiteral("Close"), [] {})});
         },
         QStringLiteral("\U0001F97A Create Task:"),
         QStringLiteral("quota"),
         {QStringLiteral("Info"), QStringLiteral("Close")}},
        {"a button inside the sentence",
         std::nullopt,
         false,
         [] {
             return notice::row({notice::text(QStringLiteral("You have to ")),
                                 notice::button(QStringLiteral("Sign in"), [] {}),
                                 notice::text(QStringLiteral(" first. ")), notice::separator(),
                                 notice::button(QStringLiteral("Close"), [] {})});
         },
         QStringLiteral("You have to Sign in first."),
         QString(),
         {QStringLiteral("Sign in"), QStringLiteral("Close")}},
        {"sentences: the first is the title",
         QStringLiteral("\u2328\uFE0F"),
         false,
         [longText] { return notice::row({notice::paragraphs({longText}, 200)}); },
         QStringLiteral("\u2328\uFE0F Your desktop did not bind Alt+Shift+S."),
         QStringLiteral("Bind it in the desktop's keyboard settings to the command \u201cquillnest --capture\u201d."),
         {}},
        {"a first sentence too long for a title: the program's name is the title",
         std::nullopt,
         false,
         [] {
             return notice::row({notice::text(
                 QStringLiteral("This desktop lets no program bind a hot key, so Alt+Shift+S does nothing yet: bind "
                                "it."))});
         },
         QStringLiteral("Quillnest"),
         QStringLiteral("This desktop lets no program bind a hot key, so Alt+Shift+S does nothing yet: bind it."),
         {}},
        {"a cut error keeps its dots",
         std::nullopt,
         false,
         [] { return notice::row({notice::text(QStringLiteral("Load Projects: a long reason. And... "))}); },
         QStringLiteral("Load Projects:"),
         QStringLiteral("a long reason. And..."),
         {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<QWidget> row(c.row());
        const DesktopNotifications::Notice n = TrayNotificationsManager::desktopNotice(c.emoji, c.autoHide, row.get());
        EXPECT_EQ(n.summary, c.summary);
        EXPECT_EQ(n.body, c.body);
        EXPECT_EQ(n.buttons, c.buttons);
        EXPECT_EQ(n.expireMs, c.autoHide ? std::optional(TrayNotificationsManager::kAutoHideMs) : std::nullopt);
    }
}

// Through a notification service on a bus of the test's own: a notice goes there, not
// under the tray icon; the desktop's button runs the notice's button's action; Close
// withdraws it; a service that refuses leaves the notice under the tray icon.
TEST(TrayNotificationsManager, NoticesGoThroughTheDesktopsServiceAndItsButtonsAct) {
    test::PrivateSessionBus bus;
    ASSERT_FALSE(bus.address().isEmpty());
    test::FakeNotifications service(bus.connect(QStringLiteral("service")),
                                    {QStringLiteral("actions"), QStringLiteral("body")});
    DesktopNotifications desktop(bus.connect(QStringLiteral("client")));
    QSignalSpy shown(&desktop, &DesktopNotifications::shown);
    TrayNotificationsManager &m = TrayNotificationsManager::shared();
    m.hide();
    m.useDesktopNotifications(&desktop);

    int pressed = 0;
    m.show(std::nullopt, false,
           notice::row({notice::text(QStringLiteral("Kept at /tmp/a.mov")),
                        notice::button(QStringLiteral("Show"), [&pressed] { ++pressed; }), notice::separator(),
                        notice::button(QStringLiteral("Close"), [] { TrayNotificationsManager::shared().hide(); })}));
    QTRY_COMPARE_WITH_TIMEOUT(service.notifies.size(), 1, 5000);
    EXPECT_EQ(m.currentWindow(), nullptr);
    const QVariantList args = service.notifies.at(0);
    EXPECT_EQ(args.at(0).toString(), QStringLiteral("Quillnest"));
    EXPECT_EQ(args.at(3).toString(), QStringLiteral("Kept at /tmp/a.mov"));
    EXPECT_EQ(args.at(5).toStringList(),
              (QStringList{QStringLiteral("0"), QStringLiteral("Show"), QStringLiteral("1"), QStringLiteral("Close")}));
    const uint id = service.lastId();

    service.invoke(id, QStringLiteral("0"));
    QTRY_COMPARE_WITH_TIMEOUT(pressed, 1, 5000);
    service.invoke(id, QStringLiteral("1"));
    QTRY_COMPARE_WITH_TIMEOUT(service.closes, QList<uint>{id}, 5000);
    EXPECT_EQ(pressed, 1);

    // Withdrawn before a capture: the capture goes on once the desktop closed it.
    m.show(std::nullopt, true, notice::row({notice::text(QStringLiteral("Screenshot copied to Clipboard!"))}));
    QTRY_COMPARE_WITH_TIMEOUT(shown.size(), 2, 5000);
    bool proceeded = false;
    m.withdrawForCapture([&proceeded] { proceeded = true; });
    QTRY_VERIFY_WITH_TIMEOUT(proceeded, 5000);
    EXPECT_EQ(service.closes.size(), 2);
    m.hide();
    m.useDesktopNotifications(nullptr);
}

// On the desktop's service a notice of something made stays beside later notices, a passing
// word and the start's two (the second in the first's place), and its own Close closes it,
// not the notice shown last; the run's end closes the rest.
TEST(TrayNotificationsManager, ANoticeThatStaysOnTheDesktopIsReplacedByNoneAndClosesByItsOwnButton) {
    test::PrivateSessionBus bus;
    test::FakeNotifications service(bus.connect(QStringLiteral("service")),
                                    {QStringLiteral("actions"), QStringLiteral("body")});
    DesktopNotifications desktop(bus.connect(QStringLiteral("client")));
    TrayNotificationsManager &m = TrayNotificationsManager::shared();
    m.hide();
    m.useDesktopNotifications(&desktop);
    // No capture's pictures are on their way (an earlier case withdrew its notices for one).
    m.picturesTaken();

    m.show(std::nullopt, false, notice::row({notice::text(QStringLiteral("Kept at /tmp/a.mov")), m.closeButton()}));
    QTRY_COMPARE_WITH_TIMEOUT(service.notifies.size(), 1, 5000);
    const uint kept = service.lastId();
    m.show(std::nullopt, true, notice::row({notice::text(QStringLiteral("Copied!"))}));
    QTRY_COMPARE_WITH_TIMEOUT(service.notifies.size(), 2, 5000);
    m.showAtStart(std::nullopt, false, notice::row({notice::text(QStringLiteral("No tray here."))}));
    QTRY_COMPARE_WITH_TIMEOUT(service.notifies.size(), 3, 5000);
    const uint noTray = service.lastId();
    m.showAtStart(std::nullopt, false, notice::row({notice::text(QStringLiteral("Bind the hot key."))}));
    QTRY_COMPARE_WITH_TIMEOUT(service.notifies.size(), 4, 5000);
    QList<uint> replaced;
    for (const QVariantList &call : service.notifies)
        replaced << call.at(1).toUInt();
    EXPECT_EQ(replaced, (QList<uint>{0, 0, 0, noTray}));
    EXPECT_EQ(service.notifies.at(0).at(7).toInt(), 0);
    EXPECT_FALSE(service.notifies.at(0).at(6).toMap().contains(QStringLiteral("transient")));

    service.invoke(kept, QStringLiteral("0"));
    QTRY_COMPARE_WITH_TIMEOUT(service.closes, QList<uint>{kept}, 5000);

    m.endOfRun();
    QTRY_COMPARE_WITH_TIMEOUT(service.closes.size(), 3, 5000);
    EXPECT_TRUE(service.closes.contains(noTray));
    m.hide();
    m.useDesktopNotifications(nullptr);
}

TEST(TrayNotificationsManager, WhereTheDesktopsServiceRefusesTheNoticeHangsUnderTheIcon) {
    test::PrivateSessionBus bus;
    test::FakeNotifications service(bus.connect(QStringLiteral("service")), {QStringLiteral("actions")}, true);
    DesktopNotifications desktop(bus.connect(QStringLiteral("client")));
    TrayNotificationsManager &m = TrayNotificationsManager::shared();
    m.hide();
    m.useDesktopNotifications(&desktop);
    m.showError(std::nullopt, QStringLiteral("Create Task: quota"));
    QTRY_VERIFY_WITH_TIMEOUT(m.currentWindow() != nullptr, 5000);
    EXPECT_TRUE(m.currentWindow()->isVisible());
    EXPECT_EQ(notice::textOf(m.currentWindow()), QStringLiteral("\U0001F97ACreate Task: quota Info  |  Ok."));
    m.hide();
    m.useDesktopNotifications(nullptr);
}

// A late passing word never hides an error the user has not had the time to read: it
// waits for the error's time (a later one takes its place), while a new error is shown
// at once. A notice shown before the capture leaves the screen before its picture.
TEST(TrayNotificationsManager, AnErrorStaysForItsTimeAndNoticesLeaveBeforeACapture) {
    TrayNotificationsManager &m = TrayNotificationsManager::shared();
    m.hide();
    m.useDesktopNotifications(nullptr);
    const auto shownText = [&m] { return m.currentWindow() ? notice::textOf(m.currentWindow()) : QString(); };
    const auto text = [](const char *said) { return notice::row({notice::text(QString::fromUtf8(said))}); };

    m.showError(std::nullopt, QStringLiteral("Upload: refused"));
    const QString error = shownText();
    ASSERT_TRUE(error.contains(QStringLiteral("Upload: refused")));
    QElapsedTimer since;
    since.start();
    m.show(std::nullopt, false, text("Your desktop did not bind it."));
    m.show(std::nullopt, true, text("Screenshot copied to Clipboard!"));
    EXPECT_EQ(shownText(), error);
    // A new error is not held back.
    m.showError(std::nullopt, QStringLiteral("Upload: refused again"));
    const QString second = shownText();
    EXPECT_TRUE(second.contains(QStringLiteral("refused again")));
    m.show(std::nullopt, true, text("Screenshot copied to Clipboard!"));
    QTRY_COMPARE_WITH_TIMEOUT(shownText(), QStringLiteral("Screenshot copied to Clipboard!"),
                              TrayNotificationsManager::kErrorHoldMs + 2000);
    EXPECT_GE(since.elapsed(), TrayNotificationsManager::kErrorHoldMs - 50);

    // Once its time is up, the next notice takes its place at once; closing it drops
    // the one held back.
    m.showError(std::nullopt, QStringLiteral("Upload: refused"));
    m.show(std::nullopt, true, text("held"));
    m.hide();
    EXPECT_EQ(m.currentWindow(), nullptr);

    // Where the program cannot place its bubble (a Wayland client).
    m.setWithdrawWidgetsForCapture(true);
    // Nothing shown: the capture goes on at once.
    bool proceeded = false;
    m.withdrawForCapture([&proceeded] { proceeded = true; });
    EXPECT_TRUE(proceeded);
    // Given while the capture's pictures are taken: it waits until they are in hand (the
    // last one given), so as to be in none of them.
    m.show(std::nullopt, false, text("Your desktop did not bind it, first."));
    m.show(std::nullopt, false, text("Your desktop did not bind it."));
    EXPECT_EQ(m.currentWindow(), nullptr);
    m.picturesTaken();
    EXPECT_EQ(shownText(), QStringLiteral("Your desktop did not bind it."));
    // Shown: taken off the screen first, the capture after.
    QPointer<QWidget> window = m.currentWindow();
    ASSERT_TRUE(window);
    proceeded = false;
    m.withdrawForCapture([&proceeded, window] {
        proceeded = true;
        EXPECT_TRUE(window.isNull() || !window->isVisible());
    });
    EXPECT_FALSE(proceeded);
    EXPECT_EQ(m.currentWindow(), nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(proceeded, 2000);
    m.picturesTaken();
    EXPECT_EQ(m.currentWindow(), nullptr);
}

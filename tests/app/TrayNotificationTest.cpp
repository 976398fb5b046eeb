#include "app/TrayNotification.h"
#include "app/TrayNotificationsManager.h"

#include "annotation/DrawViewModel.h"
#include "app/state/Models.h"
#include "app/state/RecordModel.h"
#include "app/state/SettingsModel.h"
#include "tests/app/SandboxHome.h"
#include "tests/platform/desktop/FakeNotifications.h"
#include "tests/support/DrawnLetters.h"
#include "tests/support/QtWait.h"

#include <QApplication>
#include <QDBusArgument>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QScreen>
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

TEST(TrayNotificationPlacement, NoticesStandOneUnderTheOtherWithinTheScreen) {
    const QRect screen(0, 0, 1024, 768);
    const int gap = TrayNotificationsManager::kStackGap;
    struct Case {
        const char *what;
        QRect icon;
        std::vector<QSize> sizes;
        std::vector<QPoint> topLeft;
    };
    const Case cases[] = {
        {"one under the other, centred under the icon",
         {500, 0, 24, 24},
         {{300, 46}, {200, 46}, {300, 100}},
         {{362, 30}, {412, 30 + 46 + gap}, {362, 30 + 46 + gap + 46 + gap}}},
        {"tray at the bottom: one above the other",
         {500, 744, 24, 24},
         {{300, 46}, {200, 46}},
         {{362, 744 - 6 - 46}, {412, 744 - 6 - 46 - gap - 46}}},
        {"no room below: a column of its own beside, nearer the middle",
         {1000, 0, 24, 24},
         {{300, 500}, {300, 300}, {200, 46}},
         {{1024 - 8 - 300, 30}, {1024 - 8 - 300 - gap - 300, 30}, {1024 - 8 - 300 - gap - 200, 30 + 300 + gap}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const auto places = TrayNotificationsManager::stackPlacement(c.sizes, c.icon, screen);
        ASSERT_EQ(places.size(), c.topLeft.size());
        for (std::size_t i = 0; i < places.size(); ++i) {
            EXPECT_EQ(places[i].topLeft, c.topLeft[i]) << i;
            EXPECT_TRUE(screen.contains(QRect(places[i].topLeft, c.sizes[i]))) << i;
            for (std::size_t j = 0; j < i; ++j)
                EXPECT_FALSE(QRect(places[i].topLeft, c.sizes[i]).intersects(QRect(places[j].topLeft, c.sizes[j])))
                    << i << " over " << j;
        }
        // The first is where a notice alone stands.
        EXPECT_EQ(places[0].topLeft, TrayNotificationsManager::placement(c.sizes[0], c.icon, screen).topLeft);
    }
}

// Under the tray icon every notice is shown once, as it is given, and stands until it goes:
// one that stays until closed is replaced by none, a passing word takes the passing word's
// place, a start's notice its earlier copy's; the oldest stands nearest the icon, and those
// after one that closes close up.
TEST(TrayNotificationsManager, NoticesStandTogetherUnderTheIcon) {
    TrayNotificationsManager &m = TrayNotificationsManager::shared();
    m.hide();
    m.useDesktopNotifications(nullptr);
    enum class Step { Passing, Kept, Start, Close };
    struct Case {
        const char *what;
        std::vector<std::pair<Step, const char *>> steps;
        QStringList standing;
    };
    const Case cases[] = {
        {"a fault, then a passing word: both",
         {{Step::Kept, "Settings can't be saved"}, {Step::Passing, "Copied"}},
         {QStringLiteral("Settings can't be saved"), QStringLiteral("Copied")}},
        {"a passing word, then a fault: both",
         {{Step::Passing, "Copied"}, {Step::Kept, "Settings can't be saved"}},
         {QStringLiteral("Copied"), QStringLiteral("Settings can't be saved")}},
        {"two faults",
         {{Step::Kept, "Settings can't be saved"}, {Step::Kept, "The camera stopped"}},
         {QStringLiteral("Settings can't be saved"), QStringLiteral("The camera stopped")}},
        {"two passing words: the second in the first's place",
         {{Step::Passing, "Copied"}, {Step::Passing, "Saved"}},
         {QStringLiteral("Saved")}},
        {"a passing word beside a fault replaced by the next",
         {{Step::Kept, "Settings can't be saved"}, {Step::Passing, "Copied"}, {Step::Passing, "Saved"}},
         {QStringLiteral("Settings can't be saved"), QStringLiteral("Saved")}},
        {"the start's notice twice: the second in the first's place, the fault between stays",
         {{Step::Start, "Alt+Shift+S is used"},
          {Step::Kept, "Settings can't be saved"},
          {Step::Start, "Ctrl+K is used"}},
         {QStringLiteral("Settings can't be saved"), QStringLiteral("Ctrl+K is used")}},
        {"the middle one closed: the one after it closes up",
         {{Step::Kept, "Settings can't be saved"},
          {Step::Kept, "The camera stopped"},
          {Step::Passing, "Copied"},
          {Step::Close, "The camera stopped"}},
         {QStringLiteral("Settings can't be saved"), QStringLiteral("Copied")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QHash<QString, QPointer<NoticeButton>> closes;
        QHash<QString, QRect> placed;
        QHash<QString, QPointer<QWidget>> windows;
        for (const auto &[step, said] : c.steps) {
            const QString text = QString::fromUtf8(said);
            if (step == Step::Close) {
                ASSERT_TRUE(closes.value(text));
                closes.value(text)->click();
                QN_TRY_VERIFY_WITH_TIMEOUT(!windows.value(text) || !windows.value(text)->isVisible(), 2000);
                continue;
            }
            NoticeButton *close = step == Step::Passing ? nullptr : m.closeButton();
            QWidget *row = close ? notice::row({notice::text(text), close}) : notice::row({notice::text(text)});
            if (step == Step::Start)
                m.showAtStart(std::nullopt, false, row);
            else
                m.show(std::nullopt, step == Step::Passing, row);
            closes.insert(text, close);
            ASSERT_TRUE(m.currentWindow());
            windows.insert(text, m.currentWindow());
            placed.insert(text, m.currentWindow()->geometry());
        }
        QStringList standing;
        const QList<QWidget *> shown = m.shownWindows();
        for (const QWidget *window : shown) {
            EXPECT_TRUE(window->isVisible());
            standing << notice::textOf(window).remove(QStringLiteral("Close")).trimmed();
        }
        EXPECT_EQ(standing, c.standing);
        // One under the other, the first where a notice alone stands, a gap between.
        for (qsizetype i = 0; i < shown.size(); ++i) {
            const QRect at = shown.at(i)->geometry();
            if (i == 0) {
                EXPECT_EQ(at.top(), placed.value(QString::fromUtf8(c.steps.front().second)).top());
            } else {
                EXPECT_EQ(at.top(), shown.at(i - 1)->geometry().bottom() + 1 + TrayNotificationsManager::kStackGap);
            }
        }
        // Those before a closed one did not move.
        if (c.steps.back().first == Step::Close) {
            EXPECT_EQ(shown.first()->geometry(), placed.value(c.standing.first()));
        }
        m.hide();
        EXPECT_TRUE(m.shownWindows().isEmpty());
    }
}

// A notice about a movie takes the place of the earlier one about the same movie (its place
// while it was recorded), and of no other.
TEST(TrayNotificationsManager, ANoticeAboutAMovieTakesThePlaceOfTheEarlierOneAboutIt) {
    TrayNotificationsManager &m = TrayNotificationsManager::shared();
    m.hide();
    m.useDesktopNotifications(nullptr);
    const auto kept = [&m](const char *said, const QString &about) {
        m.show(std::nullopt, false, notice::row({notice::text(QString::fromUtf8(said)), m.closeButton()}), about);
    };
    kept("The movie B is at /r/B.mov", QStringLiteral("movie /r/B.mov"));
    kept("The movie A is recorded at /r/A.recording.mov", QStringLiteral("movie /r/A.mov"));
    m.show(std::nullopt, true, notice::row({notice::text(QStringLiteral("Copied"))}));
    QPointer<QWidget> recording = m.shownWindows().at(1);
    kept("The movie A is at /r/A.mov", QStringLiteral("movie /r/A.mov"));
    QStringList standing;
    for (const QWidget *window : m.shownWindows())
        standing << notice::textOf(window).remove(QStringLiteral("Close"));
    EXPECT_EQ(standing, (QStringList{QStringLiteral("The movie B is at /r/B.mov"), QStringLiteral("Copied"),
                                     QStringLiteral("The movie A is at /r/A.mov")}));
    EXPECT_TRUE(!recording || !recording->isVisible());
    m.hide();
}

// A passing word goes after its time, and the fault beside it stays, where it stood; the
// fault that stood before a passing word goes by its own Close alone.
TEST(TrayNotificationsManager, APassingWordGoesAfterItsTimeAndTheFaultBesideItStays) {
    TrayNotificationsManager &m = TrayNotificationsManager::shared();
    m.hide();
    m.useDesktopNotifications(nullptr);
    m.show(std::nullopt, true, notice::row({notice::text(QStringLiteral("first"))}));
    QPointer<QWidget> first = m.currentWindow();
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(first->height(), 46);
    NoticeButton *close = m.closeButton();
    m.show(std::nullopt, false, notice::row({notice::text(QStringLiteral("kept")), close}));
    QPointer<QWidget> kept = m.currentWindow();
    ASSERT_NE(kept, first);
    EXPECT_GT(kept->y(), first->y());
    QElapsedTimer since;
    since.start();
    QN_TRY_VERIFY_WITH_TIMEOUT(!first, TrayNotificationsManager::kAutoHideMs + 2000);
    EXPECT_GE(since.elapsed(), TrayNotificationsManager::kAutoHideMs - 500);
    ASSERT_TRUE(kept);
    EXPECT_TRUE(kept->isVisible());
    // Closed up to where the first stood.
    QN_TRY_COMPARE_WITH_TIMEOUT(m.shownWindows(), QList<QWidget *>{kept.data()}, 1000);
    QTest::qWait(TrayNotificationsManager::kAutoHideMs - since.elapsed() + 300);
    EXPECT_TRUE(kept && kept->isVisible());
    close->click();
    QN_TRY_VERIFY_WITH_TIMEOUT(!kept, 2000);
    EXPECT_EQ(m.currentWindow(), nullptr);
}

// A notice given while a movie is recorded stands outside its area; where the whole screen is
// recorded it is not shown at all: the fault is said once the capture closes, the passing word
// is gone (as when a capture sets notices aside).
TEST(TrayNotificationsManager, ANoticeGivenWhileRecordingIsNeverInTheRecordedArea) {
    TrayNotificationsManager &m = TrayNotificationsManager::shared();
    m.hide();
    m.useDesktopNotifications(nullptr);
    QScreen *screen = QGuiApplication::primaryScreen();
    ASSERT_TRUE(screen);
    const QRect whole = screen->geometry();
    DrawViewModel *crop = Models::shared().drawViewModel();
    RecordModel *record = Models::shared().recordModel();
    const auto recording = [&](const QRect &area) {
        crop->setCropScreen(screen);
        crop->setCroppedArea(QRectF(area.translated(-whole.topLeft())));
        record->setIsRecording(true);
        m.keepOutOfRecording();
    };
    const auto stopped = [&] {
        record->setIsRecording(false);
        crop->setCroppedArea(QRectF());
        m.keepOutOfRecording();
    };

    // Where a notice alone stands (under the icon, or at the screen's top right): the area
    // taken there leaves room beside it.
    const QRect right(whole.center().x(), whole.y(), whole.width() / 2, whole.height());
    recording(right);
    m.show(std::nullopt, false, notice::row({notice::text(QStringLiteral("The camera stopped")), m.closeButton()}));
    ASSERT_TRUE(m.currentWindow());
    EXPECT_TRUE(m.currentWindow()->isVisible());
    EXPECT_FALSE(m.currentWindow()->geometry().intersects(right)) << m.currentWindow()->geometry().x();
    EXPECT_TRUE(whole.contains(m.currentWindow()->geometry()));
    m.hide();
    stopped();

    recording(whole);
    QPointer<QWidget> passing = notice::row({notice::text(QStringLiteral("Copied"))});
    m.show(std::nullopt, true, passing);
    QPointer<QWidget> fault = notice::row({notice::text(QStringLiteral("No microphone found")), m.closeButton()});
    m.show(std::nullopt, false, fault);
    EXPECT_TRUE(m.shownWindows().isEmpty());
    QN_TRY_VERIFY_WITH_TIMEOUT(!passing, 1000);
    ASSERT_TRUE(fault);
    EXPECT_FALSE(fault->isVisible());
    // The capture closes while its movie is still being finished.
    m.captureClosed();
    ASSERT_EQ(m.shownWindows().size(), 1);
    EXPECT_TRUE(m.currentWindow()->isAncestorOf(fault));
    EXPECT_TRUE(m.currentWindow()->isVisible());
    m.hide();
    stopped();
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
    QN_TRY_COMPARE_WITH_TIMEOUT(service.notifies.size(), 1, 5000);
    EXPECT_EQ(m.currentWindow(), nullptr);
    const QVariantList args = service.notifies.at(0);
    EXPECT_EQ(args.at(0).toString(), QStringLiteral("Quillnest"));
    EXPECT_EQ(args.at(3).toString(), QStringLiteral("Kept at /tmp/a.mov"));
    EXPECT_EQ(args.at(5).toStringList(),
              (QStringList{QStringLiteral("0"), QStringLiteral("Show"), QStringLiteral("1"), QStringLiteral("Close")}));
    const uint id = service.lastId();

    service.invoke(id, QStringLiteral("0"));
    QN_TRY_COMPARE_WITH_TIMEOUT(pressed, 1, 5000);
    service.invoke(id, QStringLiteral("1"));
    QN_TRY_COMPARE_WITH_TIMEOUT(service.closes, QList<uint>{id}, 5000);
    EXPECT_EQ(pressed, 1);

    // Withdrawn before a capture: the capture goes on once the desktop closed it.
    m.show(std::nullopt, true, notice::row({notice::text(QStringLiteral("Screenshot copied to Clipboard!"))}));
    QN_TRY_COMPARE_WITH_TIMEOUT(shown.size(), 2, 5000);
    bool proceeded = false;
    m.withdrawForCapture([&proceeded] { proceeded = true; });
    QN_TRY_VERIFY_WITH_TIMEOUT(proceeded, 5000);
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
    QN_TRY_COMPARE_WITH_TIMEOUT(service.notifies.size(), 1, 5000);
    const uint kept = service.lastId();
    m.show(std::nullopt, true, notice::row({notice::text(QStringLiteral("Copied!"))}));
    QN_TRY_COMPARE_WITH_TIMEOUT(service.notifies.size(), 2, 5000);
    m.showAtStart(std::nullopt, false, notice::row({notice::text(QStringLiteral("No tray here."))}));
    QN_TRY_COMPARE_WITH_TIMEOUT(service.notifies.size(), 3, 5000);
    const uint noTray = service.lastId();
    m.showAtStart(std::nullopt, false, notice::row({notice::text(QStringLiteral("Bind the hot key."))}));
    QN_TRY_COMPARE_WITH_TIMEOUT(service.notifies.size(), 4, 5000);
    QList<uint> replaced;
    for (const QVariantList &call : service.notifies)
        replaced << call.at(1).toUInt();
    EXPECT_EQ(replaced, (QList<uint>{0, 0, 0, noTray}));
    // The fault, and the start's notices that tell of one, stay in the desktop's list until
    // closed; the passing word passes.
    const auto hints = [&service](int call) {
        const QVariant sent = service.notifies.at(call).at(6);
        return sent.canConvert<QDBusArgument>() ? qdbus_cast<QVariantMap>(sent.value<QDBusArgument>()) : sent.toMap();
    };
    for (const int kept : {0, 2, 3}) {
        EXPECT_EQ(service.notifies.at(kept).at(7).toInt(), 0) << kept;
        EXPECT_FALSE(hints(kept).contains(QStringLiteral("transient"))) << kept;
    }
    EXPECT_TRUE(hints(1).value(QStringLiteral("transient")).toBool());
    EXPECT_EQ(service.notifies.at(1).at(7).toInt(), TrayNotificationsManager::kAutoHideMs);

    service.invoke(kept, QStringLiteral("0"));
    QN_TRY_COMPARE_WITH_TIMEOUT(service.closes, QList<uint>{kept}, 5000);

    m.endOfRun();
    QN_TRY_COMPARE_WITH_TIMEOUT(service.closes.size(), 3, 5000);
    EXPECT_TRUE(service.closes.contains(noTray));
    m.hide();
    m.useDesktopNotifications(nullptr);
}

// On Plasma a notice set aside for a capture goes back to Plasma's history, not to a popup: it
// is said again with a popup that expires at once, and once Plasma says it expired it is off the
// screen, its buttons back; a capture meanwhile waits for that alone, and the next ones for
// nothing.
TEST(TrayNotificationsManager, OnPlasmaANoticeSetAsideForACaptureGoesBackToTheHistoryWithoutAPopup) {
    test::PrivateSessionBus bus;
    test::FakeNotifications service(bus.connect(QStringLiteral("service")),
                                    {QStringLiteral("actions"), QStringLiteral("body")});
    service.serverName = QStringLiteral("Plasma");
    DesktopNotifications desktop(bus.connect(QStringLiteral("client")));
    TrayNotificationsManager &m = TrayNotificationsManager::shared();
    m.hide();
    m.useDesktopNotifications(&desktop);
    m.picturesTaken();
    m.captureClosed();

    m.showAtStart(std::nullopt, false,
                  notice::row(
                      {notice::text(QStringLiteral("Bind the hot key.")), notice::separator(), m.closeButton()}));
    QN_TRY_COMPARE_WITH_TIMEOUT(service.notifies.size(), 1, 5000);
    const uint popup = service.lastId();
    EXPECT_EQ(service.notifies.at(0).at(7).toInt(), 0);

    // Taken off the screen before the pictures, said again once the capture closed.
    bool proceeded = false;
    m.withdrawForCapture([&proceeded] { proceeded = true; });
    QN_TRY_VERIFY_WITH_TIMEOUT(proceeded, 5000);
    EXPECT_EQ(service.closes, QList<uint>{popup});
    m.picturesTaken();
    m.captureOpened();
    m.captureClosed();
    QN_TRY_COMPARE_WITH_TIMEOUT(service.notifies.size(), 2, 5000);
    const uint listed = service.lastId();
    EXPECT_EQ(service.notifies.at(1).at(3).toString(), QStringLiteral("Bind the hot key."));
    EXPECT_EQ(service.notifies.at(1).at(7).toInt(), DesktopNotifications::kExpiresAtOnceMs);

    // A capture before Plasma said it expired waits for that, and closes nothing.
    proceeded = false;
    m.withdrawForCapture([&proceeded] { proceeded = true; });
    QTest::qWait(100);
    EXPECT_FALSE(proceeded);
    service.closed(listed, 1);
    QN_TRY_VERIFY_WITH_TIMEOUT(proceeded, 5000);
    EXPECT_EQ(service.closes, QList<uint>{popup});
    m.picturesTaken();
    m.captureOpened();
    m.captureClosed();
    // Its Close back in the history, in its place there.
    QN_TRY_COMPARE_WITH_TIMEOUT(service.notifies.size(), 3, 5000);
    EXPECT_EQ(service.notifies.at(2).at(1).toUInt(), listed);
    EXPECT_EQ(service.notifies.at(2).at(5).toStringList(), (QStringList{QStringLiteral("0"), QStringLiteral("Close")}));

    // The next capture has nothing to set aside, and nothing is said again after it.
    proceeded = false;
    m.withdrawForCapture([&proceeded] { proceeded = true; });
    EXPECT_TRUE(proceeded);
    m.picturesTaken();
    m.captureOpened();
    m.captureClosed();
    QTest::qWait(100);
    EXPECT_EQ(service.notifies.size(), 3);

    // Its Close pressed in the history closes it.
    service.invoke(listed, QStringLiteral("0"));
    QN_TRY_COMPARE_WITH_TIMEOUT(service.closes, (QList<uint>{popup, listed}), 5000);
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
    QN_TRY_VERIFY_WITH_TIMEOUT(m.currentWindow() != nullptr, 5000);
    EXPECT_TRUE(m.currentWindow()->isVisible());
    EXPECT_EQ(notice::textOf(m.currentWindow()), QStringLiteral("\U0001F97ACreate Task: quota Info  |  Ok."));
    m.hide();
    m.useDesktopNotifications(nullptr);
}

// A passing word never hides an error: it stands beside it, at once, and the error stays
// after it has gone. A notice shown before the capture leaves the screen before its picture.
TEST(TrayNotificationsManager, AnErrorStaysBesideLaterNoticesAndNoticesLeaveBeforeACapture) {
    TrayNotificationsManager &m = TrayNotificationsManager::shared();
    m.hide();
    m.useDesktopNotifications(nullptr);
    const auto shownText = [&m] { return m.currentWindow() ? notice::textOf(m.currentWindow()) : QString(); };
    const auto text = [](const char *said) { return notice::row({notice::text(QString::fromUtf8(said))}); };
    const auto standing = [&m] {
        QStringList texts;
        for (const QWidget *window : m.shownWindows())
            texts << notice::textOf(window);
        return texts;
    };

    m.showError(std::nullopt, QStringLiteral("Upload: refused"));
    const QString error = shownText();
    ASSERT_TRUE(error.contains(QStringLiteral("Upload: refused")));
    m.show(std::nullopt, true, text("Screenshot copied to Clipboard!"));
    EXPECT_EQ(standing(), (QStringList{error, QStringLiteral("Screenshot copied to Clipboard!")}));
    // A new error stands beside them.
    m.showError(std::nullopt, QStringLiteral("Upload: refused again"));
    const QString second = shownText();
    EXPECT_TRUE(second.contains(QStringLiteral("refused again")));
    EXPECT_EQ(standing().size(), 3);
    QN_TRY_COMPARE_WITH_TIMEOUT(standing(), (QStringList{error, second}), TrayNotificationsManager::kAutoHideMs + 2000);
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
    QN_TRY_VERIFY_WITH_TIMEOUT(proceeded, 2000);
    m.picturesTaken();
    EXPECT_EQ(m.currentWindow(), nullptr);
    // They tell of a fault: set aside for the capture, not closed; back once it has closed.
    m.show(std::nullopt, true, text("Screenshot copied to Clipboard!"));
    m.captureClosed();
    const QStringList faults{QStringLiteral("Your desktop did not bind it, first."),
                             QStringLiteral("Your desktop did not bind it.")};
    EXPECT_EQ(standing(), QStringList{QStringLiteral("Screenshot copied to Clipboard!")} + faults);
    proceeded = false;
    m.withdrawForCapture([&proceeded] { proceeded = true; });
    QN_TRY_VERIFY_WITH_TIMEOUT(proceeded, 2000);
    EXPECT_TRUE(standing().isEmpty());
    // Pictures that did not come open no capture to wait for: they are back at once, and the
    // passing word set aside with them is not.
    m.picturesTaken(false);
    EXPECT_EQ(standing(), faults);
    m.hide();
}

// The user's close of a notice is told, whichever way it came: the Close button under the
// icon, the desktop's button for it, the desktop's own close of it. The program's own
// closes (hide(), the run's end) are not.
TEST(TrayNotificationsManager, TheUsersCloseIsToldAndTheProgramsIsNot) {
    TrayNotificationsManager &m = TrayNotificationsManager::shared();
    m.hide();
    m.useDesktopNotifications(nullptr);
    std::vector<QPointer<QWidget>> rows;
    QStringList told;
    QObject context;
    QObject::connect(&m, &TrayNotificationsManager::closedByUser, &context, [&](const QWidget *part) {
        for (const QPointer<QWidget> &row : rows)
            if (row && (row == part || row->isAncestorOf(part)))
                told << notice::textOf(row).remove(QStringLiteral("Close"));
    });
    const auto kept = [&](const char *said) {
        NoticeButton *close = m.closeButton();
        rows.emplace_back(notice::row({notice::text(QString::fromUtf8(said)), close}));
        m.show(std::nullopt, false, rows.back());
        return close;
    };

    QPointer<NoticeButton> underIcon = kept("under the icon");
    kept("hidden by the program");
    ASSERT_TRUE(underIcon);
    underIcon->click();
    QN_TRY_COMPARE_WITH_TIMEOUT(m.shownWindows().size(), 1, 2000);
    m.hide();
    QTest::qWait(50);
    EXPECT_EQ(told, QStringList{QStringLiteral("under the icon")});

    test::PrivateSessionBus bus;
    ASSERT_FALSE(bus.address().isEmpty());
    test::FakeNotifications service(bus.connect(QStringLiteral("service")),
                                    {QStringLiteral("actions"), QStringLiteral("body")});
    DesktopNotifications desktop(bus.connect(QStringLiteral("client")));
    m.useDesktopNotifications(&desktop);
    m.picturesTaken();
    std::vector<uint> ids;
    for (const char *said : {"its desktop button", "the desktop's close", "closed at the end"}) {
        kept(said);
        QN_TRY_COMPARE_WITH_TIMEOUT(service.notifies.size(), int(ids.size()) + 1, 5000);
        ids.push_back(service.lastId());
    }
    told.clear();
    service.invoke(ids[0], QStringLiteral("0"));
    QN_TRY_COMPARE_WITH_TIMEOUT(service.closes, QList<uint>{ids[0]}, 5000);
    service.closed(ids[1], 2);
    QN_TRY_COMPARE_WITH_TIMEOUT(told.size(), 2, 5000);
    m.endOfRun();
    QN_TRY_VERIFY_WITH_TIMEOUT(service.closes.contains(ids[2]), 5000);
    QTest::qWait(100);
    EXPECT_EQ(told, (QStringList{QStringLiteral("its desktop button"), QStringLiteral("the desktop's close")}));
    m.hide();
    m.useDesktopNotifications(nullptr);
}

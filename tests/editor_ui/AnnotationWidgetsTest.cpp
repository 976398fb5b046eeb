/*
 * Exercises the annotation editors as widgets: the in-place text box for the Text tool, the
 * comment card of a Point tool with its panel, and the colour palette. The fixture makes a
 * FakeDrawnHost, a DrawnEditor bound to it, and a shown 1000×800 overlay that parents every
 * editor. Most tests put an unfinished tool in host.drawing, attach an editor to it, and drive it
 * with QTest keys and clicks. They call FakeDrawnHost::settle() before reading what reached
 * host.tools. Shortcuts and an event filter on the overlay reveal which keys and presses leave the
 * editors.
 */
#include "annotation/DrawViewModel.h"
#include "annotation/DrawnEditor.h"
#include "annotation/TextTool.h"
#include "annotation/TextToolEditor.h"
#include "editor_ui/ColorsPalette.h"
#include "editor_ui/PointComment.h"
#include "editor_ui/PointCommentPanel.h"
#include "support/TempPreferences.h"
#include "tests/annotation/DrawnBuilders.h"
#include "tests/annotation/FakeDrawnHost.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QShortcut>
#include <QSignalSpy>
#include <QStyleHints>
#include <QTest>
#include <cmath>
#include <gtest/gtest.h>

using namespace qn;
using namespace qn::test;

namespace {

// Shared setup for the widget tests: a fake host, an editor working on it, and a real on-screen
// overlay that the editors are children of.
class WidgetsTest : public ::testing::Test {
protected:
    FakeDrawnHost host;
    // Built from host, so host must be declared above it: members are constructed in declaration
    // order.
    DrawnEditor editor{host};
    QWidget overlay;

    void SetUp() override {
        overlay.resize(1000, 800);
        // Focus, key delivery and grab() all need a shown, exposed window, so every test waits for
        // exposure before it starts.
        overlay.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&overlay));
    }
    // Makes a point tool with equal start and end and empty text. It passes true where keptPoint
    // passes false; a card given this point opens already editing.
    DrawnPtr placingPoint(QPointF at = QPointF(500, 300)) {
        return editor.makeTool(at, at, {}, Tool::Point, true, pointData(QString(), 1, CornerType::BottomRight));
    }
};

// Keys typed into the text box must not fire the overlay's W and Backspace shortcuts. Escape must
// keep the text rather than drop it.
TEST_F(WidgetsTest, TextTypedInPlaceKeepsToolKeysAndSurvivesEscape) {
    // Both overlay shortcuts bump this one counter, so any key that slips past the text box makes
    // it non-zero.
    int toolKeys = 0;
    auto *w = new QShortcut(QKeySequence(Qt::Key_W), &overlay);
    QObject::connect(w, &QShortcut::activated, [&] { ++toolKeys; });
    auto *del = new QShortcut(QKeySequence(Qt::Key_Backspace), &overlay);
    QObject::connect(del, &QShortcut::activated, [&] { ++toolKeys; });

    TextToolEditor textEditor(editor, &overlay);
    host.drawing = editor.makeTool(QPointF(100, 100), QPointF(100, 100), {}, Tool::Text, true, std::nullopt);
    textEditor.refresh();
    ASSERT_TRUE(textEditor.isVisible());
    QTest::keyClicks(textEditor.textEdit(), QStringLiteral("Wow"));
    QTest::keyClick(textEditor.textEdit(), Qt::Key_Backspace);
    QTest::keyClicks(textEditor.textEdit(), QStringLiteral("W"));
    EXPECT_EQ(toolKeys, 0);
    // "Wow", then Backspace leaves "Wo", then "W" gives "WoW". The text is already on host.drawing
    // before anything is stored.
    EXPECT_EQ(static_cast<const TextTool &>(*host.drawing).text, "WoW");
    QTest::keyClick(textEditor.textEdit(), Qt::Key_Escape);
    // Escape's effect on the host is checked only after settling; after that the stored tool holds
    // the text and the editor hides on refresh.
    FakeDrawnHost::settle();
    ASSERT_EQ(host.tools.size(), 1);
    EXPECT_EQ(static_cast<const TextTool &>(*host.tools.first()).text, "WoW");
    textEditor.refresh();
    EXPECT_FALSE(textEditor.isVisible());
}

TEST_F(WidgetsTest, ReturnAddsALineAndTheBoxGrows) {
    TextToolEditor textEditor(editor, &overlay);
    host.drawing = editor.makeTool(QPointF(100, 100), QPointF(100, 100), {}, Tool::Text, true, std::nullopt);
    textEditor.refresh();
    QTest::keyClicks(textEditor.textEdit(), QStringLiteral("a"));
    // Height with one line of text, the baseline that the two-line box must exceed.
    const int oneLine = textEditor.height();
    QTest::keyClick(textEditor.textEdit(), Qt::Key_Return);
    QTest::keyClicks(textEditor.textEdit(), QStringLiteral("b"));
    EXPECT_EQ(static_cast<const TextTool &>(*host.drawing).text, "a\nb");
    EXPECT_GT(textEditor.height(), oneLine);
}

namespace {
// WCAG relative luminance and contrast ratio of two opaque colours.
double luminance(QColor c) {
    // Linearises one sRGB channel in 0..1: 0.5 gives ((0.5 + 0.055) / 1.055)^2.4 ≈ 0.214, while
    // values up to 0.03928 are scaled linearly.
    const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    // The weights sum to 1, so white has luminance 1 and black 0.
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}
double contrast(QColor a, QColor b) {
    const double la = luminance(a), lb = luminance(b);
    // Lighter over darker keeps the ratio at 1 or more. White on black gives (1 + 0.05) / (0 +
    // 0.05) = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}
} // namespace

// Typed over a white picture (the worst case for the white editing text), the text
// reads at 4.5:1 or better against its box, and a solid white caret stands after it.
TEST_F(WidgetsTest, TextBeingTypedOverWhiteIsReadableAndShowsItsCaret) {
    QStyleHints *hints = QGuiApplication::styleHints();
    const int flash = hints->cursorFlashTime();
    hints->setCursorFlashTime(0); // no blinking: the caret is on whenever it is shown
    // The overlay is painted white so that the white editing text meets its worst backdrop in the
    // grab.
    QPalette white = overlay.palette();
    white.setColor(QPalette::Window, Qt::white);
    overlay.setPalette(white);
    overlay.setAutoFillBackground(true);
    // The caret is shown only while the editor has keyboard focus, as the end of the test checks,
    // so the overlay is made the active window first.
    overlay.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&overlay));

    TextToolEditor textEditor(editor, &overlay);
    host.drawing = editor.makeTool(QPointF(100, 100), QPointF(100, 100), {}, Tool::Text, true, std::nullopt);
    textEditor.refresh();
    QTest::keyClicks(textEditor.textEdit(), QStringLiteral("Hello"));
    ASSERT_TRUE(textEditor.caretShown());
    // One grab of the whole overlay; points inside the editor are offset by its position `at`
    // before sampling.
    const QImage shot = overlay.grab().toImage();
    const QPoint at = textEditor.pos();

    // The box, in the padding left of the text.
    const QColor box = shot.pixelColor(at + QPoint(4, textEditor.height() / 2));
    const QColor text = textEditor.textEdit()->palette().color(QPalette::Text);
    EXPECT_EQ(text, QColor(Qt::white));
    // 4.5:1 is the threshold being asserted; the sampled box colour is printed on failure.
    EXPECT_GE(contrast(text, box), 4.5) << box.name().toStdString();
    // The brightest pixel of the letters is the text colour itself, not a grey.
    int brightest = 0;
    // Extends the caret rectangle 30 px left and trims 2 px on its right. The area then covers the
    // letters just before the caret but not the caret's own pixels, moved into overlay
    // coordinates.
    const QRect letters = textEditor.caretRect().adjusted(-30, 0, -2, 0).translated(at);
    for (int y = letters.top(); y <= letters.bottom(); ++y)
        for (int x = letters.left(); x <= letters.right(); ++x)
            brightest = std::max(brightest, qGray(shot.pixel(x, y)));
    // A gray level of at least 250 means some letter pixel reaches full white rather than only
    // antialiased grey.
    EXPECT_GE(brightest, 250);

    const QRect caret = textEditor.caretRect().translated(at);
    EXPECT_EQ(caret.width(), TextToolEditor::kCaretWidth);
    EXPECT_GE(caret.height(), 20);
    // The caret rectangle, in overlay coordinates, must fit within the editor's own rectangle.
    EXPECT_TRUE(QRect(at, textEditor.size()).contains(caret)) << "the caret lies inside the box";
    for (int y = caret.top(); y <= caret.bottom(); ++y)
        for (int x = caret.left(); x <= caret.right(); ++x)
            ASSERT_EQ(shot.pixelColor(x, y), QColor(Qt::white)) << x << "," << y;

    // Without the keyboard the caret goes.
    textEditor.textEdit()->clearFocus();
    EXPECT_FALSE(textEditor.caretShown());
    hints->setCursorFlashTime(flash);
}

TEST_F(WidgetsTest, CardOfAPointBeingPlaced) {
    const DrawnPtr point = placingPoint();
    host.drawing = point;
    PointComment card(editor, &overlay);
    card.setPoint(static_cast<const PointTool &>(*point), QPointF(10, 10));
    card.show();
    EXPECT_TRUE(card.editing());
    EXPECT_FALSE(card.saveButton()->isEnabled());
    QTest::keyClick(card.textEdit(), Qt::Key_Return); // empty: nothing happens
    EXPECT_TRUE(host.tools.isEmpty());
    QTest::keyClicks(card.textEdit(), QStringLiteral("Hi"));
    // Save turns on once the text is non-empty, matching Return, which did nothing while it was
    // empty.
    EXPECT_TRUE(card.saveButton()->isEnabled());
    EXPECT_EQ(static_cast<const PointTool &>(*host.drawing).text, "Hi"); // carried while typing
    // Shift+Return inserts a line break instead of saving.
    QTest::keyClick(card.textEdit(), Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClicks(card.textEdit(), QStringLiteral("there"));
    EXPECT_EQ(card.text(), "Hi\nthere");
    // typeText appends the chosen emoji at the end of the current text.
    card.typeText(PointComment::emojis().at(4));
    EXPECT_EQ(card.text(), QStringLiteral("Hi\nthere") + PointComment::emojis().at(4));
    // Plain Return saves the point. After settling it is the one stored tool and host.drawing is
    // cleared.
    QTest::keyClick(card.textEdit(), Qt::Key_Return);
    FakeDrawnHost::settle();
    ASSERT_EQ(host.tools.size(), 1);
    EXPECT_EQ(static_cast<const PointTool &>(*host.tools.first()).text, card.text());
    EXPECT_FALSE(host.drawing);
}

// Card of a kept point: it opens read-only, and edits are written to the stored tool only when the
// pointer clicks outside the card.
TEST_F(WidgetsTest, CardOfAnExistingPointStoresAChangedTextOnAClickOutside) {
    const DrawnPtr kept = editor.makeTool(QPointF(500, 300), QPointF(500, 300), {}, Tool::Point, false,
                                          pointData(QStringLiteral("old"), 1, CornerType::BottomRight));
    host.tools = {kept};
    PointComment card(editor, &overlay);
    // The card gets a copy marked drawed, as shownPoint returns for a selected kept point, while
    // host.tools keeps the original.
    auto shown = copyAs<PointTool>(kept);
    shown->drawed = true;
    card.setPoint(*shown, QPointF(100, 100));
    card.show();
    EXPECT_FALSE(card.editing());
    EXPECT_FALSE(card.saveButton()->isEnabled());
    // Editing of a kept point starts only on request; selectAll makes the typed "new" replace
    // "old".
    card.startEditing();
    card.textEdit()->selectAll();
    QTest::keyClicks(card.textEdit(), QStringLiteral("new"));
    EXPECT_TRUE(card.saveButton()->isEnabled());
    EXPECT_EQ(static_cast<const PointTool &>(*host.tools.first()).text, "old"); // not yet
    // A click on the card itself is inside.
    QTest::mouseClick(&card, Qt::LeftButton, {}, QPoint(card.width() - 4, 4));
    EXPECT_EQ(static_cast<const PointTool &>(*host.tools.first()).text, "old");
    // A click on the overlay far from the card ends the edit and stores the text. The stored tool
    // also becomes the host's active one.
    QTest::mouseClick(&overlay, Qt::LeftButton, {}, QPoint(900, 700));
    FakeDrawnHost::settle();
    ASSERT_EQ(host.tools.size(), 1);
    EXPECT_EQ(static_cast<const PointTool &>(*host.tools.first()).text, "new");
    EXPECT_EQ(host.active, host.tools.first()->id);
}

// Removing from the card drops the point being placed and leaves no undo step behind.
TEST_F(WidgetsTest, DeletingTheCardsPoint) {
    const DrawnPtr point = placingPoint();
    host.drawing = point;
    PointComment card(editor, &overlay);
    card.setPoint(static_cast<const PointTool &>(*point), QPointF(10, 10));
    card.remove();
    EXPECT_FALSE(host.drawing);
    EXPECT_FALSE(host.history.canUndo());
}

// One bubble placement case: the pin's position, the card height given to bubblePosition, and the
// top-left it should return.
struct BubbleCase {
    const char *name;
    QPointF pin;
    double height;
    QPointF expected;
};

TEST(PointCommentPanel, BubblePlacement) {
    // The crop spans x 100..900 and y 100..600.
    const QRectF crop(100, 100, 800, 500);
    // With height 120, a pin at y 200 puts the card at 214, 14 px below. A pin at y 500 would end
    // at 634, past 600, so the card sits above: 366 + 120 = 486, 14 px over the pin. Height 0
    // stays below at 514. In x, a pin at 600 gives 313, left of it, while a pin at 397 near the
    // left gives 408, to its right.
    const BubbleCase cases[] = {
        {"room on both sides", QPointF(600, 200), 120, QPointF(313, 214)},
        {"near the left edge", QPointF(397, 200), 120, QPointF(408, 214)},
        {"near the bottom", QPointF(600, 500), 120, QPointF(313, 366)},
        {"unmeasured card", QPointF(600, 500), 0, QPointF(313, 514)},
    };
    for (const auto &c : cases) {
        PointTool point;
        point.startPoint = c.pin;
        point.endPoint = c.pin;
        EXPECT_EQ(PointCommentPanel::bubblePosition(point, crop, c.height), c.expected) << c.name;
    }
}

// shownPoint picks which point the card shows from the stored tools, the tool being drawn and the
// selected id.
TEST(PointCommentPanel, ThePointBeingPlacedWinsOverTheSelection) {
    const DrawnPtr kept = build(Tool::Point, QPointF(10, 10), QPointF(10, 10));
    const DrawnPtr rect = build(Tool::Rectangle, QPointF(10, 10), QPointF(50, 50));
    const DrawnPtr placing = build(Tool::Point, QPointF(90, 90), QPointF(90, 90));
    // A point being placed beats a selected kept point.
    EXPECT_EQ(PointCommentPanel::shownPoint({kept, rect}, placing, kept->id)->id, placing->id);
    const auto selected = PointCommentPanel::shownPoint({kept, rect}, nullptr, kept->id);
    ASSERT_TRUE(selected);
    // A selected kept point comes back marked drawed.
    EXPECT_TRUE(selected->drawed);
    // A selected tool that is not a point gives no card.
    EXPECT_FALSE(PointCommentPanel::shownPoint({kept, rect}, nullptr, rect->id));
    // A drawn tool that is not a point does not hide the selected point.
    EXPECT_EQ(PointCommentPanel::shownPoint({kept, rect}, rect, kept->id)->id, kept->id);
}

// The second refresh argument marks a drag in progress; the card is created and shown when it is
// false and hidden when it is true.
TEST_F(WidgetsTest, PanelHidesTheCardWhileDragging) {
    PointCommentPanel panel(editor, &overlay);
    host.drawing = placingPoint();
    panel.refresh(QRectF(0, 0, 1000, 800), false);
    ASSERT_TRUE(panel.card());
    EXPECT_TRUE(panel.card()->isVisible());
    EXPECT_EQ(panel.card()->width(), PointComment::kWidth);
    panel.refresh(QRectF(0, 0, 1000, 800), true);
    EXPECT_FALSE(panel.card()->isVisible());
}

// The palette writes each choice straight to preferences, and the inversion flag rides on top of
// the chosen colour.
TEST(ColorsPalette, InversionKeepsTheColourUnderneath) {
    TempPreferences prefs;
    DrawViewModel model(prefs.store());
    ColorsPalette palette(model);
    palette.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&palette));
    // Twelve swatches in rows of three: 0 and 2 share a row, 3 starts a lower one, and 9 and 11
    // share the last.
    ASSERT_EQ(palette.swatches().size(), 12);
    // Four rows of three.
    EXPECT_EQ(palette.swatches().at(2)->y(), palette.swatches().at(0)->y());
    EXPECT_GT(palette.swatches().at(3)->y(), palette.swatches().at(0)->y());
    EXPECT_EQ(palette.swatches().at(11)->y(), palette.swatches().at(9)->y());
    EXPECT_TRUE(model.color().mask); // the default is the inversion mark

    palette.swatches().at(1)->click();
    EXPECT_EQ(model.color(), (QNColor{QColor("#0075FF"), false}));
    // Inversion keeps the colour picked before it and only sets the mask flag.
    palette.inversionButton()->click();
    EXPECT_EQ(model.color(), (QNColor{QColor("#0075FF"), true}));
    // Picking a swatch again clears the mask.
    palette.swatches().at(1)->click();
    EXPECT_FALSE(model.color().mask);
    // Stored at once.
    DrawViewModel reloaded(*prefs.reopen());
    EXPECT_EQ(reloaded.color(), (QNColor{QColor("#0075FF"), false}));
}

} // namespace

namespace {
// Counts the presses that reach the canvas under the editors.
struct PressCounter : QObject {
    int presses = 0;
    bool eventFilter(QObject *, QEvent *e) override {
        // The comparison adds 1 for a press and 0 for anything else. Returning false lets every
        // event go on as usual.
        presses += e->type() == QEvent::MouseButtonPress;
        return false;
    }
};

// Stores one kept point with the given text as the host's only tool and returns it.
DrawnPtr keptPoint(DrawnEditor &editor, FakeDrawnHost &host, const QString &text) {
    const DrawnPtr kept = editor.makeTool(QPointF(500, 300), QPointF(500, 300), {}, Tool::Point, false,
                                          pointData(text, 1, CornerType::BottomRight));
    host.tools = {kept};
    return kept;
}

// Sends only a key press that carries native modifier bits, which QTest::keyClick does not set.
// The text is "\x1b" for Escape and "\r" for every other key.
void sendKey(QWidget *to, Qt::Key key, Qt::KeyboardModifiers modifiers, quint32 nativeModifiers) {
    const QString text = key == Qt::Key_Escape ? QStringLiteral("\x1b") : QStringLiteral("\r");
    QKeyEvent press(QEvent::KeyPress, key, modifiers, 0, 0, nativeModifiers, text);
    QApplication::sendEvent(to, &press);
}

// The shown comment text is the one click target that starts editing; blank areas of the card do
// nothing. No press on the card reaches the overlay.
TEST_F(WidgetsTest, ClickingTheShownTextEditsAndBlankPartsOfTheCardDoNothing) {
    PressCounter canvas;
    overlay.installEventFilter(&canvas);
    const DrawnPtr kept = keptPoint(editor, host, QStringLiteral("old"));
    PointComment card(editor, &overlay);
    auto shown = copyAs<PointTool>(kept);
    shown->drawed = true;
    card.setPoint(*shown, QPointF(100, 100));
    card.show();
    QLabel *text = nullptr;
    // Finds the label showing the stored text by matching its contents.
    for (QLabel *label : card.findChildren<QLabel *>())
        if (label->text() == QStringLiteral("old"))
            text = label;
    ASSERT_NE(text, nullptr);

    // Blank parts: between the emoji buttons and Delete, and the card's margin.
    for (const QPoint at : {QPoint(card.width() / 2 + 20, card.height() - 20), QPoint(3, card.height() / 2)}) {
        QTest::mouseClick(&card, Qt::LeftButton, {}, at);
        EXPECT_FALSE(card.editing());
        EXPECT_TRUE(card.isVisible());
    }
    // A click inside the text label, 10 px from its left edge, switches the card to its text
    // editor.
    QTest::mouseClick(text, Qt::LeftButton, {}, QPoint(10, text->height() / 2));
    EXPECT_TRUE(card.editing());
    EXPECT_TRUE(card.textEdit()->isVisible());
    EXPECT_EQ(canvas.presses, 0) << "a press on the card fell through to the canvas";
    overlay.removeEventFilter(&canvas);
}

// Return saves unless Shift, Caps Lock or the keypad is involved; Num Lock alone changes nothing.
TEST_F(WidgetsTest, ReturnAndEscapeInTheCardFollowCapsLockButNotNumLock) {
    // Native modifier values passed with the key events under these names.
    constexpr quint32 caps = 0x02, numLock = 0x10;
    struct Case {
        const char *name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        quint32 native;
        bool saved;
        QString text; // the editor's text afterwards, when not saved
    };
    const Case cases[] = {
        {"Return", Qt::Key_Return, Qt::NoModifier, 0, true, {}},
        {"Return, Num Lock on", Qt::Key_Return, Qt::NoModifier, numLock, true, {}},
        {"Return, Caps Lock on", Qt::Key_Return, Qt::NoModifier, caps, false, QStringLiteral("Hi\n")},
        {"Shift+Return", Qt::Key_Return, Qt::ShiftModifier, 0, false, QStringLiteral("Hi\n")},
        {"keypad Enter", Qt::Key_Enter, Qt::KeypadModifier, numLock, false, QStringLiteral("Hi\n")},
    };
    for (const Case &c : cases) {
        // Cleared each round so that the count of stored tools reflects only this case. The card
        // is rebuilt per case and destroyed at the end of the loop body.
        host.tools.clear();
        const DrawnPtr point = placingPoint();
        host.drawing = point;
        PointComment card(editor, &overlay);
        card.setPoint(static_cast<const PointTool &>(*point), QPointF(10, 10));
        card.show();
        QTest::keyClicks(card.textEdit(), QStringLiteral("Hi"));
        sendKey(card.textEdit(), c.key, c.modifiers, c.native);
        FakeDrawnHost::settle();
        // A save leaves exactly one stored tool; otherwise there is none, and the card holds "Hi"
        // plus the inserted line break.
        EXPECT_EQ(host.tools.size(), c.saved ? 1 : 0) << c.name;
        if (!c.saved) {
            EXPECT_EQ(card.text(), c.text) << c.name;
        }
    }

    // Escape ends the edit only on its own; with Caps Lock on it goes on to the overlay.
    for (const auto &[native, ends] : {std::pair{0u, true}, std::pair{numLock, true}, std::pair{caps, false}}) {
        host.tools.clear();
        const DrawnPtr point = placingPoint();
        host.drawing = point;
        PointComment card(editor, &overlay);
        card.setPoint(static_cast<const PointTool &>(*point), QPointF(10, 10));
        card.show();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, 0, 0, native, QStringLiteral("\x1b"));
        // The key counts as taken only if delivery succeeds and the event stays accepted. A key
        // left unaccepted goes on to the parent overlay.
        const bool taken = QApplication::sendEvent(card.textEdit(), &press) && press.isAccepted();
        EXPECT_EQ(taken, ends) << native;
    }
}

// Ctrl+C typed into either editor still triggers the overlay's copy shortcut, once per press.
TEST_F(WidgetsTest, CtrlCInAnEditorReachesTheCopyOfTheCapture) {
    int copies = 0;
    auto *copy = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_C), &overlay);
    QObject::connect(copy, &QShortcut::activated, [&] { ++copies; });

    TextToolEditor textEditor(editor, &overlay);
    host.drawing = editor.makeTool(QPointF(100, 100), QPointF(100, 100), {}, Tool::Text, true, std::nullopt);
    textEditor.refresh();
    QTest::keyClicks(textEditor.textEdit(), QStringLiteral("Wow"));
    textEditor.textEdit()->selectAll();
    QTest::keyClick(textEditor.textEdit(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(copies, 1) << "from the text being typed";
    // Hidden so the second press comes only from the comment card.
    textEditor.hide();

    const DrawnPtr point = placingPoint();
    host.drawing = point;
    PointComment card(editor, &overlay);
    card.setPoint(static_cast<const PointTool &>(*point), QPointF(10, 10));
    card.show();
    QTest::keyClicks(card.textEdit(), QStringLiteral("Hi"));
    QTest::keyClick(card.textEdit(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(copies, 2) << "from the comment card";
}

// Presses on the text box's padding keep focus in the editor and never reach the overlay, so they
// neither end the edit nor store the tool.
TEST_F(WidgetsTest, APressOnTheBoxAroundTypedTextStaysInTheEditor) {
    PressCounter canvas;
    overlay.installEventFilter(&canvas);
    TextToolEditor textEditor(editor, &overlay);
    host.drawing = editor.makeTool(QPointF(100, 100), QPointF(100, 100), {}, Tool::Text, true, std::nullopt);
    textEditor.refresh();
    QTest::keyClicks(textEditor.textEdit(), QStringLiteral("Wow"));
    // The padding left of the text, and below it.
    for (const QPoint at :
         {QPoint(2, textEditor.height() / 2), QPoint(textEditor.width() / 2, textEditor.height() - 2)}) {
        QTest::mouseClick(&textEditor, Qt::LeftButton, {}, at);
        EXPECT_TRUE(textEditor.isVisible());
        EXPECT_TRUE(textEditor.textEdit()->hasFocus());
    }
    // Left of the text puts the insertion point before it.
    QTest::mouseClick(&textEditor, Qt::LeftButton, {}, QPoint(2, textEditor.height() / 2));
    EXPECT_EQ(textEditor.textEdit()->textCursor().position(), 0);
    EXPECT_EQ(canvas.presses, 0) << "a press on the box fell through to the canvas";
    EXPECT_TRUE(host.tools.isEmpty());
    overlay.removeEventFilter(&canvas);
}

} // namespace

#include "annotation/DrawViewModel.h"
#include "app/state/RecordModel.h"
#include "app/state/SettingsModel.h"
#include "recording/RecorderSettings.h"
#include "recording/VideoRecorderOptions.h"
#include "support/TempPreferences.h"
#include "tests/support/QtWait.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <utility>

using namespace qn;

TEST(RecorderOptionsTest, CardIsCentredOnTheCropAndHiddenWhileDragging) {
    using W = VideoRecorderOprionsWrapper;
    struct Case {
        QRectF crop, temp;
        QRect frame;
        bool visible;
    };
    const Case cases[] = {
        {QRectF(), QRectF(), QRect(-82, -59, 164, 118), false},
        {QRectF(), QRectF(100, 100, 400, 200), QRect(218, 141, 164, 118), false},
        {QRectF(100, 100, 400, 200), QRectF(0, 0, 50, 50), QRect(218, 141, 164, 118), true},
        // Smaller than the card: centred, reaching past the edges.
        {QRectF(10, 10, 100, 60), QRectF(), QRect(-22, -19, 164, 118), true},
    };
    for (const Case &c : cases) {
        const W::Placement p = W::placement(c.crop, c.temp);
        EXPECT_EQ(p.frame, c.frame);
        EXPECT_EQ(p.visible, c.visible);
    }
    EXPECT_EQ(VideoRecorderOptions::optionsForeground(ColorScheme::Light).name(), QStringLiteral("#282828"));
    EXPECT_EQ(VideoRecorderOptions::optionsForeground(ColorScheme::Dark).name(), QStringLiteral("#c5c5c5"));
    EXPECT_EQ(VideoRecorderOptions::popoverBackground(ColorScheme::Light).name(), QStringLiteral("#f6f6f6"));
    EXPECT_EQ(VideoRecorderOptions::popoverBackground(ColorScheme::Dark).name(), QStringLiteral("#313131"));
}

TEST(RecorderOptionsTest, SettingsListFollowAndChooseDevices) {
    RecordModel model;
    const CaptureDevice a{QStringLiteral("a"), QStringLiteral("Sine source")};
    const CaptureDevice b{QStringLiteral("b"), QStringLiteral("Monitor")};
    const CaptureDevice b2{QStringLiteral("b2"), QStringLiteral("Monitor")};
    model.setAudioDevices({a, b, b2});
    model.setSelectedAudioDevice(a);
    RecorderSettings panel(&model, nullptr);
    QStringList calls;
    QObject::connect(&panel, &RecorderSettings::cameraSwitched,
                     [&](bool on) { calls << (on ? "startCamera" : "stopCamera"); });
    QObject::connect(&panel, &RecorderSettings::microphoneSwitched,
                     [&](bool on) { calls << (on ? "startMicrophone" : "stopMicrophone"); });

    QComboBox *mics = panel.microphoneChooser();
    ASSERT_EQ(mics->count(), 2); // devices of one name share one entry
    EXPECT_EQ(mics->currentText(), QStringLiteral("Sine source"));
    EXPECT_EQ(panel.cameraChooser()->count(), 0);
    EXPECT_EQ(panel.cameraChooser()->currentIndex(), -1);

    // Choosing a name writes the first device of that name, on the next turn.
    QSignalSpy chosen(&model, &RecordModel::selectedAudioDeviceChanged);
    mics->setCurrentIndex(1);
    Q_EMIT mics->activated(1);
    EXPECT_EQ(chosen.count(), 0);
    QN_TRY_COMPARE(chosen.count(), 1);
    EXPECT_EQ(model.selectedAudioDevice(), b);
    // Choosing the one already chosen writes nothing.
    Q_EMIT mics->activated(1);
    QCoreApplication::processEvents();
    EXPECT_EQ(chosen.count(), 1);

    // A chosen device that left the list stays chosen and shows no choice.
    model.setAudioDevices({a});
    EXPECT_EQ(mics->currentIndex(), -1);
    EXPECT_EQ(model.selectedAudioDevice(), b);

    // The switches write the recording state and start or stop the sessions.
    panel.cameraSwitch()->setChecked(true);
    EXPECT_TRUE(model.cameraEnabled());
    panel.microphoneSwitch()->setChecked(true);
    panel.microphoneSwitch()->setChecked(false);
    EXPECT_FALSE(model.microphoneEnabled());
    EXPECT_EQ(calls, (QStringList{"startCamera", "startMicrophone", "stopMicrophone"}));
    // And they follow the state set elsewhere.
    model.setCameraEnabled(false);
    EXPECT_FALSE(panel.cameraSwitch()->isChecked());
}

TEST(RecorderOptionsTest, OptionsButtonOpensAndClosesTheSettings) {
    RecordModel model;
    QWidget host;
    host.resize(800, 600);
    VideoRecorderOptions card(
        ColorScheme::Light, [&] { return new RecorderSettings(&model, nullptr); }, &host);
    card.move(300, 200);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    QTest::mouseClick(card.optionsButton(), Qt::LeftButton);
    EXPECT_TRUE(card.showSettings());
    QTest::mouseClick(card.optionsButton(), Qt::LeftButton);
    EXPECT_FALSE(card.showSettings());
}

TEST(RecorderOptionsTest, SchemeOfThePanelIsTheChosenAppearanceElseTheDesktops) {
    struct Case {
        Appearance appearance;
        ColorScheme desktop, shown;
    };
    const Case cases[] = {
        {Appearance::Light, ColorScheme::Dark, ColorScheme::Light},
        {Appearance::Dark, ColorScheme::Light, ColorScheme::Dark},
        {Appearance::None, ColorScheme::Light, ColorScheme::Light},
        {Appearance::None, ColorScheme::Dark, ColorScheme::Dark},
    };
    for (const Case &c : cases)
        EXPECT_EQ(RecorderSettings::schemeFor(c.appearance, c.desktop), c.shown) << int(c.appearance);
}

namespace {
// The colours of the open settings bubble as the screen shows them: around the
// groups, and inside the camera group beside its chooser.
std::pair<std::string, std::string> bubbleAndCard(VideoRecorderOptions &card) {
    auto *settings = qobject_cast<RecorderSettings *>(card.settingsPanel());
    if (!settings)
        return {};
    QWidget *bubble = settings->window();
    const QImage picture = bubble->grab().toImage();
    const QWidget *chooser = settings->cameraChooser()->parentWidget();
    return {picture.pixelColor(settings->mapTo(bubble, QPoint(8, 8))).name().toStdString(),
            picture.pixelColor(chooser->mapTo(bubble, QPoint(-6, chooser->height() / 2))).name().toStdString()};
}
} // namespace

TEST(RecorderOptionsTest, OpenedPanelWearsTheChosenAppearanceAndFollowsAChange) {
    test::TempPreferences prefs;
    SettingsModel settings(prefs.store());
    RecordModel model;
    QWidget host;
    host.resize(800, 600);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    const auto openCard = [&] {
        // The card under the crop stays in the desktop's scheme: the panel follows
        // the appearance by itself.
        auto card = std::make_unique<VideoRecorderOptions>(
            ColorScheme::Light, [&] { return new RecorderSettings(&model, &settings); }, &host);
        card->move(300, 200);
        card->show();
        QTest::mouseClick(card->optionsButton(), Qt::LeftButton);
        EXPECT_TRUE(card->settingsPanel() && QTest::qWaitForWindowExposed(card->settingsPanel()->window()));
        return card;
    };
    // A group stands out from its bubble in either scheme.
    const std::pair<std::string, std::string> light{"#f6f6f6", "#f2f2f2"}, dark{"#313131", "#373737"};
    struct Case {
        Appearance appearance;
        std::pair<std::string, std::string> look;
    };
    for (const Case &c : {Case{Appearance::Light, light}, Case{Appearance::Dark, dark}}) {
        settings.setAppearance(c.appearance);
        const auto card = openCard();
        EXPECT_EQ(bubbleAndCard(*card), c.look) << int(c.appearance);
    }

    // Chosen anew while the panel is open: the panel and its bubble change with it.
    settings.setAppearance(Appearance::Light);
    const auto card = openCard();
    EXPECT_EQ(bubbleAndCard(*card), light);
    settings.setAppearance(Appearance::Dark);
    EXPECT_EQ(bubbleAndCard(*card), dark);
}

TEST(RecorderOptionsTest, EmptyDeviceListSaysNoneWasFound) {
    RecordModel model;
    const CaptureDevice sine{QStringLiteral("s"), QStringLiteral("Sine source")};
    RecorderSettings panel(&model, nullptr);
    // What stands beside "Source:": the chooser, or the words that none was found.
    const auto shown = [&](bool camera) {
        QComboBox *chooser = camera ? panel.cameraChooser() : panel.microphoneChooser();
        const auto *none = panel.findChild<QLabel *>(camera ? "noCamera" : "noMicrophone");
        EXPECT_NE(chooser->isVisibleTo(&panel), none && none->isVisibleTo(&panel));
        return chooser->isVisibleTo(&panel) ? QStringLiteral("chooser") : none->text();
    };
    EXPECT_EQ(shown(true), QStringLiteral("No camera found"));
    EXPECT_EQ(shown(false), QStringLiteral("No microphone found"));

    // A microphone arrives: it can be chosen; a choice that left later shows no
    // choice rather than claiming none was found.
    model.setAudioDevices({sine});
    EXPECT_EQ(shown(false), QStringLiteral("chooser"));
    EXPECT_EQ(shown(true), QStringLiteral("No camera found"));
    model.setSelectedAudioDevice(sine);
    model.setAudioDevices({CaptureDevice{QStringLiteral("m"), QStringLiteral("Monitor")}});
    EXPECT_EQ(shown(false), QStringLiteral("chooser"));
    EXPECT_EQ(panel.microphoneChooser()->currentIndex(), -1);
    // And the last one goes.
    model.setAudioDevices({});
    EXPECT_EQ(shown(false), QStringLiteral("No microphone found"));
}

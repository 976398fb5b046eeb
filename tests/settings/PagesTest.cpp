#include "settings/AppearanceSettings.h"
#include "settings/CustomLogo.h"
#include "settings/FormRow.h"
#include "settings/Switch.h"

#include "app/state/SettingsModel.h"
#include "platform/Background.h"
#include "platform/JsonText.h"
#include "support/TempPreferences.h"
#include "tests/app/SandboxHome.h"
#include "tests/support/QtWait.h"
#include "uikit/Color.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace qn;

TEST(FormRow, CardColoursFollowTheScheme) {
    EXPECT_EQ(FormRow::cardFill(ColorScheme::Light), QColor(0xF2, 0xF2, 0xF2));
    EXPECT_EQ(FormRow::cardBorder(ColorScheme::Light), QColor(0xDB, 0xDB, 0xDB));
    EXPECT_EQ(FormRow::cardFill(ColorScheme::Dark), QColor(0x37, 0x37, 0x37));
    EXPECT_EQ(FormRow::cardBorder(ColorScheme::Dark), Color::Settings::hexF6F6F6Opacity10());

    // An empty description still leaves the row its minimum height; a plain row adds no card.
    FormRow card(QStringLiteral("Sound notifications"), Qt::AlignVCenter, nullptr, new Switch());
    FormRow plain(QStringLiteral("Plain"), Qt::AlignTop, nullptr, new Switch(), FormRow::Look::Plain);
    EXPECT_GE(card.minimumSizeHint().height(), FormRow::kMinimumHeight + 2 * FormRow::kPadding);
    EXPECT_GE(plain.minimumSizeHint().height(), FormRow::kMinimumHeight);
    card.resize(400, 40);
    const QImage image = card.grab().toImage();
    EXPECT_EQ(image.pixelColor(200, 20), FormRow::cardFill(ColorScheme::Light));
}

namespace {
QString writeLogo(const QTemporaryDir &dir, const QString &name, QSize size, QColor colour,
                  const char *format = "PNG") {
    QImage image(size, QImage::Format_ARGB32);
    image.fill(colour);
    const QString path = dir.filePath(name);
    EXPECT_TRUE(image.save(path, format));
    return path;
}

// The size of what the preview shows, in device-independent pixels: the file's icon is
// 37×49, a logo is scaled into 49×49.
QSize previewSize(const AppearanceSettings &page) {
    const auto *preview = page.findChild<QLabel *>(QStringLiteral("logoPreview"));
    const QPixmap pixmap = preview->pixmap();
    return (QSizeF(pixmap.size()) / pixmap.devicePixelRatio()).toSize();
}

QString buttonText(const AppearanceSettings &page) {
    return page.findChild<QAbstractButton *>(QStringLiteral("logoButton"))->text();
}

constexpr QSize kFileIcon(37, 49);
} // namespace

TEST(AppearanceSettings, RefusedFilesWarnAndKeepTheLogoAGoodOneIsStored) {
    test::TempPreferences prefs;
    SettingsModel model(prefs.store());
    AppearanceSettings page(model);
    QTemporaryDir dir;

    QFile text(dir.filePath(QStringLiteral("notes.png")));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("text");
    text.close();
    page.applyChosenLogo(text.fileName());
    QN_TRY_COMPARE(page.warning(), AppearanceSettings::Warning::NotAnImage);
    EXPECT_FALSE(model.logo());

    page.applyChosenLogo(writeLogo(dir, QStringLiteral("big.png"), {161, 10}, Qt::red));
    QN_TRY_COMPARE(page.warning(), AppearanceSettings::Warning::TooLarge);
    EXPECT_FALSE(model.logo());

    page.applyChosenLogo(std::nullopt); // cancelled: nothing happens
    EXPECT_FALSE(model.logo());

    page.applyChosenLogo(writeLogo(dir, QStringLiteral("good.jpg"), {64, 32}, Qt::blue, "JPEG"));
    QN_TRY_VERIFY(model.logo().has_value());
    // Kept in the user's data folder, not in a temporary one.
    EXPECT_EQ(*model.logo(), CustomLogo::filePath());
    EXPECT_TRUE(model.logo()->startsWith(QDir::homePath() + QStringLiteral("/.local/share/")));
    EXPECT_EQ(prefs.store().data(QStringLiteral("logo")), json::encodeOptionalString(model.logo()));
    // The stored picture is the preview at once, the page offers to delete it.
    EXPECT_EQ(previewSize(page), QSize(48, 24));
    EXPECT_EQ(buttonText(page), QStringLiteral("Delete logo"));

    // Deleting forgets the path and leaves the file.
    const QString kept = *model.logo();
    page.deleteLogo();
    EXPECT_FALSE(model.logo());
    EXPECT_TRUE(QFile::exists(kept));
    EXPECT_EQ(previewSize(page), kFileIcon);
}

// A file chosen while another is stored waits its turn, and its outcome is the one the
// page takes, whatever the earlier one's was.
TEST(AppearanceSettings, TheLaterOfTwoChoicesWins) {
    QTemporaryDir dir;
    const QString wide = writeLogo(dir, QStringLiteral("wide.png"), {40, 20}, Qt::blue);
    const QString square = writeLogo(dir, QStringLiteral("square.png"), {30, 30}, Qt::green);
    const QString tooLarge = writeLogo(dir, QStringLiteral("big.png"), {200, 20}, Qt::red);
    const struct {
        const char *name;
        QString first, second;
        std::optional<QSize> stored; // none: refused, no logo
    } cases[] = {
        {"good then good", wide, square, QSize(30, 30)},
        {"refused then good", tooLarge, square, QSize(30, 30)},
        {"good then refused", wide, tooLarge, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        test::TempPreferences prefs;
        SettingsModel model(prefs.store());
        AppearanceSettings page(model);
        page.applyChosenLogo(c.first);
        page.applyChosenLogo(c.second);
        // The first store's end starts the second; only that one's outcome shows.
        QN_TRY_VERIFY(model.logo().has_value() || page.warning() != AppearanceSettings::Warning::None);
        if (c.stored) {
            ASSERT_TRUE(model.logo());
            EXPECT_EQ(QImage(*model.logo()).size(), *c.stored);
            EXPECT_EQ(page.warning(), AppearanceSettings::Warning::None);
        } else {
            EXPECT_FALSE(model.logo());
            EXPECT_EQ(page.warning(), AppearanceSettings::Warning::TooLarge);
        }
    }
}

// Pages are made anew at each visit: a user who leaves the page while the chosen file is
// stored still gets the logo, and nothing touches the page that went.
TEST(AppearanceSettings, AStoreThatEndsAfterThePageWentStillSetsTheLogo) {
    test::TempPreferences prefs;
    SettingsModel model(prefs.store());
    QTemporaryDir dir;
    auto page = std::make_unique<AppearanceSettings>(model);
    page->applyChosenLogo(writeLogo(dir, QStringLiteral("a.png"), {20, 20}, Qt::blue));
    page.reset();
    QN_TRY_VERIFY(model.logo().has_value());
    EXPECT_EQ(QImage(*model.logo()).size(), QSize(20, 20));
}

TEST(AppearanceSettings, TheStoredLogoIsReadIntoThePreviewAfterTheTextsAreShown) {
    test::TempPreferences prefs;
    SettingsModel model(prefs.store());
    QTemporaryDir dir;
    model.setLogo(writeLogo(dir, QStringLiteral("kept.png"), {20, 40}, Qt::blue));
    AppearanceSettings page(model);
    // Known at once: a logo is set. Its picture comes once read.
    EXPECT_EQ(buttonText(page), QStringLiteral("Delete logo"));
    EXPECT_EQ(previewSize(page), kFileIcon);
    QN_TRY_COMPARE(previewSize(page), QSize(24, 49));
    // A later look at the page shows the picture it has while it reads it again.
    page.show();
    EXPECT_EQ(previewSize(page), QSize(24, 49));
}

TEST(AppearanceSettings, ALogoThatVanishedIsForgottenWhenThePageLoadsIt) {
    test::TempPreferences prefs;
    SettingsModel model(prefs.store());
    QTemporaryDir dir;
    const QString path = writeLogo(dir, QStringLiteral("gone.png"), {8, 8}, Qt::green);
    model.setLogo(path);
    QFile::remove(path);
    AppearanceSettings page(model);
    // Forgotten once the read finds nothing, and stored as null.
    QN_TRY_VERIFY(!model.logo().has_value());
    EXPECT_EQ(prefs.store().data(QStringLiteral("logo")), QByteArray("null"));
    EXPECT_EQ(buttonText(page), QStringLiteral("Browse"));
    EXPECT_EQ(previewSize(page), kFileIcon);
}

// The logo dialog opens over whichever window holds the page, and is modal to it only.
TEST(AppearanceSettings, TheLogoDialogOpensOverTheWindowThatHoldsThePage) {
    test::TempPreferences prefs;
    SettingsModel model(prefs.store());
    QWidget holder;
    auto *page = new AppearanceSettings(model, &holder);
    holder.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&holder));
    page->browseLogo();
    auto *dialog = holder.findChild<QFileDialog *>(QStringLiteral("logoDialog"));
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->parentWidget(), &holder);
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
    dialog->reject();
}

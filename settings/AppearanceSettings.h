#pragma once
#include "settings/CustomLogo.h"
#include "settings/SettingsPage.h"

#include <QImage>
#include <QPointer>
#include <optional>

class QLabel;
class QRadioButton;
class QStackedWidget;

namespace qn {

class KitLabel;
class MorvaneButton;
class SettingsModel;
class Switch;

// The "Appearance" page: the user's own watermark logo, the two watermark switches,
// the editor's theme and a reset.
class AppearanceSettings : public SettingsPage {
    Q_OBJECT
public:
    // What replaces the logo preview for 3 s after a refused choice.
    enum class Warning { None, TooLarge, NotAnImage, WriteFailed };

    explicit AppearanceSettings(SettingsModel &env, QWidget *parent = nullptr);

    void browseLogo();
    // The file chosen in the panel (none: cancelled). It is read and stored off the
    // window's thread; a choice made while an earlier one is stored replaces it. A
    // stored logo is set even when the page has gone meanwhile.
    void applyChosenLogo(const std::optional<QString> &file);
    void deleteLogo();
    void resetAppearance();
    void openExample();
    // The image at `path`, if it gives one. It reads the disk: never on the window's thread.
    static std::optional<QImage> readLogo(const QString &path);

    Warning warning() const { return m_warning; }
    static QString warningText(Warning warning);
    static constexpr int kWarningMs = 3000;
    static QString exampleAddress();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void showWarning(Warning warning);
    static void storeLogo(const QString &file, QPointer<SettingsModel> env, QPointer<AppearanceSettings> page);
    static void takeStored(SettingsModel &env, AppearanceSettings *page, const CustomLogo::Outcome &outcome);
    void refreshLogo();
    void showPreview();
    QWidget *makeLogoCard();
    QWidget *makeThemeCard();

    SettingsModel &m_env;
    Warning m_warning = Warning::None;
    // The picture last read, and the stored path it was read from.
    std::optional<QImage> m_logo;
    QString m_logoPath;
    // Only the latest read of the stored logo is shown.
    quint64 m_logoReads = 0;
    KitLabel *m_logoText;
    MorvaneButton *m_logoButton;
    QLabel *m_preview;
    QWidget *m_warningView;
    KitLabel *m_warningText;
    Switch *m_uploadWatermark;
    Switch *m_localWatermark;
    QRadioButton *m_themes[3];
};

} // namespace qn

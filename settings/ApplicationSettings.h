#pragma once
#include "settings/SettingsPage.h"

#include <optional>

class QLineEdit;

namespace qn {

class KitLabel;
class LinkButton;
class SettingsModel;
class ShortcutRecorder;
class ShortcutRegistry;
class Switch;

// The "Settings" page: the screenshot hot key, automatic upload, the projects
// submenu and opening at login, with a reset link.
class ApplicationSettings : public SettingsPage {
    Q_OBJECT
public:
    explicit ApplicationSettings(SettingsModel &env, ShortcutRegistry *registry = nullptr, QWidget *parent = nullptr);

    void resetSettings();

    ShortcutRecorder *shortcutField() const { return m_shortcut; }
    // Why the screenshot hot key does nothing (hidden while it works).
    KitLabel *shortcutNote() const { return m_shortcutNote; }
    // Where the desktop binds the hot key: what holds (hidden where the X server binds
    // it), and the command to bind in the desktop's keyboard settings with its Copy
    // link (hidden unless the desktop has not bound it).
    KitLabel *desktopNote() const { return m_desktopNote; }
    QLineEdit *captureCommandField() const { return m_command; }
    LinkButton *copyCommandLink() const { return m_copyCommand; }
    Switch *autoUploadSwitch() const { return m_autoUpload; }
    Switch *showProjectsSwitch() const { return m_showProjects; }
    Switch *openAtLoginSwitch() const { return m_openAtLogin; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void showShortcutProblem();

    SettingsModel &m_env;
    ShortcutRegistry &m_registry;
    ShortcutRecorder *m_shortcut;
    KitLabel *m_shortcutNote;
    KitLabel *m_desktopNote;
    QWidget *m_commandRow;
    QLineEdit *m_command;
    LinkButton *m_copyCommand;
    // What the notes say now; none before they were first filled.
    std::optional<QString> m_shortcutProblem;
    std::optional<QString> m_desktopState;
    Switch *m_autoUpload;
    Switch *m_showProjects;
    Switch *m_openAtLogin;
};

} // namespace qn

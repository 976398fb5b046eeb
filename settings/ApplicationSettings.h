#pragma once
#include "settings/SettingsPage.h"

#include <optional>

namespace qn {

class KitLabel;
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
    // What the note says now; none before it was first filled.
    std::optional<QString> m_shortcutProblem;
    Switch *m_autoUpload;
    Switch *m_showProjects;
    Switch *m_openAtLogin;
};

} // namespace qn

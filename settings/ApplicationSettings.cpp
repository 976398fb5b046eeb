/*
 * Builds the "Settings" page and keeps its screenshot hot-key notes in step with the shortcut
 * registry. The constructor lays out the rows and binds two switches to the settings model. The
 * "Open at login" switch is read from and written to the login entry directly. showShortcutProblem
 * fills the notes from the registry at construction and again whenever the registry reports a
 * status change for the screenshot key. It updates the widgets only when the text to show has
 * changed.
 */
#include "settings/ApplicationSettings.h"

#include "app/state/SettingsModel.h"
#include "platform/Diagnostics.h"
#include "platform/desktop/ClipboardOwner.h"
#include "platform/files/LaunchAtLogin.h"
#include "platform/keys/ShortcutRegistry.h"
#include "platform/keys/SystemHotKey.h"
#include "settings/FormRow.h"
#include "settings/LinkButton.h"
#include "settings/SettingsRequests.h"
#include "settings/ShortcutRecorder.h"
#include "settings/Switch.h"
#include "uikit/Color.h"
#include "uikit/KitLabel.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QShowEvent>
#include <QVBoxLayout>

namespace qn {

namespace {
// Gray extra-small text used as the explanation under a row's title.
KitLabel *description(const QString &text) {
    return new KitLabel(text, TextStyle::contentXS(), Color::Gray::hex505050());
}
} // namespace

// When no registry is passed, the page uses the shared one and keeps a reference to it, so the
// registry must outlive the page. m_registry is declared before m_shortcut, so it is already bound
// when the recorder is given its address here.
ApplicationSettings::ApplicationSettings(SettingsModel &env, ShortcutRegistry *registry, QWidget *parent)
    : SettingsPage(QStringLiteral("Settings"), QStringLiteral("Settings"), QStringLiteral("Reset Settings"), 7, 20,
                   parent),
      m_env(env), m_registry(registry ? *registry : ShortcutRegistry::shared()),
      m_shortcut(new ShortcutRecorder(ShortcutRegistry::Name::openScreenshot, {}, &m_registry)),
      m_shortcutNote(new KitLabel(QString(), TextStyle::contentXS(), Color::Base::hexD70202())),
      m_desktopNote(new KitLabel(QString(), TextStyle::contentXS(), Color::Gray::hex505050())),
      m_commandRow(new QWidget()), m_command(new QLineEdit()),
      m_copyCommand(
          new LinkButton(QStringLiteral("Copy"), TextStyle::contentXS(), Color::hex(QStringLiteral("#1D8AFF"), 1))),
      m_autoUpload(new Switch()), m_showProjects(new Switch()), m_openAtLogin(new Switch()) {
    m_shortcut->setObjectName(QStringLiteral("screenshotHotkey"));
    m_shortcutNote->setObjectName(QStringLiteral("screenshotHotkeyNote"));
    m_shortcutNote->setWordWrap(true);
    m_autoUpload->setObjectName(QStringLiteral("autoUpload"));
    m_showProjects->setObjectName(QStringLiteral("showProjects"));
    m_openAtLogin->setObjectName(QStringLiteral("openAtLogin"));

    m_desktopNote->setObjectName(QStringLiteral("screenshotHotkeyDesktopNote"));
    m_desktopNote->setWordWrap(true);
    // The command as text a user can select and copy, or take with the link.
    m_command->setObjectName(QStringLiteral("captureCommand"));
    m_command->setReadOnly(true);
    m_command->setText(SystemHotKey::captureCommand());
    // Puts the cursor at the start, so a command longer than the field shows its beginning rather
    // than its end.
    m_command->setCursorPosition(0);
    m_copyCommand->setObjectName(QStringLiteral("copyCaptureCommand"));
    m_copyCommand->setLineHeight(20);
    auto *commandLayout = new QHBoxLayout(m_commandRow);
    commandLayout->setContentsMargins(0, 2, 0, 0);
    commandLayout->setSpacing(6);
    commandLayout->addWidget(m_command, 1);
    commandLayout->addWidget(m_copyCommand);
    auto *notes = new QWidget();
    auto *notesLayout = new QVBoxLayout(notes);
    notesLayout->setContentsMargins(0, 0, 0, 0);
    notesLayout->setSpacing(2);
    notesLayout->addWidget(m_shortcutNote);
    notesLayout->addWidget(m_desktopNote);
    notesLayout->addWidget(m_commandRow);
    // All three notes start hidden; showShortcutProblem at the end of the constructor decides
    // which ones appear.
    m_shortcutNote->hide();
    m_desktopNote->hide();
    m_commandRow->hide();
    body()->addWidget(new FormRow(QStringLiteral("Screenshot hotkey"), Qt::AlignVCenter, notes, m_shortcut));
    body()->addWidget(
        new FormRow(QStringLiteral("Autoupload to cloud"), Qt::AlignTop,
                    description(QStringLiteral("When taking a screenshot, the tools panel doesn't show "
                                               "up. \nThe screenshot is immediately uploaded to the cloud.")),
                    m_autoUpload));
    body()->addWidget(new FormRow(QStringLiteral("Show project folders"), Qt::AlignTop,
                                  description(QStringLiteral("Displaying \"Go to Project\" section in Quillnest menu "
                                                             "(top bar menu).")),
                                  m_showProjects));
    body()->addWidget(new FormRow(QStringLiteral("Open at login"), Qt::AlignVCenter, nullptr, m_openAtLogin));

    bindSwitch(m_autoUpload, &m_env, &SettingsModel::autoUpload, &SettingsModel::autoUploadChanged,
               &SettingsModel::setAutoUpload);
    bindSwitch(m_showProjects, &m_env, &SettingsModel::showProjects, &SettingsModel::showProjectsChanged,
               &SettingsModel::setShowProjects);
    // Unlike the two bound switches, this one has no model property; it mirrors the login entry.
    m_openAtLogin->setChecked(LaunchAtLogin::isEnabled());
    connect(m_openAtLogin, &Switch::clicked, this, [this](bool checked) {
        LaunchAtLogin::setEnabled(checked);
        // Whatever happened, the switch shows what the disk says.
        m_openAtLogin->setChecked(LaunchAtLogin::isEnabled());
    });
    connect(m_shortcut, &ShortcutRecorder::refused, this, [](const QKeySequence &, const QString &message) {
        SettingsRequests::shared().requestNotice(QStringLiteral("\u2328\uFE0F"), message);
    });
    connect(m_copyCommand, &LinkButton::clicked, this, [this] {
        // The text is copied into the callback by value, and the callback does not capture the
        // page, so it still works if the clipboard answers after the page has gone.
        const QString command = m_command->text();
        ClipboardOwner::shared().setText(command, [command](ClipboardOwner::Outcome outcome) {
            // Any outcome other than Refused counts as copied and is only logged.
            if (outcome != ClipboardOwner::Outcome::Refused) {
                diagnostics::print(diagnostics::captureCommandCopied(command));
                return;
            }
            diagnostics::report(diagnostics::clipboardRefused(QStringLiteral("text")));
            SettingsRequests::shared().requestFaultNotice(QStringLiteral("\u2328\uFE0F"),
                                                          QStringLiteral(
                                                              "The command could not be put on the clipboard."));
        });
    });
    connect(resetLink(), &LinkButton::clicked, this, &ApplicationSettings::resetSettings);
    // The keyboard can change while the page is open (a layout switch set in the
    // desktop's settings): the row follows.
    connect(&m_registry, &ShortcutRegistry::hotKeyStatusChanged, this, [this](const QString &name) {
        if (name == ShortcutRegistry::Name::openScreenshot)
            showShortcutProblem();
    });
    showShortcutProblem();
}

// The comparisons below start from empty optionals, so the first call always fills both notes,
// even when the text is empty.
void ApplicationSettings::showShortcutProblem() {
    const QString &name = ShortcutRegistry::Name::openScreenshot;
    const QString problem = m_registry.hotKeyProblem(name);
    if (m_shortcutProblem != problem) {
        m_shortcutProblem = problem;
        m_shortcutNote->setText(problem);
        m_shortcutNote->setVisible(!problem.isEmpty());
        diagnostics::print(diagnostics::shortcutNote(problem));
    }
    // Where the desktop binds the key, the page says what holds; where it does not,
    // it shows the command to bind in the desktop's own keyboard settings.
    const QString note = m_registry.desktopNote(name);
    const bool needsCommand = m_registry.needsDesktopBinding(name);
    // The command is folded into one string with the note, so a change in either the note or the
    // need for a binding redraws the row. For example, note "N" with a binding needed gives "N\n"
    // plus the command, and the same note without it gives just "N".
    const QString state = note + (needsCommand ? QStringLiteral("\n") + m_command->text() : QString());
    if (m_desktopState == state)
        return;
    // The first fill with an empty note logs nothing, even when the command row is shown. Every
    // later change is logged, including one that empties the note.
    const bool first = !m_desktopState;
    m_desktopState = state;
    m_desktopNote->setText(note);
    m_desktopNote->setVisible(!note.isEmpty());
    m_commandRow->setVisible(needsCommand);
    // Nothing to say where the X server binds it.
    if (!first || !note.isEmpty())
        diagnostics::print(diagnostics::shortcutDesktopNote(note, needsCommand ? m_command->text() : QString()));
}

void ApplicationSettings::showEvent(QShowEvent *event) {
    SettingsPage::showEvent(event);
    // Another program or the user's desktop settings may have changed the entry.
    m_openAtLogin->setChecked(LaunchAtLogin::isEnabled());
}

// Only the two model switches and the screenshot key go back to their defaults; the login entry is
// left as it is.
void ApplicationSettings::resetSettings() {
    m_env.setAutoUpload(false);
    m_env.setShowProjects(false);
    m_registry.reset(ShortcutRegistry::Name::openScreenshot);
}

} // namespace qn

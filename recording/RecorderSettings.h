#pragma once
#include "app/state/Appearance.h"
#include "app/state/RecordModel.h"
#include "uikit/ColorScheme.h"

#include <QPointer>
#include <QWidget>
#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;

namespace qn {

class SettingsModel;

// The camera and microphone settings of a recording: a switch and a "Source:"
// chooser for each, and three rows of features to come, shown off and disabled.
// The lists follow the recording state; a choice is written back to it, which
// restarts a running capture session on the new device. The panel is drawn in the
// appearance the user chose, following a change while it is open.
class RecorderSettings : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 445;
    static constexpr int kHeight = 345;

    RecorderSettings(RecordModel *model, SettingsModel *settings, QWidget *parent = nullptr);

    // The first device of `list` named `name`; none for an unknown or empty name.
    static std::optional<CaptureDevice> deviceNamed(const QList<CaptureDevice> &list, const QString &name);
    // Light or dark as chosen; with no choice, the desktop's.
    static ColorScheme schemeFor(Appearance appearance, ColorScheme desktop);
    // What an empty chooser says in place of a device.
    static QString noDeviceText(bool camera);
    // What the microphone switch shows: "starting", "on" or "off".
    static QString microphoneLook(bool enabled, bool starting);

    ColorScheme colorScheme() const { return m_scheme; }

    QCheckBox *cameraSwitch() const { return m_cameraSwitch; }
    QCheckBox *microphoneSwitch() const { return m_microphoneSwitch; }
    // "Starting…" beside the microphone switch, shown while its session opens.
    QLabel *microphoneStartingLabel() const { return m_microphoneStarting; }
    QComboBox *cameraChooser() const { return m_cameraChooser; }
    QComboBox *microphoneChooser() const { return m_microphoneChooser; }

Q_SIGNALS:
    // A switch was turned, after the recording state took it: whoever made the panel
    // starts or stops the capture session.
    void cameraSwitched(bool on);
    void microphoneSwitched(bool on);
    // The panel's scheme changed; whatever frames it (a popover bubble) follows.
    void colorSchemeChanged(qn::ColorScheme scheme);

protected:
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_controlsReported = false;
    void fillChooser(QComboBox *chooser, const QList<CaptureDevice> &devices,
                     const std::optional<CaptureDevice> &selected);
    void choose(bool camera, const QString &name);
    void switchChanged(bool camera, bool on);
    void applyScheme(ColorScheme scheme);
    void microphoneLookLater();
    void showMicrophoneLook();

    QPointer<RecordModel> m_model;
    ColorScheme m_scheme = ColorScheme::Light;
    QCheckBox *m_cameraSwitch = nullptr;
    QCheckBox *m_microphoneSwitch = nullptr;
    QComboBox *m_cameraChooser = nullptr;
    QComboBox *m_microphoneChooser = nullptr;
    QLabel *m_microphoneStarting = nullptr;
    bool m_microphoneLookPending = false;
    QString m_shownMicrophoneLook;
};

} // namespace qn

#include "recording/RecorderSettings.h"

#include "app/state/SettingsModel.h"
#include "editor_ui/EditorIcons.h"
#include "platform/Diagnostics.h"
#include "platform/Observe.h"
#include "platform/desktop/SeeThroughWindow.h"
#include "uikit/Color.h"
#include "uikit/ColorScheme.h"
#include "uikit/SectionCard.h"
#include "uikit/Typography.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QStackedLayout>
#include <QStandardItemModel>
#include <QTimer>
#include <QVBoxLayout>

namespace qn {

namespace {
// A 16 x 16 icon of the recorder group in the text colour of its surroundings.
class RowIcon : public QWidget {
public:
    RowIcon(const QString &name, QWidget *parent) : QWidget(parent), m_name(name) { setFixedSize(16, 16); }

protected:
    void paintEvent(QPaintEvent *) override {
        if (m_name.isEmpty())
            return;
        QPainter p(this);
        paintEditorIcon(p, m_name, QRectF(0, 0, 16, 16), palette().color(QPalette::WindowText));
    }

private:
    QString m_name;
};

QLabel *styledLabel(const QString &text, QWidget *parent) {
    auto *label = new QLabel(text, parent);
    TextStyle::contentS().apply(label);
    return label;
}

// A group of rows on a card of the panel's scheme.
class Section : public QWidget {
public:
    explicit Section(QWidget *parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        paintSectionCard(p, QRectF(rect()), environmentColorScheme(this));
    }
};

QWidget *section(QWidget *parent) {
    auto *box = new Section(parent);
    box->setObjectName(QStringLiteral("recorderSettingsSection"));
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(12, 8, 12, 8);
    layout->setSpacing(6);
    return box;
}

QHBoxLayout *line(QWidget *box, const QString &icon, QWidget *label, QWidget *control) {
    auto *row = new QHBoxLayout;
    row->setSpacing(6);
    row->addWidget(new RowIcon(icon, box));
    row->addWidget(label);
    row->addStretch(1);
    row->addWidget(control);
    static_cast<QVBoxLayout *>(box->layout())->addLayout(row);
    return row;
}
} // namespace

std::optional<CaptureDevice> RecorderSettings::deviceNamed(const QList<CaptureDevice> &list, const QString &name) {
    if (name.isEmpty())
        return std::nullopt;
    for (const CaptureDevice &device : list)
        if (device.name == name)
            return device;
    return std::nullopt;
}

ColorScheme RecorderSettings::schemeFor(Appearance appearance, ColorScheme desktop) {
    switch (appearance) {
    case Appearance::Light: return ColorScheme::Light;
    case Appearance::Dark: return ColorScheme::Dark;
    case Appearance::None: break;
    }
    return desktop;
}

QString RecorderSettings::noDeviceText(bool camera) {
    return camera ? tr("No camera found") : tr("No microphone found");
}

RecorderSettings::RecorderSettings(RecordModel *model, SettingsModel *settings, QWidget *parent)
    : QWidget(parent), m_model(model) {
    setObjectName(QStringLiteral("recorderSettings"));
    setFixedSize(kWidth, kHeight);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(10);

    const auto deviceSection = [&](bool camera) {
        QWidget *box = section(this);
        auto *toggle = new QCheckBox(box);
        toggle->setObjectName(camera ? QStringLiteral("cameraSwitch") : QStringLiteral("microphoneSwitch"));
        QHBoxLayout *row =
            line(box, camera ? QStringLiteral("camera@recorder") : QStringLiteral("microphone@recorder"),
                 styledLabel(camera ? QStringLiteral("Camera") : QStringLiteral("Microphone"), box), toggle);
        if (!camera) {
            // Said beside the switch while the sound server opens the microphone.
            m_microphoneStarting = styledLabel(tr("Starting\u2026"), box);
            m_microphoneStarting->setObjectName(QStringLiteral("microphoneStarting"));
            m_microphoneStarting->hide();
            row->insertWidget(row->count() - 1, m_microphoneStarting);
        }
        auto *chooser = new QComboBox;
        chooser->setObjectName(camera ? QStringLiteral("cameraChooser") : QStringLiteral("microphoneChooser"));
        chooser->setMinimumWidth(220);
        chooser->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        // Where the list would be empty, the same place says that none was found.
        auto *slot = new QWidget(box);
        auto *stack = new QStackedLayout(slot);
        stack->addWidget(chooser);
        QLabel *none = styledLabel(noDeviceText(camera), slot);
        none->setObjectName(camera ? QStringLiteral("noCamera") : QStringLiteral("noMicrophone"));
        stack->addWidget(none);
        line(box, QString(), styledLabel(QStringLiteral("Source:"), box), slot);
        column->addWidget(box);
        connect(toggle, &QCheckBox::toggled, this, [this, camera](bool on) { switchChanged(camera, on); });
        // Only the user's own choice is written back, never the panel following the model.
        connect(chooser, &QComboBox::activated, this,
                [this, camera, chooser](int index) { choose(camera, chooser->itemText(index)); });
        return std::pair{toggle, chooser};
    };
    std::tie(m_cameraSwitch, m_cameraChooser) = deviceSection(true);
    std::tie(m_microphoneSwitch, m_microphoneChooser) = deviceSection(false);

    for (const auto &[icon, text] : {std::pair{"clicks@recorder", "Pointer (Soon...)"},
                                     std::pair{"keyboard@recorder", "Keyboard recording (Soon...)"},
                                     std::pair{"sound@recorder", "Computer sounds (Soon...)"}}) {
        QWidget *box = section(this);
        auto *off = new QCheckBox(box);
        off->setChecked(false);
        QLabel *label = styledLabel(QLatin1String(text), box);
        line(box, QLatin1String(icon), label, off);
        box->setEnabled(false);
        column->addWidget(box);
    }
    column->addStretch(1);

    // Without a choice the panel looks like where it is made: the desktop, or the
    // view that holds it.
    const ColorScheme surroundings = environmentColorScheme(parentWidget());
    if (settings)
        observe(settings, &SettingsModel::appearance, &SettingsModel::appearanceChanged, this,
                [this, surroundings](Appearance appearance) { applyScheme(schemeFor(appearance, surroundings)); });
    else
        applyScheme(surroundings);

    observe(model, &RecordModel::cameraEnabled, &RecordModel::cameraEnabledChanged, this, [this](bool on) {
        const QSignalBlocker block(m_cameraSwitch);
        m_cameraSwitch->setChecked(on);
    });
    // The microphone switch shows what runs: starting while the session opens, on
    // while it runs, else off. A switch turned on sets the wish and the start in one
    // turn; the look follows once that turn has settled, so that it never flashes a
    // state that was not.
    connect(model, &RecordModel::microphoneEnabledChanged, this, &RecorderSettings::microphoneLookLater);
    connect(model, &RecordModel::microphoneStartingChanged, this, &RecorderSettings::microphoneLookLater);
    connect(model, &RecordModel::microphoneStreamingChanged, this, &RecorderSettings::microphoneLookLater);
    showMicrophoneLook();
    const auto cameras = [this] {
        fillChooser(m_cameraChooser, m_model->videoDevices(), m_model->selectedVideoDevice());
    };
    const auto microphones = [this] {
        fillChooser(m_microphoneChooser, m_model->audioDevices(), m_model->selectedAudioDevice());
    };
    connect(model, &RecordModel::videoDevicesChanged, this, cameras);
    connect(model, &RecordModel::selectedVideoDeviceChanged, this, cameras);
    connect(model, &RecordModel::audioDevicesChanged, this, microphones);
    connect(model, &RecordModel::selectedAudioDeviceChanged, this, microphones);
    cameras();
    microphones();
}

void RecorderSettings::applyScheme(ColorScheme scheme) {
    const bool changed = scheme != m_scheme;
    m_scheme = scheme;
    setPreferredColorScheme(this, scheme);
    if (changed)
        Q_EMIT colorSchemeChanged(scheme);
}

void RecorderSettings::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // A fresh camera list while the panel is open; it arrives a moment later. The
    // microphones are always fresh (the sound server tells of every change): shown
    // again as they are.
    if (m_model) {
        m_model->updateVideoDevices();
        fillChooser(m_microphoneChooser, m_model->audioDevices(), m_model->selectedAudioDevice());
    }
    // Where the controls stand is said once the panel is painted, that is on the screen
    // and taking clicks.
    m_controlsReported = false;
}

void RecorderSettings::paintEvent(QPaintEvent *event) {
    QWidget::paintEvent(event);
    if (m_controlsReported)
        return;
    m_controlsReported = true;
    QTimer::singleShot(0, this, [this] {
        if (!diagnostics::enabled() || !isVisible())
            return;
        const auto frame = [](const QWidget *w) {
            const QRect r(SeeThroughWindow::mapToScreens(w, QPoint(0, 0)), w->size());
            return QStringLiteral("%1,%2,%3,%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
        };
        // A chooser's place, also where it says that none was found.
        diagnostics::print(diagnostics::recorderSettingsControls(frame(m_cameraSwitch),
                                                                 frame(m_cameraChooser->parentWidget()),
                                                                 frame(m_microphoneSwitch),
                                                                 frame(m_microphoneChooser->parentWidget())));
    });
}

void RecorderSettings::fillChooser(QComboBox *chooser, const QList<CaptureDevice> &devices,
                                   const std::optional<CaptureDevice> &selected) {
    const QSignalBlocker block(chooser);
    chooser->clear();
    // A camera whose driver did not answer is shown, so that the user knows it is there
    // and wedged rather than missing, but cannot be chosen.
    QStringList names;
    QList<bool> answering;
    int chosen = -1;
    for (const CaptureDevice &device : devices) {
        const QString shown = device.answering ? device.name : QStringLiteral("%1 (not answering)").arg(device.name);
        if (names.contains(shown))
            continue;
        if (selected && selected->name == device.name && (chosen < 0 || device.answering))
            chosen = int(names.size());
        names << shown;
        answering << device.answering;
    }
    chooser->addItems(names);
    if (auto *items = qobject_cast<QStandardItemModel *>(chooser->model()))
        for (int i = 0; i < answering.size(); ++i)
            if (!answering[i])
                items->item(i)->setEnabled(false);
    // An empty list would be a blank box with nothing to open.
    if (auto *stack = qobject_cast<QStackedLayout *>(chooser->parentWidget()->layout()))
        stack->setCurrentIndex(names.isEmpty() ? 1 : 0);
    // A chosen device that has gone from the list shows no choice; with none chosen
    // and none answering, the box says what is there.
    if (!selected && !answering.contains(true) && !names.isEmpty())
        chosen = 0;
    chooser->setCurrentIndex(chosen);
    if (diagnostics::enabled())
        diagnostics::print(
            diagnostics::recorderDevices(chooser == m_cameraChooser, names, selected ? selected->name : QString()));
}

void RecorderSettings::choose(bool camera, const QString &name) {
    if (!m_model)
        return;
    const auto current = camera ? m_model->selectedVideoDevice() : m_model->selectedAudioDevice();
    if (current && current->name == name)
        return;
    const auto device = deviceNamed(camera ? m_model->videoDevices() : m_model->audioDevices(), name);
    if (!device)
        return;
    // Written on the next turn, never from inside the chooser's own change.
    QPointer<RecordModel> model = m_model;
    QTimer::singleShot(0, model, [model, camera, device = *device] {
        if (!model)
            return;
        if (camera)
            model->setSelectedVideoDevice(device);
        else
            model->setSelectedAudioDevice(device);
    });
}

QString RecorderSettings::microphoneLook(bool enabled, bool starting) {
    if (starting)
        return QStringLiteral("starting");
    return enabled ? QStringLiteral("on") : QStringLiteral("off");
}

void RecorderSettings::microphoneLookLater() {
    if (m_microphoneLookPending)
        return;
    m_microphoneLookPending = true;
    QTimer::singleShot(0, this, &RecorderSettings::showMicrophoneLook);
}

void RecorderSettings::showMicrophoneLook() {
    m_microphoneLookPending = false;
    if (!m_model)
        return;
    const QString look = microphoneLook(m_model->microphoneEnabled(), m_model->microphoneStarting());
    {
        const QSignalBlocker block(m_microphoneSwitch);
        if (look == QLatin1String("starting")) {
            m_microphoneSwitch->setCheckState(Qt::PartiallyChecked);
        } else {
            m_microphoneSwitch->setTristate(false);
            m_microphoneSwitch->setChecked(look == QLatin1String("on"));
        }
    }
    m_microphoneStarting->setVisible(look == QLatin1String("starting"));
    if (look != m_shownMicrophoneLook) {
        m_shownMicrophoneLook = look;
        diagnostics::print(diagnostics::microphoneSwitch(look));
    }
}

void RecorderSettings::switchChanged(bool camera, bool on) {
    if (!m_model)
        return;
    // A click on a switch that is starting gives the start up.
    if (!camera && m_model->microphoneStarting())
        on = false;
    if (camera) {
        m_model->setCameraEnabled(on);
        Q_EMIT cameraSwitched(on);
    } else {
        m_model->setMicrophoneEnabled(on);
        Q_EMIT microphoneSwitched(on);
    }
}

} // namespace qn

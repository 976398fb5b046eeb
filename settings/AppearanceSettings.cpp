/*
 * Builds the Appearance settings page from two cards: a logo card and a theme card. The logo card
 * lets the user choose or delete a watermark logo, shows its preview or a short warning, and holds
 * two watermark switches. The theme card holds three radio buttons tied to the model's appearance.
 * A chosen file goes from browseLogo to applyChosenLogo, then to storeLogo, which runs
 * CustomLogo::store in the background one store at a time across every page, and then to
 * takeStored, which either sets the model's logo or shows a warning. Any change to the model's
 * logo runs refreshLogo, which updates the texts and reads the file in the background for the
 * preview, and a counter drops reads that are out of date.
 */
#include "settings/AppearanceSettings.h"

#include "app/state/Defines.h"
#include "app/state/SettingsModel.h"
#include "platform/Analytics.h"
#include "platform/Background.h"
#include "platform/Diagnostics.h"
#include "platform/desktop/UrlOpener.h"
#include "settings/FormRow.h"
#include "settings/LinkButton.h"
#include "settings/SettingsRequests.h"
#include "settings/Switch.h"
#include "uikit/Color.h"
#include "uikit/Divider.h"
#include "uikit/KitLabel.h"
#include "uikit/MorvaneButton.h"

#include <QButtonGroup>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QRadioButton>
#include <QStandardPaths>
#include <QSvgRenderer>
#include <QTimer>
#include <QVBoxLayout>
#include <utility>

namespace qn {

namespace {
// The page's two cards: #F2F2F2 with a 1-wide #DBDBDB edge and corners of 6,
// whatever the colour scheme.
class Card : public QWidget {
protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(Color::Button::hexDBDBDB(), 1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Color::Button::hexF2F2F2());
        // Insetting the rectangle by half a pixel puts the 1-wide pen on whole pixels, so the edge
        // is neither blurred nor cut off at the widget's border.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    }
};

// The action bar in its two looks, one above the other, cut at the card's edge.
class ThemePreview : public QWidget {
public:
    ThemePreview()
        : m_dark(QStringLiteral(":/images/bottom-menu-dark@settings.svg")),
          m_light(QStringLiteral(":/images/bottom-menu-light@settings.svg")) {
        // The widget is smaller than the 586-wide pictures, and the clip set in paintEvent cuts
        // them at its edge.
        setFixedSize(353, 97);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setClipRect(rect());
        // The dark bar is drawn first, lower down at y 41. The light bar is drawn over it, offset
        // to (44, 8), so the light bar overlaps the top of the dark one.
        if (m_dark.isValid())
            m_dark.render(&p, QRectF(0, 41, 586, 48));
        if (m_light.isValid())
            m_light.render(&p, QRectF(44, 8, 586, 48));
    }

private:
    QSvgRenderer m_dark;
    QSvgRenderer m_light;
};

// The pixmap has size times dpr physical pixels and is tagged with dpr, so it has the logical size
// `size` when painted. The transparent fill keeps everything outside the SVG clear.
QPixmap svgPixmap(const QString &path, QSize size, qreal dpr) {
    QSvgRenderer svg(path);
    QPixmap pixmap(size * dpr);
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    svg.render(&p, QRectF(QPointF(0, 0), QSizeF(size)));
    return pixmap;
}

KitLabel *watermarkDescription(const QString &text) {
    auto *label = new KitLabel(text, TextStyle::contentXS(), Color::Gray::hex282828());
    return label;
}
} // namespace

// Connecting logoChanged makes any change to the model's logo, from this page or elsewhere,
// refresh the card. The last call fills in the texts and the preview for the logo already set.
AppearanceSettings::AppearanceSettings(SettingsModel &env, QWidget *parent)
    : SettingsPage(QStringLiteral("Appearance"), QStringLiteral("Appearance"),
                   QStringLiteral("Reset and Refresh appearance"), 8, 0, parent),
      m_env(env) {
    body()->setSpacing(10);
    body()->addWidget(makeLogoCard());
    body()->addWidget(makeThemeCard());
    connect(resetLink(), &LinkButton::clicked, this, &AppearanceSettings::resetAppearance);
    connect(&m_env, &SettingsModel::logoChanged, this, &AppearanceSettings::refreshLogo);
    refreshLogo();
}

QWidget *AppearanceSettings::makeLogoCard() {
    auto *card = new Card();
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *block = new QWidget();
    block->setMaximumHeight(153);
    auto *blockRow = new QHBoxLayout(block);
    blockRow->setContentsMargins(0, 10, 0, 10);
    blockRow->setSpacing(0);

    auto *left = new QWidget();
    auto *leftColumn = new QVBoxLayout(left);
    leftColumn->setContentsMargins(0, 16, 0, 0);
    leftColumn->setSpacing(0);
    m_logoText = new KitLabel(QString(), TextStyle::contentL(), Color::Gray::hex505050());
    m_logoText->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    leftColumn->addWidget(m_logoText, 0, Qt::AlignHCenter);
    leftColumn->addSpacing(11);
    m_logoButton = new MorvaneButton(QString(), MorvaneButtonType::Secondary, ColorScheme::Light);
    m_logoButton->setTextStyle(TextStyle::buttonsAndForms(std::nullopt, 1));
    m_logoButton->setFixedSize(96, 24);
    m_logoButton->setObjectName(QStringLiteral("logoButton"));
    leftColumn->addWidget(m_logoButton, 0, Qt::AlignHCenter);
    leftColumn->addSpacing(12);
    auto *example =
        new LinkButton(QStringLiteral("Example"), TextStyle::contentXSUnderlined(), Color::Gray::hex8D8D8D());
    example->setObjectName(QStringLiteral("example"));
    leftColumn->addWidget(example, 0, Qt::AlignHCenter);
    leftColumn->addStretch(1);
    connect(example, &LinkButton::clicked, this, &AppearanceSettings::openExample);
    // The one button acts by the model's current state. refreshLogo sets its label to "Delete
    // logo" or "Browse" to match.
    connect(m_logoButton, &MorvaneButton::clicked, this, [this] {
        if (m_env.logo())
            deleteLogo();
        else
            browseLogo();
    });

    auto *right = new QWidget();
    auto *rightColumn = new QVBoxLayout(right);
    rightColumn->setContentsMargins(0, 0, 0, 0);
    m_preview = new QLabel();
    m_preview->setObjectName(QStringLiteral("logoPreview"));
    m_preview->setAlignment(Qt::AlignCenter);
    auto *shadow = new QGraphicsDropShadowEffect(m_preview);
    shadow->setColor(QColor(0, 0, 0, 13));
    shadow->setBlurRadius(8);
    shadow->setOffset(0, 3);
    m_preview->setGraphicsEffect(shadow);
    rightColumn->addWidget(m_preview, 1, Qt::AlignCenter);
    // The warning view takes the same place in the column as the preview. showWarning hides the
    // preview and shows the warning until the warning's timer ends.
    m_warningView = new QWidget();
    m_warningView->setObjectName(QStringLiteral("logoWarning"));
    auto *warningColumn = new QVBoxLayout(m_warningView);
    warningColumn->setSpacing(3);
    auto *emoji = new KitLabel(QStringLiteral("\U0001F976"), TextStyle{20}, Color::Gray::hex282828());
    emoji->setAlignment(Qt::AlignCenter);
    m_warningText = new KitLabel(QString(), TextStyle::contentS(), Color::Gray::hex505050());
    m_warningText->setAlignment(Qt::AlignCenter);
    warningColumn->addStretch(1);
    warningColumn->addWidget(emoji, 0, Qt::AlignHCenter);
    warningColumn->addWidget(m_warningText, 0, Qt::AlignHCenter);
    warningColumn->addStretch(1);
    m_warningView->hide();
    rightColumn->addWidget(m_warningView, 1);

    blockRow->addWidget(left, 1);
    blockRow->addWidget(new Divider(Color::Button::hexE7E7E7(), 1, 133), 0, Qt::AlignTop);
    blockRow->addWidget(right, 1);
    column->addWidget(block);

    const QString domain = QLatin1Char('"') + Defines::productWebsiteTitle() + QLatin1Char('"');
    m_uploadWatermark = new Switch();
    m_uploadWatermark->setObjectName(QStringLiteral("uploadWatermark"));
    m_localWatermark = new Switch();
    m_localWatermark->setObjectName(QStringLiteral("localWatermark"));
    // The lambda captures by reference and is only used within this function. Each row starts with
    // a 474-wide divider above it.
    const auto addRow = [&](const QString &title, const QString &text, Switch *control) {
        column->addWidget(new Divider(Color::Button::hexE7E7E7(), 474, 1), 0, Qt::AlignHCenter);
        auto *holder = new QWidget();
        auto *holderLayout = new QVBoxLayout(holder);
        holderLayout->setContentsMargins(10, 9, 10, 10);
        holderLayout->addWidget(
            new FormRow(title, Qt::AlignTop, watermarkDescription(text), control, FormRow::Look::Plain));
        column->addWidget(holder);
    };
    addRow(QStringLiteral("Display watermark on screenshots uploaded to Cloud"),
           QStringLiteral("On all screenshots uploaded to Cloud will bedisplayed \nthe watermark (logo) you set. By "
                          "default, it's shown as ") +
               domain + QStringLiteral(" signature"),
           m_uploadWatermark);
    addRow(QStringLiteral("Display watermark on screenshots copied to Clipboard"),
           QStringLiteral("The default watermark is set to ") + domain, m_localWatermark);
    // The model's getter, its change signal and its setter for each setting are handed over with
    // the switch that shows that setting.
    bindSwitch(m_uploadWatermark, &m_env, &SettingsModel::uploadWatermark, &SettingsModel::uploadWatermarkChanged,
               &SettingsModel::setUploadWatermark);
    bindSwitch(m_localWatermark, &m_env, &SettingsModel::localWatermark, &SettingsModel::localWatermarkChanged,
               &SettingsModel::setLocalWatermark);
    return card;
}

QWidget *AppearanceSettings::makeThemeCard() {
    auto *card = new Card();
    card->setObjectName(QStringLiteral("themeCard"));
    card->setFixedHeight(97);
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto *left = new QWidget();
    auto *leftColumn = new QVBoxLayout(left);
    leftColumn->setContentsMargins(10, 10, 0, 4);
    leftColumn->setSpacing(3);
    leftColumn->addWidget(new KitLabel(QStringLiteral("App theme"), TextStyle::contentS(), Color::Gray::hex282828()));
    auto *group = new QButtonGroup(card);
    // An option's position is also its button id and its index in m_themes: 0 is Auto
    // (Appearance::None), 1 is Dark and 2 is Light. The observer below uses the same order to turn
    // a value back into an index.
    const struct {
        const char *label;
        const char *name;
        Appearance value;
    } options[] = {{"Auto", "themeAuto", Appearance::None},
                   {"Dark", "themeDark", Appearance::Dark},
                   {"Light", "themeLight", Appearance::Light}};
    auto *buttons = new QVBoxLayout();
    buttons->setSpacing(0);
    for (int i = 0; i < 3; ++i) {
        auto *radio = new QRadioButton(QString::fromLatin1(options[i].label));
        radio->setFixedHeight(20);
        radio->setObjectName(QString::fromLatin1(options[i].name));
        TextStyle::contentS().apply(radio, Color::Gray::hex282828());
        radio->setCursor(Qt::PointingHandCursor);
        group->addButton(radio, i);
        buttons->addWidget(radio);
        m_themes[i] = radio;
        const Appearance value = options[i].value;
        // The handler is tied to clicked, not toggled. So the setChecked call in the observer does
        // not write the value back to the model.
        connect(radio, &QRadioButton::clicked, this, [this, value] { m_env.setAppearance(value); });
    }
    leftColumn->addLayout(buttons);
    leftColumn->addStretch(1);
    observe(&m_env, &SettingsModel::appearance, &SettingsModel::appearanceChanged, this, [this](Appearance value) {
        // Any value other than Dark or Light checks Auto. For example, Appearance::None gives
        // index 0.
        const int index = value == Appearance::Dark ? 1 : value == Appearance::Light ? 2 : 0;
        m_themes[index]->setChecked(true);
    });
    row->addWidget(left);
    row->addStretch(1);
    row->addWidget(new ThemePreview(), 0, Qt::AlignTop);
    return card;
}

void AppearanceSettings::showEvent(QShowEvent *event) {
    // Each show reads the logo file again. A file removed or damaged while the page was hidden is
    // then found and forgotten.
    refreshLogo();
    SettingsPage::showEvent(event);
}

// Runs on a background thread and touches no page state. It returns nullopt when SettingsModel
// refuses the path or when the file does not decode.
std::optional<QImage> AppearanceSettings::readLogo(const QString &path) {
    if (!SettingsModel::isReadableLogoFile(path))
        return std::nullopt;
    QImageReader reader(path);
    const QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    return image;
}

void AppearanceSettings::refreshLogo() {
    const std::optional<QString> path = m_env.logo();
    const bool set = path.has_value();
    m_logoText->setText(set ? QStringLiteral("Nice logo 🙂\nEnjoy using quillnest")
                            : QStringLiteral("You can display your \nown logo as a watermark"));
    m_logoButton->setText(set ? QStringLiteral("Delete logo") : QStringLiteral("Browse"));
    // What is known is shown at once (the picture last read from this path, else the
    // file's icon); the read below puts the picture in when the disk gives it.
    if (!path || m_logoPath != *path) {
        m_logo.reset();
        m_logoPath.clear();
    }
    showPreview();
    diagnostics::print(diagnostics::logo(set));
    reportControls();
    // A read still on its way is for what the page showed before: only this one lands.
    const quint64 read = ++m_logoReads;
    if (!path)
        return;
    runInBackground(
        this, [file = *path] { return readLogo(file); },
        [this, read, file = *path](const std::optional<QImage> &image) {
            // A newer refresh has started since this read began, so this result is out of date and
            // is ignored.
            if (read != m_logoReads)
                return;
            if (!image) {
                m_logo.reset();
                m_logoPath.clear();
                showPreview();
                // A logo that vanished or broke behind our back is forgotten, so the page
                // offers "Browse" again and exports stop looking for it.
                if (m_env.logo() == file)
                    m_env.setLogo(std::nullopt);
                return;
            }
            m_logo = *image;
            m_logoPath = file;
            showPreview();
            diagnostics::print(diagnostics::logoPreviewShown());
        });
}

void AppearanceSettings::showPreview() {
    const qreal dpr = devicePixelRatioF();
    if (m_logo) {
        QSize size = m_logo->size();
        // The size is fitted into 49x49 keeping the aspect ratio, for example 160x80 becomes
        // 49x24. The image is then scaled to that size times dpr in physical pixels.
        size.scale(QSize(49, 49), Qt::KeepAspectRatio);
        QPixmap pixmap = QPixmap::fromImage(m_logo->scaled(size * dpr, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        pixmap.setDevicePixelRatio(dpr);
        m_preview->setPixmap(pixmap);
    } else {
        // With no picture, the preview shows a 37x49 file icon instead.
        m_preview->setPixmap(svgPixmap(QStringLiteral(":/images/file-icon@settings.svg"), QSize(37, 49), dpr));
    }
}

QString AppearanceSettings::warningText(Warning warning) {
    switch (warning) {
    case Warning::TooLarge:
        return QStringLiteral("You are trying to upload \nan unsupported image size. \nMax 160x160 px size allowed.");
    case Warning::NotAnImage:
        return QStringLiteral("This file is not an image \nQuillnest can read. \nChoose a PNG or JPEG file.");
    case Warning::WriteFailed: return QStringLiteral("The logo could not be saved. \nThe disk may be full.");
    case Warning::None: break;
    }
    return QString();
}

void AppearanceSettings::showWarning(Warning warning) {
    m_warning = warning;
    m_warningText->setText(warningText(warning));
    m_preview->hide();
    m_warningView->show();
    // Only the warning's first line, trimmed, goes to diagnostics. For TooLarge that is "You are
    // trying to upload".
    diagnostics::print(diagnostics::logoWarningShown(warningText(warning).section(QLatin1Char('\n'), 0, 0).trimmed()));
    // Each warning schedules its own end; the first one due ends what is shown.
    QTimer::singleShot(kWarningMs, this, [this] {
        // When an earlier timer has already hidden the warning, m_warning is None and this one
        // does nothing.
        if (m_warning == Warning::None)
            return;
        m_warning = Warning::None;
        m_warningView->hide();
        m_preview->show();
        diagnostics::print(diagnostics::logoWarningHidden());
    });
}

void AppearanceSettings::browseLogo() {
    // Over the window that holds the page, however it was opened.
    QWidget *window = this->window();
    // The dialog lives on the heap, deletes itself when closed and is opened with open(), not
    // exec(). Being window-modal, it blocks only the window that holds the page.
    auto *dialog = new QFileDialog(window, QStringLiteral("Choose a logo"));
    dialog->setObjectName(QStringLiteral("logoDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setNameFilter(QStringLiteral("Images (*.png *.jpg *.jpeg)"));
    dialog->setWindowModality(Qt::WindowModal);
    // Where pictures usually are, not wherever the program happened to be started.
    QString start = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (start.isEmpty() || !QFileInfo(start).isDir())
        start = QDir::homePath();
    dialog->setDirectory(start);
    // The dialog is parented to the window, not to the page, so it can outlast the page. The guard
    // skips the call when the page is gone.
    QPointer<AppearanceSettings> self(this);
    connect(dialog, &QFileDialog::fileSelected, this, [self](const QString &file) {
        if (self)
            self->applyChosenLogo(file);
    });
    connect(dialog, &QFileDialog::rejected, this, [self] {
        if (self)
            self->applyChosenLogo(std::nullopt);
    });
    dialog->open();
    diagnostics::print(diagnostics::logoDialogShown());
}

namespace {
// One store at a time, whichever page asked (pages are made anew at each visit): two
// would write the one logo file in either order. A choice made while one runs waits for
// it, and replaces any that waited before it.
struct LogoStores {
    struct Choice {
        QString file;
        QPointer<SettingsModel> env;
        QPointer<AppearanceSettings> page;
    };
    // running is true from the start of a store until its result comes back. next holds at most
    // one waiting choice, the latest one.
    bool running = false;
    std::optional<Choice> next;
};

LogoStores &logoStores() {
    // Function-local static, so there is one instance shared by every page made during the run.
    static LogoStores stores;
    return stores;
}
} // namespace

void AppearanceSettings::applyChosenLogo(const std::optional<QString> &file) {
    // A cancel or an empty path is only logged. Nothing is stored and no warning is shown.
    if (!file || file->isEmpty()) {
        diagnostics::print(diagnostics::logoDialogCancelled());
        return;
    }
    LogoStores &stores = logoStores();
    if (stores.running) {
        // This replaces any choice already waiting. The model and the page are held as QPointers,
        // so either may be gone by the time this choice's turn comes.
        stores.next = LogoStores::Choice{*file, &m_env, this};
        return;
    }
    storeLogo(*file, &m_env, this);
}

void AppearanceSettings::storeLogo(const QString &file, QPointer<SettingsModel> env,
                                   QPointer<AppearanceSettings> page) {
    // This is set before the background work starts and cleared only in its callback. Choices made
    // in between therefore wait.
    logoStores().running = true;
    // The outcome is the model's (and the page's while it lasts), so its hand-over rides
    // on the application rather than on a page the user may leave meanwhile.
    runInBackground(
        QCoreApplication::instance(), [file] { return CustomLogo::store(file); },
        [env, page](const CustomLogo::Outcome &outcome) {
            LogoStores &stores = logoStores();
            stores.running = false;
            // When a choice is waiting, the result of the store that just finished is dropped and
            // the waiting file is stored instead. For example, if A is being stored and B and then
            // C are chosen, C replaces B, A's result is discarded, and only C's result reaches the
            // page.
            if (std::optional<LogoStores::Choice> next = std::exchange(stores.next, std::nullopt)) {
                storeLogo(next->file, next->env, next->page);
                return;
            }
            // With the model gone nothing more happens. The page may still be null, and takeStored
            // handles that.
            if (env)
                takeStored(*env, page, outcome);
        });
}

void AppearanceSettings::takeStored(SettingsModel &env, AppearanceSettings *page, const CustomLogo::Outcome &outcome) {
    Warning warning = Warning::None;
    switch (outcome.result) {
    case CustomLogo::Result::Stored: {
        // The analytics event is posted to the event loop with the model as its context, so it is
        // dropped if the model is destroyed first.
        QTimer::singleShot(0, &env, [] { Analytics::shared().logEvent(QStringLiteral("add_custom_logo")); });
        // With no page left, only the model is updated. A later page reads the file when it
        // refreshes.
        if (!page) {
            env.setLogo(outcome.path);
            return;
        }
        // The picture just stored is the preview at once, with no read of it first.
        page->m_logo = outcome.image;
        // With m_logoPath already equal to the new path, the refresh set off by the model keeps
        // m_logo, so the stored picture shows without a second read.
        page->m_logoPath = outcome.path;
        // A logo stored over the one set keeps its path: the model tells nobody then.
        if (env.logo() == outcome.path)
            page->refreshLogo();
        else
            env.setLogo(outcome.path);
        return;
    }
    case CustomLogo::Result::TooLarge:
        diagnostics::report(diagnostics::logoTooLarge(outcome.details));
        warning = Warning::TooLarge;
        break;
    case CustomLogo::Result::NotAnImage:
        diagnostics::report(diagnostics::logoRefused(outcome.details));
        warning = Warning::NotAnImage;
        break;
    case CustomLogo::Result::WriteFailed:
        diagnostics::report(diagnostics::logoNotWritten(outcome.details));
        warning = Warning::WriteFailed;
        break;
    }
    // The diagnostics report goes out whether or not the page is still there. The warning is shown
    // only while it is.
    if (page)
        page->showWarning(warning);
}

void AppearanceSettings::deleteLogo() {
    // Through the logoChanged connection, the page then refreshes, and the button reads "Browse"
    // again.
    m_env.setLogo(std::nullopt);
    QTimer::singleShot(0, this, [] { Analytics::shared().logEvent(QStringLiteral("delete_custom_logo")); });
}

void AppearanceSettings::resetAppearance() {
    // A reset touches the two watermark switches and the theme. It leaves the logo as it is.
    m_env.setUploadWatermark(true);
    m_env.setLocalWatermark(true);
    m_env.setAppearance(Appearance::None);
    SettingsRequests::shared().requestProjectsReload();
}

QString AppearanceSettings::exampleAddress() { return Defines::productWebsite() + QStringLiteral("/s/example"); }

void AppearanceSettings::openExample() { UrlOpener::open(exampleAddress()); }

} // namespace qn

/*
 * Shows the cloud account page as one of three stacked views: signed out, signed in, or a loading
 * spinner over both. ViewModel copies the model's loading flag and account name and calls its
 * changed callback when either moves. The page sets that callback to apply, which updates the
 * greeting, picks the view and logs a change of state. Refresh raises the model's loading flag and
 * lowers it two seconds later; the spinner follows through the same path.
 */
#include "settings/CloudSettings.h"

#include "app/state/Defines.h"
#include "app/state/SettingsModel.h"
#include "platform/Diagnostics.h"
#include "platform/Observe.h"
#include "platform/desktop/UrlOpener.h"
#include "settings/ControlsReport.h"
#include "settings/LinkButton.h"
#include "settings/SettingsRequests.h"
#include "uikit/Color.h"
#include "uikit/Divider.h"
#include "uikit/KitLabel.h"
#include "uikit/MorvaneButton.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

namespace qn {

namespace {
// A small spinner on the page's own ground, hiding what lies below.
class LoadingCover : public QWidget {
public:
    // Each 80 ms tick moves the bright spoke one step around the twelve, and the wheel is redrawn.
    explicit LoadingCover(QWidget *parent = nullptr) : QWidget(parent), m_timer(new QTimer(this)) {
        m_timer->setInterval(80);
        connect(m_timer, &QTimer::timeout, this, [this] {
            m_phase = (m_phase + 1) % 12;
            update();
        });
    }

protected:
    // The timer runs only while the cover is visible, so a hidden spinner costs nothing.
    void showEvent(QShowEvent *) override { m_timer->start(); }
    void hideEvent(QHideEvent *) override { m_timer->stop(); }
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillRect(rect(), Color::Gray::hexF6F6F6());
        p.translate(rect().center());
        // Twelve spokes, each turned 30 degrees from the last, make a full circle from 5 to 8
        // pixels out from the centre.
        for (int i = 0; i < 12; ++i) {
            QColor c = Color::Gray::hex505050();
            // Adding 12 keeps the left side non-negative before the modulo. With phase 3, spoke 2
            // gives 11, so opacity 1.0, and spoke 3 gives 0, so 0.15. The brightest spoke
            // therefore sits just behind the phase and moves forward each tick.
            c.setAlphaF(0.15 + 0.85 * ((i - m_phase + 12) % 12) / 11.0);
            p.setPen(QPen(c, 2, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(0, -5), QPointF(0, -8));
            p.rotate(30);
        }
    }

private:
    QTimer *m_timer;
    int m_phase = 0;
};

// A stretch pushes the Support link to the right edge. The link is parented to owner and its
// connection dies with owner; the returned layout has no parent until the caller adds it.
QLayout *supportRow(QWidget *owner) {
    auto *row = new QHBoxLayout();
    row->setContentsMargins(20, 12, 20, 0);
    row->addStretch(1);
    auto *support = new LinkButton(QStringLiteral("Support"), TextStyle::contentS(), Color::Gray::hex8D8D8D(), owner);
    support->setLineHeight(20);
    support->setObjectName(QStringLiteral("support"));
    QObject::connect(support, &LinkButton::clicked, owner,
                     [] { UrlOpener::open(QStringLiteral("mailto:") + Defines::supportMail()); });
    row->addWidget(support);
    return row;
}

KitLabel *centred(const QString &text, const TextStyle &style) {
    auto *label = new KitLabel(text, style, Color::Gray::hex505050());
    label->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    return label;
}
} // namespace

CloudSettings::ViewModel::ViewModel(SettingsModel &settings, QObject *parent)
    : QObject(parent), settingsLoader(settings.settingsLoader()), name(settings.name()) {
    // The guard stops a late notification from writing into a deleted view model.
    QPointer<ViewModel> self(this);
    observe(&settings, &SettingsModel::settingsLoader, &SettingsModel::settingsLoaderChanged, this, [self](bool value) {
        if (!self)
            return;
        self->settingsLoader = value;
        // The page sets changed only after the view model is built, so it may still be empty when
        // a notification arrives.
        if (self->changed)
            self->changed();
    });
    observe(&settings, &SettingsModel::name, &SettingsModel::nameChanged, this, [self](const QString &value) {
        if (!self)
            return;
        self->name = value;
        if (self->changed)
            self->changed();
    });
}

CloudSettings::CloudSettings(SettingsModel &settings, QWidget *parent)
    : QWidget(parent), m_settings(settings), m_viewModel(new ViewModel(settings, this)),
      m_stack(new QStackedLayout(this)), m_cover(new LoadingCover()),
      m_report(new ControlsReport(this, diagnostics::settingsPage(QStringLiteral("Cloud account")))) {
    setObjectName(QStringLiteral("page"));
    // makeSignedIn sets m_greeting, so both views must exist before the first apply fills it.
    m_signedOut = makeSignedOut();
    m_signedIn = makeSignedIn();
    m_cover->setObjectName(QStringLiteral("loading"));
    m_stack->addWidget(m_signedOut);
    m_stack->addWidget(m_signedIn);
    m_stack->addWidget(m_cover);
    m_viewModel->changed = [this] { apply(); };
    // The stack first shows the first view added; this call switches to the view that matches the
    // current state.
    apply();
}

CloudSettings::State CloudSettings::state() const {
    // Loading takes priority over the name, so a signed-in account still shows the spinner while
    // settings load.
    if (m_viewModel->settingsLoader)
        return State::Loading;
    // Decided by the name alone, not by the token.
    return m_viewModel->name.isEmpty() ? State::SignedOut : State::SignedIn;
}

void CloudSettings::apply() {
    // The greeting is refreshed even while another view is shown, so it is current when the
    // signed-in view appears.
    if (m_greeting)
        m_greeting->setText(QStringLiteral("🦊\nHello, ") + m_viewModel->name + QLatin1Char('!'));
    const State now = state();
    m_stack->setCurrentWidget(now == State::Loading ? m_cover : now == State::SignedOut ? m_signedOut : m_signedIn);
    if (static_cast<int>(now) != m_shownState) {
        m_shownState = static_cast<int>(now);
        // names is indexed by the State value, so its order has to follow the enum's.
        static const char *names[] = {"loading", "signed out", "signed in"};
        diagnostics::print(diagnostics::cloudAccount(QLatin1String(names[m_shownState])));
    }
    // Every change asks the report for a new pass, not only a change of view.
    m_report->request();
}

QWidget *CloudSettings::makeSignedOut() {
    auto *page = new QWidget();
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 19);
    column->setSpacing(0);
    column->addLayout(supportRow(page));
    column->addSpacing(118);
    column->addWidget(centred(QStringLiteral("⛅\nScreenshot Cloud"), TextStyle::hero()), 0, Qt::AlignHCenter);
    column->addSpacing(20);
    column->addWidget(centred(QStringLiteral(
                                  "Please Sign in to start uploading your screenshots \nto the Quillnest Cloud."),
                              TextStyle::contentS()),
                      0, Qt::AlignHCenter);
    column->addSpacing(28);
    auto *signIn = new MorvaneButton(QStringLiteral("Sign In"), MorvaneButtonType::Primary, ColorScheme::Light);
    signIn->setObjectName(QStringLiteral("signIn"));
    signIn->setFixedSize(144, 36);
    connect(signIn, &MorvaneButton::clicked, this, [] { SettingsRequests::shared().requestLogin(); });
    column->addWidget(signIn, 0, Qt::AlignHCenter);
    column->addStretch(1);
    column->addWidget(centred(QStringLiteral("After you Sign In to your account through the browser once, \nthe "
                                             "Quillnest app will log in automatically at every launch thereafter."),
                              TextStyle::contentXS()),
                      0, Qt::AlignHCenter);
    return page;
}

QWidget *CloudSettings::makeSignedIn() {
    auto *page = new QWidget();
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *header = new QWidget();
    // The fixed height keeps the white panel below starting at the same place whatever the
    // greeting's length.
    header->setFixedHeight(188);
    auto *headerColumn = new QVBoxLayout(header);
    headerColumn->setContentsMargins(0, 0, 0, 0);
    headerColumn->setSpacing(6);
    headerColumn->addLayout(supportRow(header));
    headerColumn->addSpacing(12);
    // The account's name, as its owner typed it.
    m_greeting = centred(QString(), TextStyle::hero().typed());
    m_greeting->setObjectName(QStringLiteral("greeting"));
    headerColumn->addWidget(m_greeting, 0, Qt::AlignHCenter);
    auto *account = new QHBoxLayout();
    account->setSpacing(0);
    account->addStretch(1);
    account->addWidget(
        new KitLabel(QStringLiteral("You are logged in. "), TextStyle::contentS(), Color::Gray::hex8D8D8D()));
    auto *logOut =
        new LinkButton(QStringLiteral("Log Out?"), TextStyle::contentSUnderlined(), Color::Gray::hex8D8D8D());
    logOut->setObjectName(QStringLiteral("logOut"));
    connect(logOut, &LinkButton::clicked, this, [] { SettingsRequests::shared().requestLogout(); });
    account->addWidget(logOut);
    account->addStretch(1);
    headerColumn->addLayout(account);
    headerColumn->addStretch(1);
    column->addWidget(header);

    auto *panel = new QWidget();
    // The panel paints its own white ground over the gray page colour.
    panel->setAutoFillBackground(true);
    QPalette pal = panel->palette();
    pal.setColor(QPalette::Window, Qt::white);
    panel->setPalette(pal);
    auto *panelColumn = new QVBoxLayout(panel);
    panelColumn->setContentsMargins(0, 24, 0, 19);
    panelColumn->setSpacing(0);
    panelColumn->addWidget(new Divider(Color::Button::hexE7E7E7(), 328, 1), 0, Qt::AlignHCenter);
    panelColumn->addStretch(1);
    auto *bottom = new QHBoxLayout();
    bottom->setContentsMargins(24, 0, 20, 0);
    auto *deleteAccount =
        new LinkButton(QStringLiteral("Delete my account"), TextStyle::contentS(), Color::Gray::hex8D8D8D());
    deleteAccount->setObjectName(QStringLiteral("deleteAccount"));
    connect(deleteAccount, &LinkButton::clicked, this,
            [] { UrlOpener::open(Defines::webHost() + QStringLiteral("/settings")); });
    bottom->addWidget(deleteAccount);
    bottom->addStretch(1);
    auto *refresh =
        new MorvaneButton(QStringLiteral("Refresh settings"), MorvaneButtonType::Secondary, ColorScheme::Light);
    refresh->setObjectName(QStringLiteral("refresh"));
    refresh->setFixedSize(128, 24);
    connect(refresh, &MorvaneButton::clicked, this, &CloudSettings::refreshSettings);
    bottom->addWidget(refresh);
    panelColumn->addLayout(bottom);
    column->addWidget(panel, 1);
    return page;
}

void CloudSettings::refreshSettings() {
    // Setting the flag makes the model notify the view model, which brings up the spinner.
    m_settings.setSettingsLoader(true);
    SettingsRequests::shared().requestProjectsReload();
    QPointer<SettingsModel> settings(&m_settings);
    // The flag is lowered after two seconds whether or not the reload has finished. The timer
    // belongs to the model rather than the page, so the flag is cleared even if the page closes
    // first.
    QTimer::singleShot(2000, &m_settings, [settings] {
        if (settings)
            settings->setSettingsLoader(false);
    });
}

// The page's gray ground sits behind both views, matching the loading cover's fill.
void CloudSettings::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.fillRect(rect(), Color::Gray::hexF6F6F6());
}

void CloudSettings::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // Showing the page asks the report for a pass, as each apply does.
    m_report->request();
}

} // namespace qn

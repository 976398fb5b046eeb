/*
 * Builds the About settings page as one column: a support link that opens a mail to the support
 * address, the app icon, a version label, and a banner picture with invisible click areas that
 * open web pages. Clicking the version label switches it between the short text (name and version)
 * and the full text (which adds the build). The banner areas and the list from bannerAddresses are
 * paired by position: the site area first, then the four app areas. The controls report is
 * requested again whenever the page is shown and whenever the version text changes.
 */
#include "settings/AboutSettings.h"

#include "app/state/Defines.h"
#include "platform/Diagnostics.h"
#include "platform/desktop/UrlOpener.h"
#include "settings/ControlsReport.h"
#include "settings/LinkButton.h"
#include "uikit/BundleInfo.h"
#include "uikit/Color.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QSvgRenderer>
#include <QVBoxLayout>

namespace qn {

namespace {
constexpr int kBannerHeight = 280;

// An invisible area of the banner that opens a page; the pointer turns into a hand
// over it.
class BannerArea : public QAbstractButton {
public:
    // A clickable area with no look of its own. Strong focus means it takes focus from both Tab
    // and a click.
    explicit BannerArea(QWidget *parent) : QAbstractButton(parent) {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
    }

protected:
    // Painting nothing lets the banner picture show through, so only the area's geometry decides
    // where a click lands.
    void paintEvent(QPaintEvent *) override {}
};

// The banner picture, stretched across the page, with its click areas on top.
class Banner : public QWidget {
public:
    explicit Banner(QWidget *parent = nullptr)
        : QWidget(parent), m_svg(QStringLiteral(":/images/banner@settings.svg")) {
        // The height is fixed and the width follows the page. The SVG is rendered into the whole
        // rect, so the picture stretches sideways to fit the page's width.
        setFixedHeight(kBannerHeight);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        // If the banner resource fails to load, the area stays blank and nothing else changes.
        if (m_svg.isValid())
            m_svg.render(&p, QRectF(rect()));
    }

private:
    QSvgRenderer m_svg;
};
} // namespace

// A null bundle falls back to BundleInfo::main(), which supplies both version texts.
AboutSettings::AboutSettings(const BundleInfo *bundle, QWidget *parent)
    : QWidget(parent), m_bundle(bundle ? *bundle : BundleInfo::main()),
      m_report(new ControlsReport(this, diagnostics::settingsPage(QStringLiteral("About")))) {
    setObjectName(QStringLiteral("page"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *supportRow = new QHBoxLayout();
    supportRow->setContentsMargins(21, 15, 21, 10);
    supportRow->addStretch(1);
    auto *support = new LinkButton(QStringLiteral("Support"), TextStyle::contentS(), Color::Gray::hexB7B7B7());
    support->setObjectName(QStringLiteral("support"));
    supportRow->addWidget(support);
    column->addLayout(supportRow);
    connect(support, &LinkButton::clicked, this,
            [] { UrlOpener::open(QStringLiteral("mailto:") + Defines::supportMail()); });

    auto *identity = new QVBoxLayout();
    identity->setContentsMargins(0, 0, 0, 39);
    identity->setSpacing(0);
    // Without an icon, both the icon row and its 9-wide gap are left out, so the version label
    // moves up.
    const QIcon icon = BundleInfo::appIcon();
    if (!icon.isNull()) {
        auto *iconView = new QLabel();
        iconView->setObjectName(QStringLiteral("appIcon"));
        iconView->setFixedSize(80, 80);
        iconView->setScaledContents(true);
        // The pixmap is asked for at the screen's device pixel ratio and shown scaled to 80x80, so
        // it stays sharp on high-density screens.
        iconView->setPixmap(icon.pixmap(QSize(80, 80), devicePixelRatioF()));
        identity->addWidget(iconView, 0, Qt::AlignHCenter);
        identity->addSpacing(9);
    }
    m_version = new LinkButton(shortVersionText(m_bundle), TextStyle::contentMLoose(), Color::Gray::hex282828());
    m_version->setObjectName(QStringLiteral("version"));
    identity->addWidget(m_version, 0, Qt::AlignHCenter);
    column->addLayout(identity);
    // Switching the text changes the label's width, so the layout must be told to measure it
    // again. The report is requested so it records the new text.
    connect(m_version, &LinkButton::clicked, this, [this] {
        m_showFullVersion = !m_showFullVersion;
        m_version->setText(m_showFullVersion ? fullVersionText(m_bundle) : shortVersionText(m_bundle));
        m_version->updateGeometry();
        m_report->request();
    });

    column->addStretch(1);
    auto *banner = new Banner();
    banner->setObjectName(QStringLiteral("banner"));
    column->addWidget(banner);

    // The top area opens the maker's site; four app areas sit at the banner's foot.
    const QStringList addresses = bannerAddresses();
    // These are fixed pixel rectangles on the banner. They do not scale with the stretched
    // picture, so they line up with it only at its natural width.
    auto *top = new BannerArea(banner);
    top->setGeometry(0, 0, 534, 150);
    top->setObjectName(QStringLiteral("bannerSite"));
    m_areas << top;
    // Under the four app pictures of the banner; the last one kept inside the page.
    const int xs[] = {0, 165, 335, 434};
    for (int i = 0; i < 4; ++i) {
        auto *area = new BannerArea(banner);
        area->setGeometry(xs[i], 248, 100, 32);
        area->setObjectName(QStringLiteral("bannerApp%1").arg(i + 1));
        m_areas << area;
    }
    // Area i opens address i: 0 is the site and 1 to 4 are the app pages. value() returns an empty
    // string for an index the list does not have.
    for (int i = 0; i < m_areas.size(); ++i) {
        const QString address = addresses.value(i);
        connect(m_areas[i], &QAbstractButton::clicked, this, [address] { UrlOpener::open(address); });
    }
}

QStringList AboutSettings::bannerAddresses() {
    const QString site = Defines::productWebsite();
    return {site, site + QStringLiteral("/apps/quillnest"), site + QStringLiteral("/apps/lantern"),
            site + QStringLiteral("/apps/inkpot"), site + QStringLiteral("/apps/tally")};
}

QString AboutSettings::shortVersionText(const BundleInfo &bundle) {
    // A missing name or version becomes an empty piece, so a bundle with no version gives the name
    // followed by a single space.
    return bundle.appName().value_or(QString()) + QLatin1Char(' ') + bundle.appVersion().value_or(QString());
}

QString AboutSettings::fullVersionText(const BundleInfo &bundle) {
    // The result reads "<name> <version> (build <number>)". A missing build number shows as
    // "(build -)".
    return shortVersionText(bundle) + QStringLiteral(" (build ") + bundle.buildNumber().value_or(QStringLiteral("-")) +
           QLatin1Char(')');
}

void AboutSettings::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.fillRect(rect(), Color::Gray::hexF6F6F6());
}

void AboutSettings::showEvent(QShowEvent *event) {
    // The report is requested on every show, not only the first one.
    QWidget::showEvent(event);
    m_report->request();
}

} // namespace qn

/*
 * Builds the service's addresses from a host, the API path and an endpoint's path. The host is the
 * production one unless the build's bundle identifier equals the development one. In that case an
 * atomic choice, set by setDevelopmentHost and read on every call to host(), picks the plain or
 * the TLS development server. Every address function goes through host(), so that choice reaches
 * all of them, the update feed included.
 */
#include "app/state/Defines.h"

#include "BuildInfo.h"
#include "platform/desktop/UrlOpener.h"

#include <QUrl>
#include <atomic>

namespace qn {

namespace {
// Shared by every thread that builds an address; atomic so that setDevelopmentHost may run
// alongside a reader.
std::atomic<Defines::DevelopmentHost> g_developmentHost{Defines::DevelopmentHost::Plain};
} // namespace

bool Defines::isDevIdentifier(const QString &bundleIdentifier) {
    return bundleIdentifier == QLatin1String(build::kDevBundleIdentifier);
}

QString Defines::hostFor(const QString &bundleIdentifier, DevelopmentHost which) {
    if (!isDevIdentifier(bundleIdentifier))
        return QString::fromUtf8(build::kProductionHost);
    return QString::fromUtf8(which == DevelopmentHost::Tls ? build::kDevelopmentTlsHost : build::kDevelopmentHost);
}

void Defines::setDevelopmentHost(DevelopmentHost which) { g_developmentHost = which; }

bool Defines::isDev() {
    static const bool dev = isDevIdentifier(QString::fromUtf8(build::kBundleIdentifier));
    return dev;
}

QString Defines::host() {
    // Both candidates are computed on the first call, but the choice is read each time, so a later
    // setDevelopmentHost still changes the answer. Outside the development build both are the
    // production host.
    static const QString plain = hostFor(QString::fromUtf8(build::kBundleIdentifier), DevelopmentHost::Plain);
    static const QString tls = hostFor(QString::fromUtf8(build::kBundleIdentifier), DevelopmentHost::Tls);
    return g_developmentHost == DevelopmentHost::Tls ? tls : plain;
}

QString Defines::webHost() { return host(); }
QString Defines::apiPath() { return QStringLiteral("/api/v2"); }

QString Defines::path(Endpoint endpoint) {
    switch (endpoint) {
    case Endpoint::MagicLink: return QStringLiteral("/iwannagohome");
    case Endpoint::MagicLinkSecond: return QStringLiteral("/login_iwgh");
    case Endpoint::GetUserTrayInfo: return QStringLiteral("/get_user_tray_info");
    case Endpoint::Settings: return QStringLiteral("/settings");
    case Endpoint::ReadAllComments: return QStringLiteral("/read_all_comments");
    case Endpoint::CreateTask: return QStringLiteral("/create_task");
    case Endpoint::CreateDraft: return QStringLiteral("/create_draft");
    }
    // Only a value outside the enumerators (a cast integer) gets here; the empty path leaves just
    // the API root.
    return QString();
}

QString Defines::api() { return host() + apiPath(); }
QString Defines::readAllComments() { return api() + path(Endpoint::ReadAllComments); }
QString Defines::getUserTrayInfo() { return api() + path(Endpoint::GetUserTrayInfo); }
QString Defines::settings() { return api() + path(Endpoint::Settings); }
QString Defines::createTask() { return api() + path(Endpoint::CreateTask); }
QString Defines::createDraft() { return api() + path(Endpoint::CreateDraft); }
QString Defines::magicLink() { return api() + path(Endpoint::MagicLink); }
QString Defines::magicLinkSecond() { return api() + path(Endpoint::MagicLinkSecond); }

// A path that does not start with "/" can change the authority: "@other/x" after the host makes
// "other" the host, and the comparison of scheme, host and port then refuses it.
std::optional<QString> Defines::serviceAddress(const QString &path) {
    const QString address = host() + path;
    const QUrl url(address, QUrl::StrictMode);
    const QUrl base(host());
    if (!UrlOpener::isWebPage(url) || url.host() != base.host() || url.port() != base.port() ||
        url.scheme() != base.scheme())
        return std::nullopt;
    return address;
}

QString Defines::productWebsite() { return QString::fromUtf8(build::kProductionHost); }
QString Defines::productWebsiteTitle() {
    QString title = productWebsite();
    title.remove(QStringLiteral("https://"));
    return title;
}
QString Defines::supportMail() { return QStringLiteral("support@quillnest.app"); }
QString Defines::updateFeed() { return host() + QStringLiteral("/updates/linux.json"); }

} // namespace qn

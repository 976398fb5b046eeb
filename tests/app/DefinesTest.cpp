/*
 * Pins down how the service host, and every endpoint under it, is chosen. hostFor maps an
 * application identifier and a plain or TLS choice to a host, and only the exact development
 * identifier gets the development hosts. setDevelopmentHost switches the host while running, so
 * each derived address must move with it. serviceAddress accepts only paths that keep the browser
 * on that host.
 */
#include "app/state/Defines.h"

#include "BuildInfo.h"

#include <QHostAddress>
#include <QUrl>
#include <gtest/gtest.h>
#include <optional>

using namespace qn;

// Only the development build may be pointed elsewhere, and only at its own loopback
// hosts: asking a production build for the TLS development host changes nothing.
TEST(Defines, OnlyTheDevelopmentIdentifierSelectsTheDevelopmentHosts) {
    using Which = Defines::DevelopmentHost;
    const QString production = QString::fromUtf8(build::kProductionHost);
    const QString development = QString::fromUtf8(build::kDevelopmentHost);
    const QString developmentTls = QString::fromUtf8(build::kDevelopmentTlsHost);
    EXPECT_EQ(Defines::hostFor(QStringLiteral("com.orvalen.QuillnestSnapDev")), development);
    EXPECT_EQ(Defines::hostFor(QStringLiteral("com.orvalen.QuillnestSnapDev"), Which::Tls), developmentTls);
    // Near misses all fall back to production, for both choices: no suffix, different case, a
    // trailing space, something unrelated, or an empty identifier.
    for (const char *id : {"com.orvalen.QuillnestSnap", "com.orvalen.quillnestsnapdev", "com.orvalen.QuillnestSnapDev ",
                           "something.else", ""})
        for (Which which : {Which::Plain, Which::Tls})
            EXPECT_EQ(Defines::hostFor(QString::fromUtf8(id), which), production) << id;
    // Endpoints are built by appending paths that begin with a slash, so a trailing slash on the
    // host would give a double one.
    EXPECT_FALSE(production.endsWith(QLatin1Char('/')));
    const QUrl tls(developmentTls);
    EXPECT_EQ(tls.scheme(), QStringLiteral("https"));
    // The TLS development host must be a loopback address.
    EXPECT_TRUE(QHostAddress(tls.host()).isLoopback()) << developmentTls.toStdString();
    // A port different from the plain host's keeps the two development hosts apart.
    EXPECT_NE(tls.port(), QUrl(development).port());
}

// The choice made at start-up moves every address with it, links shown to the user
// included.
TEST(Defines, TheChosenDevelopmentHostCarriesEveryAddress) {
    using Which = Defines::DevelopmentHost;
    const QString plain = Defines::host();
    Defines::setDevelopmentHost(Which::Tls);
    const QString tls = Defines::host();
    const QString api = Defines::createTask();
    const auto link = Defines::serviceAddress(QStringLiteral("/t/x"));
    const QString feed = Defines::updateFeed();
    // The host is switched back before any check, so a failing expectation cannot leave the TLS
    // host set for later tests.
    Defines::setDevelopmentHost(Which::Plain);
    EXPECT_EQ(Defines::host(), plain);
    // In a production build the switch changes nothing, so the TLS host equals the plain one and
    // the remaining checks are skipped.
    if (!Defines::isDev()) {
        EXPECT_EQ(tls, plain);
        return;
    }
    EXPECT_EQ(tls, QString::fromUtf8(build::kDevelopmentTlsHost));
    EXPECT_EQ(api, tls + QStringLiteral("/api/v2/create_task"));
    EXPECT_EQ(link, std::optional<QString>(tls + QStringLiteral("/t/x")));
    EXPECT_EQ(feed, tls + QStringLiteral("/updates/linux.json"));
}

TEST(Defines, EndpointsHangOffTheHost) {
    EXPECT_EQ(Defines::webHost(), Defines::host());
    EXPECT_EQ(Defines::api(), Defines::host() + QStringLiteral("/api/v2"));
    EXPECT_EQ(Defines::magicLink(), Defines::api() + QStringLiteral("/iwannagohome"));
    EXPECT_EQ(Defines::magicLinkSecond(), Defines::api() + QStringLiteral("/login_iwgh"));
    EXPECT_EQ(Defines::getUserTrayInfo(), Defines::api() + QStringLiteral("/get_user_tray_info"));
    EXPECT_EQ(Defines::settings(), Defines::api() + QStringLiteral("/settings"));
    EXPECT_EQ(Defines::readAllComments(), Defines::api() + QStringLiteral("/read_all_comments"));
    EXPECT_EQ(Defines::createTask(), Defines::api() + QStringLiteral("/create_task"));
    EXPECT_EQ(Defines::createDraft(), Defines::api() + QStringLiteral("/create_draft"));
}

// Paths from the service must not lead the browser to another host.
TEST(Defines, ServiceAddressesStayOnTheServiceHost) {
    struct Case {
        const char *path;
        bool ok;
    };
    // A path is accepted only if it starts with a slash and has no space. Because the address is
    // host plus path, a leading @, dot or colon would be read as user info, a longer host name or
    // a port.
    const Case cases[] = {
        {"/d/abc", true},           {"/public", true},          {"/", true},      {"d/abc", false},
        {"@evil.example/x", false}, {".evil.example/x", false}, {":99/x", false}, {"/a b", false},
    };
    for (const Case &c : cases) {
        const auto address = Defines::serviceAddress(QString::fromUtf8(c.path));
        EXPECT_EQ(address.has_value(), c.ok) << c.path;
        if (address) {
            EXPECT_EQ(*address, Defines::host() + QString::fromUtf8(c.path));
        }
    }
}

#include "cloud/HttpExchange.h"

#include <QSslError>
#include <gtest/gtest.h>

using namespace qn;

// A refused certificate is told by its most telling problem, in words a notice shows
// whole (it keeps 35 characters): a certificate nobody trusts is "not trusted" even
// when it has also expired or names another host.
TEST(HttpExchange, SecureConnectionFailuresAreToldByTheirMostTellingProblem) {
    using E = QSslError::SslError;
    const struct {
        QList<E> problems;
        const char *said;
    } cases[] = {
        {{}, "Secure connection failed"},
        {{E::SelfSignedCertificate}, "Server's certificate is not trusted"},
        {{E::SelfSignedCertificateInChain}, "Server's certificate is not trusted"},
        {{E::UnableToGetLocalIssuerCertificate, E::UnableToVerifyFirstCertificate},
         "Server's certificate is not trusted"},
        {{E::HostNameMismatch, E::SelfSignedCertificateInChain}, "Server's certificate is not trusted"},
        {{E::CertificateExpired, E::SelfSignedCertificate}, "Server's certificate is not trusted"},
        {{E::CertificateExpired}, "Server's certificate has expired"},
        {{E::HostNameMismatch, E::CertificateExpired}, "Server's certificate has expired"},
        {{E::CertificateNotYetValid}, "Server's certificate not yet valid"},
        {{E::HostNameMismatch}, "Certificate is for another server"},
        {{E::CertificateRevoked}, "Server's certificate is refused"},
        {{E::InvalidPurpose}, "Server's certificate is refused"},
    };
    for (const auto &c : cases) {
        QList<QSslError> problems;
        for (E e : c.problems)
            problems << QSslError(e);
        const QString said = HttpExchange::secureConnectionFailure(problems);
        EXPECT_EQ(said, QString::fromUtf8(c.said)) << c.problems.size();
        EXPECT_LE(said.size(), 35) << said.toStdString();
    }
}

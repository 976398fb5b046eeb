/*
 * Carries out one HTTP/1.1 POST over a plain or TLS socket, written and read by hand. `start`
 * checks the scheme, arms the deadline and connects; once the socket is connected (or, for TLS,
 * encrypted) `sendMore` writes the head and then pulls the body from `Body::next`, keeping no more
 * than a window unsent. `readAnswer` gathers bytes, `parseHead` reads the status and length, and
 * `parseBody` assembles a fixed-length or chunked body, while `closedByPeer` ends a body that has
 * no length. `finish` hands the result over once and schedules the object's deletion, and
 * `m_finished` turns any later signal into a no-op.
 */
#include "cloud/HttpExchange.h"

#include "platform/Diagnostics.h"

#include <QSslSocket>
#include <QStringList>
#include <QTcpSocket>
#include <algorithm>

namespace qn {

namespace {
// What the socket may hold unsent before the body is pulled further: enough to keep
// the connection busy, small next to any upload.
constexpr qint64 kWriteWindow = 256 * 1024;
// Cap on the status line and headers while their closing blank line has not yet arrived; a longer
// head is refused.
constexpr qint64 kMaxHeadBytes = 64 * 1024;

// Failures are shown in notices that keep 35 characters: the texts say it in fewer.
QString tooLarge(qint64 limit) { return QStringLiteral("Answer too large (over %1 MB)").arg(limit / (1024 * 1024)); }
} // namespace

// Each call to `next` returns the following piece of a copy of `data` that the lambda holds, up to
// `max` bytes, and an empty array once all of it is given. With 600 KB and the 256 KB window, the
// pieces are 256, 256 and 88 KB.
HttpExchange::Body HttpExchange::Body::bytes(const QByteArray &data, const QByteArray &contentType) {
    Body body;
    body.contentType = contentType;
    body.length = data.size();
    body.next = [data, offset = qint64(0)](qint64 max) mutable {
        const QByteArray piece = data.mid(offset, max);
        offset += piece.size();
        return piece;
    };
    return body;
}

// The order of the tests decides which text wins when several problems apply: a self-signed
// certificate that has also expired reads as "not trusted".
QString HttpExchange::secureConnectionFailure(const QList<QSslError> &problems) {
    const auto any = [&problems](std::initializer_list<QSslError::SslError> kinds) {
        return std::any_of(problems.begin(), problems.end(), [&kinds](const QSslError &problem) {
            return std::find(kinds.begin(), kinds.end(), problem.error()) != kinds.end();
        });
    };
    if (problems.isEmpty())
        return QStringLiteral("Secure connection failed");
    // No authority this system trusts vouches for it: whatever else is wrong with it
    // matters less.
    if (any({QSslError::SelfSignedCertificate, QSslError::SelfSignedCertificateInChain,
             QSslError::UnableToGetIssuerCertificate, QSslError::UnableToGetLocalIssuerCertificate,
             QSslError::UnableToVerifyFirstCertificate, QSslError::CertificateUntrusted,
             QSslError::CertificateRejected}))
        return QStringLiteral("Server's certificate is not trusted");
    if (any({QSslError::CertificateExpired}))
        return QStringLiteral("Server's certificate has expired");
    if (any({QSslError::CertificateNotYetValid}))
        return QStringLiteral("Server's certificate not yet valid");
    if (any({QSslError::HostNameMismatch}))
        return QStringLiteral("Certificate is for another server");
    return QStringLiteral("Server's certificate is refused");
}

// No handle is returned: the exchange lives under `parent` until it deletes itself, and its result
// arrives only through `done`.
void HttpExchange::post(QObject *parent, const QUrl &url, Body body, Limits limits, Done done) {
    auto *exchange = new HttpExchange(parent, url, std::move(body), limits, std::move(done));
    exchange->start();
}

HttpExchange::HttpExchange(QObject *parent, const QUrl &url, Body body, Limits limits, Done done)
    : QObject(parent), m_url(url), m_body(std::move(body)), m_limits(limits), m_done(std::move(done)) {}

// For an unsupported scheme the failure goes through a zero-delay timer, so `done` runs after
// `post` has returned, never inside it.
void HttpExchange::start() {
    const bool tls = m_url.scheme() == QLatin1String("https");
    if (!tls && m_url.scheme() != QLatin1String("http")) {
        QTimer::singleShot(0, this, [this] {
            fail(CloudError::transport(QStringLiteral("Unsupported address: ") + m_url.toString()));
        });
        return;
    }
    // One deadline covers everything from the connection attempt to the last byte of the answer.
    m_deadline.setSingleShot(true);
    connect(&m_deadline, &QTimer::timeout, this, [this] { fail(CloudError::timeout()); });
    m_deadline.start(m_limits.deadlineMs);

    // The scheme's standard port is used when the URL names none.
    const quint16 port = static_cast<quint16>(m_url.port(tls ? 443 : 80));
    if (tls) {
        auto *ssl = new QSslSocket(this);
        m_socket = ssl;
        // Sending waits for the handshake to finish, not for the TCP connection, so no request
        // bytes leave unencrypted.
        connect(ssl, &QSslSocket::encrypted, this, &HttpExchange::sendMore);
        ssl->connectToHostEncrypted(m_url.host(), port);
    } else {
        m_socket = new QTcpSocket(this);
        connect(m_socket, &QTcpSocket::connected, this, &HttpExchange::sendMore);
        m_socket->connectToHost(m_url.host(), port);
    }
    // Every drain of the socket's buffer calls `sendMore` again, which is what pulls the rest of a
    // large body.
    connect(m_socket, &QTcpSocket::bytesWritten, this, &HttpExchange::sendMore);
    connect(m_socket, &QTcpSocket::readyRead, this, &HttpExchange::readAnswer);
    connect(m_socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        // A close by the peer is handled like `disconnected`, because an answer without a length
        // ends exactly there.
        if (error == QAbstractSocket::RemoteHostClosedError) {
            closedByPeer();
        } else if (auto *ssl = qobject_cast<QSslSocket *>(m_socket);
                   ssl && error == QAbstractSocket::SslHandshakeFailedError) {
            // The TLS library's words ("The root certificate of the certificate chain is
            // self-signed, and untrusted") say little to a user and are cut in a notice;
            // they go to the terminal, the notice says it shorter.
            const QList<QSslError> problems = ssl->sslHandshakeErrors();
            // The distinct texts only, in the order they came, for the terminal report.
            QStringList words;
            for (const QSslError &problem : problems)
                if (!words.contains(problem.errorString()))
                    words << problem.errorString();
            if (words.isEmpty())
                words << m_socket->errorString();
            diagnostics::report(diagnostics::secureConnectionRefused(m_url.host(), words.join(QStringLiteral("; "))));
            fail(CloudError::transport(secureConnectionFailure(problems)));
        } else {
            fail(CloudError::transport(m_socket->errorString()));
        }
    });
    connect(m_socket, &QTcpSocket::disconnected, this, &HttpExchange::closedByPeer);
}

// Runs on connect or encryption and on each `bytesWritten`. It does nothing until the socket is
// connected and, for TLS, encrypted.
void HttpExchange::sendMore() {
    if (m_finished || !m_socket || m_socket->state() != QAbstractSocket::ConnectedState)
        return;
    if (auto *ssl = qobject_cast<QSslSocket *>(m_socket); ssl && !ssl->isEncrypted())
        return;
    // The head is written only once, ahead of the first body byte.
    if (!m_headSent) {
        m_headSent = true;
        QByteArray path = m_url.path(QUrl::FullyEncoded).toLatin1();
        if (path.isEmpty())
            path = "/";
        if (m_url.hasQuery())
            path += '?' + m_url.query(QUrl::FullyEncoded).toLatin1();
        QByteArray host = m_url.host(QUrl::FullyEncoded).toLatin1();
        // An IPv6 literal needs brackets in the Host header, e.g. `[::1]:8080`.
        if (host.contains(':'))
            host = '[' + host + ']';
        // The port appears in Host only when the URL names one explicitly.
        if (m_url.port() != -1)
            host += ':' + QByteArray::number(m_url.port());
        QByteArray head = "POST " + path + " HTTP/1.1\r\nHost: " + host +
                          "\r\nAccept: application/json\r\nUser-Agent: Quillnest\r\nConnection: close\r\n";
        if (!m_body.contentType.isEmpty())
            head += "Content-Type: " + m_body.contentType + "\r\n";
        head += "Content-Length: " + QByteArray::number(m_body.length) + "\r\n\r\n";
        m_socket->write(head);
    }
    // Body pieces are written while less than the window is queued. Each piece is at most the
    // window or what remains, whichever is smaller.
    while (m_sent < m_body.length && m_socket->bytesToWrite() < kWriteWindow) {
        const QByteArray piece =
            m_body.next ? m_body.next(std::min(kWriteWindow, m_body.length - m_sent)) : QByteArray();
        // An empty piece before `length` bytes are sent means the source gave less than the head
        // announced.
        if (piece.isEmpty()) {
            fail(CloudError::encoding(QStringLiteral("Upload data ended early")));
            return;
        }
        m_sent += piece.size();
        m_socket->write(piece);
    }
}

// Bytes pile up in `m_raw`; the head is parsed until it is found, then the body is parsed on every
// read.
void HttpExchange::readAnswer() {
    if (m_finished)
        return;
    m_raw += m_socket->readAll();
    if (!m_haveHead && !parseHead())
        return;
    if (m_finished)
        return;
    if (parseBody() && m_complete) {
        finish(Answer{m_status, m_answer});
    }
}

// Returns true only when a final (200–599) head has been consumed and accepted, and false while it
// is incomplete or has been refused.
bool HttpExchange::parseHead() {
    for (;;) {
        const qsizetype end = m_raw.indexOf("\r\n\r\n");
        if (end < 0) {
            if (m_raw.size() > kMaxHeadBytes)
                fail(CloudError::transport(QStringLiteral("Answer header too large")));
            return false;
        }
        // The lines split on `\n`; the `\r` left at their ends is removed by the trims below.
        const QList<QByteArray> lines = m_raw.left(end).split('\n');
        // The head and its blank line are dropped; whatever follows is the start of the body (or
        // of another head after an interim answer).
        m_raw.remove(0, end + 4);
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        bool ok = false;
        const int status = first.value(1).toInt(&ok);
        // For example, "HTTP/1.1 204 No Content" gives 204; a missing or non-numeric status is
        // refused.
        if (!first.value(0).startsWith("HTTP/1.") || !ok || status < 100 || status > 599) {
            fail(CloudError::transport(QStringLiteral("Answer is not HTTP")));
            return false;
        }
        // Interim answers ("100 Continue") precede the real one.
        if (status < 200)
            continue;
        m_status = status;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray &line = lines[i];
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0)
                continue;
            const QByteArray name = line.left(colon).trimmed().toLower();
            const QByteArray value = line.mid(colon + 1).trimmed();
            // If the header repeats, the last Content-Length seen is the one kept.
            if (name == "content-length") {
                const qint64 length = value.toLongLong(&ok);
                if (!ok || length < 0) {
                    fail(CloudError::transport(QStringLiteral("Answer has a bad length")));
                    return false;
                }
                m_contentLength = length;
            } else if (name == "transfer-encoding" && value.toLower().contains("chunked")) {
                m_chunked = true;
            }
        }
        // Chunked encoding takes precedence over any Content-Length given.
        if (m_chunked)
            m_contentLength = -1;
        m_haveHead = true;
        // The protocol knows no redirects; following one would hand the access token
        // to whoever the answer names.
        if (m_status >= 300 && m_status < 400) {
            fail(CloudError::transport(QStringLiteral("Redirect refused (HTTP %1)").arg(m_status)));
            return false;
        }
        // A declared length over the cap is refused before any of the body is read; an unknown
        // length (-1) passes here and is checked as bytes arrive.
        if (m_contentLength > m_limits.maxAnswerBytes) {
            fail(CloudError::transport(tooLarge(m_limits.maxAnswerBytes)));
            return false;
        }
        return true;
    }
}

// Returns false only after refusing the answer, and sets `m_complete` once the body is whole.
// Without a known length, bytes keep accumulating until the connection closes.
bool HttpExchange::parseBody() {
    if (!m_chunked) {
        m_answer += m_raw;
        m_raw.clear();
        if (m_answer.size() > m_limits.maxAnswerBytes) {
            fail(CloudError::transport(tooLarge(m_limits.maxAnswerBytes)));
            return false;
        }
        // Any bytes beyond the declared length are dropped.
        if (m_contentLength >= 0 && m_answer.size() >= m_contentLength) {
            m_answer.truncate(m_contentLength);
            m_complete = true;
        }
        return true;
    }
    for (;;) {
        // -1 means the next thing expected is a chunk's size line.
        if (m_chunkLeft < 0) {
            const qsizetype eol = m_raw.indexOf("\r\n");
            if (eol < 0) {
                if (m_raw.size() > 1024) {
                    fail(CloudError::transport(QStringLiteral("Answer is not valid HTTP")));
                    return false;
                }
                return true;
            }
            bool ok = false;
            // The size is hex and any extension after ';' is ignored: "1a;x=y" gives 26.
            const qint64 size = m_raw.left(eol).split(';').value(0).trimmed().toLongLong(&ok, 16);
            m_raw.remove(0, eol + 2);
            if (!ok || size < 0) {
                fail(CloudError::transport(QStringLiteral("Answer is not valid HTTP")));
                return false;
            }
            if (size == 0) {
                // Trailers, if any, are not needed: the body is whole.
                m_complete = true;
                return true;
            }
            // The cap is checked against the size the chunk announces, before its bytes are taken.
            if (m_answer.size() + size > m_limits.maxAnswerBytes) {
                fail(CloudError::transport(tooLarge(m_limits.maxAnswerBytes)));
                return false;
            }
            m_chunkLeft = size;
        }
        if (m_chunkLeft > 0) {
            const qint64 take = std::min<qint64>(m_chunkLeft, m_raw.size());
            m_answer += m_raw.left(take);
            m_raw.remove(0, take);
            m_chunkLeft -= take;
            if (m_chunkLeft > 0)
                return true;
        }
        // The chunk's closing line break.
        if (m_raw.size() < 2)
            return true;
        m_raw.remove(0, 2);
        m_chunkLeft = -1;
    }
}

// Reached both through the error handler and through `disconnected`; the `m_finished` checks keep
// the second call harmless.
void HttpExchange::closedByPeer() {
    if (m_finished)
        return;
    // Any bytes still buffered in the socket are parsed first, since they may complete the answer.
    readAnswer();
    if (m_finished)
        return;
    // An answer without a length ends with the connection.
    if (m_haveHead && !m_chunked && m_contentLength < 0) {
        finish(Answer{m_status, m_answer});
        return;
    }
    fail(CloudError::transport(m_haveHead ? QStringLiteral("Connection broke off mid-answer")
                                          : QStringLiteral("Connection closed without answer")));
}

// `done` runs after `deleteLater` but before control returns to the event loop, so the object is
// still alive while the callback runs.
void HttpExchange::finish(CloudResult<Answer> result) {
    if (m_finished)
        return;
    m_finished = true;
    m_deadline.stop();
    if (m_socket) {
        // Signals are cut before `abort`, so its `disconnected` and error signals cannot re-enter
        // this object.
        m_socket->disconnect(this);
        m_socket->abort();
    }
    m_raw.clear();
    // The answer is handed on before this object goes, and only once.
    Done done = std::move(m_done);
    deleteLater();
    if (done)
        done(std::move(result));
}

} // namespace qn

/*
 * Checks a JSON version feed and compares it with the running version and build. check() starts a
 * request bounded by a deadline and a size cap, and keeps the reply in m_pending. finished()
 * parses the reply and emits one of two signals. An interactive check then queues tellUser() to
 * show a dialog. parseFeed() and isNewer() are static, so they work without a network.
 */
#include "platform/net/UpdateChecker.h"

#include "platform/desktop/UrlOpener.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPushButton>
#include <QTimer>
#include <QVersionNumber>

namespace qn {

UpdateChecker::UpdateChecker(const QString &feedUrl, const QString &version, const QString &build, QObject *parent)
    : QObject(parent), m_feedUrl(feedUrl), m_version(version), m_build(build) {}

void UpdateChecker::checkInBackground() { check(false); }
void UpdateChecker::checkInteractively() { check(true); }

void UpdateChecker::check(bool interactive) {
    // A background check already under way answers for both.
    if (m_pending && !interactive)
        return;
    if (!m_network)
        m_network = new QNetworkAccessManager(this);
    QNetworkRequest request{QUrl(m_feedUrl)};
    request.setTransferTimeout(m_deadlineMs);
    QNetworkReply *reply = m_network->get(request);
    m_pending = reply;
    // The transfer timeout restarts with every byte; this one does not.
    QTimer::singleShot(m_deadlineMs, reply, [reply] { reply->abort(); });
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64 total) {
        // `total` is -1 when the length is unknown, so in that case only the received count can
        // trip the limit.
        if (received > kMaxFeedBytes || total > kMaxFeedBytes)
            reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, interactive] {
        // Deferred deletion keeps the reply readable through finished().
        reply->deleteLater();
        finished(reply, interactive);
    });
}

std::optional<UpdateChecker::Update> UpdateChecker::parseFeed(const QByteArray &json) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject o = doc.object();
    if (!o.value(QStringLiteral("version")).isString())
        return std::nullopt;
    Update update;
    update.version = o.value(QStringLiteral("version")).toString();
    // A version that does not parse, such as "abc", gives a null number and rejects the feed.
    if (QVersionNumber::fromString(update.version).isNull())
        return std::nullopt;
    const QJsonValue build = o.value(QStringLiteral("build"));
    // A numeric build 14 becomes "14". A missing build becomes an empty string.
    update.build = build.isDouble() ? QString::number(build.toInteger()) : build.toString();
    update.url = o.value(QStringLiteral("url")).toString();
    return update;
}

bool UpdateChecker::isNewer(const Update &update, const QString &version, const QString &build) {
    const int order =
        QVersionNumber::compare(QVersionNumber::fromString(update.version), QVersionNumber::fromString(version));
    if (order != 0)
        return order > 0;
    bool ok1 = false, ok2 = false;
    const qlonglong theirs = update.build.toLongLong(&ok1);
    const qlonglong ours = build.toLongLong(&ok2);
    // Builds decide only when both parse: "14" against "" gives false.
    return ok1 && ok2 && theirs > ours;
}

void UpdateChecker::finished(QNetworkReply *reply, bool interactive) {
    std::optional<Update> update;
    QString failure;
    if (reply->error() != QNetworkReply::NoError) {
        failure = reply->errorString();
    } else if (reply->bytesAvailable() > kMaxFeedBytes) {
        failure = tr("The update information could not be read.");
    } else {
        update = parseFeed(reply->readAll());
        if (!update)
            failure = tr("The update information could not be read.");
    }
    // A failed or malformed check emits updateNotFound.
    const bool newer = update && isNewer(*update, m_version, m_build);
    if (newer)
        Q_EMIT updateFound();
    else
        Q_EMIT updateNotFound();
    if (interactive)
        QTimer::singleShot(0, this, [this, update, failure, newer] { tellUser(update, failure, newer); });
}

void UpdateChecker::tellUser(const std::optional<Update> &update, const QString &failure, bool newer) {
    QMessageBox box;
    // The version and the failure come from the network: shown as the text they are.
    const auto exec = [&box] {
        // Runs after the texts are set, so the labels that show them already exist.
        for (QLabel *label : box.findChildren<QLabel *>())
            label->setTextFormat(Qt::PlainText);
        box.exec();
    };
    box.setIcon(QMessageBox::Information);
    box.setWindowTitle(QStringLiteral("Quillnest"));
    if (!failure.isEmpty()) {
        box.setText(tr("Could not check for updates"));
        box.setInformativeText(failure);
        exec();
    } else if (newer) {
        box.setText(tr("Quillnest %1 is available").arg(update->version));
        box.setInformativeText(tr("You have version %1.").arg(m_version));
        QPushButton *download = box.addButton(tr("Download"), QMessageBox::AcceptRole);
        box.addButton(tr("Later"), QMessageBox::RejectRole);
        box.setDefaultButton(download);
        exec();
        if (box.clickedButton() == download)
            UrlOpener::openWebPage(update->url);
    } else {
        box.setText(tr("You’re up to date!"));
        box.setInformativeText(tr("Quillnest %1 is the newest version.").arg(m_version));
        exec();
    }
}

} // namespace qn

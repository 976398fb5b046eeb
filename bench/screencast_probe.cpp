// The frozen picture on a Wayland desktop, two ways, timed from the request to the
// pixels in hand: the Screenshot portal (a request, the desktop's PNG file, read) and
// a ScreenCast session kept open beforehand (the newest picture of its PipeWire
// stream, converted to the overlay's image). Run on the desktop by
// screencast_latency.py; prints one JSON object.
//
//   screencast_probe [--runs N] [--settle-ms M]
#include "platform/desktop/PortalRequest.h"
#include "platform/screen/ScreenStream.h"
#include "platform/screen/wayland/PipeWireVideoReader.h"
#include "platform/screen/wayland/ScreenCastFrames.h"
#include "platform/screen/wayland/ScreenCastSession.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <optional>
#include <thread>

using namespace qn;

namespace {

double percentile(std::vector<double> v, double p) {
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    const double at = p * double(v.size() - 1);
    const size_t lo = size_t(at);
    const size_t hi = std::min(lo + 1, v.size() - 1);
    return v[lo] + (v[hi] - v[lo]) * (at - double(lo));
}

QJsonObject summary(const std::vector<double> &ms) {
    QJsonArray all;
    for (double m : ms)
        all.append(m);
    return {{QStringLiteral("median_ms"), percentile(ms, 0.5)},
            {QStringLiteral("p90_ms"), percentile(ms, 0.9)},
            {QStringLiteral("runs"), int(ms.size())},
            {QStringLiteral("all_ms"), all}};
}

void waitMs(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// One Screenshot request, non-interactive: milliseconds to the decoded picture, or
// nothing with `error`.
std::optional<double> screenshotOnce(QString *error, QSize *size) {
    QElapsedTimer timer;
    timer.start();
    QEventLoop loop;
    auto *request = new PortalRequest(QDBusConnection::sessionBus());
    std::optional<PortalAnswer> answer;
    QObject::connect(request, &PortalRequest::finished, &loop, [&](const PortalAnswer &a) {
        answer = a;
        loop.quit();
    });
    request->start(QStringLiteral("org.freedesktop.portal.Screenshot"), QStringLiteral("Screenshot"), {QString()},
                   {{QStringLiteral("interactive"), false}}, 30'000);
    loop.exec();
    if (!answer || !answer->granted()) {
        *error = answer ? answer->error : QStringLiteral("no answer");
        return std::nullopt;
    }
    const QString path = QUrl(answer->results.value(QStringLiteral("uri")).toString()).toLocalFile();
    QImage picture(path);
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    QFile::remove(path);
    if (picture.isNull()) {
        *error = QStringLiteral("unreadable picture at ") + path;
        return std::nullopt;
    }
    *size = picture.size();
    return ms;
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    int runs = 20;
    int settleMs = 300;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == QLatin1String("--runs"))
            runs = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--settle-ms"))
            settleMs = args[i + 1].toInt();
    }
    QJsonObject out;

    // The kept session: opened once (the desktop's question, if any, is asked here).
    QElapsedTimer openTimer;
    openTimer.start();
    ScreenCastSession session(QDBusConnection::sessionBus());
    QEventLoop loop;
    QString failure;
    QObject::connect(&session, &ScreenCastSession::opened, &loop, &QEventLoop::quit);
    QObject::connect(&session, &ScreenCastSession::failed, &loop, [&](ScreenCastSession::Failure, const QString &why) {
        failure = why;
        loop.quit();
    });
    session.open({});
    loop.exec();
    PipeWireVideoReader reader;
    if (failure.isEmpty() && !session.streams().empty()) {
        UniqueFd fd = session.takePipeWireFd();
        if (!reader.open(fd.release(), session.streams().front().node, {}, 10'000, &failure) && failure.isEmpty())
            failure = QStringLiteral("no picture");
    }
    if (!failure.isEmpty()) {
        out.insert(QStringLiteral("screencast_error"), failure);
    } else {
        out.insert(QStringLiteral("screencast_open_ms"), double(openTimer.nsecsElapsed()) / 1e6);
        // The picture the session holds: each new one the desktop sends replaces it
        // (on a thread of its own, as the program would keep it).
        std::mutex heldMutex;
        QImage held;
        std::atomic<bool> stop{false};
        std::atomic<int> pictures{0};
        std::thread keeper([&] {
            while (!stop) {
                reader.takeNewest([&](const screencast::SourcePicture &picture, int64_t) {
                    QImage image(picture.size, QImage::Format_ARGB32);
                    screencast::convertArea(picture, QRect(QPoint(0, 0), picture.size), image.bits(),
                                            int(image.bytesPerLine()), picture.size);
                    std::lock_guard lock(heldMutex);
                    held = std::move(image);
                    ++pictures;
                });
                std::this_thread::sleep_for(std::chrono::milliseconds(4));
            }
        });
        // A request takes the newest picture as the overlay would: its own copy.
        std::vector<double> kept;
        QSize size;
        for (int i = 0; i < runs; ++i) {
            waitMs(settleMs);
            QElapsedTimer timer;
            timer.start();
            QImage copy;
            {
                std::lock_guard lock(heldMutex);
                copy = held.copy();
            }
            if (copy.isNull())
                continue;
            kept.push_back(double(timer.nsecsElapsed()) / 1e6);
            size = copy.size();
        }
        // How stale the kept picture can be: from a change of the desktop (its
        // background colour, through sway) to the kept picture showing it.
        std::vector<double> fresh;
        if (!qEnvironmentVariableIsEmpty("SWAYSOCK")) {
            for (int i = 0; i < runs; ++i) {
                waitMs(settleMs);
                const QRgb colour = qRgb(0x20 + (i * 37) % 0xC0, 0x60, 0x90 + (i * 11) % 0x60);
                QElapsedTimer timer;
                timer.start();
                QProcess::execute(
                    QStringLiteral("swaymsg"),
                    {QStringLiteral("output * bg #%1 solid_color").arg(colour & 0xFFFFFF, 6, 16, QLatin1Char('0'))});
                bool seen = false;
                while (!seen && timer.elapsed() < 5000) {
                    {
                        std::lock_guard lock(heldMutex);
                        seen = !held.isNull() &&
                               (held.pixel(held.width() / 2, held.height() - 2) & 0xFFFFFF) == (colour & 0xFFFFFF);
                    }
                    if (!seen)
                        std::this_thread::sleep_for(std::chrono::microseconds(500));
                }
                if (seen)
                    fresh.push_back(double(timer.nsecsElapsed()) / 1e6);
            }
        }
        out.insert(QStringLiteral("screencast_change_to_kept_picture"), summary(fresh));
        // Each new picture of the desktop costs a conversion while the session is
        // kept, also when nobody asks: timed apart, as the idle price.
        QElapsedTimer convertTimer;
        std::vector<double> convert;
        for (int i = 0; i < std::max(5, runs / 2); ++i) {
            QImage image;
            {
                std::lock_guard lock(heldMutex);
                image = held;
            }
            if (image.isNull())
                break;
            QImage again(image.size(), QImage::Format_ARGB32);
            const screencast::SourcePicture source{image.constBits(), image.size(), int(image.bytesPerLine()),
                                                   screencast::PixelLayout::BGRx};
            convertTimer.start();
            screencast::convertArea(source, QRect(QPoint(0, 0), image.size()), again.bits(), int(again.bytesPerLine()),
                                    image.size());
            convert.push_back(double(convertTimer.nsecsElapsed()) / 1e6);
        }
        stop = true;
        keeper.join();
        reader.close();
        session.close();
        out.insert(QStringLiteral("screencast_kept"), summary(kept));
        out.insert(QStringLiteral("screencast_conversion_per_picture"), summary(convert));
        out.insert(QStringLiteral("screencast_pictures_received"), pictures.load());
        out.insert(QStringLiteral("screencast_size"), QStringLiteral("%1x%2").arg(size.width()).arg(size.height()));
    }

    std::vector<double> shots;
    QString shotError;
    QSize shotSize;
    std::optional<double> first;
    for (int i = 0; i < runs + 1; ++i) {
        waitMs(settleMs);
        const auto ms = screenshotOnce(&shotError, &shotSize);
        if (!ms)
            break;
        // The first request may carry the desktop's question: told apart.
        if (i == 0)
            first = ms;
        else
            shots.push_back(*ms);
    }
    if (!shotError.isEmpty())
        out.insert(QStringLiteral("screenshot_error"), shotError);
    if (first)
        out.insert(QStringLiteral("screenshot_first_ms"), *first);
    out.insert(QStringLiteral("screenshot"), summary(shots));
    out.insert(QStringLiteral("screenshot_size"), QStringLiteral("%1x%2").arg(shotSize.width()).arg(shotSize.height()));
    std::fputs(QJsonDocument(out).toJson(QJsonDocument::Compact).constData(), stdout);
    std::fputs("\n", stdout);
    return 0;
}

#include "platform/ocr/Ocr.h"

#include <QDir>
#include <QFile>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#include <future>
#include <thread>
#include <unistd.h>

namespace qn {
namespace {

QByteArray nameOf(const QString &task) {
    QFile file(QStringLiteral("/proc/self/task/%1/comm").arg(task));
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed() : QByteArray();
}

// Threads that carry the process's own name: the ones the test starts, and any an
// OpenMP runtime starts for its teams (Qt names its threads after their work).
int unnamedThreads() {
    const QByteArray process = nameOf(QString::number(::getpid()));
    int count = 0;
    for (const QString &task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        count += nameOf(task) == process ? 1 : 0;
    return count;
}

QImage textPicture(const QString &text) {
    QImage image(900, 120, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(40);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(image.rect(), Qt::AlignCenter, text);
    return image;
}

// Tesseract's OpenMP teams hand work between their threads thousands of times a
// line; on a busy machine each hand-over waits for a core and a crop took minutes.
// A recognition runs on the thread that asks for it and on no team of its own.
// OpenMP keeps a team's threads for as long as the thread that led it lives, so they
// are counted while the asking thread still waits.
TEST(Ocr, ReadsOnTheAskingThreadWithoutATeamOfItsOwn) {
    const QImage picture = textPicture(QStringLiteral("Quillnest reads 2026"));
    // A sanitizer's runtime starts a thread of its own with the program's first one.
    std::thread([] {}).join();
    const int before = unnamedThreads();
    std::promise<QString> read;
    std::promise<void> release;
    std::thread asking([&] {
        read.set_value(recognizeText(picture));
        release.get_future().wait();
    });
    const QString text = read.get_future().get();
    const int during = unnamedThreads();
    release.set_value();
    asking.join();
    EXPECT_TRUE(text.contains(QStringLiteral("Quillnest reads 2026"))) << text.toStdString();
    EXPECT_EQ(during, before + 1) << "threads besides the one asking";
}

} // namespace
} // namespace qn

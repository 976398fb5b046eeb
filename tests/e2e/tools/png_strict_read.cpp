// Reads a PNG file as a strict libpng reader does (benign errors are errors, every row
// is read) and writes its pixels to standard output as a PPM picture; on a refusal,
// says why on standard error and exits with 1.
//
//   qn_png_strict_read <file.png> > pixels.ppm
#include "support/StrictPngRead.h"

#include <QFile>
#include <cstdio>

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <file.png>\n", argv[0]);
        return 2;
    }
    QFile file(QString::fromLocal8Bit(argv[1]));
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot open %s\n", argv[1]);
        return 2;
    }
    const qn::test::Strict read = qn::test::readStrictly(file.readAll());
    if (!read.error.isEmpty()) {
        std::fprintf(stderr, "%s\n", read.error.toUtf8().constData());
        return 1;
    }
    const QImage rgb = read.image.convertToFormat(QImage::Format_RGB888);
    std::printf("P6\n%d %d\n255\n", rgb.width(), rgb.height());
    for (int y = 0; y < rgb.height(); ++y)
        std::fwrite(rgb.constScanLine(y), 3, std::size_t(rgb.width()), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}

#include "capture/PngWriter.h"

#include "platform/RowBands.h"

#include <QThread>
#include <algorithm>
#include <cstring>
#include <vector>
#include <zlib.h>

namespace qn {

namespace {
void putBigEndian(char *out, quint32 v) {
    out[0] = char(v >> 24);
    out[1] = char(v >> 16);
    out[2] = char(v >> 8);
    out[3] = char(v);
}

void putBigEndian(QByteArray &out, quint32 v) {
    char bytes[4];
    putBigEndian(bytes, v);
    out.append(bytes, 4);
}

void appendChunk(QByteArray &out, const char *type, const QByteArray &data) {
    putBigEndian(out, quint32(data.size()));
    const qsizetype start = out.size();
    out.append(type, 4);
    out.append(data);
    const auto *crcStart = reinterpret_cast<const Bytef *>(out.constData() + start);
    putBigEndian(out, quint32(crc32(0, crcStart, uInt(out.size() - start))));
}

enum class Pixels { Opaque, Straight, Premultiplied };

// One row with the Sub filter (each byte minus the same byte of the pixel to its left);
// premultiplied rows come here straightened.
uchar *filterRow(const QRgb *px, int width, Pixels kind, uchar *out) {
    *out++ = 1; // Sub
    QRgb left = 0;
    switch (kind) {
    case Pixels::Opaque:
        for (int x = 0; x < width; ++x) {
            const QRgb p = px[x];
            *out++ = uchar(qRed(p) - qRed(left));
            *out++ = uchar(qGreen(p) - qGreen(left));
            *out++ = uchar(qBlue(p) - qBlue(left));
            left = p;
        }
        break;
    case Pixels::Premultiplied:
    case Pixels::Straight:
        for (int x = 0; x < width; ++x) {
            const QRgb p = px[x];
            *out++ = uchar(qRed(p) - qRed(left));
            *out++ = uchar(qGreen(p) - qGreen(left));
            *out++ = uchar(qBlue(p) - qBlue(left));
            *out++ = uchar(qAlpha(p) - qAlpha(left));
            left = p;
        }
        break;
    }
    return out;
}
} // namespace

PngPieces PngPieces::compress(const QImage &source, LargeBufferCache &cache) {
    PngPieces pieces;
    if (source.isNull())
        return pieces;
    const bool alpha = source.hasAlphaChannel();
    // The formats a screen or a painted picture comes in are read as they are: a
    // converted copy would be another screen-sized picture.
    QImage image = source;
    Pixels kind = Pixels::Opaque;
    if (!alpha) {
        if (image.format() != QImage::Format_RGB32)
            image = image.convertToFormat(QImage::Format_RGB32);
    } else if (image.format() == QImage::Format_ARGB32_Premultiplied) {
        kind = Pixels::Premultiplied;
    } else {
        kind = Pixels::Straight;
        if (image.format() != QImage::Format_ARGB32)
            image = image.convertToFormat(QImage::Format_ARGB32);
    }
    const int channels = alpha ? 4 : 3;
    const int width = image.width();
    const int height = image.height();
    const qsizetype rowBytes = 1 + qsizetype(width) * channels;
    const int threads = std::max(1, QThread::idealThreadCount());
    const int bandCount = std::clamp(height / 64, 1, threads * 2);
    // A few rows at a time are filtered into a buffer that stays in the core's cache
    // and deflated from there.
    const int chunkRows = int(std::clamp<qsizetype>((64 << 10) / rowBytes, 1, 64));

    QList<Band> bands(bandCount);
    Band *const bandData = bands.data();
    std::vector<char> ok(bandCount, 0);
    forEachIndex(bandCount, [&](int index) {
        const int first = height * index / bandCount;
        const int last = height * (index + 1) / bandCount;
        const bool final = index == bandCount - 1;
        Band &band = bandData[index];
        z_stream z{};
        // Run-length matching only: after the Sub filter a screen is mostly runs (flat
        // areas become zeros), and on detailed pictures it compresses as well as the
        // fastest full search at half the time.
        if (deflateInit2(&z, 1, Z_DEFLATED, -15, 8, Z_RLE) != Z_OK)
            return;
        band.length = uLong(rowBytes * (last - first));
        const std::size_t bound = deflateBound(&z, band.length) + 16;
        band.deflated = cache.take(bound);
        if (!band.deflated) {
            deflateEnd(&z);
            return;
        }
        std::vector<uchar> filtered(std::size_t(rowBytes) * std::size_t(chunkRows));
        z.next_out = band.deflated->data();
        z.avail_out = uInt(bound);
        int result = Z_OK;
        for (int y = first; y < last && result == Z_OK; y += chunkRows) {
            const int end = std::min(last, y + chunkRows);
            uchar *out = filtered.data();
            if (kind == Pixels::Premultiplied) {
                // Straightened a few rows at a time, by the toolkit's own conversion.
                const QImage rows = QImage(image.constScanLine(y), width, end - y, image.bytesPerLine(),
                                           QImage::Format_ARGB32_Premultiplied)
                                        .convertToFormat(QImage::Format_ARGB32);
                for (int row = 0; row < rows.height(); ++row)
                    out = filterRow(reinterpret_cast<const QRgb *>(rows.constScanLine(row)), width, Pixels::Straight,
                                    out);
            } else {
                for (int row = y; row < end; ++row)
                    out = filterRow(reinterpret_cast<const QRgb *>(image.constScanLine(row)), width, kind, out);
            }
            const auto length = uInt(out - filtered.data());
            band.adler = adler32(band.adler, filtered.data(), length);
            z.next_in = filtered.data();
            z.avail_in = length;
            const int flush = end < last ? Z_NO_FLUSH : final ? Z_FINISH : Z_FULL_FLUSH;
            result = deflate(&z, flush);
        }
        ok[index] = final ? result == Z_STREAM_END : result == Z_OK && z.avail_in == 0;
        band.size = qsizetype(z.total_out);
        band.crc = crc32(0, band.deflated->data(), uInt(band.size));
        deflateEnd(&z);
    });
    if (std::find(ok.begin(), ok.end(), 0) != ok.end())
        return pieces;

    putBigEndian(pieces.m_header, quint32(width));
    putBigEndian(pieces.m_header, quint32(height));
    pieces.m_header.append(char(8));             // bits per sample
    pieces.m_header.append(char(alpha ? 6 : 2)); // RGBA or RGB
    pieces.m_header.append(3, char(0));          // deflate, adaptive filtering, no interlace
    pieces.m_bands = std::move(bands);
    pieces.m_valid = true;
    return pieces;
}

QByteArray PngPieces::join() const {
    if (!m_valid)
        return {};
    // IDAT: the zlib header, the bands' raw deflate streams, the Adler-32 of all rows.
    const char zlibHeader[2] = {char(0x78), char(0x01)};
    qsizetype idatSize = 2 + 4;
    for (const Band &band : m_bands)
        idatSize += band.size;

    QByteArray head("\x89PNG\r\n\x1a\n", 8);
    appendChunk(head, "IHDR", m_header);
    // The file's one allocation: length, type, data and CRC of IDAT, then IEND.
    QByteArray png(head.size() + 4 + 4 + idatSize + 4 + 12, Qt::Uninitialized);
    std::memcpy(png.data(), head.constData(), std::size_t(head.size()));
    char *out = png.data() + head.size();
    putBigEndian(out, quint32(idatSize));
    std::memcpy(out + 4, "IDAT", 4);
    std::memcpy(out + 8, zlibHeader, 2);
    uLong crc = crc32(0, reinterpret_cast<const Bytef *>(out + 4), 6);
    uLong adler = 1;
    char *at = out + 10;
    for (const Band &band : m_bands) {
        std::memcpy(at, band.deflated->data(), std::size_t(band.size));
        at += band.size;
        crc = crc32_combine(crc, band.crc, z_off_t(band.size));
        adler = adler32_combine(adler, band.adler, z_off_t(band.length));
    }
    putBigEndian(at, quint32(adler));
    crc = crc32(crc, reinterpret_cast<const Bytef *>(at), 4);
    putBigEndian(at + 4, quint32(crc));
    at += 8;
    // IEND
    putBigEndian(at, 0);
    std::memcpy(at + 4, "IEND", 4);
    putBigEndian(at + 8, quint32(crc32(0, reinterpret_cast<const Bytef *>("IEND"), 4)));
    return png;
}

QByteArray encodePng(const QImage &image) { return PngPieces::compress(image).join(); }

} // namespace qn

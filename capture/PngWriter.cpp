#include "capture/PngWriter.h"

#include "platform/RowBands.h"

#include <QThread>
#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <vector>
#include <zlib.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// A row's bytes as the file holds them: R, G, B (and A) for each pixel.
void unpackRow(const QRgb *px, int width, bool alpha, uchar *out) {
    if (alpha) {
        for (int x = 0; x < width; ++x, out += 4) {
            const QRgb p = px[x];
            out[0] = uchar(qRed(p));
            out[1] = uchar(qGreen(p));
            out[2] = uchar(qBlue(p));
            out[3] = uchar(qAlpha(p));
        }
    } else {
        for (int x = 0; x < width; ++x, out += 3) {
            const QRgb p = px[x];
            out[0] = uchar(qRed(p));
            out[1] = uchar(qGreen(p));
            out[2] = uchar(qBlue(p));
        }
    }
}

unsigned magnitude(uchar v) { return v < 128 ? v : 256u - v; }

int paethPredictor(int a, int b, int c) {
    const int pa = std::abs(b - c);
    const int pb = std::abs(a - c);
    const int pc = std::abs(a + b - 2 * c);
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

#if defined(__SSE2__)
// The predictor for 8 bytes, widened to 16 bits.
__m128i paethPredictor(__m128i a, __m128i b, __m128i c) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i bc = _mm_sub_epi16(b, c);
    const __m128i ac = _mm_sub_epi16(a, c);
    const __m128i both = _mm_add_epi16(bc, ac);
    const __m128i pa = _mm_max_epi16(bc, _mm_sub_epi16(zero, bc));
    const __m128i pb = _mm_max_epi16(ac, _mm_sub_epi16(zero, ac));
    const __m128i pc = _mm_max_epi16(both, _mm_sub_epi16(zero, both));
    const __m128i takeC = _mm_cmpgt_epi16(pb, pc);
    const __m128i nearerOfBC = _mm_or_si128(_mm_andnot_si128(takeC, b), _mm_and_si128(takeC, c));
    const __m128i notA = _mm_cmpgt_epi16(pa, _mm_min_epi16(pb, pc));
    return _mm_or_si128(_mm_andnot_si128(notA, a), _mm_and_si128(notA, nearerOfBC));
}

// The sum of the bytes' magnitudes as signed values, in the two halves of the result.
__m128i magnitudeSum(__m128i v) {
    const __m128i zero = _mm_setzero_si128();
    return _mm_sad_epu8(_mm_min_epu8(v, _mm_sub_epi8(zero, v)), zero);
}

unsigned total(__m128i sums) { return unsigned(_mm_cvtsi128_si32(sums) + _mm_cvtsi128_si32(_mm_srli_si128(sums, 8))); }
#endif

// The row filtered each of PNG's five ways; writes the filter type and the row with
// the smallest sum of magnitudes (what libpng's adaptive filtering picks too: small
// differences make the bytes the compressor sees repeat). `prev` is the row above,
// zeros for the first one; `scratch` holds four rows of `length` bytes.
uchar *filterRow(const uchar *cur, const uchar *prev, int length, int bpp, uchar *scratch, uchar *out) {
    uchar *const sub = scratch;
    uchar *const up = scratch + length;
    uchar *const average = scratch + 2 * length;
    uchar *const paeth = scratch + 3 * length;
    unsigned sums[5] = {};
    int i = 0;
    for (; i < bpp; ++i) {
        sub[i] = cur[i];
        up[i] = uchar(cur[i] - prev[i]);
        average[i] = uchar(cur[i] - (prev[i] >> 1));
        paeth[i] = up[i];
        sums[0] += magnitude(cur[i]);
        sums[1] += magnitude(sub[i]);
        sums[2] += magnitude(up[i]);
        sums[3] += magnitude(average[i]);
        sums[4] += magnitude(paeth[i]);
    }
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i lowBit = _mm_set1_epi8(1);
    __m128i sumNone = zero, sumSub = zero, sumUp = zero, sumAverage = zero, sumPaeth = zero;
    for (; i + 16 <= length; i += 16) {
        const auto load = [](const uchar *at) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(at)); };
        const __m128i x = load(cur + i);
        const __m128i a = load(cur + i - bpp);
        const __m128i b = load(prev + i);
        const __m128i c = load(prev + i - bpp);
        const __m128i vSub = _mm_sub_epi8(x, a);
        const __m128i vUp = _mm_sub_epi8(x, b);
        // floor((a + b) / 2) from the rounding-up average.
        const __m128i vAverage =
            _mm_sub_epi8(x, _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), lowBit)));
        const __m128i predictedLow =
            paethPredictor(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero), _mm_unpacklo_epi8(c, zero));
        const __m128i predictedHigh =
            paethPredictor(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero), _mm_unpackhi_epi8(c, zero));
        const __m128i vPaeth = _mm_sub_epi8(x, _mm_packus_epi16(predictedLow, predictedHigh));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(sub + i), vSub);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(up + i), vUp);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(average + i), vAverage);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(paeth + i), vPaeth);
        sumNone = _mm_add_epi64(sumNone, magnitudeSum(x));
        sumSub = _mm_add_epi64(sumSub, magnitudeSum(vSub));
        sumUp = _mm_add_epi64(sumUp, magnitudeSum(vUp));
        sumAverage = _mm_add_epi64(sumAverage, magnitudeSum(vAverage));
        sumPaeth = _mm_add_epi64(sumPaeth, magnitudeSum(vPaeth));
    }
    sums[0] += total(sumNone);
    sums[1] += total(sumSub);
    sums[2] += total(sumUp);
    sums[3] += total(sumAverage);
    sums[4] += total(sumPaeth);
#endif
    for (; i < length; ++i) {
        const int a = cur[i - bpp];
        const int b = prev[i];
        const int c = prev[i - bpp];
        sub[i] = uchar(cur[i] - a);
        up[i] = uchar(cur[i] - b);
        average[i] = uchar(cur[i] - ((a + b) >> 1));
        paeth[i] = uchar(cur[i] - paethPredictor(a, b, c));
        sums[0] += magnitude(cur[i]);
        sums[1] += magnitude(sub[i]);
        sums[2] += magnitude(up[i]);
        sums[3] += magnitude(average[i]);
        sums[4] += magnitude(paeth[i]);
    }
    int best = 0;
    for (int type = 1; type < 5; ++type)
        if (sums[type] < sums[best])
            best = type;
    *out++ = uchar(best);
    std::memcpy(out, best == 0 ? cur : scratch + (best - 1) * length, std::size_t(length));
    return out + length;
}

qsizetype zeroBytes(const uchar *data, qsizetype length) {
    qsizetype zeros = 0;
    qsizetype i = 0;
#if defined(__SSE2__)
    // Each zero byte becomes a 1 and the bytes are summed, which SSE2 does without
    // the population count instruction the baseline processor lacks.
    const __m128i zero = _mm_setzero_si128();
    __m128i sums = zero;
    for (; i + 16 <= length; i += 16) {
        const __m128i isZero = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(data + i)), zero);
        sums = _mm_add_epi64(sums, _mm_sad_epu8(_mm_sub_epi8(zero, isZero), zero));
    }
    zeros = _mm_cvtsi128_si64(sums) + _mm_cvtsi128_si64(_mm_srli_si128(sums, 8));
#endif
    for (; i < length; ++i)
        zeros += data[i] == 0;
    return zeros;
}

// Chooses the compressor's setting for each stretch of filtered rows. Matching earlier
// strings (glyphs, icons, repeated widgets) is what makes text and interfaces small,
// and costs little there; on grain (photographs, noisy wallpapers) nothing repeats,
// the search costs two to three times the encoding of the rest, and run-length
// matching alone gives the same size. Rows that cross both, as a busy desktop's rows
// cross small windows of text and of photographs, are mostly grain by their bytes:
// matching there costs as much as on a photograph and saves well under one per cent.
class StretchKind {
public:
    // Whether the filtered bytes are mostly grain: mostly non-zero, and few 4-byte
    // strings that also occur within the compressor's window (grain of few levels,
    // whose strings do repeat, compresses better with matching).
    bool isGrain(const uchar *data, qsizetype length, qsizetype rowBytes) {
        const quint32 start = m_position;
        m_position += quint32(length);
        if ((length - zeroBytes(data, length)) * 10 < length * 3)
            return false;
        // Every other row is searched: a line of text is many rows high, and rows two
        // apart are still within the window. Strings are taken at every third byte and
        // looked for at every second one, so a repeat at any even distance is found
        // within a few bytes of its start.
        qsizetype probed = 0;
        qsizetype repeated = 0;
        for (qsizetype row = 0; row < length; row += 2 * rowBytes) {
            const qsizetype end = std::min(length, row + rowBytes);
            probed += end - row;
            int third = 0;
            for (qsizetype i = row; i + 4 <= end; i += 2) {
                quint32 word;
                std::memcpy(&word, data + i, 4);
                // Runs of one byte (a zero word among them, which an unused entry
                // holds) are run-length matching's own.
                if (word == (word & 0xff) * 0x01010101u)
                    continue;
                Seen &seen = m_seen[(word * 0x9E3779B1u) >> (32 - kTableBits)];
                // Positions wrap around; only the distance counts.
                const quint32 at = start + quint32(i);
                if (seen.word == word && at - seen.at < kWindow)
                    repeated += 2;
                if (third == 0)
                    seen = {word, at};
                third = third == 2 ? 0 : third + 1;
            }
        }
        const qsizetype enough = probed * kRepeatedPerCent / 100;
        return repeated < enough;
    }

private:
    static constexpr int kTableBits = 12;
    // A page of text has 15 % and more, grain of a photograph or a wallpaper under 1 %,
    // a desktop of small windows of both 2 to 8 %.
    static constexpr int kRepeatedPerCent = 8;
    static constexpr quint32 kWindow = 32 << 10; // deflate's
    struct Seen {
        quint32 word = 0;
        quint32 at = 0;
    };
    std::array<Seen, std::size_t(1) << kTableBits> m_seen{};
    quint32 m_position = 0;
};

// The zlib header (2 bytes) and the Adler-32 of the rows (4) around the deflate data.
constexpr qsizetype kZlibFraming = 6;

// Lazy string matching: within a few per cent of the size at zlib's default level 6
// (other tools' files), at two thirds of its time on text.
constexpr int kMatchingLevel = 5;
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
    const int rowLength = width * channels;
    const qsizetype rowBytes = 1 + qsizetype(rowLength);
    const int threads = std::max(1, QThread::idealThreadCount());
    const int bandCount = std::clamp(height / 64, 1, threads * 2);
    // A few rows at a time are filtered into a buffer that stays in the core's cache
    // and deflated from there.
    const int chunkRows = int(std::clamp<qsizetype>((64 << 10) / rowBytes, 1, 64));
    // Room in every chunk for the zlib header before the first piece and the checksum
    // after the last.
    const qsizetype pieceBytes = maxIdatData(width, height, alpha) - kZlibFraming;

    QList<Band> bands(bandCount);
    Band *const bandData = bands.data();
    std::vector<char> ok(bandCount, 0);
    forEachIndex(bandCount, [&](int index) {
        const int first = height * index / bandCount;
        const int last = height * (index + 1) / bandCount;
        const bool final = index == bandCount - 1;
        Band &band = bandData[index];
        z_stream z{};
        if (deflateInit2(&z, kMatchingLevel, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
            return;
        band.length = uLong(rowBytes * (last - first));
        // Every change of setting ends a deflate block: a few bytes more at most.
        const std::size_t bound = deflateBound(&z, band.length) + 16 + std::size_t(last - first) * 8;
        band.deflated = cache.take(bound);
        if (!band.deflated) {
            deflateEnd(&z);
            return;
        }
        // The unpacked rows (this one and the one above, which the filters look at), the
        // filters' trial rows, the filtered chunk.
        std::vector<uchar> rows(std::size_t(rowLength) * 6);
        uchar *cur = rows.data();
        uchar *prev = cur + rowLength;
        uchar *const scratch = prev + rowLength;
        std::vector<uchar> filtered(std::size_t(rowBytes) * std::size_t(chunkRows));
        // Premultiplied rows are straightened a few at a time, by the toolkit's own
        // conversion.
        const auto straightRows = [&](int y, int end) {
            return QImage(image.constScanLine(y), width, end - y, image.bytesPerLine(),
                          QImage::Format_ARGB32_Premultiplied)
                .convertToFormat(QImage::Format_ARGB32);
        };
        if (first > 0) {
            const QImage above = kind == Pixels::Premultiplied ? straightRows(first - 1, first) : QImage();
            unpackRow(reinterpret_cast<const QRgb *>(above.isNull() ? image.constScanLine(first - 1)
                                                                    : above.constScanLine(0)),
                      width, alpha, prev);
        } else {
            std::fill(prev, prev + rowLength, uchar(0));
        }
        StretchKind stretches;
        bool grain = false;
        z.next_out = band.deflated->data();
        z.avail_out = uInt(bound);
        int result = Z_OK;
        for (int y = first; y < last && result == Z_OK; y += chunkRows) {
            const int end = std::min(last, y + chunkRows);
            const QImage straight = kind == Pixels::Premultiplied ? straightRows(y, end) : QImage();
            uchar *out = filtered.data();
            for (int row = y; row < end; ++row) {
                const uchar *line = straight.isNull() ? image.constScanLine(row) : straight.constScanLine(row - y);
                unpackRow(reinterpret_cast<const QRgb *>(line), width, alpha, cur);
                out = filterRow(cur, prev, rowLength, channels, scratch, out);
                std::swap(cur, prev);
            }
            const auto length = uInt(out - filtered.data());
            band.adler = adler32(band.adler, filtered.data(), length);
            if (stretches.isGrain(filtered.data(), length, rowBytes) != grain) {
                grain = !grain;
                result = grain ? deflateParams(&z, 1, Z_RLE) : deflateParams(&z, kMatchingLevel, Z_DEFAULT_STRATEGY);
                if (result != Z_OK)
                    break;
            }
            z.next_in = filtered.data();
            z.avail_in = length;
            const int flush = end < last ? Z_NO_FLUSH : final ? Z_FINISH : Z_FULL_FLUSH;
            result = deflate(&z, flush);
        }
        ok[index] = final ? result == Z_STREAM_END : result == Z_OK && z.avail_in == 0;
        band.size = qsizetype(z.total_out);
        for (qsizetype at = 0; at < band.size; at += pieceBytes)
            band.pieceCrcs.push_back(
                quint32(crc32(0, band.deflated->data() + at, uInt(std::min(pieceBytes, band.size - at)))));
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
    pieces.m_pieceBytes = pieceBytes;
    pieces.m_valid = true;
    return pieces;
}

qsizetype PngPieces::maxIdatData(int width, int height, bool alpha) {
    constexpr qsizetype kMegabyte = qsizetype(1) << 20;
    const qsizetype rowBytes = 1 + qsizetype(width) * (alpha ? 4 : 3);
    const qsizetype raw = rowBytes * height;
    const qsizetype libpngBound = raw + 6 + 5 * (raw / std::min<qsizetype>(rowBytes, 32566) + 1);
    return std::min(kMegabyte, libpngBound);
}

QByteArray PngPieces::join() const {
    if (!m_valid)
        return {};
    // The zlib stream: a header, the bands' raw deflate streams, the Adler-32 of all
    // rows. 32K window, and "fast" in the header's compression-level hint (level 5).
    const char zlibHeader[2] = {char(0x78), char(0x5E)};
    uLong adler = 1;
    qsizetype chunks = 0;
    qsizetype streamBytes = kZlibFraming;
    for (const Band &band : m_bands) {
        adler = adler32_combine(adler, band.adler, z_off_t(band.length));
        chunks += qsizetype(band.pieceCrcs.size());
        streamBytes += band.size;
    }
    if (chunks == 0)
        return {};
    char adlerBytes[4];
    putBigEndian(adlerBytes, quint32(adler));

    QByteArray head("\x89PNG\r\n\x1a\n", 8);
    appendChunk(head, "IHDR", m_header);
    // The file's one allocation: the chunks' length, type and CRC around the stream,
    // then IEND.
    QByteArray png(head.size() + 12 * chunks + streamBytes + 12, Qt::Uninitialized);
    std::memcpy(png.data(), head.constData(), std::size_t(head.size()));
    char *at = png.data() + head.size();
    const uLong typeCrc = crc32(0, reinterpret_cast<const Bytef *>("IDAT"), 4);
    qsizetype written = 0;
    for (const Band &band : m_bands) {
        for (std::size_t piece = 0; piece < band.pieceCrcs.size(); ++piece) {
            const qsizetype offset = qsizetype(piece) * m_pieceBytes;
            const qsizetype length = std::min(m_pieceBytes, band.size - offset);
            const bool first = written == 0;
            const bool last = ++written == chunks;
            putBigEndian(at, quint32(length + (first ? 2 : 0) + (last ? 4 : 0)));
            std::memcpy(at + 4, "IDAT", 4);
            at += 8;
            uLong crc = typeCrc;
            if (first) {
                std::memcpy(at, zlibHeader, 2);
                crc = crc32(crc, reinterpret_cast<const Bytef *>(zlibHeader), 2);
                at += 2;
            }
            std::memcpy(at, band.deflated->data() + offset, std::size_t(length));
            crc = crc32_combine(crc, band.pieceCrcs[piece], z_off_t(length));
            at += length;
            if (last) {
                std::memcpy(at, adlerBytes, 4);
                crc = crc32(crc, reinterpret_cast<const Bytef *>(adlerBytes), 4);
                at += 4;
            }
            putBigEndian(at, quint32(crc));
            at += 4;
        }
    }
    // IEND
    putBigEndian(at, 0);
    std::memcpy(at + 4, "IEND", 4);
    putBigEndian(at + 8, quint32(crc32(0, reinterpret_cast<const Bytef *>("IEND"), 4)));
    Q_ASSERT(at + 12 == png.data() + png.size());
    return png;
}

QByteArray encodePng(const QImage &image) { return PngPieces::compress(image).join(); }

} // namespace qn

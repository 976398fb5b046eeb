/*
 * Compresses a picture with qCompress in horizontal bands, one per ideal thread, but never more
 * bands than rows. Each band is packed through forEachIndex, and unpack() puts the bands back into
 * a fresh QImage of the recorded size, format and pixel ratio. Bands hold rows without line
 * padding, so each row is copied to the new image's own stride. If any band fails to pack, the
 * whole result is null; if any band unpacks to the wrong size, unpack() returns a null image.
 */
#include "capture/PackedPicture.h"

#include "platform/RowBands.h"

#include <QThread>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <numeric>
#include <vector>

namespace qn {

namespace {
// Fast rather than small: a screen is mostly flat areas, which the quickest level
// already packs tightly, and the recording waits for it.
constexpr int kLevel = 1;
} // namespace

PackedPicture PackedPicture::pack(const QImage &image) {
    PackedPicture packed;
    if (image.isNull())
        return packed;
    const int height = image.height();
    const int bands = std::clamp(QThread::idealThreadCount(), 1, height);
    // Rows per band, rounded up, so the band count may come out below the thread count: 10 rows on
    // 8 threads gives 2 rows per band and 5 bands.
    packed.m_bandRows = (height + bands - 1) / bands;
    packed.m_size = image.size();
    packed.m_format = image.format();
    packed.m_pixelRatio = image.devicePixelRatio();
    // Only the pixel bytes of a row, without any padding the image adds.
    const qsizetype rowBytes = qsizetype(image.width()) * image.depth() / 8;
    std::vector<int> starts;
    for (int y = 0; y < height; y += packed.m_bandRows)
        starts.push_back(y);
    const int bandRows = packed.m_bandRows;
    // With no padding the band's rows lie contiguous, so they are compressed straight from the
    // image's memory with no copy.
    const bool tight = image.bytesPerLine() == rowBytes;
    const auto packBand = [&image, rowBytes, bandRows, height, tight](int start) {
        const int rows = std::min(bandRows, height - start);
        if (tight)
            return qCompress(image.constScanLine(start), rowBytes * rows, kLevel);
        // Rows packed without their line padding, so that the picture they come back
        // as may have a stride of its own.
        QByteArray plain(rowBytes * rows, Qt::Uninitialized);
        for (int r = 0; r < rows; ++r)
            std::memcpy(plain.data() + r * rowBytes, image.constScanLine(start + r), size_t(rowBytes));
        return qCompress(plain, kLevel);
    };
    QList<QByteArray> result(qsizetype(starts.size()));
    forEachIndex(int(starts.size()), [&](int i) { result[i] = packBand(starts[size_t(i)]); });
    // qCompress gives an empty array on failure, and one missing band makes the picture
    // unrecoverable.
    if (std::any_of(result.cbegin(), result.cend(), [](const QByteArray &b) { return b.isEmpty(); }))
        return {};
    packed.m_bands = result;
    return packed;
}

QImage PackedPicture::unpack() const {
    if (isNull())
        return {};
    QImage image(m_size, m_format);
    if (image.isNull())
        return {};
    const qsizetype rowBytes = qsizetype(image.width()) * image.depth() / 8;
    // Atomic because forEachIndex may run the bands at once.
    std::atomic<bool> intact{true};
    forEachIndex(int(m_bands.size()), [&](int i) {
        const QByteArray plain = qUncompress(m_bands.at(i));
        // The same start as pack() used for band i.
        const int start = i * m_bandRows;
        const int rows = std::min(m_bandRows, m_size.height() - start);
        // qUncompress gives an empty array on bad data, so a failed band also fails this check.
        if (plain.size() != rowBytes * rows) {
            intact = false;
            return;
        }
        for (int r = 0; r < rows; ++r)
            std::memcpy(image.scanLine(start + r), plain.constData() + r * rowBytes, size_t(rowBytes));
    });
    if (!intact)
        return {};
    image.setDevicePixelRatio(m_pixelRatio);
    return image;
}

qsizetype PackedPicture::packedBytes() const {
    // Zero for a null picture, which has no bands.
    return std::accumulate(m_bands.cbegin(), m_bands.cend(), qsizetype(0),
                           [](qsizetype sum, const QByteArray &b) { return sum + b.size(); });
}

} // namespace qn

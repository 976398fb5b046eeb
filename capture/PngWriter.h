#pragma once
#include "capture/LargeBufferCache.h"

#include <QByteArray>
#include <QImage>
#include <QList>

namespace qn {

// A picture compressed for PNG and not yet joined into a file: the slow part of the
// encoding, done on any thread, apart from the one allocation of the file's size, which
// the caller makes where the file is to live.
class PngPieces {
public:
    // The rows are filtered (each row the way that suits it best) and deflated in bands
    // on every core; the bands are joined into one valid zlib stream (each band ends on
    // a full flush). Text and interfaces get string matching, grain run-length matching
    // only, which keeps files about as small as other tools make them without slowing
    // a detailed screen's copy. RGB for opaque pictures, RGBA (straight alpha)
    // otherwise. The bands' memory comes from `cache`.
    static PngPieces compress(const QImage &image, LargeBufferCache &cache = LargeBufferCache::shared());

    bool isValid() const { return m_valid; }
    // The PNG file; empty for a null picture or when compressing failed.
    QByteArray join() const;

private:
    struct Band {
        LargeBufferCache::Buffer deflated;
        qsizetype size = 0;
        unsigned long adler = 1; // of the band's filtered rows
        unsigned long length = 0;
        unsigned long crc = 0; // of the band's deflated bytes
    };
    QByteArray m_header;
    QList<Band> m_bands;
    bool m_valid = false;
};

// PNG encoding for captures, fast enough for a whole 4K screen (PngPieces joined at
// once). Empty for a null image.
QByteArray encodePng(const QImage &image);

} // namespace qn

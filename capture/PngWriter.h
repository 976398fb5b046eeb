#pragma once
#include "capture/LargeBufferCache.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <vector>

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
    // The PNG file; empty for a null picture or when compressing failed. The stream is
    // cut into IDAT chunks of at most maxIdatData(width, height, alpha) bytes.
    QByteArray join() const;

    // The most data an IDAT chunk of a picture holds: a megabyte, as other encoders
    // write them, and never more than libpng allows one chunk of that picture. libpng
    // derives that bound from the picture's raw size with 5 bytes of deflate overhead
    // a row; a stream of grain carries more, so one chunk holding all of it is refused
    // by libpng 1.6.32 to 1.6.38 and warned about by later ones.
    static qsizetype maxIdatData(int width, int height, bool alpha);

private:
    struct Band {
        LargeBufferCache::Buffer deflated;
        qsizetype size = 0;
        unsigned long adler = 1; // of the band's filtered rows
        unsigned long length = 0;
        // Of each piece of the deflated bytes that goes into a chunk of its own,
        // computed where the band was compressed.
        std::vector<quint32> pieceCrcs;
    };
    QByteArray m_header;
    QList<Band> m_bands;
    qsizetype m_pieceBytes = 0;
    bool m_valid = false;
};

// PNG encoding for captures, fast enough for a whole 4K screen (PngPieces joined at
// once). Empty for a null image.
QByteArray encodePng(const QImage &image);

} // namespace qn

#pragma once
#include "platform/movie/FfmpegHandles.h"
#include "platform/movie/MovieWriter.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>

namespace qn {

// A picture to encode; none means the last one again (a held picture).
struct PendingPicture {
    FrameBufferPtr picture;
    int64_t ptsUs = 0;
};

// The movie's pictures: the screen's BGRA pictures, converted to limited-range BT.709
// and encoded as H.264 on the movie's frame grid. The newest is kept, to be held
// while the screen stands still. Each packet goes to `out` with a frame's length
// (the fragment queue gives it its real one). The writer's thread, but for
// encodedCount().
class PictureEncoder {
public:
    using Fail = std::function<void(const QString &text)>;
    using Out = std::function<void(AVPacket *packet)>; // takes the packet's reference

    PictureEncoder(Fail fail, Out out);
    PictureEncoder(const PictureEncoder &) = delete;
    PictureEncoder &operator=(const PictureEncoder &) = delete;

    // The encoder for `settings` (size, rate, preset, quality), its parameters given
    // to `stream`.
    bool open(const MovieWriter::Settings &settings, AVStream *stream, QString *why);
    void close();
    // Takes `pending` at its place on the grid, or leaves it out when that is taken
    // and the next is more than a frame ahead. The stream's picture goes back as soon
    // as it was converted.
    bool add(PendingPicture &pending);
    // The last picture lasts until `us`: encoded again there unless its own length
    // already reaches within half a frame of it.
    void holdUntil(int64_t us);
    // A movie needs one picture to be playable: with none yet, a black one at the
    // start. True when it was needed.
    bool blackWhenNone();
    // Gives up what the encoder holds.
    void flush();
    bool any() const { return m_lastPts >= 0; }
    // The next picture is a key picture, which can open a fragment of its own (after
    // a pause); awaitingKeyPicture() is true until it is encoded.
    void keyPictureNext();
    bool awaitingKeyPicture() const { return m_keyNext; }
    int64_t encodedCount() const { return m_encoded; }

private:
    bool encode(AVFrame *frame);
    void receive();
    bool prepareConverter(int width, int height);
    int64_t gridPts(int64_t us) const;

    Fail m_fail;
    Out m_out;
    int m_fps = 30;
    CodecContextPtr m_codec;
    AVStream *m_stream = nullptr;
    SwsContextPtr m_sws;
    int m_swsWidth = 0;
    int m_swsHeight = 0;
    FramePtr m_last; // the newest converted picture, kept to hold it
    PacketPtr m_packet;
    int64_t m_lastPts = -1; // the codec's time base
    bool m_keyNext = false;
    std::atomic<int64_t> m_encoded{0};
};

} // namespace qn

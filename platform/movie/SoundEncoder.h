#pragma once
#include "platform/movie/FfmpegHandles.h"
#include "platform/movie/MovieWriter.h"

#include <QString>

#include <cstdint>
#include <functional>

namespace qn {

// The movie's sound: 16-bit mono samples encoded as AAC, one gapless run from time
// 0. Each packet goes to `out`. The writer's thread.
class SoundEncoder {
public:
    using Fail = std::function<void(const QString &text)>;
    using Out = std::function<void(AVPacket *packet)>; // takes the packet's reference

    SoundEncoder(Fail fail, Out out);
    SoundEncoder(const SoundEncoder &) = delete;
    SoundEncoder &operator=(const SoundEncoder &) = delete;

    // The encoder for `settings` (rate, bit rate), its parameters given to `stream`.
    bool open(const MovieWriter::Settings &settings, AVStream *stream, QString *why);
    void close();
    // Samples the encoder takes at once.
    int frameSize() const;
    // Up to frameSize() samples.
    bool encode(const int16_t *samples, int count);
    // Samples handed to the encoder so far.
    int64_t samplesEncoded() const { return m_pts; }
    // Gives up what the encoder holds.
    void flush();

private:
    void receive();

    Fail m_fail;
    Out m_out;
    CodecContextPtr m_codec;
    AVStream *m_stream = nullptr;
    FramePtr m_frame;
    PacketPtr m_packet;
    int64_t m_pts = 0;
};

} // namespace qn

/*
 * Encodes 16-bit mono samples as AAC. open() sets up a planar-float encoder context at the
 * settings' rate and passes it, with the stream, to encoder::start; it then allocates one packet
 * and one frame, both reused for every call. encode() converts samples into that frame, stamps it
 * with the running sample count and sends it; receive() drains the finished packets to `out`.
 * open() must succeed before encode() or flush().
 */
#include "platform/movie/SoundEncoder.h"

#include "platform/movie/EncoderSteps.h"

extern "C" {
#include <libavutil/channel_layout.h>
}

namespace qn {

SoundEncoder::SoundEncoder(Fail fail, Out out) : m_fail(std::move(fail)), m_out(std::move(out)) {}

bool SoundEncoder::open(const MovieWriter::Settings &settings, AVStream *stream, QString *why) {
    m_stream = stream;
    const AVCodec *aac = avcodec_find_encoder_by_name("aac");
    m_codec = encoder::newContext(aac, why);
    if (!m_codec)
        return false;
    AVCodecContext *a = m_codec.get();
    a->sample_fmt = AV_SAMPLE_FMT_FLTP;
    a->sample_rate = settings.sampleRate;
    av_channel_layout_default(&a->ch_layout, 1);
    a->bit_rate = settings.audioBitRate;
    // With one tick per sample, pts is a plain sample count: at 48000 Hz, two 1024-sample frames
    // leave m_pts at 2048.
    a->time_base = AVRational{1, settings.sampleRate};
    a->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (!encoder::start(a, aac, nullptr, stream, "audio", why))
        return false;

    *why = QStringLiteral("Out of memory.");
    // `why` already reads "Out of memory.", so every failed return below reports that. Only
    // success clears it.
    m_packet.reset(av_packet_alloc());
    m_frame.reset(av_frame_alloc());
    if (!m_packet || !m_frame)
        return false;
    m_frame->format = a->sample_fmt;
    m_frame->sample_rate = a->sample_rate;
    av_channel_layout_default(&m_frame->ch_layout, 1);
    m_frame->nb_samples = frameSize();
    if (av_frame_get_buffer(m_frame.get(), 0) < 0)
        return false;
    why->clear();
    return true;
}

void SoundEncoder::close() { m_codec.reset(); }

// Falls back to 1024 samples while no codec is open, or when the encoder reports no fixed frame
// size.
int SoundEncoder::frameSize() const { return m_codec && m_codec->frame_size > 0 ? m_codec->frame_size : 1024; }

bool SoundEncoder::encode(const int16_t *samples, int count) {
    // The encoder may still hold a reference to this frame from the last send. If so, making it
    // writable gives it a buffer of its own before it is overwritten.
    if (av_frame_make_writable(m_frame.get()) < 0)
        return false;
    m_frame->nb_samples = count;
    auto *out = reinterpret_cast<float *>(m_frame->data[0]);
    for (int i = 0; i < count; ++i)
        out[i] = float(samples[i]) / 32768.0f;
    m_frame->pts = m_pts;
    m_pts += count;
    const int ret = avcodec_send_frame(m_codec.get(), m_frame.get());
    if (ret < 0) {
        m_fail(QStringLiteral("Encoding failed: ") + avErrorText(ret));
        return false;
    }
    receive();
    return true;
}

void SoundEncoder::flush() {
    // A null frame puts the encoder into draining, so no frame may be sent after this.
    avcodec_send_frame(m_codec.get(), nullptr);
    receive();
}

void SoundEncoder::receive() {
    // The AAC encoder gives each packet its own length.
    encoder::drain(m_codec.get(), m_packet.get(), m_stream, 0, m_fail, m_out);
}

} // namespace qn

#include "platform/movie/SoundEncoder.h"

extern "C" {
#include <libavutil/channel_layout.h>
}

namespace qn {

SoundEncoder::SoundEncoder(Fail fail, Out out) : m_fail(std::move(fail)), m_out(std::move(out)) {}

bool SoundEncoder::open(const MovieWriter::Settings &settings, AVStream *stream, QString *why) {
    m_stream = stream;
    const AVCodec *aac = avcodec_find_encoder_by_name("aac");
    if (!aac) {
        *why = QStringLiteral("No H.264 or AAC encoder is available.");
        return false;
    }
    m_codec.reset(avcodec_alloc_context3(aac));
    if (!m_codec) {
        *why = QStringLiteral("Out of memory.");
        return false;
    }
    AVCodecContext *a = m_codec.get();
    a->sample_fmt = AV_SAMPLE_FMT_FLTP;
    a->sample_rate = settings.sampleRate;
    av_channel_layout_default(&a->ch_layout, 1);
    a->bit_rate = settings.audioBitRate;
    a->time_base = AVRational{1, settings.sampleRate};
    a->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    const int ret = avcodec_open2(a, aac, nullptr);
    if (ret < 0) {
        *why = QStringLiteral("The audio encoder cannot start: ") + avErrorText(ret);
        return false;
    }
    avcodec_parameters_from_context(stream->codecpar, a);
    stream->time_base = a->time_base;

    *why = QStringLiteral("Out of memory.");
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

int SoundEncoder::frameSize() const { return m_codec && m_codec->frame_size > 0 ? m_codec->frame_size : 1024; }

bool SoundEncoder::encode(const int16_t *samples, int count) {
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
    avcodec_send_frame(m_codec.get(), nullptr);
    receive();
}

void SoundEncoder::receive() {
    while (true) {
        const int ret = avcodec_receive_packet(m_codec.get(), m_packet.get());
        if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF)
            return;
        if (ret < 0) {
            m_fail(QStringLiteral("Encoding failed: ") + avErrorText(ret));
            return;
        }
        av_packet_rescale_ts(m_packet.get(), m_codec->time_base, m_stream->time_base);
        m_packet->stream_index = m_stream->index;
        m_out(m_packet.get());
        av_packet_unref(m_packet.get());
    }
}

} // namespace qn

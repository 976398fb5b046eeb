/*
 * Opens and drains libavcodec encoders for either stream of the movie, turning every failure into
 * text of the same form. newContext allocates a context, start opens it and copies its parameters
 * to the stream, and drain forwards each packet the encoder has ready.
 */
#include "platform/movie/EncoderSteps.h"

namespace qn::encoder {

CodecContextPtr newContext(const AVCodec *codec, QString *why) {
    if (!codec) {
        *why = QStringLiteral("No H.264 or AAC encoder is available.");
        return {};
    }
    CodecContextPtr context(avcodec_alloc_context3(codec));
    if (!context)
        *why = QStringLiteral("Out of memory.");
    return context;
}

bool start(AVCodecContext *context, const AVCodec *codec, AVDictionary **options, AVStream *stream, const char *kind,
           QString *why) {
    const int ret = avcodec_open2(context, codec, options);
    if (ret < 0) {
        *why =
            QStringLiteral("The ") + QLatin1String(kind) + QStringLiteral(" encoder cannot start: ") + avErrorText(ret);
        return false;
    }
    avcodec_parameters_from_context(stream->codecpar, context);
    stream->time_base = context->time_base;
    return true;
}

void drain(AVCodecContext *context, AVPacket *packet, const AVStream *stream, int64_t duration, const Fail &fail,
           const Out &out) {
    while (true) {
        const int ret = avcodec_receive_packet(context, packet);
        // EAGAIN means the encoder wants more input and EOF that it is fully flushed; neither is a
        // fault.
        if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF)
            return;
        if (ret < 0) {
            fail(QStringLiteral("Encoding failed: ") + avErrorText(ret));
            return;
        }
        if (duration > 0)
            packet->duration = duration;
        // Timestamps and duration move from the codec's time base to the stream's.
        av_packet_rescale_ts(packet, context->time_base, stream->time_base);
        packet->stream_index = stream->index;
        out(packet);
        // Unref leaves the one packet blank for the next receive.
        av_packet_unref(packet);
    }
}

} // namespace qn::encoder

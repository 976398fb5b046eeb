#include "platform/movie/PictureEncoder.h"

#include "platform/movie/BgraToYuv420.h"
#include "platform/movie/EncoderSteps.h"
#include "platform/movie/FragmentTiming.h"

extern "C" {
#include <libavutil/opt.h>
}

#include <algorithm>
#include <cstring>
#include <thread>

namespace qn {

namespace {
constexpr AVRational kVideoTimeBase{1, 90'000};
// Pictures up to this size encode on one thread (less CPU); larger ones fall behind on one.
constexpr int64_t kOneThreadPixels = 1920 * 1200;

// Threads for a larger picture. Each of x264's threads encodes a slice of every
// picture and keeps megabytes of work space of its own: four keep a 4K screen at 30
// pictures a second with less CPU and about 10 MB less memory than one per core,
// which x264 would choose.
int largePictureThreads() {
    const unsigned cores = std::thread::hardware_concurrency();
    return int(std::clamp(cores, 1u, 4u));
}
} // namespace

PictureEncoder::PictureEncoder(Fail fail, Out out) : m_fail(std::move(fail)), m_out(std::move(out)) {}

bool PictureEncoder::open(const MovieWriter::Settings &settings, AVStream *stream, QString *why) {
    m_fps = settings.fps;
    m_stream = stream;
    const AVCodec *h264 = avcodec_find_encoder_by_name("libx264");
    if (!h264)
        h264 = avcodec_find_encoder(AV_CODEC_ID_H264);
    m_codec = encoder::newContext(h264, why);
    if (!m_codec)
        return false;
    AVCodecContext *v = m_codec.get();
    v->width = settings.width;
    v->height = settings.height;
    v->pix_fmt = AV_PIX_FMT_YUV420P;
    v->time_base = kVideoTimeBase;
    v->framerate = AVRational{settings.fps, 1};
    // A key picture every second, so that every fragment can open with one.
    v->gop_size = settings.fps;
    v->color_primaries = AVCOL_PRI_BT709;
    v->color_trc = AVCOL_TRC_BT709;
    v->colorspace = AVCOL_SPC_BT709;
    v->color_range = AVCOL_RANGE_MPEG;
    v->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary *options = nullptr;
    av_dict_set(&options, "preset", settings.preset.toUtf8().constData(), 0);
    // No look-ahead and no reordering: a picture leaves the encoder as it comes in,
    // which keeps a 4K recording's memory to a few pictures.
    av_dict_set(&options, "tune", "zerolatency", 0);
    av_dict_set(&options, "crf", QByteArray::number(settings.crf).constData(), 0);
    // One encoder thread keeps up with a 1080p screen at less CPU than several; a
    // larger picture falls behind on one, and takes a few.
    v->thread_count = int64_t(v->width) * v->height > kOneThreadPixels ? largePictureThreads() : 1;
    const bool started = encoder::start(v, h264, &options, stream, "video", why);
    av_dict_free(&options);
    if (!started)
        return false;

    *why = QStringLiteral("Out of memory.");
    m_packet.reset(av_packet_alloc());
    m_last.reset(av_frame_alloc());
    if (!m_packet || !m_last)
        return false;
    m_last->format = v->pix_fmt;
    m_last->width = v->width;
    m_last->height = v->height;
    m_last->color_primaries = AVCOL_PRI_BT709;
    m_last->color_trc = AVCOL_TRC_BT709;
    m_last->colorspace = AVCOL_SPC_BT709;
    m_last->color_range = AVCOL_RANGE_MPEG;
    if (av_frame_get_buffer(m_last.get(), 0) < 0)
        return false;
    why->clear();
    return true;
}

void PictureEncoder::close() {
    m_sws.reset();
    m_codec.reset();
}

bool PictureEncoder::encode(AVFrame *frame) {
    if (frame->pts <= m_lastPts)
        return false;
    frame->pict_type = m_keyNext ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
    const int ret = avcodec_send_frame(m_codec.get(), frame);
    frame->pict_type = AV_PICTURE_TYPE_NONE;
    if (ret < 0) {
        m_fail(QStringLiteral("Encoding failed: ") + avErrorText(ret));
        return false;
    }
    m_keyNext = false;
    m_lastPts = frame->pts;
    ++m_encoded;
    receive();
    return true;
}

void PictureEncoder::receive() {
    const int64_t oneFrame = av_rescale_q(1, AVRational{1, m_fps}, m_codec->time_base);
    encoder::drain(m_codec.get(), m_packet.get(), m_stream, oneFrame, m_fail, m_out);
}

void PictureEncoder::flush() {
    avcodec_send_frame(m_codec.get(), nullptr);
    receive();
}

void PictureEncoder::keyPictureNext() { m_keyNext = true; }

bool PictureEncoder::prepareConverter(int width, int height) {
    if (m_sws && m_swsWidth == width && m_swsHeight == height)
        return true;
    // A picture of another size than the movie's (the screen changed) is fitted.
    const int flags = SWS_BILINEAR;
    m_sws.reset(sws_alloc_context());
    if (!m_sws) {
        m_fail(QStringLiteral("Out of memory."));
        return false;
    }
    av_opt_set_int(m_sws.get(), "srcw", width, 0);
    av_opt_set_int(m_sws.get(), "srch", height, 0);
    av_opt_set_int(m_sws.get(), "src_format", AV_PIX_FMT_BGRA, 0);
    av_opt_set_int(m_sws.get(), "dstw", m_codec->width, 0);
    av_opt_set_int(m_sws.get(), "dsth", m_codec->height, 0);
    av_opt_set_int(m_sws.get(), "dst_format", AV_PIX_FMT_YUV420P, 0);
    av_opt_set_int(m_sws.get(), "sws_flags", flags, 0);
    av_opt_set_int(m_sws.get(), "threads", 0, 0);
    if (sws_init_context(m_sws.get(), nullptr, nullptr) < 0) {
        m_sws.reset();
        m_fail(QStringLiteral("The picture cannot be converted."));
        return false;
    }
    // Screen pixels are full-range sRGB; the movie is limited-range BT.709.
    const int *coefficients = sws_getCoefficients(SWS_CS_ITU709);
    sws_setColorspaceDetails(m_sws.get(), coefficients, 1, coefficients, 0, 0, 1 << 16, 1 << 16);
    m_swsWidth = width;
    m_swsHeight = height;
    return true;
}

// Pictures sit on the movie's frame grid: a screen grab that came late followed by one
// on time would otherwise lie a few milliseconds apart, and players and converters that
// count in frames see two pictures at one instant. A picture whose frame is taken goes
// to the next one when that is less than a frame ahead of it (the stream's rhythm sits
// near the middle of two frames), and is left out only when it is further ahead.
int64_t PictureEncoder::gridPts(int64_t us) const {
    const int64_t tick = av_rescale_rnd(us, m_fps, 1'000'000, AV_ROUND_NEAR_INF);
    return av_rescale_q(tick, AVRational{1, m_fps}, m_codec->time_base);
}

void PictureEncoder::holdUntil(int64_t us) {
    const int64_t halfFrame = av_rescale_q(1'000'000 / m_fps / 2, kMicros, m_codec->time_base);
    if (const int64_t pts = gridPts(us); pts > m_lastPts + halfFrame) {
        m_last->pts = pts;
        encode(m_last.get());
    }
}

bool PictureEncoder::blackWhenNone() {
    if (m_lastPts >= 0)
        return false;
    av_frame_make_writable(m_last.get());
    const int height = m_codec->height;
    for (int plane = 0; plane < 3; ++plane)
        std::memset(m_last->data[plane], plane == 0 ? 16 : 128,
                    size_t(m_last->linesize[plane]) * size_t(plane == 0 ? height : height / 2));
    m_last->pts = 0;
    encode(m_last.get());
    return true;
}

bool PictureEncoder::add(PendingPicture &pending) {
    int64_t pts = gridPts(pending.ptsUs);
    if (pts <= m_lastPts && m_lastPts >= 0) {
        const AVRational frame{1, m_fps};
        const int64_t nextTick = av_rescale_q(m_lastPts, m_codec->time_base, frame) + 1;
        if (av_rescale(nextTick, 1'000'000, m_fps) - pending.ptsUs >= 1'000'000 / m_fps)
            return false;
        pts = av_rescale_q(nextTick, frame, m_codec->time_base);
    }
    if (!pending.picture) {
        // The held picture once more, so that the file keeps up with the time line
        // while the screen stands still.
        if (m_lastPts < 0)
            return false;
        m_last->pts = pts;
        return encode(m_last.get());
    }
    FrameBuffer picture = *pending.picture;
    // An odd last row or column that the even movie size leaves out is cut off,
    // not squeezed in: the rest of the picture keeps its pixels.
    if (picture.width - m_codec->width == 1)
        picture.width = m_codec->width;
    if (picture.height - m_codec->height == 1)
        picture.height = m_codec->height;
    if (av_frame_make_writable(m_last.get()) < 0) {
        m_fail(QStringLiteral("Out of memory."));
        return false;
    }
    if (picture.width == m_codec->width && picture.height == m_codec->height) {
        // The common case, a plain colour conversion, in one pass of our own: FFmpeg's
        // general converter took a fifth of a 1080p recording's CPU for it.
        AVFrame *out = m_last.get();
        bgraToYuv420(picture.data, picture.stride, picture.width, picture.height, out->data[0], out->linesize[0],
                     out->data[1], out->linesize[1], out->data[2], out->linesize[2]);
        pending.picture.reset();
        m_last->pts = pts;
        return encode(m_last.get());
    }
    if (!prepareConverter(picture.width, picture.height))
        return false;
    // The stream's picture is lent to the converter as it is: a buffer reference
    // that frees nothing, so the frame API (which converts on several threads)
    // does not copy it first.
    FramePtr source(av_frame_alloc());
    if (!source) {
        m_fail(QStringLiteral("Out of memory."));
        return false;
    }
    source->format = AV_PIX_FMT_BGRA;
    source->width = picture.width;
    source->height = picture.height;
    source->data[0] = const_cast<uint8_t *>(picture.data);
    source->linesize[0] = picture.stride;
    source->buf[0] = av_buffer_create(
        source->data[0], size_t(picture.stride) * size_t(picture.height), [](void *, uint8_t *) {}, nullptr,
        AV_BUFFER_FLAG_READONLY);
    const int scaled = source->buf[0] ? sws_scale_frame(m_sws.get(), m_last.get(), source.get()) : AVERROR(ENOMEM);
    source.reset();
    // The stream has only a few pictures to lend: this one goes back before the
    // encoder, the longer half of the work, starts on its copy.
    pending.picture.reset();
    if (scaled < 0) {
        m_fail(QStringLiteral("The picture cannot be converted: ") + avErrorText(scaled));
        return false;
    }
    m_last->pts = pts;
    return encode(m_last.get());
}

} // namespace qn

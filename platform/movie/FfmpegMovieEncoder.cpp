#include "platform/MovieEncoder.h"
#include "platform/movie/BgraToYuv420.h"
#include "platform/movie/FfmpegHandles.h"
#include "platform/movie/FragmentQueue.h"
#include "platform/movie/FragmentTiming.h"
#include "platform/movie/FragmentedMovie.h"
#include "platform/movie/LeftoverRecovery.h"
#include "platform/movie/MovieDestination.h"
#include "platform/movie/MovieMuxer.h"
#include "platform/movie/RecordingFile.h"
#include "platform/movie/RecordingSync.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
}

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <new>
#include <thread>
#include <unistd.h>

namespace qn {

namespace {
constexpr AVRational kVideoTimeBase{1, 90'000};
// How far the sound may lag the pictures before silence fills it. A sound server
// that hung hands over what it missed when it goes on (PulseAudio renders seconds of
// it at once), so its sound is waited for that long; a microphone that went away is
// filled in by the recorder at once.
constexpr int64_t kSoundSlackUs = 10'000'000;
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

// A picture to encode; none means the last one again (a held picture).
struct PendingPicture {
    FrameBufferPtr picture;
    int64_t ptsUs = 0;
};

class FfmpegMovieEncoder final : public MovieEncoder {
public:
    using Settings = MovieWriter::Settings;
    using Status = MovieWriter::Status;

    FfmpegMovieEncoder();
    ~FfmpegMovieEncoder() override;

    bool start(const Settings &settings, QString *error) override;
    QString path() const override;
    bool appendVideo(FrameBufferPtr picture, int64_t ptsUs) override;
    void holdVideo(int64_t ptsUs) override;
    void pause() override;
    void appendAudio(const int16_t *samples, size_t count) override;
    int64_t audioSamples() const override;
    bool finish(int64_t endUs) override;
    Status status() const override;
    QString errorText() const override;
    int64_t droppedFrames() const override;
    bool diskFull() const override;
    int64_t encodedFrames() const override;
    bool keptFragmented() const override;
    int64_t syncedUs() const override;
    std::vector<MovieWriter::RecoveredMovie> recoverLeftovers(const safeFile::FolderPtr &folder,
                                                              const QString &folderPath) override;
    void forgetRecovered(const safeFile::FolderPtr &folder, const QString &folderPath,
                         const std::vector<MovieWriter::RecoveredMovie> &movies) override;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

struct FfmpegMovieEncoder::Private {
    Settings settings; // its path is the movie's final name
    HeldFolder folder; // where the recording is: every file step is made in it
    QString recordingName;
    QString recordingPath;
    RecordingFile file;
    RecordingSync sync;
    MovieMuxer muxer{file, sync, [this](const QString &text) { fail(text); }, [this](int code) { stoppedBy(code); }};
    FragmentQueue queue{muxer, [this](const QString &text) { fail(text); }};
    CodecContextPtr video;
    CodecContextPtr audio; // none when the movie has no sound
    SwsContextPtr sws;
    int swsWidth = 0, swsHeight = 0;
    FramePtr lastPicture; // the newest converted picture, kept to hold it
    FramePtr audioFrame;
    PacketPtr packet;
    int64_t lastEncodedPts = -1; // video time base
    int64_t audioPts = 0;        // samples handed to the encoder
    // Paused: the file is kept whole after every write, and the first picture after
    // the pause is a key picture, which opens its own fragment.
    bool settled = false;
    bool keyNext = false;

    std::thread worker;
    mutable std::mutex mutex;
    std::condition_variable wake;
    std::deque<PendingPicture> pictures;
    std::vector<int16_t> sound; // samples not yet encoded
    int64_t lastQueuedUs = -1;
    int64_t heldUs = -1;
    int64_t audioTaken = 0;
    bool finishing = false;
    bool settleAsked = false;
    int64_t endUs = 0;
    Status status = Status::Unknown;
    QString error;
    bool kept = false;
    std::atomic<int64_t> dropped{0};
    std::atomic<bool> diskFull{false};
    std::atomic<bool> stopTold{false};
    std::chrono::steady_clock::time_point lastSpaceCheck{};
    std::atomic<int64_t> encoded{0};

    void fail(const QString &text) {
        std::lock_guard lock(mutex);
        if (error.isEmpty())
            error = text;
    }
    // The owner hears at once that nothing more is taken, not at the next picture:
    // a still screen sends none.
    void tellStopped() {
        if (!stopTold.exchange(true) && settings.stopped)
            settings.stopped();
    }
    // The file takes nothing more (the disk filled or failed); what it holds stays.
    bool takesMore() const { return !diskFull && !muxer.stopped(); }
    void stoppedBy(int code);

    // Start, in order.
    bool reserveFiles(QString *why);
    bool openMuxer(QString *why);
    bool openVideoEncoder(QString *why);
    bool openAudioEncoder(QString *why);
    bool allocateFrames(QString *why);
    bool writeHeader(QString *why);
    void abandonStart();

    // The worker.
    void run();
    void writePackets(AVCodecContext *codec, AVStream *stream, int64_t durationInCodecBase);
    void settle();
    bool encodePicture(AVFrame *frame);
    bool prepareConverter(int width, int height);
    bool convertAndEncode(PendingPicture &pending);
    int64_t gridPts(int64_t us) const;
    bool encodeSound(const int16_t *samples, int count);
    void keepSoundInStep(int64_t pictureUs);
    void checkSpace();
    void endStreams();

    // Finish, after the worker.
    void turnIntoMovie();
};

bool FfmpegMovieEncoder::Private::reserveFiles(QString *why) {
    // The folder is held from here to the end: whatever becomes of its path (moved,
    // removed, replaced by a link), the recording and its movie are made in it alone.
    const QFileInfo wanted(settings.path);
    folder.path = wanted.absolutePath();
    // A folder handed over closed has no reason of its own to give.
    int openError = EBADF;
    folder.folder = settings.folder ? settings.folder : safeFile::Folder::open(folder.path, &openError);
    if (!folder.folder || !folder.folder->isOpen()) {
        *why = QStringLiteral("The movie file cannot be created: ") + QString::fromLocal8Bit(std::strerror(openError));
        return false;
    }
    RecordingFile::Names names;
    if (!file.reserve(*folder.folder, wanted.fileName(), &names, why))
        return false;
    recordingName = names.recording;
    recordingPath = folder.filePath(names.recording);
    settings.path = folder.filePath(names.movie);
    return true;
}

bool FfmpegMovieEncoder::Private::openMuxer(QString *why) {
    if (!muxer.open(settings.audio, recordingPath, why))
        return false;
    packet.reset(av_packet_alloc());
    if (!packet || !queue.allocate()) {
        *why = QStringLiteral("Out of memory.");
        return false;
    }
    return true;
}

bool FfmpegMovieEncoder::Private::openVideoEncoder(QString *why) {
    const AVCodec *h264 = avcodec_find_encoder_by_name("libx264");
    if (!h264)
        h264 = avcodec_find_encoder(AV_CODEC_ID_H264);
    if (!h264) {
        *why = QStringLiteral("No H.264 or AAC encoder is available.");
        return false;
    }
    video.reset(avcodec_alloc_context3(h264));
    if (!video) {
        *why = QStringLiteral("Out of memory.");
        return false;
    }
    AVCodecContext *v = video.get();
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
    const int ret = avcodec_open2(v, h264, &options);
    av_dict_free(&options);
    if (ret < 0) {
        *why = QStringLiteral("The video encoder cannot start: ") + avErrorText(ret);
        return false;
    }
    avcodec_parameters_from_context(muxer.videoStream()->codecpar, v);
    muxer.videoStream()->time_base = v->time_base;
    return true;
}

bool FfmpegMovieEncoder::Private::openAudioEncoder(QString *why) {
    if (!settings.audio)
        return true;
    const AVCodec *aac = avcodec_find_encoder_by_name("aac");
    if (!aac) {
        *why = QStringLiteral("No H.264 or AAC encoder is available.");
        return false;
    }
    audio.reset(avcodec_alloc_context3(aac));
    if (!audio) {
        *why = QStringLiteral("Out of memory.");
        return false;
    }
    AVCodecContext *a = audio.get();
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
    avcodec_parameters_from_context(muxer.soundStream()->codecpar, a);
    muxer.soundStream()->time_base = a->time_base;
    return true;
}

bool FfmpegMovieEncoder::Private::allocateFrames(QString *why) {
    *why = QStringLiteral("Out of memory.");
    lastPicture.reset(av_frame_alloc());
    if (!lastPicture)
        return false;
    lastPicture->format = video->pix_fmt;
    lastPicture->width = video->width;
    lastPicture->height = video->height;
    lastPicture->color_primaries = AVCOL_PRI_BT709;
    lastPicture->color_trc = AVCOL_TRC_BT709;
    lastPicture->colorspace = AVCOL_SPC_BT709;
    lastPicture->color_range = AVCOL_RANGE_MPEG;
    if (av_frame_get_buffer(lastPicture.get(), 0) < 0)
        return false;
    if (!audio)
        return true;
    audioFrame.reset(av_frame_alloc());
    if (!audioFrame)
        return false;
    audioFrame->format = audio->sample_fmt;
    audioFrame->sample_rate = audio->sample_rate;
    av_channel_layout_default(&audioFrame->ch_layout, 1);
    audioFrame->nb_samples = audio->frame_size > 0 ? audio->frame_size : 1024;
    return av_frame_get_buffer(audioFrame.get(), 0) >= 0;
}

bool FfmpegMovieEncoder::Private::writeHeader(QString *why) { return muxer.writeHeader(why); }

void FfmpegMovieEncoder::Private::abandonStart() {
    sync.stop();
    muxer.close();
    sws.reset();
    video.reset();
    audio.reset();
    // A file made here and left without a picture would only confuse.
    if (file.fd >= 0)
        ::unlinkat(folder.folder->fd(), QFile::encodeName(recordingName).constData(), 0);
    file.close();
}

// What the user reads when a write failed and the file took nothing more.
void FfmpegMovieEncoder::Private::stoppedBy(int code) {
    if (code == ENOSPC || code == EDQUOT) {
        diskFull = true;
        fail(QStringLiteral("The disk is full."));
    } else {
        fail(QStringLiteral("Writing the movie failed: ") + QString::fromLocal8Bit(std::strerror(code ? code : EIO)));
    }
    tellStopped();
}

// A pause can last any time, and a kill during it must cost nothing recorded before
// it: the newest picture goes out now with a picture's length instead of waiting for
// the next one to tell, a still screen's held stretch is written up to the pause,
// and the fragment is closed. Resumed, the movie goes on right after it.
void FfmpegMovieEncoder::Private::settle() {
    if (settled || muxer.stopped() || lastEncodedPts < 0)
        return;
    int64_t hold;
    {
        std::lock_guard lock(mutex);
        hold = heldUs;
    }
    const int64_t halfFrame = av_rescale_q(1'000'000 / settings.fps / 2, kMicros, video->time_base);
    if (hold >= 0 && gridPts(hold) > lastEncodedPts + halfFrame) {
        lastPicture->pts = gridPts(hold);
        encodePicture(lastPicture.get());
    }
    queue.passPicture(nullptr);
    queue.cut();
    // On the disk, not only in the file: a power loss during the pause keeps it too.
    // This is the writer's thread; the window's never waits for it.
    if (!muxer.stopped()) {
        if (const int refused = sync.syncNow()) {
            file.error = refused;
            muxer.stopWriting();
        }
    }
    settled = true;
    keyNext = true;
}

void FfmpegMovieEncoder::Private::writePackets(AVCodecContext *codec, AVStream *stream, int64_t duration) {
    while (true) {
        const int ret = avcodec_receive_packet(codec, packet.get());
        if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF)
            return;
        if (ret < 0) {
            fail(QStringLiteral("Encoding failed: ") + avErrorText(ret));
            return;
        }
        if (duration > 0)
            packet->duration = duration;
        av_packet_rescale_ts(packet.get(), codec->time_base, stream->time_base);
        packet->stream_index = stream->index;
        if (stream == muxer.videoStream())
            queue.passPicture(packet.get());
        else
            queue.addSound(packet.get());
        av_packet_unref(packet.get());
    }
}

bool FfmpegMovieEncoder::Private::encodePicture(AVFrame *frame) {
    if (frame->pts <= lastEncodedPts)
        return false;
    frame->pict_type = keyNext ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
    const int ret = avcodec_send_frame(video.get(), frame);
    frame->pict_type = AV_PICTURE_TYPE_NONE;
    if (ret < 0) {
        fail(QStringLiteral("Encoding failed: ") + avErrorText(ret));
        return false;
    }
    keyNext = false;
    settled = false;
    lastEncodedPts = frame->pts;
    ++encoded;
    writePackets(video.get(), muxer.videoStream(), av_rescale_q(1, AVRational{1, settings.fps}, video->time_base));
    return true;
}

bool FfmpegMovieEncoder::Private::prepareConverter(int width, int height) {
    if (sws && swsWidth == width && swsHeight == height)
        return true;
    // A picture of another size than the movie's (the screen changed) is fitted.
    const int flags = SWS_BILINEAR;
    sws.reset(sws_alloc_context());
    if (!sws) {
        fail(QStringLiteral("Out of memory."));
        return false;
    }
    av_opt_set_int(sws.get(), "srcw", width, 0);
    av_opt_set_int(sws.get(), "srch", height, 0);
    av_opt_set_int(sws.get(), "src_format", AV_PIX_FMT_BGRA, 0);
    av_opt_set_int(sws.get(), "dstw", video->width, 0);
    av_opt_set_int(sws.get(), "dsth", video->height, 0);
    av_opt_set_int(sws.get(), "dst_format", AV_PIX_FMT_YUV420P, 0);
    av_opt_set_int(sws.get(), "sws_flags", flags, 0);
    av_opt_set_int(sws.get(), "threads", 0, 0);
    if (sws_init_context(sws.get(), nullptr, nullptr) < 0) {
        sws.reset();
        fail(QStringLiteral("The picture cannot be converted."));
        return false;
    }
    // Screen pixels are full-range sRGB; the movie is limited-range BT.709.
    const int *coefficients = sws_getCoefficients(SWS_CS_ITU709);
    sws_setColorspaceDetails(sws.get(), coefficients, 1, coefficients, 0, 0, 1 << 16, 1 << 16);
    swsWidth = width;
    swsHeight = height;
    return true;
}

// Pictures sit on the movie's frame grid: a screen grab that came late followed by one
// on time would otherwise lie a few milliseconds apart, and players and converters that
// count in frames see two pictures at one instant. A picture whose frame is taken goes
// to the next one when that is less than a frame ahead of it (the stream's rhythm sits
// near the middle of two frames), and is left out only when it is further ahead.
int64_t FfmpegMovieEncoder::Private::gridPts(int64_t us) const {
    const int64_t tick = av_rescale_rnd(us, settings.fps, 1'000'000, AV_ROUND_NEAR_INF);
    return av_rescale_q(tick, AVRational{1, settings.fps}, video->time_base);
}

bool FfmpegMovieEncoder::Private::convertAndEncode(PendingPicture &pending) {
    int64_t pts = gridPts(pending.ptsUs);
    if (pts <= lastEncodedPts && lastEncodedPts >= 0) {
        const AVRational frame{1, settings.fps};
        const int64_t nextTick = av_rescale_q(lastEncodedPts, video->time_base, frame) + 1;
        if (av_rescale(nextTick, 1'000'000, settings.fps) - pending.ptsUs >= 1'000'000 / settings.fps)
            return false;
        pts = av_rescale_q(nextTick, frame, video->time_base);
    }
    if (!pending.picture) {
        // The held picture once more, so that the file keeps up with the time line
        // while the screen stands still.
        if (lastEncodedPts < 0)
            return false;
        lastPicture->pts = pts;
        return encodePicture(lastPicture.get());
    }
    FrameBuffer picture = *pending.picture;
    // An odd last row or column that the even movie size leaves out is cut off,
    // not squeezed in: the rest of the picture keeps its pixels.
    if (picture.width - video->width == 1)
        picture.width = video->width;
    if (picture.height - video->height == 1)
        picture.height = video->height;
    if (av_frame_make_writable(lastPicture.get()) < 0) {
        fail(QStringLiteral("Out of memory."));
        return false;
    }
    if (picture.width == video->width && picture.height == video->height) {
        // The common case, a plain colour conversion, in one pass of our own: FFmpeg's
        // general converter took a fifth of a 1080p recording's CPU for it.
        AVFrame *out = lastPicture.get();
        bgraToYuv420(picture.data, picture.stride, picture.width, picture.height, out->data[0], out->linesize[0],
                     out->data[1], out->linesize[1], out->data[2], out->linesize[2]);
        pending.picture.reset();
        lastPicture->pts = pts;
        return encodePicture(lastPicture.get());
    }
    if (!prepareConverter(picture.width, picture.height))
        return false;
    // The stream's picture is lent to the converter as it is: a buffer reference
    // that frees nothing, so the frame API (which converts on several threads)
    // does not copy it first.
    FramePtr source(av_frame_alloc());
    if (!source) {
        fail(QStringLiteral("Out of memory."));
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
    const int scaled = source->buf[0] ? sws_scale_frame(sws.get(), lastPicture.get(), source.get()) : AVERROR(ENOMEM);
    source.reset();
    // The stream has only a few pictures to lend: this one goes back before the
    // encoder, the longer half of the work, starts on its copy.
    pending.picture.reset();
    if (scaled < 0) {
        fail(QStringLiteral("The picture cannot be converted: ") + avErrorText(scaled));
        return false;
    }
    lastPicture->pts = pts;
    return encodePicture(lastPicture.get());
}

bool FfmpegMovieEncoder::Private::encodeSound(const int16_t *samples, int count) {
    if (av_frame_make_writable(audioFrame.get()) < 0)
        return false;
    audioFrame->nb_samples = count;
    auto *out = reinterpret_cast<float *>(audioFrame->data[0]);
    for (int i = 0; i < count; ++i)
        out[i] = float(samples[i]) / 32768.0f;
    audioFrame->pts = audioPts;
    audioPts += count;
    const int ret = avcodec_send_frame(audio.get(), audioFrame.get());
    if (ret < 0) {
        fail(QStringLiteral("Encoding failed: ") + avErrorText(ret));
        return false;
    }
    writePackets(audio.get(), muxer.soundStream(), 0);
    return true;
}

// Sound that stopped coming for good is filled with silence as the pictures go on,
// far enough behind them that late sound still finds its place. Left
// to the end, minutes of sound would follow all the pictures in the file at once,
// which the muxer places wrongly.
void FfmpegMovieEncoder::Private::keepSoundInStep(int64_t pictureUs) {
    if (!audio)
        return;
    const int64_t due = av_rescale(pictureUs - kSoundSlackUs, settings.sampleRate, 1'000'000);
    if (due <= audioTaken)
        return;
    sound.resize(sound.size() + size_t(due - audioTaken), 0);
    audioTaken = due;
}

void FfmpegMovieEncoder::Private::checkSpace() {
    const auto now = std::chrono::steady_clock::now();
    if (diskFull || now - lastSpaceCheck < std::chrono::milliseconds(500))
        return;
    lastSpaceCheck = now;
    if (freeBytesIn(*folder.folder, folder.path, RoomRule{0, settings.freeSpace}) < settings.minFreeBytes) {
        diskFull = true;
        fail(QStringLiteral("The disk is full."));
        tellStopped();
    }
}

void FfmpegMovieEncoder::Private::run() {
    const int frameSize = audio && audio->frame_size > 0 ? audio->frame_size : 1024;
    std::vector<int16_t> chunk;
    while (true) {
        PendingPicture next;
        bool haveNext = false;
        bool done = false;
        bool settleNow = false;
        {
            std::unique_lock lock(mutex);
            wake.wait(lock,
                      [&] { return finishing || settleAsked || !pictures.empty() || int(sound.size()) >= frameSize; });
            if (!pictures.empty()) {
                next = std::move(pictures.front());
                pictures.pop_front();
                haveNext = true;
                keepSoundInStep(next.ptsUs);
            }
            if (int(sound.size()) >= frameSize) {
                const size_t take = size_t(sound.size() / frameSize * frameSize);
                chunk.assign(sound.begin(), sound.begin() + ptrdiff_t(take));
                sound.erase(sound.begin(), sound.begin() + ptrdiff_t(take));
            } else {
                chunk.clear();
            }
            done = finishing && pictures.empty() && !haveNext;
            // The pictures taken before the pause come first.
            settleNow = settleAsked && pictures.empty();
            if (settleNow)
                settleAsked = false;
        }
        if (haveNext)
            convertAndEncode(next);
        checkSpace();
        next.picture.reset(); // the stream's buffer goes back to its pool now
        for (size_t at = 0; at + size_t(frameSize) <= chunk.size(); at += size_t(frameSize))
            encodeSound(chunk.data() + at, frameSize);
        if (settleNow && !done)
            settle();
        else if (settled && !chunk.empty())
            // The sound server hands over the last moments before the pause late.
            queue.cut();
        if (done)
            break;
    }
    endStreams();
}

// The end: the sound is cut or padded to the picture's end, the last picture lasts
// until then, and both encoders give up what they hold.
void FfmpegMovieEncoder::Private::endStreams() {
    int64_t end;
    int64_t hold;
    {
        std::lock_guard lock(mutex);
        end = endUs;
        hold = heldUs;
    }
    if (lastEncodedPts < 0) {
        // A movie needs one picture to be playable: black, at the start.
        av_frame_make_writable(lastPicture.get());
        for (int plane = 0; plane < 3; ++plane)
            std::memset(lastPicture->data[plane], plane == 0 ? 16 : 128,
                        size_t(lastPicture->linesize[plane]) * size_t(plane == 0 ? video->height : video->height / 2));
        lastPicture->pts = 0;
        encodePicture(lastPicture.get());
        end = std::max<int64_t>(end, 1'000'000 / settings.fps);
    }
    const int64_t oneFrame = 1'000'000 / settings.fps;
    hold = std::max(hold, end - oneFrame);
    const int64_t holdPts = gridPts(hold);
    // Within half a picture of the last one, the last picture's own length already
    // reaches the end.
    const int64_t halfFrame = av_rescale_q(oneFrame / 2, kMicros, video->time_base);
    if (holdPts > lastEncodedPts + halfFrame) {
        lastPicture->pts = holdPts;
        encodePicture(lastPicture.get());
    }
    if (audio) {
        std::vector<int16_t> chunk;
        {
            std::lock_guard lock(mutex);
            const int64_t endSamples = av_rescale(end, settings.sampleRate, 1'000'000);
            const int64_t have = audioPts + int64_t(sound.size());
            if (have < endSamples)
                sound.resize(sound.size() + size_t(endSamples - have), 0);
            else if (have > endSamples)
                sound.resize(size_t(std::max<int64_t>(0, endSamples - audioPts)));
            chunk.swap(sound);
        }
        const int frameSize = audio->frame_size > 0 ? audio->frame_size : 1024;
        for (size_t at = 0; at < chunk.size(); at += size_t(frameSize))
            encodeSound(chunk.data() + at, int(std::min<size_t>(size_t(frameSize), chunk.size() - at)));
    }
    avcodec_send_frame(video.get(), nullptr);
    writePackets(video.get(), muxer.videoStream(), av_rescale_q(1, AVRational{1, settings.fps}, video->time_base));
    queue.passPicture(nullptr);
    if (audio) {
        avcodec_send_frame(audio.get(), nullptr);
        writePackets(audio.get(), muxer.soundStream(), 0);
    }
    // The trailer closes the last fragment with all that is left.
    queue.writeAll();
}

void FfmpegMovieEncoder::Private::turnIntoMovie() {
    if (muxer.fragments() == 0) {
        // Not one picture reached the disk: there is no movie to keep.
        ::unlinkat(folder.folder->fd(), QFile::encodeName(recordingName).constData(), 0);
        file.close();
        std::lock_guard lock(mutex);
        if (error.isEmpty())
            error = QStringLiteral("Writing the movie failed.");
        status = Status::Failed;
        return;
    }
    const MovieDestination destination = movieDestination(folder, settings.folderAgain);
    if (!destination.into.folder) {
        // Nowhere of the user's alone to put it: the movie is not written where
        // others could read or swap it.
        file.close();
        std::lock_guard lock(mutex);
        if (error.isEmpty())
            error = QStringLiteral("The recordings folder was removed during the recording, and there is no "
                                   "private folder to put the movie in (%1)")
                        .arg(destination.problem);
        status = Status::Failed;
        settings.path.clear();
        return;
    }
    const HeldFolder &from = destination.from;
    const HeldFolder &into = destination.into;
    const FinishedMovie done =
        finishFragmented(file.fd, from, recordingName, file.complete, into, QFileInfo(settings.path).fileName(),
                         {settings.minFreeBytes, settings.freeSpace});
    file.close(); // the lock goes with it, once the recording has its movie name
    std::lock_guard lock(mutex);
    settings.path = done.path;
    kept = done.keptFragmented;
    if (!done.playable && destination.moved()) {
        // The recording went with its folder: nothing is left to make a movie of later.
        settings.path.clear();
        if (error.isEmpty())
            error = QStringLiteral("The recordings folder was removed during the recording, and the movie could not "
                                   "be made in %1: %2")
                        .arg(into.path, done.error);
    }
    if (error.isEmpty())
        error = done.error;
    status = done.playable ? Status::Completed : Status::Failed;
}

FfmpegMovieEncoder::FfmpegMovieEncoder() : d(std::make_unique<Private>()) {}

FfmpegMovieEncoder::~FfmpegMovieEncoder() { finish(0); }

bool FfmpegMovieEncoder::start(const Settings &settings, QString *error) {
    // The encoders' chatter (settings, statistics) is not for the user's terminal.
    av_log_set_level(AV_LOG_ERROR);
    d->settings = settings;
    d->settings.width &= ~1;
    d->settings.height &= ~1;
    QString why;
    const bool started = [&] {
        if (d->settings.width < 2 || d->settings.height < 2) {
            why = QStringLiteral("The recorded area is too small.");
            return false;
        }
        return d->reserveFiles(&why) && d->openMuxer(&why) && d->openVideoEncoder(&why) && d->openAudioEncoder(&why) &&
               d->allocateFrames(&why) && d->writeHeader(&why);
    }();
    if (!started) {
        d->abandonStart();
        if (error)
            *error = why;
        std::lock_guard lock(d->mutex);
        d->status = Status::Failed;
        d->error = why;
        return false;
    }
    {
        std::lock_guard lock(d->mutex);
        d->status = Status::Writing;
    }
    d->sync.start(d->file.fd);
    d->worker = std::thread([this] { d->run(); });
    return true;
}

bool FfmpegMovieEncoder::appendVideo(FrameBufferPtr picture, int64_t ptsUs) {
    std::lock_guard lock(d->mutex);
    if (d->status != Status::Writing || d->finishing || !d->takesMore() || !picture || ptsUs <= d->lastQueuedUs ||
        ptsUs <= d->heldUs)
        return false;
    if (int(d->pictures.size()) >= d->settings.maxQueuedFrames) {
        ++d->dropped;
        return false;
    }
    d->pictures.push_back({std::move(picture), ptsUs});
    d->lastQueuedUs = ptsUs;
    d->wake.notify_one();
    return true;
}

void FfmpegMovieEncoder::holdVideo(int64_t ptsUs) {
    std::lock_guard lock(d->mutex);
    if (d->status != Status::Writing || d->finishing || ptsUs <= d->lastQueuedUs || !d->takesMore())
        return;
    d->heldUs = std::max(d->heldUs, ptsUs);
    // A still screen sends no pictures; twice a fragment the last one goes into the
    // file again (a few bytes each), so that a kill costs no more of a still stretch
    // than of any other.
    if (d->lastQueuedUs >= 0 && ptsUs - d->lastQueuedUs >= kFragmentUs / 2) {
        d->pictures.push_back({nullptr, ptsUs});
        d->lastQueuedUs = ptsUs;
        d->wake.notify_one();
    }
}

void FfmpegMovieEncoder::pause() {
    std::lock_guard lock(d->mutex);
    if (d->status != Status::Writing || d->finishing)
        return;
    d->settleAsked = true;
    d->wake.notify_one();
}

void FfmpegMovieEncoder::appendAudio(const int16_t *samples, size_t count) {
    std::lock_guard lock(d->mutex);
    if (d->status != Status::Writing || d->finishing || !d->takesMore() || !d->settings.audio)
        return;
    d->sound.insert(d->sound.end(), samples, samples + count);
    d->audioTaken += int64_t(count);
    d->wake.notify_one();
}

int64_t FfmpegMovieEncoder::audioSamples() const {
    std::lock_guard lock(d->mutex);
    return d->audioTaken;
}

bool FfmpegMovieEncoder::finish(int64_t endUs) {
    {
        std::lock_guard lock(d->mutex);
        if (d->status != Status::Writing || d->finishing)
            return d->status == Status::Completed;
        d->finishing = true;
        d->endUs = std::max<int64_t>(endUs, 0);
        d->wake.notify_one();
    }
    if (d->worker.joinable())
        d->worker.join();
    d->sync.stop();
    d->muxer.writeTrailer();
    d->muxer.close();
    d->turnIntoMovie();
    return status() == Status::Completed;
}

QString FfmpegMovieEncoder::path() const {
    std::lock_guard lock(d->mutex);
    return d->settings.path;
}

FfmpegMovieEncoder::Status FfmpegMovieEncoder::status() const {
    std::lock_guard lock(d->mutex);
    return d->status;
}

QString FfmpegMovieEncoder::errorText() const {
    std::lock_guard lock(d->mutex);
    return d->error;
}

int64_t FfmpegMovieEncoder::droppedFrames() const { return d->dropped; }
int64_t FfmpegMovieEncoder::encodedFrames() const { return d->encoded; }
bool FfmpegMovieEncoder::diskFull() const { return d->diskFull; }

int64_t FfmpegMovieEncoder::syncedUs() const { return d->sync.syncedUs(); }

bool FfmpegMovieEncoder::keptFragmented() const {
    std::lock_guard lock(d->mutex);
    return d->kept;
}

std::vector<MovieWriter::RecoveredMovie> FfmpegMovieEncoder::recoverLeftovers(const safeFile::FolderPtr &held,
                                                                              const QString &folderPath) {
    return recoverLeftoverRecordings(held, folderPath);
}

void FfmpegMovieEncoder::forgetRecovered(const safeFile::FolderPtr &held, const QString &folderPath,
                                         const std::vector<MovieWriter::RecoveredMovie> &movies) {
    forgetRecoveredRecordings(held, folderPath, movies);
}

} // namespace
} // namespace qn

// The one symbol the module shows: everything else stays hidden, so nothing here can
// stand in for a symbol of the program or of another library.
extern "C" __attribute__((visibility("default"))) qn::MovieEncoder *qn_create_movie_encoder(int interfaceVersion) {
    if (interfaceVersion != qn::kMovieEncoderInterface)
        return nullptr;
    return new (std::nothrow) qn::FfmpegMovieEncoder;
}

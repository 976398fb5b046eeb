#include "platform/movie/MovieMuxer.h"

#include "platform/movie/FragmentTiming.h"
#include "platform/movie/RecordingFile.h"
#include "platform/movie/RecordingSync.h"

#include <algorithm>
#include <cstring>
#include <unistd.h>

namespace qn {

MovieMuxer::MovieMuxer(RecordingFile &file, RecordingSync &sync, Fail fail, Stopped stopped)
    : m_file(file), m_sync(sync), m_fail(std::move(fail)), m_tellStopped(std::move(stopped)) {}

bool MovieMuxer::open(bool withSound, const QString &name, QString *why) {
    constexpr int kBufferSize = 1 << 16;
    auto *buffer = static_cast<unsigned char *>(av_malloc(kBufferSize));
    if (buffer)
        m_io.reset(avio_alloc_context(buffer, kBufferSize, 1, &m_file, nullptr, &RecordingFile::write, nullptr));
    if (!m_io) {
        av_free(buffer);
        *why = QStringLiteral("Out of memory.");
        return false;
    }
    // Written front to back only: each fragment is final once it is out.
    m_io->seekable = 0;
    AVFormatContext *raw = nullptr;
    if (avformat_alloc_output_context2(&raw, nullptr, "mov", name.toUtf8().constData()) < 0 || !raw) {
        *why = QStringLiteral("The movie cannot be made: this system's FFmpeg writes no QuickTime movies.");
        return false;
    }
    m_format.reset(raw);
    m_format->pb = m_io.get();
    m_format->flags |= AVFMT_FLAG_CUSTOM_IO;
    if (withSound)
        m_sound = avformat_new_stream(m_format.get(), nullptr);
    m_video = avformat_new_stream(m_format.get(), nullptr);
    if (!m_video || (withSound && !m_sound)) {
        *why = QStringLiteral("Out of memory.");
        return false;
    }
    return true;
}

bool MovieMuxer::writeHeader(QString *why) {
    // The index of the movie is written empty at the start, and every fragment then
    // carries its own: the file never waits for an index at its end.
    AVDictionary *options = nullptr;
    av_dict_set(&options, "movflags", "frag_custom+empty_moov+default_base_moof", 0);
    const int ret = avformat_write_header(m_format.get(), &options);
    av_dict_free(&options);
    if (ret >= 0)
        avio_flush(m_format->pb);
    if (ret < 0 || m_file.error) {
        *why = QStringLiteral("The movie cannot be started: ") +
               (m_file.error ? QString::fromLocal8Bit(std::strerror(m_file.error)) : avErrorText(ret));
        return false;
    }
    m_file.complete = m_file.written;
    m_sync.wholeUpTo(m_file.complete, 0);
    return true;
}

void MovieMuxer::write(AVPacket *packet) {
    if (m_stopped)
        return;
    if (packet->stream_index == m_video->index)
        m_pictureEndUs =
            std::max(m_pictureEndUs, av_rescale_q(packet->dts + packet->duration, m_video->time_base, kMicros));
    const int written = av_write_frame(m_format.get(), packet);
    if (m_file.error)
        stopWriting();
    else if (written < 0)
        m_fail(QStringLiteral("Writing the movie failed: ") + avErrorText(written));
}

void MovieMuxer::closeFragment() {
    if (m_stopped)
        return;
    av_write_frame(m_format.get(), nullptr);
    // Out of FFmpeg's buffer and into the file, where a kill cannot take it back.
    avio_flush(m_format->pb);
    if (m_file.error) {
        stopWriting();
        return;
    }
    if (m_file.written > m_file.complete)
        ++m_fragments;
    m_file.complete = m_file.written;
    m_sync.wholeUpTo(m_file.complete, m_pictureEndUs);
}

void MovieMuxer::writeTrailer() {
    if (m_stopped)
        return;
    const int ret = av_write_trailer(m_format.get());
    avio_flush(m_format->pb);
    if (m_file.error) {
        stopWriting();
        return;
    }
    if (ret < 0) {
        m_fail(QStringLiteral("Finishing the movie failed: ") + avErrorText(ret));
        return;
    }
    if (m_file.written > m_file.complete)
        ++m_fragments;
    m_file.complete = m_file.written;
}

void MovieMuxer::close() {
    m_format.reset();
    m_io.reset();
}

void MovieMuxer::stopWriting() {
    if (m_stopped.exchange(true))
        return;
    // The torn fragment goes: the file ends where the last whole one does.
    {
        std::lock_guard lock(m_file.writing);
        if (::ftruncate(m_file.fd, m_file.complete) != 0) {
            // Left as it is, players stop at the torn bytes.
        }
    }
    m_tellStopped(m_file.error);
}

} // namespace qn

#pragma once
#include "platform/movie/FfmpegHandles.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>

namespace qn {

struct RecordingFile;
class RecordingSync;

// FFmpeg's QuickTime writer over the recording file, set to write fragments (an
// empty index first, then each fragment with an index of its own), so that the file
// plays up to its last whole fragment whatever ends the process. It counts the whole
// fragments, tells the sync how far the file is whole, and once a write failed takes
// nothing more: the torn fragment is cut off and `stopped` is told the reason.
// The writer's thread, but for stopped(), which any thread may ask.
class MovieMuxer {
public:
    using Fail = std::function<void(const QString &text)>;
    using Stopped = std::function<void(int error)>;

    MovieMuxer(RecordingFile &file, RecordingSync &sync, Fail fail, Stopped stopped);
    MovieMuxer(const MovieMuxer &) = delete;
    MovieMuxer &operator=(const MovieMuxer &) = delete;

    // Makes the writer and its streams, the sound's first when there is sound (as
    // movies of this program always had it); `name` only names the format.
    bool open(bool withSound, const QString &name, QString *why);
    AVStream *videoStream() const { return m_video; }
    AVStream *soundStream() const { return m_sound; } // none without sound
    // Once the streams' codec parameters are set.
    bool writeHeader(QString *why);
    // Hands a packet to the open fragment.
    void write(AVPacket *packet);
    // Closes the open fragment: out of FFmpeg's buffer into the file.
    void closeFragment();
    // The trailer closes the last fragment.
    void writeTrailer();
    // Lets FFmpeg's writer go; the file stays open.
    void close();
    // A write failed: the file ends at its last whole fragment and takes nothing more.
    void stopWriting();
    bool stopped() const { return m_stopped; }
    int fragments() const { return m_fragments; }

private:
    RecordingFile &m_file;
    RecordingSync &m_sync;
    Fail m_fail;
    Stopped m_tellStopped;
    IoContextPtr m_io;
    OutputFormatPtr m_format;
    AVStream *m_video = nullptr;
    AVStream *m_sound = nullptr;
    int m_fragments = 0;        // whole fragments in the file
    int64_t m_pictureEndUs = 0; // where the newest picture written ends
    std::atomic<bool> m_stopped{false};
};

} // namespace qn

#include "platform/movie/FragmentedMovie.h"

#include "platform/UniqueFd.h"
#include "platform/files/SafeFile.h"
#include "platform/movie/FfmpegHandles.h"
#include "platform/movie/MovieEncoder.h"
#include "platform/movie/RecordingFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

namespace qn {

namespace {

uint32_t bigEndian32(const unsigned char *p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

bool readAt(int fd, void *into, size_t size, int64_t at) {
    auto *bytes = static_cast<unsigned char *>(into);
    while (size > 0) {
        const ssize_t n = ::pread(fd, bytes, size, at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes += n;
        size -= size_t(n);
        at += n;
    }
    return true;
}

// The recording's last atom, once its movie has a name: a "free" atom (players skip
// it) naming that movie and its size in bytes, the atom's own size repeated at the
// very end so that it is found from there. A process killed after the movie got its
// name and before the recording was removed leaves the recording behind; the next
// start then sees it is done. The size tells that movie from another one that had
// the name first (a kill before the name was taken).
constexpr char kFinishedMagic[] = "quillnest finished as:";
constexpr int64_t kFinishedMax = 4096;
constexpr int64_t kFinishedFixed = 8 + int64_t(sizeof kFinishedMagic - 1) + 8 + 4;

QByteArray bigEndianBytes(uint64_t v, int count) {
    QByteArray out(count, '\0');
    for (int i = count - 1; i >= 0; --i, v >>= 8)
        out[i] = char(v & 0xff);
    return out;
}

QByteArray finishedMarker(const QString &movieName, int64_t movieBytes) {
    const QByteArray name = movieName.toUtf8();
    const uint32_t size = uint32_t(kFinishedFixed + name.size());
    return bigEndianBytes(size, 4) + QByteArray("free") + QByteArray(kFinishedMagic) +
           bigEndianBytes(uint64_t(movieBytes), 8) + name + bigEndianBytes(size, 4);
}

bool writeFinishedMarker(int fd, int64_t length, const QString &moviePath, int64_t movieBytes) {
    const QByteArray marker = finishedMarker(QFileInfo(moviePath).fileName(), movieBytes);
    if (marker.size() > kFinishedMax)
        return false;
    if (::pwrite(fd, marker.constData(), size_t(marker.size()), length) != marker.size())
        return false;
    return ::ftruncate(fd, length + marker.size()) == 0 && ::fdatasync(fd) == 0;
}

bool noRoomError(int code) { return code == AVERROR(ENOSPC) || code == AVERROR(EDQUOT); }

// The demuxer reads the recording through this, so that it sees a file that ends
// where the last complete fragment does and never the torn bytes after it.
struct BoundedFile {
    int fd = -1;
    int64_t length = 0;
    int64_t position = 0;

    static int read(void *opaque, uint8_t *buffer, int size) {
        auto *self = static_cast<BoundedFile *>(opaque);
        const int64_t left = self->length - self->position;
        if (left <= 0)
            return AVERROR_EOF;
        const size_t want = size_t(std::min<int64_t>(size, left));
        ssize_t n;
        do {
            n = ::pread(self->fd, buffer, want, self->position);
        } while (n < 0 && errno == EINTR);
        if (n < 0)
            return AVERROR(errno);
        if (n == 0)
            return AVERROR_EOF;
        self->position += n;
        return int(n);
    }

    static int64_t seek(void *opaque, int64_t offset, int whence) {
        auto *self = static_cast<BoundedFile *>(opaque);
        whence &= ~AVSEEK_FORCE;
        int64_t to;
        switch (whence) {
        case AVSEEK_SIZE: return self->length;
        case SEEK_SET: to = offset; break;
        case SEEK_CUR: to = self->position + offset; break;
        case SEEK_END: to = self->length + offset; break;
        default: return AVERROR(EINVAL);
        }
        if (to < 0)
            return AVERROR(EINVAL);
        self->position = to;
        return to;
    }
};

struct CopyResult {
    bool ok = false;
    bool noRoom = false;
    QString error;
};

// A failed step of the copy: what the user reads before FFmpeg's own words, and the
// code they come from.
struct StepError {
    QString what;
    int code = 0;
};
using Step = std::optional<StepError>;

Step failed(const QString &what, int code) { return StepError{what, code}; }

// The recording opened for reading, up to the end of its last complete fragment.
// Stays where it is made: FFmpeg reads through a pointer to `source`.
struct RecordingReader {
    BoundedFile source;
    IoContextPtr io;
    InputFormatPtr input;

    RecordingReader() = default;
    RecordingReader(const RecordingReader &) = delete;
    RecordingReader &operator=(const RecordingReader &) = delete;

    Step open(int fd, int64_t length) {
        source = BoundedFile{fd, length, 0};
        constexpr int kBufferSize = 1 << 16;
        auto *buffer = static_cast<unsigned char *>(av_malloc(kBufferSize));
        if (!buffer)
            return failed(QString(), AVERROR(ENOMEM));
        io.reset(avio_alloc_context(buffer, kBufferSize, 0, &source, &BoundedFile::read, nullptr, &BoundedFile::seek));
        if (!io) {
            av_free(buffer);
            return failed(QString(), AVERROR(ENOMEM));
        }
        AVFormatContext *raw = avformat_alloc_context();
        if (!raw)
            return failed(QString(), AVERROR(ENOMEM));
        raw->pb = io.get();
        raw->flags |= AVFMT_FLAG_CUSTOM_IO;
        // A failed open frees the context itself.
        const int ret = avformat_open_input(&raw, nullptr, av_find_input_format("mov"), nullptr);
        if (ret < 0)
            return failed(QStringLiteral("The recording cannot be read: "), ret);
        input.reset(raw);
        return std::nullopt;
    }
};

// The ordinary movie at `part`, with the recording's picture and sound streams and
// its index (moov) first once finished. `outputIndex` maps each input stream to its
// output stream, -1 for one left out.
struct OrdinaryMovieWriter {
    OwnFileOutputPtr output;
    std::vector<int> outputIndex;

    Step open(const AVFormatContext *input, const QString &part) {
        AVFormatContext *raw = nullptr;
        const QByteArray partName = QFile::encodeName(part);
        int ret = avformat_alloc_output_context2(&raw, nullptr, "mov", partName.constData());
        if (ret < 0 || !raw)
            return failed(QStringLiteral("The movie cannot be made: "), ret < 0 ? ret : AVERROR(ENOMEM));
        output.reset(raw);
        if (const Step error = addStreams(input))
            return error;
        ret = avio_open(&output->pb, partName.constData(), AVIO_FLAG_WRITE);
        if (ret < 0)
            return failed(QStringLiteral("The movie cannot be made: "), ret);
        AVDictionary *options = nullptr;
        av_dict_set(&options, "movflags", "+faststart", 0);
        ret = avformat_write_header(output.get(), &options);
        av_dict_free(&options);
        if (ret < 0)
            return failed(QStringLiteral("The movie cannot be made: "), ret);
        return std::nullopt;
    }

    Step addStreams(const AVFormatContext *input) {
        outputIndex.assign(input->nb_streams, -1);
        for (unsigned i = 0; i < input->nb_streams; ++i) {
            const AVStream *from = input->streams[i];
            const AVMediaType type = from->codecpar->codec_type;
            if (type != AVMEDIA_TYPE_VIDEO && type != AVMEDIA_TYPE_AUDIO)
                continue;
            AVStream *to = avformat_new_stream(output.get(), nullptr);
            if (!to)
                return failed(QString(), AVERROR(ENOMEM));
            const int ret = avcodec_parameters_copy(to->codecpar, from->codecpar);
            if (ret < 0)
                return failed(QString(), ret);
            to->codecpar->codec_tag = 0;
            to->time_base = from->time_base;
            outputIndex[i] = to->index;
        }
        return std::nullopt;
    }

    Step finish() {
        const int ret = av_write_trailer(output.get());
        if (ret < 0)
            return failed(QStringLiteral("Finishing the movie failed: "), ret);
        if (output->pb->error < 0)
            return failed(QStringLiteral("Writing the movie failed: "), output->pb->error);
        return std::nullopt;
    }
};

// Copies packets into the movie in the order they come.
//
// The sound encoder's priming packet belongs before time 0, but a fragmented
// recording cannot say so (its index was written before the first packet) and stores
// it at the time of the first real one. Put back where it was, it makes the ordinary
// movie's edit list hide it again, and the sound keeps its place against the picture
// instead of coming one packet late.
//
// A picture's length is not read back from a recording (the reader gives each one a
// frame's length; only the next picture tells how long it stood). The last one keeps
// the length the recording gave its stream, so a movie whose screen stood still at
// the end (a recovered one ends where a fragment closed) does not lose that stretch
// of picture while keeping its sound.
class PacketCopier {
public:
    PacketCopier(const AVFormatContext *input, OrdinaryMovieWriter &movie)
        : m_input(input), m_movie(movie), m_soundPackets(movie.output->nb_streams, 0),
          m_lastPicture(movie.output->nb_streams), m_pictureSource(movie.output->nb_streams, -1) {}

    bool allocate() {
        m_priming.reset(av_packet_alloc());
        if (!m_priming)
            return false;
        for (unsigned i = 0; i < m_input->nb_streams; ++i) {
            const int to = m_movie.outputIndex[i];
            const AVStream *from = m_input->streams[i];
            if (to < 0 || from->codecpar->codec_type != AVMEDIA_TYPE_VIDEO)
                continue;
            m_lastPicture[size_t(to)].reset(av_packet_alloc());
            if (!m_lastPicture[size_t(to)])
                return false;
            m_pictureSource[size_t(to)] = int(i);
        }
        return true;
    }

    // Takes the reference of `packet`, read from the recording.
    Step copy(AVPacket *packet) {
        const int to = m_movie.outputIndex[size_t(packet->stream_index)];
        if (to < 0) {
            av_packet_unref(packet);
            return std::nullopt;
        }
        AVFormatContext *output = m_movie.output.get();
        av_packet_rescale_ts(packet, m_input->streams[packet->stream_index]->time_base, output->streams[to]->time_base);
        packet->stream_index = to;
        packet->pos = -1;
        int ret = 0;
        if (output->streams[to]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO && m_soundPackets[size_t(to)] < 2) {
            if (m_soundPackets[size_t(to)]++ == 0) {
                av_packet_move_ref(m_priming.get(), packet);
                return std::nullopt;
            }
            placePriming(output->streams[to], packet);
            ret = write(m_priming.get());
        }
        if (ret >= 0) {
            // The picture before this one goes now; this one waits for the next.
            if (AVPacket *last = m_lastPicture[size_t(to)].get()) {
                if (last->data || last->side_data_elems)
                    ret = write(last);
                av_packet_move_ref(last, packet);
            } else {
                ret = write(packet);
            }
        }
        if (ret < 0)
            return failed(QStringLiteral("Writing the movie failed: "), ret);
        return std::nullopt;
    }

    // A sound of a single packet: the one kept back goes in as it is. The last
    // picture lasts to its stream's end.
    Step finish() {
        for (const int seen : m_soundPackets)
            if (seen == 1)
                if (const int ret = write(m_priming.get()); ret < 0)
                    return failed(QStringLiteral("Writing the movie failed: "), ret);
        for (size_t i = 0; i < m_lastPicture.size(); ++i) {
            AVPacket *last = m_lastPicture[i].get();
            if (!last || !(last->data || last->side_data_elems))
                continue;
            // Known once every fragment has been read.
            const AVStream *from = m_input->streams[m_pictureSource[i]];
            if (from->duration > 0) {
                const int64_t start = from->start_time == AV_NOPTS_VALUE ? 0 : from->start_time;
                const int64_t end =
                    av_rescale_q(start + from->duration, from->time_base, m_movie.output->streams[i]->time_base);
                if (end - last->dts > last->duration)
                    last->duration = end - last->dts;
            }
            if (const int ret = write(last); ret < 0)
                return failed(QStringLiteral("Writing the movie failed: "), ret);
        }
        return std::nullopt;
    }

    int64_t copied() const { return m_copied; }

private:
    // Moves the priming packet one frame before `first`, the first real sound packet,
    // when the recording stored it at the same time.
    void placePriming(const AVStream *stream, const AVPacket *first) {
        const AVCodecParameters *sound = stream->codecpar;
        // The demuxer leaves the frame size out; AAC's is fixed.
        const int frameSize =
            sound->frame_size > 0 ? sound->frame_size : (sound->codec_id == AV_CODEC_ID_AAC ? 1024 : 0);
        if (m_priming->dts != first->dts || frameSize <= 0)
            return;
        const int64_t length = av_rescale_q(frameSize, AVRational{1, sound->sample_rate}, stream->time_base);
        m_priming->dts -= length;
        m_priming->pts = m_priming->dts;
        m_priming->duration = length;
    }

    int write(AVPacket *out) {
        ++m_copied;
        return av_interleaved_write_frame(m_movie.output.get(), out);
    }

    const AVFormatContext *m_input;
    OrdinaryMovieWriter &m_movie;
    PacketPtr m_priming;
    std::vector<int> m_soundPackets;      // sound packets seen per output stream, up to 2
    std::vector<PacketPtr> m_lastPicture; // per output picture stream, the newest picture
    std::vector<int> m_pictureSource;     // the input stream of each of them
    int64_t m_copied = 0;
};

// Stream copy of every picture and sound packet into an ordinary movie with its
// moov first. Packets the demuxer cannot read end the copy there: what came before
// them is the movie.
CopyResult copyIntoOrdinaryMovie(int fd, int64_t length, const QString &part) {
    CopyResult result;
    const auto fail = [&result](const StepError &error) {
        result.noRoom = noRoomError(error.code);
        result.error = error.what + avErrorText(error.code);
        return result;
    };
    RecordingReader reader;
    if (const Step error = reader.open(fd, length))
        return fail(*error);
    OrdinaryMovieWriter movie;
    if (const Step error = movie.open(reader.input.get(), part))
        return fail(*error);
    PacketCopier copier(reader.input.get(), movie);
    PacketPtr packet(av_packet_alloc());
    if (!packet || !copier.allocate())
        return fail(StepError{QString(), AVERROR(ENOMEM)});
    while (av_read_frame(reader.input.get(), packet.get()) >= 0)
        if (const Step error = copier.copy(packet.get()))
            return fail(*error);
    if (const Step error = copier.finish())
        return fail(*error);
    if (copier.copied() == 0) {
        result.error = QStringLiteral("The recording holds no picture or sound.");
        return result;
    }
    if (const Step error = movie.finish())
        return fail(*error);
    result.ok = true;
    return result;
}

// Whether `candidate` is a name the finished movie may take in `into`: not the name
// of a recording still running beside it (that one's movie will want it).
bool freeOfRecordings(const HeldFolder &into, const QString &candidate, const QString &ownRecording) {
    const QString runningName = recordingNameFor(candidate);
    if (runningName == ownRecording)
        return true;
    struct stat info {};
    return ::fstatat(into.folder->fd(), QFile::encodeName(runningName).constData(), &info, AT_SYMLINK_NOFOLLOW) != 0;
}

// Puts the movie at `wanted` or the next free numbered name in `into`, never over a
// file that is there nor over the name of a recording still running: by `place`,
// which says whether a name was taken. The name taken; empty on failure.
QString placeUnderFreeName(const HeldFolder &into, const QString &wanted, const QString &ownRecording, QString *error,
                           const std::function<safeFile::Outcome(const QString &)> &place) {
    for (int n = 1; n < 100; ++n) {
        const QString candidate = numberedName(wanted, n);
        if (!freeOfRecordings(into, candidate, ownRecording))
            continue;
        switch (place(candidate)) {
        case safeFile::Outcome::Done: return candidate;
        case safeFile::Outcome::NameTaken: continue;
        case safeFile::Outcome::Failed: return {};
        }
    }
    *error = QStringLiteral("No free name is left beside ") + into.filePath(wanted);
    return {};
}

// Where `name` in the held `folder` is now: under the folder's present path (it may
// have been renamed since it was opened), empty when the folder was removed and the
// file with it. Never the path the folder had when the work began.
QString whereNow(const HeldFolder &folder, const QString &name) {
    if (folder.folder->removed())
        return {};
    const QString now = folder.folder->currentPath();
    return (now.isEmpty() ? folder.path : now) + QLatin1Char('/') + name;
}

// Two reasons in one sentence, each said once: a step that failed the way the one
// before it did adds nothing.
QString oneReason(const QString &first, const QString &second) {
    if (second.isEmpty() || first.contains(second))
        return first;
    if (first.isEmpty() || second.contains(first))
        return second;
    QString joined = first;
    if (joined.endsWith(QLatin1Char('.')))
        joined.chop(1);
    return joined + QStringLiteral("; ") + second;
}

// Whether the movie's index between `from` and `end` holds the atom (mvex) that says
// fragments follow it: a recording's does, an ordinary movie's does not.
bool announcesFragments(int fd, int64_t from, int64_t end) {
    for (int64_t at = from; at + 8 <= end;) {
        unsigned char head[16];
        if (!readAt(fd, head, 8, at))
            return false;
        uint64_t size = bigEndian32(head);
        int64_t headerSize = 8;
        if (size == 1) {
            if (at + 16 > end || !readAt(fd, head + 8, 8, at + 8))
                return false;
            size = uint64_t(bigEndian32(head + 8)) << 32 | bigEndian32(head + 12);
            headerSize = 16;
        }
        if (std::memcmp(head + 4, "mvex", 4) == 0)
            return true;
        if (size < uint64_t(headerSize) || size > uint64_t(end - at))
            return false;
        at += int64_t(size);
    }
    return false;
}

} // namespace

FragmentScan scanFragments(int fd) {
    FragmentScan scan;
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        return scan;
    const int64_t size = info.st_size;
    int64_t at = 0;
    bool moofOpen = false;
    bool first = true;
    while (at + 8 <= size) {
        unsigned char head[16];
        if (!readAt(fd, head, 8, at))
            break;
        uint64_t atomSize = bigEndian32(head);
        const std::string type(reinterpret_cast<const char *>(head + 4), 4);
        int64_t headerSize = 8;
        if (atomSize == 1) {
            if (at + 16 > size || !readAt(fd, head + 8, 8, at + 8))
                break;
            atomSize = uint64_t(bigEndian32(head + 8)) << 32 | bigEndian32(head + 12);
            headerSize = 16;
        }
        // Size 0 (to the end of the file) is never written into a fragmented
        // recording; with it, or with a size shorter than its header, the file
        // goes no further.
        if (atomSize < uint64_t(headerSize) || atomSize > uint64_t(size - at))
            break;
        if (first && type != "ftyp")
            break;
        first = false;
        const int64_t end = at + int64_t(atomSize);
        if (type == "moov") {
            scan.header = true;
            scan.playableLength = end;
            if (!announcesFragments(fd, at + headerSize, end))
                scan.plainMovie = true;
        } else if (type == "moof") {
            moofOpen = scan.header;
        } else if (type == "mdat" && moofOpen) {
            moofOpen = false;
            ++scan.fragments;
            scan.playableLength = end;
        } else if (type == "mdat" && !scan.header) {
            scan.plainMovie = true;
        } else if (type == "mfra" && scan.header && !moofOpen) {
            scan.playableLength = end;
        }
        at = end;
    }
    return scan;
}

int64_t freeBytesIn(const safeFile::Folder &folder, const QString &folderPath, const RoomRule &rule) {
    if (rule.freeSpace)
        return rule.freeSpace(folderPath);
    struct statvfs info {};
    if (::fstatvfs(folder.fd(), &info) != 0)
        return INT64_MAX; // unknown: the copy itself will tell
    return int64_t(info.f_bavail) * int64_t(info.f_frsize);
}

FinishedMovie finishFragmented(int fd, const HeldFolder &from, const QString &recordingName, int64_t length,
                               const HeldFolder &into, const QString &wantedName, const RoomRule &room,
                               bool removeRecording, const std::function<void(const QString &)> &placed) {
    FinishedMovie finished;
    const bool sameFolder = from.folder == into.folder;
    const QByteArray recording = QFile::encodeName(recordingName);
    // A part an earlier, killed finish of this recording left: ours (the folder is
    // private and the caller holds the recording's lock), and of no use any more.
    ::unlinkat(into.folder->fd(), QFile::encodeName(partNameFor(wantedName)).constData(), 0);
    // The copy is made as a private file beside the movie, fsync-ed and then given
    // its name without ever replacing anything there. FFmpeg writes it through the
    // descriptor's own path: it never has a name the folder could lead elsewhere.
    safeFile::Writer part(*into.folder, wantedName, safeFile::Mode::PrivateFile);
    // The copy is about as big as the recording, and its index a little more.
    const int64_t needed = length + length / 50 + (int64_t(1) << 20);
    CopyResult copy;
    if (freeBytesIn(*into.folder, into.path, room) - needed < room.reserveBytes) {
        copy.noRoom = true;
        copy.error = QStringLiteral("There is no room on the disk to finish the movie.");
    } else if (!part.ok()) {
        copy.error = QStringLiteral("The movie cannot be made: ") + part.error();
    } else {
        copy = copyIntoOrdinaryMovie(fd, length, part.openablePath());
    }
    QString why;
    if (copy.ok) {
        const QString placedName =
            placeUnderFreeName(into, wantedName, recordingName, &why, [&](const QString &candidate) {
                // Without the marker the movie can still be placed; a kill in the next
                // instant would then cost a second copy of it at the next start.
                (void)writeFinishedMarker(fd, length, candidate, part.size());
                const safeFile::Outcome outcome = part.commit(safeFile::Placement::KeepExisting, candidate);
                if (outcome == safeFile::Outcome::Failed)
                    why = part.error();
                return outcome;
            });
        if (!placedName.isEmpty()) {
            if (removeRecording) {
                if (placed)
                    placed(placedName);
                ::unlinkat(from.folder->fd(), recording.constData(), 0);
            }
            finished.path = whereNow(into, placedName);
            finished.playable = !finished.path.isEmpty();
            if (!finished.playable)
                finished.error = QStringLiteral("its folder was removed as it was made");
            return finished;
        }
        copy.error = QStringLiteral("Writing the movie failed: ") + why;
    }
    part.abandon();
    if (copy.noRoom)
        copy.error = QStringLiteral("There is no room on the disk to finish the movie.");
    // The recording is a movie already: it keeps what the copy could not make.
    if (::ftruncate(fd, length) != 0) {
        // Bytes past the last fragment stay; players stop at them.
    }
    QString kept;
    // Linked under the movie's name, the recording still at its own: it goes only
    // once `placed` has written the movie down.
    bool linked = false;
    if (sameFolder && (!removeRecording || placed)) {
        // Kept for a notice still to come, or for `placed`: the recording takes the
        // movie's name as a second name, its end naming that movie (the file then is
        // the movie itself, marker and all), so that a start cut short before the
        // notice (or a kill before `placed` is done) names it at the next one. Where
        // there are no second names (FAT), it is moved as below.
        const auto markerBytes = [&](const QString &candidate) {
            return length + int64_t(finishedMarker(candidate, 0).size());
        };
        kept = placeUnderFreeName(into, wantedName, recordingName, &why, [&](const QString &candidate) {
            // Without its marker (no room even for that) a second name would be
            // recovered again as a second movie: the recording is moved instead.
            if (writeFinishedMarker(fd, length, candidate, markerBytes(candidate))) {
                if (::linkat(from.folder->fd(), recording.constData(), into.folder->fd(),
                             QFile::encodeName(candidate).constData(), 0) == 0) {
                    linked = true;
                    return safeFile::Outcome::Done;
                }
                if (errno == EEXIST)
                    return safeFile::Outcome::NameTaken;
            }
            return safeFile::placeWithoutReplacing(*into.folder, recordingName, candidate, &why);
        });
    } else if (sameFolder) {
        kept = placeUnderFreeName(into, wantedName, recordingName, &why, [&](const QString &candidate) {
            return safeFile::placeWithoutReplacing(*into.folder, recordingName, candidate, &why);
        });
    } else {
        // The recording's folder is gone, and the recording with it: only a copy could
        // have kept it.
        why = QStringLiteral("the recording went with its removed folder");
    }
    if (!kept.isEmpty() && removeRecording && placed) {
        placed(kept);
        if (linked)
            ::unlinkat(from.folder->fd(), recording.constData(), 0);
    }
    finished.playable = !kept.isEmpty();
    finished.keptFragmented = finished.playable;
    if (finished.playable) {
        finished.error = copy.error;
        finished.path = whereNow(into, kept);
    } else {
        // A folder removed under the copy fails each step with the same "No such file
        // or directory": its removal is the one reason.
        finished.error = into.folder->removed() ? QStringLiteral("its folder was removed") : oneReason(copy.error, why);
        // The recording is named only where it still is.
        if (sameFile(fd, *from.folder, recordingName))
            finished.path = whereNow(from, recordingName);
    }
    return finished;
}

bool leaveFinishedWord(const safeFile::Folder &folder, const QString &movieName, int64_t movieBytes) {
    const QByteArray name = QFile::encodeName(recordingNameFor(movieName));
    const QByteArray marker = finishedMarker(movieName, movieBytes);
    UniqueFd made(::openat(folder.fd(), name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!made)
        return false;
    if (marker.size() > kFinishedMax ||
        ::write(made.get(), marker.constData(), size_t(marker.size())) != marker.size() ||
        ::fdatasync(made.get()) != 0) {
        ::unlinkat(folder.fd(), name.constData(), 0);
        return false;
    }
    return true;
}

bool isFinishedWordOnly(int fd) {
    struct stat info {};
    const FinishedMarker marker = finishedMovieOf(fd);
    return !marker.name.isEmpty() && ::fstat(fd, &info) == 0 &&
           info.st_size == int64_t(finishedMarker(marker.name, marker.bytes).size());
}

bool isFinishedMovie(const HeldFolder &folder, const FinishedMarker &marker) {
    struct stat st {};
    return !marker.name.isEmpty() &&
           ::fstatat(folder.folder->fd(), QFile::encodeName(marker.name).constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && st.st_size > 0 && st.st_size == marker.bytes;
}

bool forgetRecording(const HeldFolder &folder, const QString &recordingName, const QString &movieName) {
    const QByteArray name = QFile::encodeName(recordingName);
    const int fd = ::openat(folder.folder->fd(), name.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat opened {
    }, named{};
    // Held by nobody, still the file of that name, and done: its movie is there.
    const bool done = ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &opened) == 0 &&
                      ::fstatat(folder.folder->fd(), name.constData(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
                      opened.st_dev == named.st_dev && opened.st_ino == named.st_ino && opened.st_uid == ::geteuid();
    const FinishedMarker marker = done ? finishedMovieOf(fd) : FinishedMarker{};
    const bool forget = done && marker.name == movieName && isFinishedMovie(folder, marker);
    if (forget)
        ::unlinkat(folder.folder->fd(), name.constData(), 0);
    ::close(fd);
    return forget;
}

FinishedMarker finishedMovieOf(int fd) {
    struct stat info {};
    unsigned char tail[4];
    if (::fstat(fd, &info) != 0 || info.st_size < 12 || !readAt(fd, tail, 4, info.st_size - 4))
        return {};
    const int64_t size = bigEndian32(tail);
    const int64_t magic = int64_t(std::strlen(kFinishedMagic));
    if (size <= kFinishedFixed || size > kFinishedMax || size > info.st_size)
        return {};
    QByteArray atom(qsizetype(size), Qt::Uninitialized);
    if (!readAt(fd, atom.data(), size_t(size), info.st_size - size))
        return {};
    const auto *bytes = reinterpret_cast<const unsigned char *>(atom.constData());
    if (bigEndian32(bytes) != uint32_t(size) || atom.mid(4, 4) != "free" || atom.mid(8, magic) != kFinishedMagic)
        return {};
    uint64_t movieBytes = 0;
    for (int i = 0; i < 8; ++i)
        movieBytes = movieBytes << 8 | bytes[8 + magic + i];
    const QString name = QString::fromUtf8(atom.mid(8 + magic + 8, size - kFinishedFixed));
    // Only a name beside the recording.
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name == QLatin1String(".") || name == QLatin1String(".."))
        return {};
    return {name, int64_t(movieBytes)};
}

QString partNameFor(const QString &movieName) { return QLatin1Char('.') + movieName + QStringLiteral(".part"); }

QString numberedName(const QString &wanted, int n) {
    if (n <= 1)
        return wanted;
    const QFileInfo info(wanted);
    return info.completeBaseName() + QStringLiteral(" %1.").arg(n) + info.suffix();
}

} // namespace qn

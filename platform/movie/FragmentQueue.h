#pragma once
#include "platform/movie/FfmpegHandles.h"
#include "platform/movie/MovieMuxer.h"

#include <cstdint>
#include <deque>

namespace qn {

// The open fragment: the encoders' packets, in the order they came, wait here until
// the fragment closes with the pictures and the sound of its time, so that a kill
// leaves picture and sound of one length. The newest picture waits for the next one
// besides: a fragment is final once written, so a picture's length must be known
// before it goes (a still screen or a dropped picture makes it longer than one
// frame). The writer's thread.
class FragmentQueue {
public:
    FragmentQueue(MovieMuxer &muxer, MovieMuxer::Fail fail);
    FragmentQueue(const FragmentQueue &) = delete;
    FragmentQueue &operator=(const FragmentQueue &) = delete;

    bool allocate();
    // Takes the reference of a sound packet.
    void addSound(AVPacket *packet);
    // Writes the waiting picture, now that `next` (none at the end) tells how long it
    // lasts, and keeps `next` waiting in its place (taking its reference).
    void passPicture(AVPacket *next);
    // Everything taken so far goes into the file, in a fragment of its own.
    void cut();
    // The end: all that is left goes to the muxer, whose trailer closes it.
    void writeAll() { writeBefore(INT64_MAX); }

private:
    struct QueuedPacket {
        PacketPtr packet;
        bool picture = false;
        int64_t startUs = 0;
        int64_t endUs = 0;
        bool key = false;
    };
    void add(AVPacket *packet, AVStream *stream);
    void closeDue();
    void catchUpSound();
    void writeBefore(int64_t beforeUs);

    MovieMuxer &m_muxer;
    MovieMuxer::Fail m_fail;
    PacketPtr m_waitingPicture;
    std::deque<QueuedPacket> m_queued;
    int64_t m_startUs = -1;               // where the open fragment starts; none yet
    int64_t m_soundReachedUs = INT64_MIN; // the end of the newest sound packet
    int64_t m_soundWrittenUs = INT64_MIN; // the end of the newest sound packet in the file
    int64_t m_soundOwedUs = -1;           // a closed fragment's end its sound has not reached; none
};

} // namespace qn

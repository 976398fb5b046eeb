#include "platform/movie/FragmentQueue.h"

#include "platform/movie/FragmentTiming.h"

#include <algorithm>

namespace qn {

FragmentQueue::FragmentQueue(MovieMuxer &muxer, MovieMuxer::Fail fail) : m_muxer(muxer), m_fail(std::move(fail)) {}

bool FragmentQueue::allocate() {
    m_waitingPicture.reset(av_packet_alloc());
    return bool(m_waitingPicture);
}

void FragmentQueue::addSound(AVPacket *packet) { add(packet, m_muxer.soundStream()); }

void FragmentQueue::add(AVPacket *out, AVStream *stream) {
    if (m_muxer.stopped())
        return;
    QueuedPacket queued;
    queued.packet.reset(av_packet_alloc());
    if (!queued.packet) {
        m_fail(QStringLiteral("Out of memory."));
        return;
    }
    av_packet_move_ref(queued.packet.get(), out);
    const AVPacket *packet = queued.packet.get();
    queued.picture = stream == m_muxer.videoStream();
    queued.startUs = av_rescale_q(packet->dts, stream->time_base, kMicros);
    queued.key = queued.picture && (packet->flags & AV_PKT_FLAG_KEY);
    queued.endUs = av_rescale_q(packet->dts + packet->duration, stream->time_base, kMicros);
    if (stream == m_muxer.soundStream())
        m_soundReachedUs = std::max(m_soundReachedUs, queued.endUs);
    if (m_startUs < 0)
        m_startUs = queued.startUs;
    m_queued.push_back(std::move(queued));
    closeDue();
    catchUpSound();
}

void FragmentQueue::passPicture(AVPacket *next) {
    if (m_waitingPicture->data || m_waitingPicture->side_data_elems) {
        if (next && next->dts > m_waitingPicture->dts)
            m_waitingPicture->duration = next->dts - m_waitingPicture->dts;
        add(m_waitingPicture.get(), m_muxer.videoStream());
        av_packet_unref(m_waitingPicture.get());
    }
    if (next)
        av_packet_move_ref(m_waitingPicture.get(), next);
}

void FragmentQueue::cut() {
    writeBefore(INT64_MAX);
    m_muxer.closeFragment();
    m_startUs = -1;
    m_soundOwedUs = -1;
}

// A fragment ends before a key picture once it holds half its length (so that a
// movie kept as recorded can be played from any fragment), else before the first
// picture past its length; it closes once its sound is there too, or has been waited
// for long enough.
void FragmentQueue::closeDue() {
    while (m_startUs >= 0 && !m_muxer.stopped()) {
        int64_t boundary = -1;
        int64_t newestPicture = -1;
        const auto consider = [&](int64_t startUs, bool key) {
            newestPicture = std::max(newestPicture, startUs);
            if (boundary >= 0 || startUs <= m_startUs)
                return;
            if ((key && startUs - m_startUs >= kFragmentUs / 2) || startUs - m_startUs >= kFragmentUs)
                boundary = startUs;
        };
        for (const QueuedPacket &q : m_queued)
            if (q.picture)
                consider(q.startUs, q.key);
        // The newest picture waits for its length, but where it starts is known.
        if (m_waitingPicture->data || m_waitingPicture->side_data_elems)
            consider(av_rescale_q(m_waitingPicture->dts, m_muxer.videoStream()->time_base, kMicros),
                     m_waitingPicture->flags & AV_PKT_FLAG_KEY);
        if (boundary < 0)
            return;
        const bool soundShort = m_muxer.soundStream() && m_soundReachedUs < boundary;
        if (soundShort && newestPicture - boundary < kFragmentSoundWaitUs)
            return;
        writeBefore(boundary);
        m_muxer.closeFragment();
        m_startUs = boundary;
        // Whatever sound was owed before, this fragment took it along.
        m_soundOwedUs = soundShort ? boundary : -1;
    }
}

// A fragment that closed without all its sound (a sound server that hands sound over
// late, in large pieces, or on a busy machine) would leave the rest to a later
// fragment, which closes with the pictures and so only with sound as late again: a
// kill would cost that sound on top of the open fragment, more than a second of it.
// The sound owed to the closed fragments goes into the file in fragments of its own
// as it comes, a step at a time, so the sound on the disk follows the sound server
// rather than the fragments of pictures.
void FragmentQueue::catchUpSound() {
    if (m_soundOwedUs < 0 || m_muxer.stopped())
        return;
    const bool whole = m_soundReachedUs >= m_soundOwedUs;
    // (Added, not subtracted: before the first sound packet is written, none is.)
    if (!whole && m_soundReachedUs < m_soundWrittenUs + kSoundCatchUpUs)
        return;
    // The pictures before it are in the file already: only sound is written here.
    writeBefore(m_soundOwedUs);
    m_muxer.closeFragment();
    if (whole)
        m_soundOwedUs = -1;
}

// Hands the muxer the queued packets that start before `beforeUs`; the rest stay
// queued, each stream's packets still in their order.
void FragmentQueue::writeBefore(int64_t beforeUs) {
    for (auto it = m_queued.begin(); it != m_queued.end();) {
        if (it->startUs >= beforeUs) {
            ++it;
            continue;
        }
        if (!it->picture)
            m_soundWrittenUs = std::max(m_soundWrittenUs, it->endUs);
        m_muxer.write(it->packet.get());
        it = m_queued.erase(it);
    }
}

} // namespace qn

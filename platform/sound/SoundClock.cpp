#include "platform/sound/SoundClock.h"

#include <algorithm>

namespace qn {

void SoundClock::reset() { *this = SoundClock(m_sampleRate); }

bool SoundClock::undecided() const {
    if (m_timed && m_lastObservedUs - m_firstObservedUs < kStartUs)
        return true;
    return m_lateBegan >= 0 && m_lastObservedUs - m_lateBegan < kMaxUndecidedUs;
}

void SoundClock::observe(int64_t nowUs, int64_t newestIndex) {
    // The newest sample at hand was taken at `nowUs` at the latest.
    const int64_t latest = nowUs - usOf(newestIndex);
    if (!m_timed) {
        m_timed = true;
        m_firstSampleUs = latest;
        m_firstObservedUs = m_lastObservedUs = nowUs;
        return;
    }
    const int64_t crept = m_firstSampleUs + (nowUs - m_lastObservedUs) * kCreepPerSecondUs / 1'000'000;
    // What was seen before a silence says nothing of what comes after it.
    if (nowUs - m_lastObservedUs > kLossConfirmUs)
        m_late.since = m_drift.since = -1;
    m_lastObservedUs = nowUs;
    if (latest <= crept) {
        // On time: whatever looked late was a backlog, now caught up.
        m_firstSampleUs = latest;
        m_late.since = m_lateBegan = m_drift.since = -1;
        return;
    }
    m_firstSampleUs = crept;
    const int64_t late = latest - m_firstSampleUs;
    // A backlog being handed over comes closer to on time with every read; a loss
    // stays as late. So the look starts again whenever the sound came clearly closer.
    const auto track = [&](int64_t threshold, Look &look) {
        if (late <= threshold) {
            look.since = -1;
        } else if (look.since < 0 || latest < look.from - kCatchingUpUs) {
            look = Look{nowUs, latest, latest};
        } else {
            look.first = std::min(look.first, latest);
        }
    };
    track(kDriftThresholdUs, m_drift);
    track(kLossThresholdUs, m_late);
    if (m_late.since < 0)
        m_lateBegan = -1;
    else if (m_lateBegan < 0)
        m_lateBegan = nowUs;
    // The least late the sound has been all along is what was lost (and what the
    // server's delay adds at its least, as at the start).
    if (m_late.since >= 0 && nowUs - m_late.since >= kLossConfirmUs)
        moveTo(m_late.first);
    else if (m_drift.since >= 0 && nowUs - m_drift.since >= kDriftConfirmUs)
        moveTo(m_drift.first);
}

int64_t SoundClock::stamp(int64_t index) {
    const int64_t clock = timeOf(index);
    int64_t at = clock;
    // A step over lost sound, or one too large to ease into, is taken as it is.
    if (m_stamped && index >= m_stampIndex && m_stampSkippedUs == m_skippedUs) {
        const int64_t counted = m_stampUs + usOf(index - m_stampIndex);
        const int64_t off = clock - counted;
        if (off <= kSteadyUs && off >= -kSteadyUs) {
            const int64_t ease = std::min(usOf(index - m_stampIndex) * kEasePercent / 100, kMaxEaseUs);
            at = counted + std::clamp(off, -ease, ease);
        }
    }
    m_stamped = true;
    m_stampSkippedUs = m_skippedUs;
    m_stampIndex = index;
    m_stampUs = at;
    return at;
}

void SoundClock::moveTo(int64_t firstSampleUs) {
    m_skippedUs += firstSampleUs - m_firstSampleUs;
    m_firstSampleUs = firstSampleUs;
    m_late.since = m_lateBegan = m_drift.since = -1;
}

} // namespace qn

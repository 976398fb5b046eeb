#include "platform/SoundClock.h"

#include <algorithm>

namespace qn {

void SoundClock::reset() { *this = SoundClock(m_sampleRate); }

bool SoundClock::undecided() const { return m_lateBegan >= 0 && m_lastObservedUs - m_lateBegan < kMaxUndecidedUs; }

void SoundClock::observe(int64_t nowUs, int64_t newestIndex) {
    // The newest sample at hand was taken at `nowUs` at the latest.
    const int64_t latest = nowUs - usOf(newestIndex);
    if (!m_timed) {
        m_timed = true;
        m_firstSampleUs = latest;
        m_lastObservedUs = nowUs;
        return;
    }
    const int64_t crept = m_firstSampleUs + (nowUs - m_lastObservedUs) * kCreepPerSecondUs / 1'000'000;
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

void SoundClock::moveTo(int64_t firstSampleUs) {
    m_skippedUs += firstSampleUs - m_firstSampleUs;
    m_firstSampleUs = firstSampleUs;
    m_late.since = m_lateBegan = m_drift.since = -1;
}

} // namespace qn

#pragma once
#include <cstdint>

namespace qn {

// When each sample of a microphone was taken, on the monotonic clock.
//
// While sound flows, its own sample count decides: a piece can reach us late, never
// early, so the earliest "now less all samples so far" seen is when the first sample
// was taken, and a backlog handed over late (this thread was kept waiting, a server
// caught up after a hang) keeps its true times. The moment may creep later, slowly,
// for a sound card whose clock runs slower than ours.
//
// A server that loses samples (PipeWire's pulse server, stopped for a while, drops
// what it could not hand over) makes every later sample look older than it is by what
// was lost. That shows as sound arriving later than it can have been taken, and
// staying so: a backlog is gone in a moment, a loss stays. Once it has stayed long
// enough the time line moves forward by the loss, and the movie gets silence where
// the sound was lost instead of losing all the sound that follows. Small losses (a
// busy machine) are caught up the same way, only after a longer look.
class SoundClock {
public:
    explicit SoundClock(int sampleRate) : m_sampleRate(sampleRate) {}

    void reset();
    // The samples at hand reach up to (not including) sample `newestIndex`, counted
    // from the first, at monotonic time `nowUs`. Called before they are read.
    void observe(int64_t nowUs, int64_t newestIndex);
    // Sound is late by far more than a server's delay, and it is not yet told whether
    // it is a backlog (which catches up in a moment) or a loss (the time line moves
    // on): pieces read meanwhile should wait to be timed until this is false again.
    // A backlog handed over so slowly that it is still coming after
    // kMaxUndecidedUs is timed as it stands, rather than kept any longer.
    // The stream's first kStartUs are undecided too: a server hands over the sound it
    // had ready when the stream began (tens of ms) a piece at a read, so the first
    // read makes the sound look later than it is by the pieces still to come. Timed
    // at once, the pieces after it would run ahead of when they were taken (easing
    // back only slowly) or step back over the first.
    bool undecided() const;
    // The monotonic time (µs) at which sample `index` was taken.
    int64_t timeOf(int64_t index) const { return m_firstSampleUs + usOf(index); }
    // The time of a piece's first sample, `index`, for pieces stamped in order. Each
    // piece starts where the one before it ended, and eases towards the clock by at
    // most kEasePercent of its length (kMaxEaseUs at most), so the milliseconds the clock learns of the
    // server's delay early on, or creeps by, leave no gap or overlap between pieces.
    // A step over lost sound, or beyond kSteadyUs, is taken at once.
    int64_t stamp(int64_t index);
    // How far the time line moved forward over losses so far (µs).
    int64_t skippedUs() const { return m_skippedUs; }

    // Sound later than this by more than a server's usual delay is a backlog or a
    // loss; one that stays so for kLossConfirmUs is a loss.
    static constexpr int64_t kLossThresholdUs = 100'000;
    static constexpr int64_t kLossConfirmUs = 150'000;
    // Smaller losses, and a card's clock slower than ours beyond the creep, move
    // the time line once they have lasted kDriftConfirmUs.
    static constexpr int64_t kDriftThresholdUs = 10'000;
    static constexpr int64_t kDriftConfirmUs = 1'000'000;
    // Sound that came this much closer to on time than at the start of a look is a
    // backlog being handed over.
    static constexpr int64_t kCatchingUpUs = 30'000;
    static constexpr int64_t kMaxUndecidedUs = 500'000;
    static constexpr int64_t kStartUs = 100'000;
    static constexpr int64_t kCreepPerSecondUs = 500; // 500 ppm, well beyond a card's drift
    static constexpr int64_t kSteadyUs = 50'000;
    static constexpr int64_t kEasePercent = 4;
    static constexpr int64_t kMaxEaseUs = 500;

private:
    int64_t usOf(int64_t samples) const { return samples * 1'000'000 / m_sampleRate; }
    void moveTo(int64_t firstSampleUs);

    int m_sampleRate;
    bool m_timed = false;
    int64_t m_firstSampleUs = 0;
    int64_t m_firstObservedUs = 0;
    int64_t m_lastObservedUs = 0;
    int64_t m_skippedUs = 0;
    // A look at sound late beyond a threshold: since when (-1: it is not late), how
    // late it was then and the least late it has been since, as a first sample's time.
    struct Look {
        int64_t since = -1;
        int64_t from = 0;
        int64_t first = 0;
    };
    Look m_late;
    Look m_drift;
    int64_t m_lateBegan = -1; // when the sound first became late, over every new look
    // The last piece stamped: its first sample, its time, and the losses skipped by then.
    bool m_stamped = false;
    int64_t m_stampIndex = 0;
    int64_t m_stampUs = 0;
    int64_t m_stampSkippedUs = 0;
};

} // namespace qn

#include "platform/sound/SoundClock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

using namespace qn;

namespace {

constexpr int kClockRate = 44100;
constexpr int64_t kClockSecond = 1'000'000;

// A microphone as a sound server hands it over: samples taken at the card's own
// rate, some of them lost (the server dropped them), each read by the capture's
// thread some while after it was taken.
struct ClockScenario {
    std::string name;
    int64_t lengthUs = 20 * kClockSecond;
    double ppm = 0; // how much faster the card's clock runs than ours
    // Spans of the card's time whose samples never arrive; the capture hears
    // nothing during them either (a server that hangs and then drops them).
    std::vector<std::pair<int64_t, int64_t>> lost; // start, length
    // Spans during which the capture's thread is kept waiting; nothing is lost, the
    // sound waits for it.
    std::vector<std::pair<int64_t, int64_t>> asleep;
    // After a wait, the server hands over the backlog at most this much at a read
    // (0: all of it at once), a read every millisecond until it has caught up.
    int64_t backlogPieceSamples = 0;
    // The stream's first read: the server hands over what it had ready by then.
    int64_t firstReadUs = 20'000;
};

class ClockSimulation {
public:
    explicit ClockSimulation(const ClockScenario &s) : m_s(s) {}

    // How many samples have arrived by time t (wall clock, from the first sample).
    int64_t delivered(int64_t t) const {
        int64_t produced = int64_t(std::floor(double(t) * rate() / kClockSecond));
        for (const auto &[start, length] : m_s.lost) {
            if (t <= start)
                break;
            produced -= lostSamples(start, std::min(length, t - start));
        }
        return std::max<int64_t>(produced, 0);
    }

    // When the card took the delivered sample `index`.
    double trueTime(int64_t index) const {
        double produced = double(index);
        for (const auto &[start, length] : m_s.lost)
            if (produced * kClockSecond / rate() >= double(start))
                produced += double(lostSamples(start, length));
        return produced * kClockSecond / rate();
    }

    // Taken just before a loss, a piece arrives with the first ones after it, and
    // nothing tells where in them the loss lies.
    bool straddles(int64_t index) const {
        const double taken = trueTime(index);
        return std::any_of(m_s.lost.begin(), m_s.lost.end(), [taken](const auto &span) {
            return taken < double(span.first) && taken > double(span.first) - 40'000;
        });
    }

    bool silent(int64_t t) const {
        const auto within = [t](const auto &spans) {
            return std::any_of(spans.begin(), spans.end(),
                               [t](const auto &s) { return t >= s.first && t < s.first + s.second; });
        };
        return within(m_s.lost) || within(m_s.asleep);
    }

private:
    double rate() const { return kClockRate * (1.0 + m_s.ppm / 1e6); }
    int64_t lostSamples(int64_t, int64_t length) const { return int64_t(double(length) * rate() / kClockSecond); }

    ClockScenario m_s;
};

// A piece as the capture hands it on: its first sample, its length, its time and
// when it was handed on.
struct TimedPiece {
    int64_t index = 0;
    int64_t count = 0;
    int64_t timeUs = 0;
    int64_t arrivedUs = 0;
    int64_t handedUs = 0;
};

// Reads the scenario as the capture's thread does: the clock is told what is at hand,
// the pieces wait while the clock is undecided, and are timed when it is not.
std::vector<TimedPiece> readLikeTheCapture(const ClockScenario &s, SoundClock &clock) {
    ClockSimulation sim(s);
    std::vector<TimedPiece> handed;
    std::vector<TimedPiece> held;
    int64_t read = 0;
    uint32_t noise = 12345;
    const auto jitter = [&](int64_t low, int64_t high) {
        noise = noise * 1664525u + 1013904223u;
        return low + int64_t(noise >> 8) % (high - low + 1);
    };
    int64_t t = s.firstReadUs;
    while (t < s.lengthUs) {
        if (sim.silent(t)) {
            t += 1'000;
            continue;
        }
        // The server's own delay and this thread's: 2 to 30 ms.
        const int64_t available = sim.delivered(t - jitter(2'000, 30'000));
        int64_t newest = available;
        if (s.backlogPieceSamples > 0)
            newest = std::min(available, read + s.backlogPieceSamples);
        if (newest > read) {
            clock.observe(t, newest);
            held.push_back(TimedPiece{read, newest - read, 0, t, 0});
            read = newest;
            if (!clock.undecided()) {
                for (TimedPiece &p : held) {
                    p.timeUs = clock.stamp(p.index);
                    p.handedUs = t;
                    handed.push_back(p);
                }
                held.clear();
            }
        }
        t += newest < available ? 1'000 : 20'000 + jitter(-3'000, 3'000);
    }
    return handed;
}

const ClockScenario kClockScenarios[] = {
    {"flowing", 20 * kClockSecond, 0, {}, {}, 0},
    // The thread was kept waiting: the sound queued meanwhile keeps its times.
    {"a short wait of the thread", 10 * kClockSecond, 0, {}, {{3 * kClockSecond, 300'000}}, 0},
    // A hung PulseAudio renders what it missed when it goes on, and hands it over
    // piece by piece.
    {"a backlog after a 5 s hang, in pieces", 15 * kClockSecond, 0, {}, {{3 * kClockSecond, 5 * kClockSecond}}, 882},
    {"a backlog after a 3 s hang, at once", 15 * kClockSecond, 0, {}, {{3 * kClockSecond, 3 * kClockSecond}}, 0},
    // PipeWire's pulse server drops what it could not hand over while it hung.
    {"3 s of lost samples", 15 * kClockSecond, 0, {{3 * kClockSecond, 3 * kClockSecond}}, {}, 0},
    {"5 s of lost samples", 15 * kClockSecond, 0, {{4 * kClockSecond, 5 * kClockSecond}}, {}, 0},
    {"a lost second on a slow card", 60 * kClockSecond, -300, {{20 * kClockSecond, kClockSecond}}, {}, 0},
    // A busy machine: 20 ms lost every 3 s, five minutes long.
    {"small losses",
     300 * kClockSecond,
     0,
     [] {
         std::vector<std::pair<int64_t, int64_t>> spans;
         for (int64_t at = 2 * kClockSecond; at < 300 * kClockSecond; at += 3 * kClockSecond)
             spans.emplace_back(at, 20'000);
         return spans;
     }(),
     {},
     0},
    {"a card 300 ppm slow", 300 * kClockSecond, -300, {}, {}, 0},
    {"a card 300 ppm fast", 300 * kClockSecond, 300, {}, {}, 0},
    // A stream's start: the sound the server had ready comes a piece at a read.
    {"80 ms ready at the start, in pieces", 10 * kClockSecond, 0, {}, {}, 882, 100'000},
};

} // namespace

// Every piece, from the stream's first (what the server had ready then comes a piece
// at a read), is timed within 35 ms of when it was taken (but for one taken just
// before a loss), a piece that waited for the clock to decide is handed on within
// 0.3 s of arriving, and the pieces follow one another without a sample missing and,
// where nothing was lost, without a gap or an overlap. A flowing stream, a backlog
// handed over late and a slow or fast card never move the time line; lost samples
// move it by what was lost.
TEST(SoundClock, TimesEachPieceWhenItWasTakenAcrossBacklogsLossesAndCreep) {
    for (const ClockScenario &s : kClockScenarios) {
        SCOPED_TRACE(s.name);
        SoundClock clock(kClockRate);
        const std::vector<TimedPiece> pieces = readLikeTheCapture(s, clock);
        ClockSimulation sim(s);
        ASSERT_GT(pieces.size(), 100u);
        double worst = 0;
        int64_t next = pieces.front().index;
        double nextTime = 0;
        for (const TimedPiece &p : pieces) {
            ASSERT_EQ(p.index, next);
            next = p.index + p.count;
            // Without a loss, each piece starts where the one before it ended.
            if (s.lost.empty() && p.arrivedUs >= kClockSecond) {
                EXPECT_NEAR(double(p.timeUs), nextTime, 1'000.0) << "piece at " << p.arrivedUs;
            }
            nextTime = double(p.timeUs) + double(p.count) * kClockSecond / kClockRate;
            EXPECT_LE(p.handedUs - p.arrivedUs, 300'000) << "piece at " << p.arrivedUs;
            if (sim.straddles(p.index))
                continue;
            const double error = double(p.timeUs) - sim.trueTime(p.index);
            worst = std::max(worst, std::abs(error));
            EXPECT_LE(std::abs(error), 35'000.0) << "piece at " << p.arrivedUs << " taken at " << sim.trueTime(p.index);
        }
        if (s.lost.empty()) {
            EXPECT_LE(clock.skippedUs(), 35'000);
        }
        std::printf("%-40s worst %.1f ms, moved %.1f ms\n", s.name.c_str(), worst / 1000, clock.skippedUs() / 1000.0);
    }
}

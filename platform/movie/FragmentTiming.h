#pragma once
extern "C" {
#include <libavutil/rational.h>
}

#include <cstdint>

namespace qn {

// The recording's times are in microseconds on the movie's time line.
inline constexpr AVRational kMicros{1, 1'000'000};
// Fragments close after this much movie. A kill costs the open fragment, the newest
// picture (which waits for the next to know its length) and what the pipeline still
// holds: well under a second. Each fragment adds a few hundred bytes.
inline constexpr int64_t kFragmentUs = 500'000;
// How long a fragment whose pictures are all there waits for its sound. Sound
// reaches the encoder a little after the pictures of the same moment (the sound
// server's 20 ms pieces, the sound encoder's two frames: 50-70 ms, on a loaded
// machine too); a fragment that waits for it keeps both, so a kill leaves picture
// and sound of the same length. Sound later than this (a server that hangs or lags)
// goes into a later fragment: every moment waited here is one more a kill costs, on
// top of the fragment under way, and the two must stay within a second.
inline constexpr int64_t kFragmentSoundWaitUs = 250'000;

// Sound that comes after the fragment of its pictures closed goes into the file in
// steps of at least this much: a kill costs no more of it than a step beyond what had
// not come, and each step adds a few hundred bytes only while the sound is late.
inline constexpr int64_t kSoundCatchUpUs = 100'000;

} // namespace qn

#pragma once

namespace qn {

// The allocator keeps what work on the thread pool frees in the heaps of the threads
// that did it, and hands back only a heap's free top by itself: a recognition's
// language data, a movie copy's buffers and the like stay resident in the middle of a
// heap while the program idles, a heap per worker thread. These hand it back once the
// program has had nothing to do for a moment.
namespace memoryReturn {

// From any thread: work has just let go of its memory. What the heaps hold free is
// handed back on the main thread kQuietMs after the last call, so that work in a row
// keeps its pages and the trimming never competes with it.
void afterWork();

inline constexpr int kQuietMs = 2000;

} // namespace memoryReturn
} // namespace qn

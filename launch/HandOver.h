#pragma once
#include <chrono>
#include <string>
#include <string_view>

namespace qn::launch {

// How a launch's line fared at the running program's socket.
enum class HandOver {
    Told,          // the running program has the line
    NobodyListens, // no socket there, or one left by a program that died
    PathTooLong,   // the socket's path does not fit an address
    NoRoom,        // a program listens but took no launch within the patience given
};

// Hands `line` to the program listening at `socketPath`, without waiting on it beyond
// `patience`: a program whose window thread is stuck accepts nothing, and a launch bound
// to a key must not hang with it.
HandOver handOver(const std::string &socketPath, std::string_view line, std::chrono::milliseconds patience);

} // namespace qn::launch

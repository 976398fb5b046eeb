#pragma once
#if defined(__SANITIZE_THREAD__)
#include <mutex>
#include <sanitizer/tsan_interface.h>
#endif

namespace qn::threadHandOff {

// ThreadSanitizer sees the locks of code built with it, and Qt is not: work that Qt's
// thread pool takes from its queue reaches the pool thread in an order the sanitizer
// cannot see, and what the asking thread wrote for it reads as a race. `handOff`
// before the work is given to the pool and `takeOver` as the work's first step tell it
// the order Qt's lock gives; `token` is any address the two sides agree on. Without
// the sanitizer both are nothing.
inline void handOff([[maybe_unused]] const void *token) {
#if defined(__SANITIZE_THREAD__)
    __tsan_release(const_cast<void *>(token));
#endif
}

inline void takeOver([[maybe_unused]] const void *token) {
#if defined(__SANITIZE_THREAD__)
    __tsan_acquire(const_cast<void *>(token));
#endif
}

#if defined(__SANITIZE_THREAD__)
inline std::mutex &queueingGate() {
    static std::mutex gate;
    return gate;
}
#endif

// Some hand-overs Qt builds inside the very call that queues them: QtConcurrent::run
// makes its task, QMetaObject::invokeMethod its queued call, from what it is given,
// after anything the caller could tell before and before the other thread may run it.
// The asking thread holds a `Queueing` across that call, and the work's (or the queued
// call's) first step is `queued()`, before it reads any of its captures: it passes
// only once the asking thread has left the call, so everything the call wrote comes
// first. The wait is the length of the call's own tail, and there is none without the
// sanitizer, where both are nothing.
class Queueing {
public:
#if defined(__SANITIZE_THREAD__)
    Queueing() { queueingGate().lock(); }
    ~Queueing() { queueingGate().unlock(); }
#else
    Queueing() {}
#endif
    Queueing(const Queueing &) = delete;
    Queueing &operator=(const Queueing &) = delete;
};

inline void queued() {
#if defined(__SANITIZE_THREAD__)
    const std::lock_guard<std::mutex> pass(queueingGate());
#endif
}

} // namespace qn::threadHandOff

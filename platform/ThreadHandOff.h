#pragma once
#if defined(__SANITIZE_THREAD__)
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

} // namespace qn::threadHandOff

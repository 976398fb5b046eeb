#pragma once
#include <QMetaObject>
#include <QObject>
#include <QRunnable>
#include <utility>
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

// Work for a thread pool that tells its own hand-over, on its own address: the pool
// thread learns that address from the call itself, before it reads anything the work
// carries. A token shared by all work would order each hand-over after every other
// one released there before, and a race between two unrelated jobs would go untold.
template <typename Work> class HandedTask final : public QRunnable {
public:
    explicit HandedTask(Work work) : m_work(std::move(work)) {}
    void run() override {
        takeOver(this);
        m_work();
    }

private:
    Work m_work;
};

// Builds the task and tells its hand-over: give it to a pool (or a future, to be run by
// whoever waits) next, and write nothing more into it.
template <typename Work> QRunnable *handedTask(Work work) {
    auto *task = new HandedTask<Work>(std::move(work));
    handOff(task);
    return task;
}

// A call queued to another thread's event loop (QMetaObject::invokeMethod) is moved by
// Qt's template, inside the very call that queues it, into the object Qt keeps until the
// receiving thread runs it or, when its receiver goes, destroys it unrun. Each move tells
// its hand-over on the copy's own address once the copy is whole, and the copy takes it
// over before it touches what it carries: the last move is the one Qt keeps, so the
// sender's writes come first. Two unrelated calls share nothing, so a race between what
// two threads queue stays visible.
template <typename Call> class Queued {
public:
    explicit Queued(Call call) : m_call(std::move(call)) { handOff(this); }
    Queued(Queued &&other) : m_call(std::move(other.m_call)) { handOff(this); }
    Queued(const Queued &) = delete;
    Queued &operator=(const Queued &) = delete;
    Queued &operator=(Queued &&) = delete;
    ~Queued() { takeOver(this); }
    void operator()() {
        takeOver(this);
        m_call();
    }

private:
    Call m_call;
};

// Queues `call` to run on `receiver`'s thread; a receiver destroyed first drops it.
template <typename Call> void post(QObject *receiver, Call call) {
    QMetaObject::invokeMethod(receiver, Queued<Call>(std::move(call)), Qt::QueuedConnection);
}

} // namespace qn::threadHandOff

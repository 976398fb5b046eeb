#pragma once
#include <QMetaObject>
#include <QObject>
#include <QRunnable>
#include <utility>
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

#if defined(__SANITIZE_THREAD__)
inline std::recursive_mutex &queueingGate() {
    static std::recursive_mutex gate;
    return gate;
}
#endif

// A call queued to another thread's event loop (QMetaObject::invokeMethod) is built by
// Qt's template inside the very call that queues it: after anything the sending thread
// could tell, and before the receiving thread may run or, when its receiver goes, destroy
// it. So the sender holds a gate across the queueing, and the queued call passes the gate
// before it touches what it carries, when it runs and when it is destroyed unrun: what
// the queueing wrote comes first. The wait is the tail of the sender's call, and there is
// none without the sanitizer.
inline void passGate() {
#if defined(__SANITIZE_THREAD__)
    const std::lock_guard<std::recursive_mutex> pass(queueingGate());
#endif
}

template <typename Call> class Queued {
public:
    explicit Queued(Call call) : m_call(std::move(call)) {}
    Queued(Queued &&) = default;
    Queued &operator=(Queued &&) = delete;
    ~Queued() { passGate(); }
    void operator()() {
        passGate();
        m_call();
    }

private:
    Call m_call;
};

// Queues `call` to run on `receiver`'s thread; a receiver destroyed first drops it.
template <typename Call> void post(QObject *receiver, Call call) {
#if defined(__SANITIZE_THREAD__)
    const std::lock_guard<std::recursive_mutex> queueing(queueingGate());
#endif
    QMetaObject::invokeMethod(receiver, Queued<Call>(std::move(call)), Qt::QueuedConnection);
}

} // namespace qn::threadHandOff

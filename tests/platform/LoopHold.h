#pragma once
#include "platform/sound/PulseConnection.h"

#include <QTest>
#include <atomic>
#include <future>

// Holds the sound server connection's thread inside a task, as a slow callback or a
// busy machine would hold it, until released: what is asked for meanwhile is taken in
// one go once it goes on.
class LoopHold {
public:
    LoopHold() {
        qn::PulseConnection::shared().post([this, released = m_release.get_future().share()] {
            m_held = true;
            released.wait();
        });
    }
    ~LoopHold() { release(); }
    bool waitHeld() {
        return QTest::qWaitFor([&] { return m_held.load(); }, 10'000);
    }
    void release() {
        if (!m_released.exchange(true))
            m_release.set_value();
    }

private:
    std::promise<void> m_release;
    std::atomic<bool> m_held{false};
    std::atomic<bool> m_released{false};
};

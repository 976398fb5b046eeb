#pragma once
#include "platform/screen/wayland/ScreenCastFrames.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

namespace qn {

// A reader of one PipeWire video node (the desktop's shared screen), on a PipeWire
// thread of its own. It keeps only the newest picture the node sent, unread, for
// whoever asks next; older ones go straight back to the node.
class PipeWireVideoReader {
public:
    // Called once, on the PipeWire thread, when the node stops sending for good (the
    // desktop ended the sharing, the PipeWire connection broke).
    using EndHandler = std::function<void(const QString &why)>;

    PipeWireVideoReader();
    ~PipeWireVideoReader();
    PipeWireVideoReader(const PipeWireVideoReader &) = delete;
    PipeWireVideoReader &operator=(const PipeWireVideoReader &) = delete;

    // Connects to node `node` over `remoteFd` (a PipeWire connection the desktop
    // opened; the reader owns it from here, also on failure), or to the user's own
    // PipeWire daemon when `remoteFd` is -1, and waits up to `timeoutMs` for the
    // first picture. False with `error` when none comes.
    bool open(int remoteFd, uint32_t node, EndHandler onEnd, int timeoutMs, QString *error);
    // Ends the connection; the end handler does not run once it returns.
    void close();

    // Makes, on the calling thread, the PipeWire loop and context the next open() would
    // make first (PipeWire's modules loaded, its configuration read): tens of ms of a
    // first capture's screen sharing otherwise. It connects to nothing and keeps one
    // such pair at most; an open() while it is being made waits for it.
    static void prepare();
    // Whether a prepared pair waits for an open() (for the tests).
    static bool prepared();

    // Hands the newest picture not yet taken to `take`, on the caller's thread, with
    // the reader held so that the picture's memory stays valid until `take` returns.
    // `arrivalUs` is when it came (monotonicMicros). False when nothing new came.
    bool takeNewest(const std::function<void(const screencast::SourcePicture &, int64_t arrivalUs)> &take);

    // Lets the node rest (false: the desktop copies no screen for it) or wakes it
    // (true). Waking forgets the picture kept from before the rest: it may be stale.
    void setActive(bool active);
    // Waits up to `timeoutMs` for a picture not yet taken. False when none came or the
    // node stopped sending.
    bool waitForPicture(int timeoutMs);
    // Whether the node stopped sending for good.
    bool ended() const;

    // Pictures the node sent that the reader could not map or read.
    int64_t unreadable() const;
    // After open() failed: whether the node was there but sent no picture in time (a
    // desktop whose sharing runs and shows nothing), rather than gone or unreachable.
    bool sentNoPicture() const { return m_sentNoPicture; }

private:
    struct State;
    std::unique_ptr<State> d;
    bool m_sentNoPicture = false;
};

} // namespace qn

#pragma once
#include <QString>
#include <functional>

struct pa_context;
struct pa_mainloop_api;
struct pa_stream;

namespace qn {

// The program's one connection to the sound server (PulseAudio, or PipeWire through
// its PulseAudio service): one thread, one libpulse loop, one context. The player,
// the device watch and each microphone attach to it and hear of its coming and going
// in the same way. While there is no server it looks for one by a single rule: the
// folder where the server's socket appears is watched, and the server is looked for
// every second for a while after it went away (a restart), then less and less often;
// someone who wants the server (a sound, a microphone) makes it look at once.
//
// Nothing here waits for the loop: post() puts a task in a queue of its own and wakes
// the loop through an eventfd. Everything else runs on the loop's thread, its lock
// held, from a posted task or a libpulse callback.
class PulseConnection {
public:
    // Why the connection ended, or why there was none.
    enum class Loss {
        NoServer, // nothing listens where the server would be
        WentAway, // it was there and closed the connection, or died
        NoAnswer, // it took the connection and did not answer
    };
    // Words for the user, in the program's style: "there is no sound server" …
    static QString words(Loss why);

    class Listener {
    public:
        // The connection is ready (also when attached to a ready one: see attach()).
        virtual void connectionReady(pa_context *context) = 0;
        // The connection ended or a look for a server failed; every stream on it is
        // gone with it (libpulse tells those streams too, after this).
        virtual void connectionLost(Loss why) = 0;
        // A source or the server's defaults changed (pa_subscription_event_type_t).
        virtual void serverEvent(unsigned type) { (void)type; }

    protected:
        ~Listener() = default;
    };

    // Made at the first use, never ended: its thread may be inside a poll when the
    // process ends, and it holds nothing that must be given back.
    static PulseConnection &shared();

    // Any thread, never waits: `task` runs on the loop's thread, loop locked, in the
    // order posted. Where no loop thread could be started, tasks never run.
    void post(std::function<void()> task);

    // ---- loop thread, loop locked
    pa_mainloop_api *api();
    // The ready context, else none.
    pa_context *context();
    // Told of the connection from now on until detach(); a ready connection is told
    // at once. Attaching starts the looks afresh: someone new wants the server.
    void attach(Listener *listener);
    void detach(Listener *listener);
    // Look for the server now, unless connected or connecting.
    void want();
    // Lets go of a stream. A live stream that the server was asked for and has not
    // made yet (the server hangs) cannot be taken back before it is made, and made it
    // would stay on the server; it is ended as soon as it is made, and calls back
    // into nothing meanwhile.
    static void letGo(pa_stream *stream, bool live);
    // A timer on the loop, `us` from now; `fire` runs once, loop locked, unless
    // cancelled first. Returns what cancelTimer() takes.
    void *startTimer(long long us, std::function<void()> fire);
    void cancelTimer(void *timer);

    PulseConnection(const PulseConnection &) = delete;
    PulseConnection &operator=(const PulseConnection &) = delete;

private:
    PulseConnection();
    struct Private;
    Private *d;
};

} // namespace qn

#pragma once
#include <string>
#include <string_view>

// What a launch asks of the running program, and the one line that carries it over the
// running program's socket. Written without the toolkit: the launcher that users start
// sends it before any large library is loaded, and the program reads it with the same
// code, so that the two never disagree on a byte.
namespace qn::launch {

enum class Request {
    Launched, // only that it was started again
    Capture,  // to open the capture (`quillnest --capture`, bound to a key by the user)
    Settings, // to open the settings window (`quillnest --settings`)
    Quit,     // to end, as the status menu's Quit does (`quillnest --quit`)
};

// The request of a command line; the last of the options counts.
Request requestOf(int argc, const char *const *argv);

// The desktop's token for this launch (XDG_ACTIVATION_TOKEN, else DESKTOP_STARTUP_ID):
// with it, the window the request opens may take the keyboard where the desktop keeps a
// window started without one from taking it. Empty when there is none, or when it cannot
// travel on one line.
std::string activationTokenFromEnvironment();

// The line a launch sends: the request's word, then its activation token when it has
// one ("capture activation=TOKEN\n"). Without a token it is the word alone.
std::string lineOf(Request request, std::string_view activationToken = {});

// What the running program reads from a line, taken without its line end. A word it
// does not know is a plain launch, and a token that could not have been sent is none.
struct ReceivedRequest {
    Request request = Request::Launched;
    std::string activationToken;
};
ReceivedRequest readLine(std::string_view line);

} // namespace qn::launch

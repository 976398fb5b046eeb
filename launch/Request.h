#pragma once
#include <optional>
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

// What a command line asks: a request (the last of its options counts), how to use the
// command (`--help`, `-h`), or nothing it can do, for an argument it does not take
// (named, the first such). An argument it does not take outweighs the rest: nothing
// starts, whatever else the line asks.
struct CommandLine {
    enum class Asks { Request, Usage, Unknown };
    Asks asks = Asks::Request;
    Request request = Request::Launched;
    std::string unknown;
};
CommandLine commandLineOf(int argc, const char *const *argv);

// How to use the command, every option named: printed for `--help` on standard output,
// and on standard error after a line that names an argument it does not take.
std::string usage();
std::string unknownArgument(const std::string &argument);
// The exit status of a command line it does not take (as shells' own commands use).
inline constexpr int kUsageStatus = 2;

// Answers a command line that asks for the usage or that the command does not take, as
// both the launcher and the program do before anything starts; the status to exit with.
// None for a request, which goes on.
std::optional<int> answerUsage(const CommandLine &line);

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

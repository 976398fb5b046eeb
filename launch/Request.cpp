/*
 * Turns a command line into a request or a usage answer, and carries that request over the socket
 * as one line. commandLineOf scans the arguments and answerUsage acts on what it finds. lineOf
 * writes the line and readLine parses it; both agree through the shared word table, kTokenField
 * and canTravel. The token check runs on both sides, so a line sent by anything else still yields
 * no token that could not travel.
 */
#include "launch/Request.h"

#include <cstdio>
#include <cstdlib>

namespace qn::launch {

namespace {
// Written by lineOf and matched by readLine, so the two sides share one spelling.
constexpr std::string_view kTokenField = "activation=";
// A desktop's tokens are a few dozen characters; anything far longer is not one.
constexpr size_t kLongestToken = 1024;

std::string_view wordOf(Request request) {
    switch (request) {
    case Request::Launched: return "launched";
    case Request::Capture: return "capture";
    case Request::Settings: return "settings";
    case Request::Quit: return "quit";
    }
    // A value outside the enumerators falls back to the plain launch's word.
    return "launched";
}

// Printable bytes only: a line end or a NUL would cut the line or the token short.
bool canTravel(std::string_view token) {
    // An empty token means none: lineOf then sends the word alone.
    if (token.empty() || token.size() > kLongestToken)
        return false;
    for (const char c : token) {
        const auto byte = static_cast<unsigned char>(c);
        // Bytes of 0x80 and above pass, so a UTF-8 token travels. A space also passes, because
        // readLine splits only at the first space.
        if (byte < 0x20 || byte == 0x7f)
            return false;
    }
    return true;
}

// The toolkit's own options, which the program hands to it (`-platform xcb` runs it on
// Xwayland, a session manager restarts it with `-session`): the launcher passes them on,
// so they are no arguments the command does not take. Qt takes one dash or two.
struct ToolkitOption {
    std::string_view name;
    bool takesValue;
};
constexpr ToolkitOption kToolkitOptions[] = {
    {"platform", true},        {"platformpluginpath", true}, {"platformtheme", true}, {"plugin", true},
    {"qwindowgeometry", true}, {"qwindowicon", true},        {"qwindowtitle", true},  {"session", true},
    {"display", true},         {"geometry", true},           {"title", true},         {"name", true},
    {"style", true},           {"stylesheet", true},         {"reverse", false},      {"widgetcount", false},
};

const ToolkitOption *toolkitOption(std::string_view argument) {
    // "--" is tested before "-" so that "--platform" loses both dashes. A lone "-" or "--" leaves
    // an empty name that matches no option.
    if (argument.substr(0, 2) == "--")
        argument.remove_prefix(2);
    else if (argument.substr(0, 1) == "-")
        argument.remove_prefix(1);
    else
        return nullptr;
    for (const ToolkitOption &option : kToolkitOptions)
        if (argument == option.name)
            return &option;
    return nullptr;
}
} // namespace

CommandLine commandLineOf(int argc, const char *const *argv) {
    CommandLine line;
    bool usageAsked = false;
    // Starts at 1 to skip the program's own name. A later request option replaces an earlier one,
    // so "--capture --settings" asks for Settings.
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--capture")
            line.request = Request::Capture;
        else if (argument == "--settings")
            line.request = Request::Settings;
        else if (argument == "--quit")
            line.request = Request::Quit;
        else if (argument == "--help" || argument == "-h")
            usageAsked = true;
        else if (const ToolkitOption *option = toolkitOption(argument)) {
            // One without its value is the toolkit's to refuse, as it does.
            if (option->takesValue && i + 1 < argc)
                ++i;
        } else if (line.unknown.empty())
            line.unknown = argument.empty() ? std::string("\"\"") : std::string(argument);
    }
    // The unknown case outweighs help: "--help --bogus" gives Unknown, which prints to standard
    // error and exits with status 2.
    if (!line.unknown.empty())
        line.asks = CommandLine::Asks::Unknown;
    else if (usageAsked)
        line.asks = CommandLine::Asks::Usage;
    return line;
}

std::string usage() {
    return "Usage: quillnest [--capture | --settings | --quit | --help]\n"
           "\n"
           "Quillnest captures, marks up and records the screen from the tray. A second\n"
           "quillnest hands its option to the Quillnest already running.\n"
           "\n"
           "  (no option)  start Quillnest in the tray\n"
           "  --capture    open the capture, as the hot key does (Quillnest starts first\n"
           "               when it is not running); bind it to a key where the desktop\n"
           "               gives programs no hot key of their own\n"
           "  --settings   open the Settings window (Quillnest starts first when it is\n"
           "               not running)\n"
           "  --quit       end the running Quillnest as its menu's Quit does; starts\n"
           "               nothing\n"
           "  -h, --help   print this help and exit\n"
           "\n"
           "Qt's own options (-platform xcb, -display, -style, -session ...) are passed to\n"
           "Qt.\n";
}

std::string unknownArgument(const std::string &argument) { return "quillnest: unknown option: " + argument + "\n"; }

std::optional<int> answerUsage(const CommandLine &line) {
    switch (line.asks) {
    case CommandLine::Asks::Request: return std::nullopt;
    case CommandLine::Asks::Usage: {
        const std::string text = usage();
        std::fwrite(text.data(), 1, text.size(), stdout);
        // Flushed before the caller returns the status, so the text is out before the program
        // exits.
        std::fflush(stdout);
        return 0;
    }
    case CommandLine::Asks::Unknown: {
        const std::string text = unknownArgument(line.unknown) + usage();
        std::fwrite(text.data(), 1, text.size(), stderr);
        return kUsageStatus;
    }
    }
    return std::nullopt;
}

std::string activationTokenFromEnvironment() {
    // The first variable that is set and non-empty decides. If XDG_ACTIVATION_TOKEN is set but
    // cannot travel, the result is empty and DESKTOP_STARTUP_ID is not tried.
    for (const char *name : {"XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"}) {
        const char *value = std::getenv(name);
        if (value && *value)
            return canTravel(value) ? std::string(value) : std::string();
    }
    return {};
}

std::string lineOf(Request request, std::string_view activationToken) {
    std::string line(wordOf(request));
    // A token that cannot travel is dropped while the request word is still sent.
    if (canTravel(activationToken)) {
        line += ' ';
        line += kTokenField;
        line += activationToken;
    }
    line += '\n';
    return line;
}

ReceivedRequest readLine(std::string_view line) {
    ReceivedRequest received;
    // For "capture activation=abc", the space is at 7, so the word is "capture", the rest is
    // "activation=abc" and the token is "abc". With no space, substr takes the whole line as the
    // word.
    const size_t space = line.find(' ');
    const std::string_view word = line.substr(0, space);
    // Launched is not in the loop: the word "launched", or any word not listed, leaves the default
    // plain launch.
    for (const auto request : {Request::Capture, Request::Settings, Request::Quit})
        if (word == wordOf(request))
            received.request = request;
    if (space == std::string_view::npos)
        return received;
    const std::string_view rest = line.substr(space + 1);
    // A rest that lacks the field, or holds an empty or unprintable token, leaves the token empty.
    if (rest.substr(0, kTokenField.size()) == kTokenField && canTravel(rest.substr(kTokenField.size())))
        received.activationToken = std::string(rest.substr(kTokenField.size()));
    return received;
}

} // namespace qn::launch

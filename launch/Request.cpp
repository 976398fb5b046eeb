#include "launch/Request.h"

#include <cstdlib>
#include <cstring>

namespace qn::launch {

namespace {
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
    return "launched";
}

// Printable bytes only: a line end or a NUL would cut the line or the token short.
bool canTravel(std::string_view token) {
    if (token.empty() || token.size() > kLongestToken)
        return false;
    for (const char c : token) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f)
            return false;
    }
    return true;
}
} // namespace

Request requestOf(int argc, const char *const *argv) {
    auto request = Request::Launched;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--capture") == 0)
            request = Request::Capture;
        else if (std::strcmp(argv[i], "--settings") == 0)
            request = Request::Settings;
        else if (std::strcmp(argv[i], "--quit") == 0)
            request = Request::Quit;
    }
    return request;
}

std::string activationTokenFromEnvironment() {
    for (const char *name : {"XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"}) {
        const char *value = std::getenv(name);
        if (value && *value)
            return canTravel(value) ? std::string(value) : std::string();
    }
    return {};
}

std::string lineOf(Request request, std::string_view activationToken) {
    std::string line(wordOf(request));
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
    const size_t space = line.find(' ');
    const std::string_view word = line.substr(0, space);
    for (const auto request : {Request::Capture, Request::Settings, Request::Quit})
        if (word == wordOf(request))
            received.request = request;
    if (space == std::string_view::npos)
        return received;
    const std::string_view rest = line.substr(space + 1);
    if (rest.substr(0, kTokenField.size()) == kTokenField && canTravel(rest.substr(kTokenField.size())))
        received.activationToken = std::string(rest.substr(kTokenField.size()));
    return received;
}

} // namespace qn::launch

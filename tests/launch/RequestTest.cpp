#include "launch/Request.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace qn::launch;

// The last request counts; the usage is asked by either spelling; an argument the command
// does not take (a word, a misspelt option, an empty one) outweighs all else; the toolkit's
// own options, with their values, are the toolkit's.
TEST(LaunchRequest, ACommandLineAsksARequestTheUsageOrNothingItCanDo) {
    using Asks = CommandLine::Asks;
    struct Row {
        std::vector<const char *> argv;
        Asks asks;
        Request request;
        std::string unknown;
    };
    const std::vector<Row> rows = {
        {{"quillnest"}, Asks::Request, Request::Launched, ""},
        {{"quillnest", "--capture"}, Asks::Request, Request::Capture, ""},
        {{"quillnest", "--settings"}, Asks::Request, Request::Settings, ""},
        {{"quillnest", "--quit"}, Asks::Request, Request::Quit, ""},
        {{"quillnest", "--capture", "--quit"}, Asks::Request, Request::Quit, ""},
        {{"quillnest", "--help"}, Asks::Usage, Request::Launched, ""},
        {{"quillnest", "--quit", "-h"}, Asks::Usage, Request::Quit, ""},
        {{"quillnest", "--verbose", "capture"}, Asks::Unknown, Request::Launched, "--verbose"},
        {{"quillnest", "--help", "--captur"}, Asks::Unknown, Request::Launched, "--captur"},
        {{"quillnest", "--capture", "-platform", "xcb"}, Asks::Request, Request::Capture, ""},
        {{"quillnest", "--platform", "wayland", "-style", "Fusion", "-reverse"}, Asks::Request, Request::Launched, ""},
        // A toolkit option's value is its own, whatever it reads like.
        {{"quillnest", "-session", "--quit"}, Asks::Request, Request::Launched, ""},
        {{"quillnest", "-platformx", "xcb"}, Asks::Unknown, Request::Launched, "-platformx"},
        {{"quillnest", "-H"}, Asks::Unknown, Request::Launched, "-H"},
        {{"quillnest", ""}, Asks::Unknown, Request::Launched, "\"\""},
    };
    for (const Row &row : rows) {
        const CommandLine line = commandLineOf(int(row.argv.size()), row.argv.data());
        SCOPED_TRACE(row.argv.back());
        EXPECT_EQ(line.asks, row.asks);
        EXPECT_EQ(line.request, row.request);
        EXPECT_EQ(line.unknown, row.unknown);
    }
}

// Every request goes over and comes back as itself, with its token or without one; a
// request without a token is the same line as before tokens travelled.
TEST(LaunchRequest, ALineCarriesItsRequestAndTokenIntact) {
    const std::string token = "gnome-shell/Terminal/4121-1-host_TIME8117 x:y";
    for (const auto request : {Request::Launched, Request::Capture, Request::Settings, Request::Quit}) {
        for (const std::string &sent : {std::string(), token}) {
            SCOPED_TRACE(int(request));
            const std::string line = lineOf(request, sent);
            ASSERT_EQ(line.back(), '\n');
            EXPECT_EQ(line.find('\n'), line.size() - 1);
            const ReceivedRequest received = readLine(std::string_view(line).substr(0, line.size() - 1));
            EXPECT_EQ(received.request, request);
            EXPECT_EQ(received.activationToken, sent);
        }
    }
    EXPECT_EQ(lineOf(Request::Capture), "capture\n");
    EXPECT_EQ(lineOf(Request::Launched), "launched\n");
    EXPECT_EQ(lineOf(Request::Settings), "settings\n");
    EXPECT_EQ(lineOf(Request::Quit), "quit\n");
}

// A token that would break the line is not sent, and one that could not have been sent
// is not taken; an unknown word is a plain launch.
TEST(LaunchRequest, WhatCannotTravelOnOneLineIsLeftOut) {
    EXPECT_EQ(lineOf(Request::Capture, "a\nsettings"), "capture\n");
    EXPECT_EQ(lineOf(Request::Capture, std::string("a\0b", 3)), "capture\n");
    EXPECT_EQ(lineOf(Request::Capture, std::string(2000, 'x')), "capture\n");
    EXPECT_EQ(readLine("capture activation=").activationToken, "");
    EXPECT_EQ(readLine("capture activation=a\tb").activationToken, "");
    EXPECT_EQ(readLine("capture other=abc").activationToken, "");
    EXPECT_EQ(readLine("capture other=abc").request, Request::Capture);
    EXPECT_EQ(readLine("captures").request, Request::Launched);
    EXPECT_EQ(readLine("").request, Request::Launched);
}

TEST(LaunchRequest, TheTokenComesFromTheActivationVariableFirst) {
    struct Row {
        const char *activation;
        const char *startup;
        std::string token;
    };
    const std::vector<Row> rows = {
        {nullptr, nullptr, ""},
        {"xdg-token", nullptr, "xdg-token"},
        {nullptr, "startup_TIME1", "startup_TIME1"},
        {"xdg-token", "startup_TIME1", "xdg-token"},
        {"", "startup_TIME1", "startup_TIME1"},
        {"two\nlines", "startup_TIME1", ""},
    };
    for (const Row &row : rows) {
        for (const auto &[name, value] :
             {std::pair{"XDG_ACTIVATION_TOKEN", row.activation}, std::pair{"DESKTOP_STARTUP_ID", row.startup}}) {
            if (value)
                ::setenv(name, value, 1);
            else
                ::unsetenv(name);
        }
        EXPECT_EQ(activationTokenFromEnvironment(), row.token)
            << (row.activation ? row.activation : "-") << " " << (row.startup ? row.startup : "-");
    }
    ::unsetenv("XDG_ACTIVATION_TOKEN");
    ::unsetenv("DESKTOP_STARTUP_ID");
}

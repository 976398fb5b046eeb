#pragma once

#include <csignal>
#include <initializer_list>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace qn::test {

// An X server of the test's own (Xvfb on a display number it picks itself), so that
// what a case draws or sets is seen by no other test. running() is false where Xvfb
// cannot start; the cases skip then.
class PrivateXServer {
public:
    PrivateXServer(int width, int height, std::initializer_list<const char *> extraArgs = {}) {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
        const std::string fd = std::to_string(fds[1]);
        std::vector<const char *> argv{"Xvfb", "-displayfd",   fd.c_str(),  "-screen",
                                       "0",    screen.c_str(), "-nolisten", "tcp"};
        argv.insert(argv.end(), extraArgs.begin(), extraArgs.end());
        argv.push_back(nullptr);
        m_pid = fork();
        if (m_pid == 0) {
            close(fds[0]);
            execvp("Xvfb", const_cast<char *const *>(argv.data()));
            _exit(127);
        }
        close(fds[1]);
        std::string number;
        char c = 0;
        while (read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(fds[0]);
        if (!number.empty())
            m_name = ":" + number;
    }
    ~PrivateXServer() {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
    }
    PrivateXServer(const PrivateXServer &) = delete;
    PrivateXServer &operator=(const PrivateXServer &) = delete;

    bool running() const { return !m_name.empty(); }
    const std::string &name() const { return m_name; }

private:
    pid_t m_pid = -1;
    std::string m_name;
};

} // namespace qn::test

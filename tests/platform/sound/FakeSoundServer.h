#pragma once
#include <QFile>
#include <QString>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

// A socket where a sound server would be, that behaves as a broken one does.
class FakeSoundServer {
public:
    enum class Kind {
        Refuses, // takes the connection and closes it at once (a refused cookie, the client limit)
        Drops,   // closes it a fifth of a second later, while the client waits for its answer
        Stalls,  // takes it and never answers (stopped, swapping)
    };

    FakeSoundServer(const QString &path, Kind kind) : m_path(QFile::encodeName(path)), m_kind(kind) {
        m_listening = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, m_path.constData(), std::min(sizeof address.sun_path - 1, size_t(m_path.size())));
        if (::bind(m_listening, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
            ::listen(m_listening, 16) != 0)
            return;
        ::pipe2(m_stop, O_CLOEXEC);
        m_thread = std::thread([this] { serve(); });
    }
    ~FakeSoundServer() {
        if (m_thread.joinable()) {
            (void)!::write(m_stop[1], "x", 1);
            m_thread.join();
            ::close(m_stop[0]);
            ::close(m_stop[1]);
        }
        for (int client : m_clients)
            ::close(client);
        ::close(m_listening);
        ::unlink(m_path.constData());
    }
    bool listening() const { return m_thread.joinable(); }
    int connections() const { return int(connectedAt().size()); }
    // When each connection came.
    std::vector<std::chrono::steady_clock::time_point> connectedAt() const {
        std::lock_guard lock(m_mutex);
        return m_connectedAt;
    }

private:
    void serve() {
        using Clock = std::chrono::steady_clock;
        std::vector<Clock::time_point> dropAt;
        for (;;) {
            pollfd watched[2] = {{m_listening, POLLIN, 0}, {m_stop[0], POLLIN, 0}};
            int wait = -1;
            if (!dropAt.empty())
                wait = int(std::max<int64_t>(
                    0, std::chrono::duration_cast<std::chrono::milliseconds>(dropAt.front() - Clock::now()).count()));
            ::poll(watched, 2, wait);
            if (watched[1].revents)
                return;
            while (!dropAt.empty() && dropAt.front() <= Clock::now()) {
                ::close(m_clients.front());
                m_clients.erase(m_clients.begin());
                dropAt.erase(dropAt.begin());
            }
            if (!(watched[0].revents & POLLIN))
                continue;
            const int client = ::accept4(m_listening, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                continue;
            {
                std::lock_guard lock(m_mutex);
                m_connectedAt.push_back(Clock::now());
            }
            if (m_kind == Kind::Refuses) {
                ::close(client);
                continue;
            }
            // A stalled client is kept, unread, until the server goes.
            m_clients.push_back(client);
            if (m_kind == Kind::Drops)
                dropAt.push_back(Clock::now() + std::chrono::milliseconds(200));
        }
    }

    QByteArray m_path;
    Kind m_kind;
    int m_listening = -1;
    int m_stop[2] = {-1, -1};
    std::thread m_thread;
    std::vector<int> m_clients; // the server's thread only, until it ends
    mutable std::mutex m_mutex;
    std::vector<std::chrono::steady_clock::time_point> m_connectedAt;
};

#pragma once
// Loopback sockets for the network ports' tests: a free port, a connection,
// listeners that take connections but never answer, or cannot take one at all, and a
// server that says the same few bytes to every client.

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace kq::test {

inline sockaddr_in LoopbackAddress(uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    return address;
}

// A socket bound to a loopback port the system chooses, which port tells; listening
// with backlog unless it is negative.
inline int BindLoopback(uint16_t& port, int backlog) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = LoopbackAddress(0);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    if (backlog >= 0) {
        listen(fd, backlog);
    }
    socklen_t size = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    port = ntohs(address.sin_port);
    return fd;
}

// A loopback port that nothing listens on now, chosen by the system.
inline uint16_t FreeLoopbackPort() {
    uint16_t port = 0;
    close(BindLoopback(port, -1));
    return port;
}

// A blocking connection to 127.0.0.1:port; -1 when it was not taken.
inline int ConnectLoopback(uint16_t port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = LoopbackAddress(port);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// A listener on a free loopback port that takes connections and never says a word;
// when full, its backlog is filled by one connection, so that a further client gets
// no answer at all, as from a host behind a dead route.
class LoopbackListener {
  public:
    explicit LoopbackListener(bool full) {
        fd_ = BindLoopback(port_, full ? 0 : 4);
        if (full) {
            filler_ = ConnectLoopback(port_);
        }
    }
    ~LoopbackListener() {
        close(fd_);
        if (filler_ >= 0) {
            close(filler_);
        }
    }
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;

    uint16_t Port() const { return port_; }

  private:
    int fd_ = -1;
    int filler_ = -1;
    uint16_t port_ = 0;
};

// A server on a free loopback port that sends script to each client as it connects;
// then it ends its side of the connection (closing), or holds it without a further word.
class ScriptedServer {
  public:
    ScriptedServer(std::string script, bool closing)
        : script_(std::move(script)), closing_(closing) {
        fd_ = BindLoopback(port_, 4);
        thread_ = std::thread([this] { Serve(); });
    }
    ~ScriptedServer() {
        stop_ = true;
        thread_.join();
        for (const int client : clients_) {
            close(client);
        }
        close(fd_);
    }
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    uint16_t Port() const { return port_; }

  private:
    void Serve() {
        while (!stop_) {
            pollfd pfd{fd_, POLLIN, 0};
            if (poll(&pfd, 1, 20) <= 0) {
                continue;
            }
            const int client = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) {
                continue;
            }
            send(client, script_.data(), script_.size(), MSG_NOSIGNAL);
            if (closing_) {
                // The end of our side after the script; the client's bytes, read or not,
                // do not turn it into a reset that could lose the script.
                shutdown(client, SHUT_WR);
            }
            clients_.push_back(client);
        }
    }

    std::string script_;
    bool closing_;
    int fd_ = -1;
    uint16_t port_ = 0;
    std::vector<int> clients_;
    std::atomic<bool> stop_ = false;
    std::thread thread_;
};

}  // namespace kq::test

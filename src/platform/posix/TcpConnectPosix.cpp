// TCP connections on POSIX systems: non-blocking sockets, poll()-based waits, no SIGPIPE.

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <utility>

#include "platform/TcpConnect.h"

namespace kq {
namespace {

// Gives up on a write that the connection does not take within this time.
constexpr int kWriteStallMs = 2000;

// Owns the socket and closes it on destruction. gone_ latches once the peer closes or the
// connection breaks; after that Read returns -1 and Write returns false without touching the
// socket.
class TcpPort : public SerialPort {
  public:
    explicit TcpPort(int fd) : fd_(fd) {}
    ~TcpPort() override { close(fd_); }
    TcpPort(const TcpPort&) = delete;
    TcpPort& operator=(const TcpPort&) = delete;

    int Read(uint8_t* buffer, int max, int timeoutMs) override {
        if (gone_) {
            return -1;
        }
        // Tries recv before polling, so data already queued returns at once without a wait.
        for (;;) {
            const ssize_t got = recv(fd_, buffer, static_cast<size_t>(max), 0);
            if (got > 0) {
                return static_cast<int>(got);
            }
            // A recv of 0 is the peer's orderly shutdown.
            if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
                gone_ = true;  // the server closed the connection, or it broke
                return -1;
            }
            // A timeout of 0 or less makes Read a check that never waits.
            if (timeoutMs <= 0) {
                return 0;
            }
            pollfd pfd{fd_, POLLIN, 0};
            const int ready = poll(&pfd, 1, timeoutMs);
            if (ready == 0) {
                return 0;
            }
            if (ready < 0 && errno != EINTR) {
                gone_ = true;
                return -1;
            }
            timeoutMs = 0;  // one more recv picks up what poll announced, or the close
        }
    }

    // Loops until all n bytes are taken; for example, with n = 10, a send of 4 leads to a send of
    // the other 6. MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error, which sets
    // gone_, instead of raising SIGPIPE.
    bool Write(const uint8_t* bytes, int n) override {
        int done = 0;
        while (!gone_ && done < n) {
            const ssize_t put =
                send(fd_, bytes + done, static_cast<size_t>(n - done), MSG_NOSIGNAL);
            if (put > 0) {
                done += static_cast<int>(put);
                continue;
            }
            if (put < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                gone_ = true;
                break;
            }
            pollfd pfd{fd_, POLLOUT, 0};
            // A stall longer than kWriteStallMs, or an error or hang-up, returns false without
            // setting gone_, after part of the data may already have been sent.
            if (poll(&pfd, 1, kWriteStallMs) <= 0 || (pfd.revents & (POLLERR | POLLHUP))) {
                break;
            }
        }
        return done == n;
    }

    bool Networked() const override { return true; }

  private:
    int fd_;
    bool gone_ = false;
};

// Closes the descriptor unless released: every failed attempt leaves nothing open.
struct SocketHolder {
    int fd = -1;
    ~SocketHolder() {
        if (fd >= 0) {
            close(fd);
        }
    }
    // Gives the descriptor to the caller and leaves -1 behind, so the destructor skips close.
    int Release() { return std::exchange(fd, -1); }
};

// Frees the getaddrinfo list on every return path.
struct AddressList {
    addrinfo* first = nullptr;
    ~AddressList() {
        if (first != nullptr) {
            freeaddrinfo(first);
        }
    }
};

}  // namespace

// Tries each resolved address in turn within one shared deadline. On success error is cleared;
// otherwise it holds the message of the latest failure.
std::unique_ptr<SerialPort> ConnectTcp(const std::string& host, uint16_t port, int timeoutMs,
                                       std::string& error) {
    const std::string where = host + " port " + std::to_string(port);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    AddressList addresses;
    if (const int failed =
            getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &addresses.first);
        failed != 0) {
        error = "cannot find the host " + host + ": " + gai_strerror(failed);
        return nullptr;
    }
    using Clock = std::chrono::steady_clock;
    // A slow first address uses up time that later addresses then lack.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    // Rounds up to whole seconds: 2500 ms reads as 3 s. A timeout only continues and leaves error
    // as it is, so a refusal or error from an earlier address still shows after a later timeout.
    error =
        "no answer from " + where + " within " + std::to_string((timeoutMs + 999) / 1000) + " s";
    for (const addrinfo* a = addresses.first; a != nullptr; a = a->ai_next) {
        // Created afresh for each address, so continue closes the failed socket.
        SocketHolder socket{
            ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol)};
        if (socket.fd < 0) {
            error = "cannot reach " + where + ": " + std::strerror(errno);
            continue;
        }
        int result = connect(socket.fd, a->ai_addr, a->ai_addrlen) == 0 ? 0 : errno;
        if (result == EINPROGRESS) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now())
                    .count();
            pollfd pfd{socket.fd, POLLOUT, 0};
            // Once the deadline has passed, left is 0 or less and every later address is skipped
            // without a poll.
            if (left <= 0 || poll(&pfd, 1, static_cast<int>(left)) <= 0) {
                continue;  // no answer in time: the message says so
            }
            // Once the socket is writable, SO_ERROR holds the connect result: 0 on success.
            socklen_t size = sizeof result;
            if (getsockopt(socket.fd, SOL_SOCKET, SO_ERROR, &result, &size) != 0) {
                result = errno;
            }
        }
        if (result == ECONNREFUSED) {
            error = "nothing listens on " + where + " (connection refused)";
            continue;
        }
        if (result != 0) {
            error = "cannot reach " + where + ": " + std::strerror(result);
            continue;
        }
        const int on = 1;
        setsockopt(socket.fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        setsockopt(socket.fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
        error.clear();
        // Released so the holder does not close the descriptor the TcpPort now owns.
        return std::make_unique<TcpPort>(socket.Release());
    }
    return nullptr;
}

}  // namespace kq
